#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/environment.hpp"
#include "core/expression.hpp"
#include "core/var_ref.hpp"
#include "io/constraint_text.hpp"
#include "io/model_specs_text.hpp"
#include "io/model_text.hpp"

namespace qvm {
namespace {

template <typename... Parts>
std::string cat(const Parts&... parts) {
  std::string text;
  (text.append(parts), ...);
  return text;
}

std::string joined_lines(std::initializer_list<std::string> lines) {
  std::string text;
  for (const std::string& line : lines) {
    if (!text.empty() || &line != lines.begin()) text += '\n';
    text += line;
  }
  return text;
}

// The environment of the worked example: x, y Binary; n Integer [0, 10];
// r Real [0, inf); z Real unbounded; s Spin; w Real (-inf, 7.5].
class ModelTextTest : public ::testing::Test {
 protected:
  ModelTextTest() {
    x = env.add_variable("x", Vtype::Binary, LazyBounds::absent()).id();
    y = env.add_variable("y", Vtype::Binary, LazyBounds::absent()).id();
    n = env.add_variable("n", Vtype::Integer, LazyBounds::of(Bound::of(0), Bound::of(10))).id();
    r = env.add_variable("r", Vtype::Real, LazyBounds::absent()).id();
    z = env.add_variable("z", Vtype::Real, LazyBounds::of(Bound::unbounded(), Bound::unbounded())).id();
    s = env.add_variable("s", Vtype::Spin, LazyBounds::absent()).id();
    w = env.add_variable("w", Vtype::Real, LazyBounds::of(Bound::unbounded(), Bound::of(7.5))).id();
  }

  Expression linear(std::initializer_list<std::pair<VarId, double>> terms, double offset = 0) {
    Expression e(env);
    for (const auto& [id, c] : terms) e.linear_mut().add(id, c);
    e.set_offset(offset);
    return e;
  }

