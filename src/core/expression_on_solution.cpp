#include "core/expression_on_solution.hpp"

#include <algorithm>
#include <deque>

#include "core/id_table.hpp"
#include "core/id_values.hpp"
#include "core/solution_evaluate.hpp"

namespace qvm {
namespace {

SampleValueSource value_source(const Expression& expression, const Solution& solution) {
  auto env = expression.env().read();
  return SampleValueSource(*env, solution);
}

// The value column of every variable id (zeros for ids of no variable); an
// InvertedBinary variable's column is made from its partner's.
class ValueColumns {
 public:
  explicit ValueColumns(const SampleValueSource& source)
      : zeros_(source.num_rows(), 0.0), by_id_(source.id_limit(), source.entries().size(), zeros_.data()) {
    for (const SampleValueSource::Entry& e : source.entries()) {
      if (!e.inverted) {
        by_id_.at(e.id) = e.column;
        continue;
      }
      std::vector<double>& flipped = inverted_.emplace_back(source.num_rows());
      for (std::size_t r = 0; r < flipped.size(); ++r) flipped[r] = 1.0 - e.column[r];
      by_id_.at(e.id) = flipped.data();
    }
  }
  const double* operator[](VarId id) const { return by_id_.get(id); }

 private:
  std::vector<double> zeros_;
  IdTable<const double*> by_id_;
  std::deque<std::vector<double>> inverted_;
};

// Adds the terms to out[begin, end) in the order Expression::evaluate adds
// them to one sample's sum, so every value is bit for bit the same.
void add_terms(const Expression& e, const ValueColumns& v, std::size_t begin, std::size_t end, double* out) {
  for (const OneVarTerm& t : e.linear().terms()) {
    const double* c = v[t.idx];
    for (std::size_t r = begin; r < end; ++r) out[r] += t.bias * c[r];
  }
  if (e.quadratic()) {
    for (const TwoVarTerm row : e.quadratic()->rows()) {
      const double* x = v[row.idx];
      for (const OneVarTerm& t : row.neighborhood.terms()) {
        const double* y = v[t.idx];
        for (std::size_t r = begin; r < end; ++r) out[r] += (x[r] * y[r]) * t.bias;
      }
    }
  }
  if (e.higher_order()) {
    for (const auto& [key, value] : e.higher_order()->entries()) {
      for (std::size_t r = begin; r < end; ++r) {
        double product = value;
        for (VarId id : key) product *= v[id][r];
        out[r] += product;
      }
    }
  }
}

}  // namespace

std::vector<double> evaluate_on_solution(const Expression& expression, const Solution& solution) {
  // No sample asks for no value: a solution without columns is not checked
  // for the columns it lacks.
  if (solution.num_samples() == 0) return {};
  const SampleValueSource source = value_source(expression, solution);
  const std::size_t rows = source.num_rows();
  // One sample the ordinary way: refuses ids past the environment's.
  IdValues first;
  source.fill_row(0, first);
  expression.evaluate(first);

  // Term by term over blocks of samples that stay in cache.
  constexpr std::size_t kBlock = 2048;
  const ValueColumns columns(source);
  std::vector<double> out(rows, expression.offset());
  for (std::size_t begin = 0; begin < rows; begin += kBlock) {
    add_terms(expression, columns, begin, std::min(rows, begin + kBlock), out.data());
  }
  return out;
}

double evaluate_on_row(const Expression& expression, const Solution& solution, std::size_t row) {
  const SampleValueSource source = value_source(expression, solution);
  IdValues values;
  source.fill_row(row, values);
  return expression.evaluate(values);
}

}  // namespace qvm
