#include "translate/lp/reader.hpp"

#include <cmath>

#include "core/constraint.hpp"
#include "error/model_error.hpp"
#include "translate/lp/sections.hpp"
#include "translate/variable_builder.hpp"
#include "util/number_format.hpp"

namespace qvm::translate::lp {
namespace {

[[noreturn]] void fail(std::string text) { throw ModelError(ErrorKind::Translation, std::move(text)); }

constexpr double kEpsilon = 2.220446049250313e-16;

// The type and the bounds of one name, with the checks of binary and
// integer bounds.
NewVariable variable_of(std::string_view name, const LpSymbolFacts& facts) {
  const LpBoundEntry entry = facts.bounds.value_or(LpBoundEntry{});
  if (facts.binary) {
    if (entry.lower.is_value() && !(entry.lower.value == 0.0)) {
      fail("Invalid lower bound for binary variable '" + std::string(name) + "'. Is " +
           float_to_text(entry.lower.value) + ", expected 0");
    }
    if (entry.upper.is_value() && !(entry.upper.value == 1.0)) {
      fail("Invalid upper bound for binary variable '" + std::string(name) + "'. Is " +
           float_to_text(entry.upper.value) + ", expected 1");
    }
    return NewVariable{name, Vtype::Binary, LazyBounds::absent()};
  }
  if (facts.general) {
    for (const Bound& side : {entry.lower, entry.upper}) {
      if (side.is_value() && std::fabs(side.value - std::trunc(side.value)) >= kEpsilon) {
        fail("Invalid bound for variable '" + std::string(name) + "'. Is " + float_to_text(side.value) +
             ", expected integer");
      }
    }
  }
  const Bound lower = entry.lower.is_not_given() ? Bound::of(0.0) : entry.lower;
  const Bound upper = entry.upper.is_not_given() ? Bound::unbounded() : entry.upper;
  return NewVariable{name, facts.general ? Vtype::Integer : Vtype::Real, LazyBounds::of(lower, upper)};
}

}  // namespace

Model lp_read_model(std::string_view text) {
  LpDocument doc;
  lp_parse_sections(text, doc);

  const std::vector<std::string_view>& names = doc.symbols.names();
  const std::vector<std::uint32_t> order = byte_order(names);
  std::vector<NewVariable> variables;
  variables.reserve(order.size());
  std::vector<VarId> symbol_ids(names.size());
  std::vector<detail::FactorInfo> factors;
  factors.reserve(order.size());
  for (std::uint32_t symbol : order) {
    symbol_ids[symbol] = static_cast<VarId>(variables.size());
    variables.push_back(variable_of(names[symbol], doc.facts[symbol]));
    factors.push_back(detail::FactorInfo{symbol_ids[symbol], variables.back().vtype, false, 0});
  }
  // What the sections said is in the specs now; the lookup index of the
  // names is no longer needed either.
  doc.facts = {};
  doc.symbols.release_index();
  ArcEnv env = create_variables(variables);
  variables = {};

  const TermContext context{env, symbol_ids, factors};
  Model model(std::move(doc.problem_name), doc.sense, env);
  model.set_objective(lp_build_expression(doc.objective, context));
  doc.objective = {};

  ConstraintCollection constraints;
  constraints.reserve(doc.constraints.size());
  for (LpConstraintEntry& entry : doc.constraints) {
    Expression lhs = lp_build_expression(entry.lhs, context);
    entry.lhs = {};
    std::optional<std::string> name;
    if (entry.name) name = std::string(*entry.name);
    constraints.add(Constraint::create(std::move(lhs), entry.comparator, std::move(name), entry.rhs));
  }
  model.set_constraints(std::move(constraints));
  return model;
}

}  // namespace qvm::translate::lp
