// Models and helpers shared by the LP and MPS tests.
#pragma once

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/constraint.hpp"
#include "core/model.hpp"
#include "error/model_error.hpp"
#include "model_test_util.hpp"

namespace qvm::translate_test {

// A copy with 1 to max_edits bytes replaced, inserted or removed, drawn
// from the given characters (those the format under test gives meaning to).
inline std::string mutate_text(const std::string& text, std::mt19937_64& rng, std::string_view alphabet,
                               int max_edits) {
  std::string out = text;
  std::uniform_int_distribution<int> edits(1, max_edits);
  for (int k = edits(rng); k > 0 && !out.empty(); --k) {
    const std::size_t pos = std::uniform_int_distribution<std::size_t>(0, out.size() - 1)(rng);
    const char c = alphabet[std::uniform_int_distribution<std::size_t>(0, alphabet.size() - 1)(rng)];
    switch (rng() % 3) {
      case 0:
        out[pos] = c;
        break;
      case 1:
        out.insert(out.begin() + static_cast<std::ptrdiff_t>(pos), c);
        break;
      default:
        out.erase(pos, 1);
        break;
    }
  }
  return out;
}

inline VarId add(const ArcEnv& env, const std::string& name, Vtype vtype,
                 LazyBounds bounds = LazyBounds::absent()) {
  return env.add_variable(name, vtype, bounds).id();
}

inline Expression linear(const ArcEnv& env, std::vector<OneVarTerm> terms, double offset = 0.0) {
  Expression e = Expression::constant(env, offset);
  e.add_linear_terms(terms);
  return e;
}

// x Binary, y Integer in [0, 10], z Real in [0, unbounded); "demo", Min,
// 3x + 2y - z + 4xy + 1.5; c1: x + y <= 5; c2: y - z >= -2.
inline Model demo_model() {
  ArcEnv env;
  const VarId x = add(env, "x", Vtype::Binary);
  const VarId y = add(env, "y", Vtype::Integer, LazyBounds::of(Bound::of(0), Bound::of(10)));
  const VarId z = add(env, "z", Vtype::Real);
  Model model(std::string("demo"), Sense::Min, env);
  Expression objective = linear(env, {{x, 3.0}, {y, 2.0}, {z, -1.0}}, 1.5);
  objective.add_quadratic(x, y, 4.0);
  model.set_objective(std::move(objective));
  model.constraints_mut().add(
      Constraint::create(linear(env, {{x, 1.0}, {y, 1.0}}), Comparator::Le, "c1", 5.0));
  model.constraints_mut().add(
      Constraint::create(linear(env, {{y, 1.0}, {z, -1.0}}), Comparator::Ge, "c2", -2.0));
  return model;
}

using model_test::expect_error;

inline std::string translation(const std::string& detail) {
  std::string text = "translation error: ";
  text += detail;
  return text;
}

// A text a reader must refuse, and the ModelError it must raise.
struct ErrorCase {
  const char* text;
  ErrorKind kind;
  const char* message;
};

// The table of texts `Read` must refuse: a test of the suite calls
// expect_refused() for its case.
template <Model (*Read)(std::string_view)>
class ReaderErrors : public ::testing::TestWithParam<ErrorCase> {
 protected:
  void expect_refused() const {
    const ErrorCase& c = GetParam();
    expect_error([&] { Read(c.text); }, c.kind, c.message);
  }
};

// "{prefix}{k}", appended rather than concatenated from a literal.
inline std::string numbered(const char* prefix, std::size_t k) {
  std::string name = prefix;
  name += std::to_string(k);
  return name;
}

// The names of the environment in id order.
inline std::vector<std::string> names_in_id_order(const ArcEnv& env) {
  std::vector<std::string> names;
  for (const VarRef& v : env.variables()) names.push_back(v.name());
  return names;
}

}  // namespace qvm::translate_test
