/*
 * Exposes a stopwatch and a timing record to Python. PyTimer.start captures the current instant,
 * and stop wraps `Timing::since` of that instant in a new PyTiming. PyTiming turns its start and
 * end instants into UTC datetimes by adding a timedelta to a cached epoch. It derives total and
 * total_seconds from `Timing::elapsed`, turning its ModelError into RuntimeError. It keeps an
 * optional, non-negative QPU time that can be set, cleared with None, or accumulated. Each class
 * object is built once, on the first call to its accessor, and reused afterwards.
 */
#include "python/timing/timing.hpp"

#include <datetime.h>

#include <string>

#include "error/model_error.hpp"
#include "io/timing_text.hpp"
#include "python/binding/toolkit.hpp"

namespace qvm::py {
namespace {

// Seconds in a day; timedelta wants days plus seconds-of-day, not a raw second count.
constexpr std::int64_t kSecondsPerDay = 86400;

// The datetime C API capsule is imported on first use; a failed import surfaces as the pending
// Python error thrown from C++. Every helper that touches PyDateTimeAPI calls this first.
void ensure_datetime() {
  if (PyDateTimeAPI == nullptr) {
    PyDateTime_IMPORT;
    if (PyDateTimeAPI == nullptr) throw_python_error();
  }
}

// A timedelta of whole seconds (any sign) and nanoseconds below a second;
// nanoseconds below a microsecond are dropped.
Ref timedelta_of(std::int64_t seconds, std::uint32_t nanos) {
  ensure_datetime();
  // C++ division truncates toward zero, so a negative count leaves a negative remainder. That
  // remainder is shifted into [0, 86400) by borrowing a day: -1 s gives days 0 and rest -1, then
  // rest 86399 and days -1.
  std::int64_t days = seconds / kSecondsPerDay;
  std::int64_t rest = seconds % kSecondsPerDay;
  if (rest < 0) {
    rest += kSecondsPerDay;
    --days;
  }
  // PyDelta_FromDSU takes int days, so a day count outside int32 is rejected before the narrowing
  // cast.
  if (days > INT32_MAX || days < INT32_MIN) {
    throw_error(PyExc_ValueError, "out of range integral type conversion attempted");
  }
  // Integer division truncates to microseconds: 1,500,999 ns becomes 1500 µs.
  return Ref::check(
      PyDelta_FromDSU(static_cast<int>(days), static_cast<int>(rest), static_cast<int>(nanos / 1000)));
}

// 1970-01-01T00:00:00 UTC, made once.
PyObject* epoch() {
  // The epoch datetime is created on the first call and the static keeps it for every later call.
  static PyObject* value = nullptr;
  if (value == nullptr) {
    ensure_datetime();
    value = PyDateTimeAPI->DateTime_FromDateAndTime(1970, 1, 1, 0, 0, 0, 0, PyDateTime_TimeZone_UTC,
                                                    PyDateTimeAPI->DateTimeType);
    if (value == nullptr) throw_python_error();
  }
  return value;
}

// An instant becomes an aware UTC datetime as epoch plus its offset; seconds 86400 with nanos 0
// gives 1970-01-02T00:00:00+00:00.
Ref instant_datetime(const Instant& instant) {
  Ref delta = timedelta_of(instant.seconds, instant.nanos);
  return Ref::check(PyNumber_Add(epoch(), delta.get()));
}

// An inconsistent start or end makes elapsed throw ModelError, which is rethrown as RuntimeError
// carrying its message.
Duration elapsed_or_fail(const Timing& timing) {
  try {
    return timing.elapsed();
  } catch (const ModelError& error) {
    throw_error(PyExc_RuntimeError,
                "Solution timing could not be computed correctly. Reason: " + error.message());
  }
}

// A conversion failure is reported against the argument name "value". Zero is accepted and only
// negatives raise ValueError.
double qpu_value(PyObject* value) {
  const double seconds = argument("value", [&] { return to_f64(value); });
  if (seconds < 0.0) throw_error(PyExc_ValueError, "QPU time must not be negative.");
  return seconds;
}

// ---- PyTimer ----

Ref timer_start(const Args& args) {
  // start takes no arguments; the new timer's payload records the instant of this call.
  expect_no_arguments("PyTimer.start", args);
  return PyTimer().create(TimerPayload{Instant::now()});
}

// The timer's start is only read, so repeated stop calls each build a fresh PyTiming from the same
// start.
Ref timer_stop(PyObject* self) {
  const Instant start = PyTimer().borrow(self)->start;
  return create_timing_object(Timing::since(start));
}

// ---- PyTiming ----

Ref timing_start(PyObject* self) { return instant_datetime(PyTiming().borrow(self)->timing.start); }
Ref timing_end(PyObject* self) { return instant_datetime(PyTiming().borrow(self)->timing.end); }

Ref timing_total(PyObject* self) {
  const Duration d = elapsed_or_fail(PyTiming().borrow(self)->timing);
  // Duration seconds are unsigned, so a count above INT64_MAX would wrap in the signed cast. It is
  // rejected with the same message as the day-range check.
  if (d.seconds > static_cast<std::uint64_t>(INT64_MAX)) {
    throw_error(PyExc_ValueError, "out of range integral type conversion attempted");
  }
  return timedelta_of(static_cast<std::int64_t>(d.seconds), d.nanos);
}

// The result is a float from Duration::total_seconds, with the same RuntimeError path as total.
Ref timing_total_seconds(PyObject* self) {
  return float_value(elapsed_or_fail(PyTiming().borrow(self)->timing).total_seconds());
}

// A timing without recorded QPU time reads as None.
Ref timing_qpu(PyObject* self) {
  const std::optional<double> qpu = PyTiming().borrow(self)->timing.qpu;
  return qpu ? float_value(*qpu) : none();
}

// None clears the QPU time. A negative value raises in qpu_value before the assignment, so the
// stored value stays unchanged.
void timing_set_qpu(PyObject* self, PyObject* value) {
  std::optional<double> qpu;
  if (value != Py_None) qpu = qpu_value(value);
  PyTiming().borrow_mut(self)->timing.qpu = qpu;
}

// Exactly one argument, named "value", is bound; it is validated before the payload is borrowed
// for writing.
Ref timing_add_qpu(PyObject* self, const Args& args) {
  static const Signature<1> signature("PyTiming.add_qpu", {"value"}, 1);
  auto [value_object] = signature.bind(args);
  const double value = qpu_value(value_object);
  auto timing = PyTiming().borrow_mut(self);
  // value_or(0.0) turns the first add into a set: None plus 2.5 gives 2.5, and a later add of 1.0
  // gives 3.5.
  timing->timing.qpu = value + timing->timing.qpu.value_or(0.0);
  return none();
}

// str and repr both use the same slot, so both print the timing text.
Ref timing_text_slot(PyObject* self) { return str(timing_text(PyTiming().borrow(self)->timing)); }

// The other operand is read through extract_timing, and equality is decided by Timing::eq on the
// two timings.
Ref timing_richcompare(PyObject* self, PyObject* other, int op) {
  return equality_richcompare(
      PyTiming(), self, other, op, [](PyObject* object) { return extract_timing(object); },
      [](const TimingPayload& mine, const Timing& theirs) { return Timing::eq(mine.timing, theirs); });
}

}  // namespace

Class<TimerPayload>& PyTimer() {
  static Class<TimerPayload> cls(ClassSpec{
      .name = "PyTimer",
      .doc = "",
      .methods = {static_method<&timer_start>(
                      "start",
                      "start()\n--\n\nCreate a timer that starts counting immediately.\n\n"
                      "Returns\n-------\nPyTimer\n    The timer.\n"),
                  method<&timer_stop>(
                      "stop",
                      "stop($self)\n--\n\nStop the timer, and get the resulting `Timing` object.\n\n"
                      "Returns\n-------\nPyTiming\n    The timing object that holds the start and "
                      "end time.\n")},
  });
  return cls;
}

Class<TimingPayload>& PyTiming() {
  static Class<TimingPayload> cls(ClassSpec{
      .name = "PyTiming",
      .doc = "",
      .methods = {method<&timing_add_qpu>(
          "add_qpu",
          "add_qpu($self, value)\n--\n\nAdd qpu usage time to the qpu usage time already present. If the "
          "current "
          "value\nis None, this method acts like a setter.\n\nParameters\n----------\nvalue : float\n    The "
          "value "
          "to add to the already present qpu value.\n\nRaises\n------\nValueError\n    If `value` is "
          "negative.\n")},
      .getset =
          {getter<&timing_start>("start", nullptr), getter<&timing_end>("end", nullptr),
           getter<&timing_total>(
               "total",
               "The difference of the end and start time.\n\nRaises\n------\nRuntimeError\n"
               "    If total cannot be computed due to an inconsistent start or end time.\n"),
           getter<&timing_total_seconds>(
               "total_seconds",
               "The total time in seconds an algorithm needed to run. Computed as the\ndifference of end and "
               "start time.\n\nRaises\n------\nRuntimeError\n    If total_seconds cannot be computed due to "
               "an "
               "inconsistent start or end time.\n"),
           property<&timing_qpu, &timing_set_qpu>(
               "qpu",
               "The qpu usage time of the algorithm this timing object was created for.\n\nSet the qpu usage "
               "time.\n\nRaises\n------\nValueError\n    If `value` is negative.\n")},
      .slots = {slot<&timing_text_slot>(Py_tp_str), slot<&timing_text_slot>(Py_tp_repr),
                slot<&timing_richcompare>(Py_tp_richcompare)},
  });
  return cls;
}

Ref create_timing_object(const Timing& timing) { return PyTiming().create(TimingPayload{timing}); }

Timing extract_timing(PyObject* object) { return PyTiming().borrow(object)->timing; }

}  // namespace qvm::py
