// Stopping long native work when the user interrupts it (Ctrl-C).
//
// Work that can run for long (reading a file, rendering or running a pass
// list that expands hugely, hashing a model) reports its progress with
// poll_interrupt(units); after about kPollUnits units (a few milliseconds)
// the installed hook is asked whether the work must stop, and if so the
// work throws Interrupted. Everything the work built is released as the
// exception unwinds, and what the caller sees stays as it was, so the work
// must be polled only where stopping leaves no half-made change behind.
//
// The core knows nothing of the interpreter: the bindings install the hook
// (which asks the interpreter for a pending signal) when the module starts.
// Without a hook, polling never stops anything.
#pragma once

#include <cstdint>
#include <exception>

namespace qvm {

// Thrown out of polled work when the hook asked for it to stop.
class Interrupted : public std::exception {
 public:
  const char* what() const noexcept override { return "interrupted"; }
};

// Whether the work must stop. Called on the working thread, about every
// kPollUnits units of its work.
using InterruptHook = bool (*)() noexcept;

void set_interrupt_hook(InterruptHook hook) noexcept;

// Units are about a nanosecond of work each: a byte read from a file or fed
// to the hasher is one, an element rendered or checked some tens. The hook
// is asked after this many.
inline constexpr std::int64_t kPollUnits = std::int64_t{1} << 22;
// An element of a pass list walked: rendered, checked or its names taken.
inline constexpr std::int64_t kPassElementUnits = 64;
// A pass run: microseconds at least, with its record entry.
inline constexpr std::int64_t kPassRunUnits = 4096;

namespace detail {
// The units the working thread may still do before the hook is asked; one
// count per thread, so that nested work shares it.
inline thread_local std::int64_t t_units_before_poll = kPollUnits;
// Asks the hook now and restarts the count; throws Interrupted.
void ask_interrupt_hook();
}  // namespace detail

// Counts `units` of work done; asks the hook once enough have been done
// since it was last asked. Throws Interrupted when the hook says to stop.
inline void poll_interrupt(std::int64_t units) {
  detail::t_units_before_poll -= units;
  if (detail::t_units_before_poll <= 0) detail::ask_interrupt_hook();
}

}  // namespace qvm
