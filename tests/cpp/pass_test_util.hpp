// Helpers shared by the tests of the built-in passes: small models built by
// hand, exhaustive enumeration of their assignments, one-sample solutions.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/constraint.hpp"
#include "core/model.hpp"
#include "core/solution.hpp"
#include "error/model_error.hpp"
#include "model_test_util.hpp"

namespace qvm::pass_test {

inline VarRef var(const ArcEnv& env, const std::string& name, Vtype vtype) {
  return env.add_variable(name, vtype, LazyBounds::absent());
}

inline VarRef integer(const ArcEnv& env, const std::string& name, double lower, double upper) {
  return env.add_variable(name, Vtype::Integer, LazyBounds::of(Bound::of(lower), Bound::of(upper)));
}

// constant + sum of c * v.
inline Expression linear(const ArcEnv& env, std::vector<std::pair<VarRef, double>> terms,
                         double constant = 0.0) {
  Expression e = Expression::constant(env, constant);
  for (const auto& [v, c] : terms) e.add_assign_owned(v.mul_f64(c));
  return e;
}

inline Expression product(const VarRef& a, const VarRef& b, double c) {
  Expression e = a.mul_var(b);
  e.scale_assign(c);
  return e;
}

inline void constrain(Model& model, const std::string& name, Expression lhs, Comparator comparator,
                      double rhs) {
  model.constraints_mut().add(Constraint::create(std::move(lhs), comparator, name, rhs));
}

using model_test::expect_error;

// One named value of an assignment.
struct Value {
  std::string name;
  Vtype vtype;
  double value;
};
using Assignment = std::vector<Value>;

// Every assignment of the environment's variables within their bounds
// (InvertedBinary variables follow their partners and get no value).
inline std::vector<Assignment> all_assignments(const ArcEnv& env) {
  std::vector<std::pair<std::pair<std::string, Vtype>, std::vector<double>>> domains;
  for (const VarRef& v : env.variables()) {
    const Vtype t = v.vtype();
    std::vector<double> domain;
    if (t == Vtype::InvertedBinary) continue;
    if (t == Vtype::Binary) domain = {0.0, 1.0};
    if (t == Vtype::Spin) domain = {-1.0, 1.0};
    if (t == Vtype::Integer) {
      const Bounds b = v.bounds();
      for (double x = b.lower.value; x <= b.upper.value; x += 1.0) domain.push_back(x);
    }
    EXPECT_FALSE(domain.empty()) << v.name();
    domains.push_back({{v.name(), t}, std::move(domain)});
  }
  std::vector<Assignment> out{{}};
  for (const auto& [key, domain] : domains) {
    std::vector<Assignment> next;
    for (const Assignment& a : out) {
      for (double x : domain) {
        Assignment b = a;
        b.push_back({key.first, key.second, x});
        next.push_back(std::move(b));
      }
    }
    out = std::move(next);
  }
  return out;
}

// The assignment as a solution of one sample (sense Min).
inline Solution one_sample(const Assignment& a) {
  Solution s;
  s.set_counts({1});
  for (const Value& v : a) {
    const std::vector<double> values{v.value};
    switch (v.vtype) {
      case Vtype::Binary:
        s.add_binary_column(v.name, values, std::nullopt);
        break;
      case Vtype::Spin:
        s.add_spin_column(v.name, values, std::nullopt);
        break;
      case Vtype::Integer:
        s.add_integer_column(v.name, values, std::nullopt);
        break;
      default:
        s.add_real_column(v.name, values);
        break;
    }
  }
  return s;
}

// Objective value and feasibility of the first sample against a model.
struct Evaluated {
  double objective;
  bool feasible;
};

inline Evaluated evaluate(const Model& model, const Solution& s) {
  const Solution e = model.evaluate(s, std::nullopt);
  return Evaluated{e.obj_value_at(0).value(), e.feasible_at(0).value_or(true)};
}

// The best objective over the feasible assignments of a model (nothing when
// none is feasible), by enumeration.
inline std::optional<double> brute_force_optimum(const Model& model) {
  std::optional<double> best;
  for (const Assignment& a : all_assignments(model.env())) {
    const Evaluated e = evaluate(model, one_sample(a));
    if (!e.feasible) continue;
    const bool better = !best || (model.sense() == Sense::Min ? e.objective < *best : e.objective > *best);
    if (better) best = e.objective;
  }
  return best;
}

inline bool near(double a, double b) {
  return std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(a) + std::fabs(b));
}

}  // namespace qvm::pass_test

#include "transform/backward_registry.hpp"
#include "transform/pass_manager.hpp"

namespace qvm::pass_test {

// Runs one pass on a copy of the model (its context prepared by `context`).
inline TransformationOutput run_one(const Model& model, PassListElement pass, PassList before = {}) {
  before.push_back(std::move(pass));
  return PassManager(std::move(before)).run(model);
}

// For every assignment of the transformed model: mapped back, the original
// model has `sign` times its objective value and the same feasibility.
inline void expect_exact_rewrite(const Model& original, const TransformationOutput& out, double sign = 1.0) {
  std::size_t checked = 0;
  for (const Assignment& a : all_assignments(out.model.env())) {
    const Solution sample = one_sample(a);
    const Evaluated after = evaluate(out.model, sample);
    const Solution back = BackwardRegistry::shared().backward(out.record, one_sample(a));
    ASSERT_EQ(back.num_rows(), 1u);
    const Evaluated before = evaluate(original, back);
    EXPECT_TRUE(near(before.objective, sign * after.objective))
        << back.sample_text(0) << ": " << before.objective << " vs " << sign * after.objective;
    EXPECT_EQ(before.feasible, after.feasible) << back.sample_text(0);
    ++checked;
  }
  EXPECT_GT(checked, 0u);
}

// The variable names of an environment in its order.
inline std::vector<std::string> names_of(const ArcEnv& env) {
  std::vector<std::string> out;
  for (const VarRef& v : env.variables()) out.push_back(v.name());
  return out;
}

}  // namespace qvm::pass_test
