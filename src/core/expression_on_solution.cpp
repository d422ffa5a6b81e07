#include "core/expression_on_solution.hpp"

#include <optional>

#include "core/solution_evaluate.hpp"

namespace qvm {
namespace {

SampleValueSource value_source(const Expression& expression, const Solution& solution) {
  auto env = expression.env().read();
  return SampleValueSource(*env, solution);
}

}  // namespace

std::vector<double> evaluate_on_solution(const Expression& expression, const Solution& solution) {
  const SampleValueSource source = value_source(expression, solution);
  std::vector<double> values(source.id_limit(), 0.0);
  std::vector<double> out;
  out.reserve(source.num_rows());
  for (std::size_t row = 0; row < source.num_rows(); ++row) {
    source.fill_row(row, values);
    out.push_back(expression.evaluate(values));
  }
  return out;
}

double evaluate_on_row(const Expression& expression, const Solution& solution, std::size_t row) {
  const SampleValueSource source = value_source(expression, solution);
  std::vector<double> values(source.id_limit(), 0.0);
  source.fill_row(row, values);
  return expression.evaluate(values);
}

}  // namespace qvm
