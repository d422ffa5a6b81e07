/*
 * Compares a model's computed specs with the required specs field by field. Any mismatch throws
 * one error that lists every failed field; in the analysis step, a pass stores an empty marker
 * instead. test_field skips fields that the requirement leaves unset and appends a report line for
 * each failed one, so all failures are reported together rather than stopping at the first.
 */
#include "transform/passes/check_model_specs.hpp"

#include <optional>
#include <string>

#include "core/model.hpp"
#include "error/model_error.hpp"

namespace qvm {
namespace {

template <typename T, typename Text>
std::string text_or_none(const std::optional<T>& value, Text text) {
  // Absent values print as "None", for both the actual and the required side of a report line.
  return value ? text(*value) : std::string("None");
}

// Adds "  {label} is '{actual}', expected '{required}'\n" when the test of a
// required field fails (an absent actual value fails it).
template <typename T, typename Within, typename Text>
void test_field(std::string& report, const char* label, const std::optional<T>& actual,
                const std::optional<T>& required, Within within, Text text) {
  // A requirement that is not set has nothing to test.
  if (!required) return;
  if (actual && within(*actual, *required)) return;
  report += "  ";
  report += label;
  report += " is '";
  report += text_or_none(actual, text);
  report += "', expected '";
  report += text_or_none(required, text);
  report += "'\n";
}

}  // namespace

void CheckModelSpecsAnalysis::step(const Model& model, const PassContext&, PassContext& context) const {
  check(required_, model);
  // Reached only when check did not throw, so the marker's presence means the check passed.
  context.insert(std::string(kCheckSpecsId), CheckSpecsPassed{});
}

void CheckModelSpecsAnalysis::check(const ModelSpecs& required, const Model& model) {
  const ModelSpecs actual = model.specs();
  auto count_text = [](std::uint64_t n) { return std::to_string(n); };
  // Count limits pass when the actual value is at most the required one, and sets pass when the
  // actual set is a subset of the required one.
  auto at_most = [](std::uint64_t a, std::uint64_t b) { return a <= b; };
  auto subset = [](auto a, auto b) { return a.is_subset_of(b); };
  auto set_text = [](auto set) { return set.fmt(); };

  std::string report;
  test_field(
      report, "sense", actual.sense, required.sense, [](Sense a, Sense b) { return a == b; },
      [](Sense s) { return std::string(sense_text(s)); });
  test_field(report, "vtypes", actual.vtypes, required.vtypes, subset, set_text);
  test_field(report, "constraint types", actual.constraints, required.constraints, subset, set_text);
  // Example: an actual max degree of 3 against a required 2 adds the line "  max degree is '3',
  // expected '2'".
  test_field(report, "max degree", actual.max_degree, required.max_degree, at_most, count_text);
  test_field(report, "max constraint degree", actual.max_constraint_degree, required.max_constraint_degree,
             at_most, count_text);
  test_field(report, "max num variables", actual.max_num_variables, required.max_num_variables, at_most,
             count_text);
  // An empty report means every set requirement passed.
  if (report.empty()) return;
  throw ModelError(ErrorKind::AnalysisPass, std::string(kCheckSpecsName),
                   "model specs do not match the requirements:\n" + report);
}

}  // namespace qvm