  ArcEnv env;
  VarId x, y, n, r, z, s, w;
};

TEST_F(ModelTextTest, ConstraintTexts) {
  const Expression xy = linear({{x, 1}, {y, 2}});
  EXPECT_EQ(constraint_text(xy, Comparator::Le, 5), "x + 2 y <= 5");
  EXPECT_EQ(constraint_text(linear({{x, 1}, {y, -1}}), Comparator::Eq, -0.0), "x - y == 0");
  EXPECT_EQ(constraint_text(linear({{x, -1}}), Comparator::Ge, -3.5), "-x >= -3.5");
  EXPECT_EQ(constraint_text(linear({}), Comparator::Le, 4), "0 <= 4");
  EXPECT_EQ(constraint_text(xy, Comparator::Le, 1e21), "x + 2 y <= 1000000000000000000000");
  EXPECT_EQ(constraint_text(xy, Comparator::Le, 0.25), "x + 2 y <= 0.25");
  EXPECT_EQ(constraint_text(xy, Comparator::Le, 3.0), "x + 2 y <= 3");
  Expression product(env);
  product.ensure_quadratic().add(x, y, 1);
  product.linear_mut().add(z, 1);
  EXPECT_EQ(constraint_text(product, Comparator::Ge, 1), "x y + z >= 1");
}

TEST_F(ModelTextTest, CollectionTexts) {
  const Expression a = linear({{x, 1}, {y, 1}});
  const Expression b = linear({{x, 1}, {y, -1}});
  std::string out;
  write_collection_text(out, {});
  EXPECT_EQ(out, "{}");
  const ConstraintParts one[] = {{"c1", &a, Comparator::Le, 1}};
  out.clear();
  write_collection_text(out, one);
  EXPECT_EQ(out, "{c1: x + y <= 1}");
  const ConstraintParts two[] = {{"c1", &a, Comparator::Le, 1}, {"c2", &b, Comparator::Ge, 0}};
  out.clear();
  write_collection_text(out, two);
  EXPECT_EQ(out, "{\n  c1: x + y <= 1,\n  c2: x - y >= 0,\n}");
}

TEST_F(ModelTextTest, WorkedExample) {
  Expression objective = linear({{x, 2}, {y, -1}, {n, 1}}, 4);
  objective.ensure_quadratic().add(x, y, -3);
  const Expression c1 = linear({{x, 1}, {y, 1}});
  const Expression c2 = linear({{n, 1}, {x, -2.5}});
  const ConstraintParts constraints[] = {{"c1", &c1, Comparator::Le, 1}, {"c2", &c2, Comparator::Ge, 0}};
  const ModelParts model{"demo", Sense::Min, &objective, constraints, &env};
  // Linear terms follow ascending variable ids: x (id 0) before n (id 2), so
  // c2 reads "-2.5 * x + n", not "n - 2.5 * x".
  EXPECT_EQ(model_text(model),
            joined_lines({"Model: demo", "Minimize", "  -3 * x * y + 2 * x - y + n + 4", "Subject To",
                          "  c1: x + y <= 1", "  c2: -2.5 * x + n >= 0", "Bounds", "  0 <= n <= 10",
                          "  0 <= r", "  z unbounded", "  w <= 7.5", "Binary", "  x y", "Spin", "  s",
                          "Integer", "  n", "Real", "  r z w"}));

  const Expression x2y = linear({{x, 1}, {y, 2}});
  const ConstraintParts first[] = {{"c1", &c1, Comparator::Le, 1}};
  EXPECT_EQ(model_repr(ModelParts{"demo", Sense::Min, &x2y, first, &env}),
            "Model(name=demo, sense=Minimize, objective=x + 2 y, constraints={c1: x + y <= 1})");
  EXPECT_EQ(model_repr(ModelParts{"demo", Sense::Max, &x2y, constraints, &env}),
            "Model(name=demo, sense=Maximize, objective=x + 2 y, constraints={\n  c1: x + y <= 1,\n"
            "  c2: -2.5 x + n >= 0,\n})");
}

TEST_F(ModelTextTest, SectionsAndZeros) {
  ArcEnv binary_only;
  binary_only.add_variable("b", Vtype::Binary, LazyBounds::absent());
  const Expression empty(binary_only);
  // No constraints, no bounds; an empty objective leaves its indentation.
  EXPECT_EQ(model_text(ModelParts{"m", Sense::Min, &empty, {}, &binary_only}),
            "Model: m\nMinimize\n  \nBinary\n  b");

  const Expression lhs = linear({{x, std::nan("")}, {y, std::nan("")}});
  const ConstraintParts constraints[] = {{"c", &lhs, Comparator::Eq, -0.0}};
  const Expression objective = linear({}, 5);
  const std::string text = model_text(ModelParts{"m", Sense::Max, &objective, constraints, &env});
  EXPECT_NE(text.find("Maximize\n  5\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  c: NaN * x + NaN * y == -0\n"), std::string::npos) << text;
}

TEST_F(ModelTextTest, WrappingIndentsAndLongNames) {
  ArcEnv many;
  Expression objective(many);
  Expression lhs(many);
  for (int i = 0; i < 30; ++i) {
    std::string name = "x";
    name += static_cast<char>('0' + i / 10);
    name += static_cast<char>('0' + i % 10);
    const VarId id = many.add_variable(name, Vtype::Binary, LazyBounds::absent()).id();
    objective.linear_mut().add(id, i + 1);
    lhs.linear_mut().add(id, 1);
  }
  const ConstraintParts constraints[] = {{"big", &lhs, Comparator::Le, 3}};
  const std::string long_name(80, 'm');
  const std::string text = model_text(ModelParts{long_name, Sense::Max, &objective, constraints, &many});
  std::vector<std::string> lines(1);
  for (char c : text) {
    if (c == '\n') {
      lines.emplace_back();
    } else {
      lines.back().push_back(c);
    }
  }
  // The leading break of the long first line was trimmed by a later break.
  EXPECT_EQ(lines[0], cat("Model: ", long_name));
  EXPECT_EQ(lines[1], "Maximize");
  EXPECT_EQ(lines[2], "  x00 + 2 * x01 + 3 * x02 + 4 * x03 + 5 * x04 + 6 * x05 + 7 * x06 + 8 * x07");
  EXPECT_EQ(lines[3], "  + 9 * x08 + 10 * x09 + 11 * x10 + 12 * x11 + 13 * x12 + 14 * x13 + 15 * x14");
  std::size_t at = 0;
  while (lines[at] != "Subject To") ++at;
  EXPECT_EQ(lines[at + 1].substr(0, 14), "  big: x00 + x");
  EXPECT_EQ(lines[at + 2].substr(0, 7), "    + x");  // a constraint continues at indent 4
  while (lines[at] != "Binary") ++at;
  EXPECT_EQ(lines[at + 1].substr(0, 10), "  x00 x01 ");
  EXPECT_EQ(lines[at + 1].substr(lines[at + 1].size() - 4), " x18");
  EXPECT_EQ(lines[at + 2].substr(0, 5), "  x19");
  for (std::size_t i = 1; i < lines.size(); ++i) EXPECT_LE(lines[i].size(), 80u) << lines[i];
}

TEST(ModelSpecsText, Fields) {
  ModelSpecsParts specs;
  EXPECT_EQ(
      model_specs_text(specs),
      "ModelSpecs(sense=None, vtype=None, constraints=None, max_degree=None, max_constraint_degree=None, "
      "max_num_variables=None)");
  specs.sense = Sense::Min;
  specs.vtypes = (1u << 0) | (1u << 3);
  specs.constraints = (1u << 1) | (1u << 3);
  specs.max_degree = 2;
  specs.max_constraint_degree = 1;
  specs.max_num_variables = 10;
  EXPECT_EQ(
      model_specs_text(specs),
      "ModelSpecs(sense=Minimize, vtype=Binary | Integer, constraints=Equality | LessEqual, max_degree=2, "
      "max_constraint_degree=1, max_num_variables=10)");
  specs.vtypes = 0;
  specs.constraints = 0x1F;
  EXPECT_EQ(
      model_specs_text(specs).substr(0, 104),
      "ModelSpecs(sense=Minimize, vtype=, constraints=Unconstrained | Equality | Inequality | LessEqual | "
      "Great");
}

}  // namespace
}  // namespace qvm
