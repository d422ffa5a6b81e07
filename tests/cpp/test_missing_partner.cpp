// An InvertedBinary variable whose Binary partner is gone: substituted away
// (the partner id names no variable) or never linked (a decoded "~x" without
// its "x"). Every use that follows the partner fails with VariableNotExisting.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/model.hpp"
#include "core/solution.hpp"
#include "core/solution_evaluate.hpp"
#include "core/var_ref.hpp"
#include "model_test_util.hpp"
#include "serializer/model_codec.hpp"

namespace qvm {
namespace {

using model_test::expect_error;

const std::string kMissing = "variable does not exist: ";

// x, y Binary and ~x; the objective uses ~x and y.
struct InvertedModel {
  ArcEnv env;
  VarRef x = env.add_variable("x", Vtype::Binary, LazyBounds::absent());
  VarRef y = env.add_variable("y", Vtype::Binary, LazyBounds::absent());
  VarRef nx = x.invert();
  Model model{std::string("m"), Sense::Min, env};

  InvertedModel() {
    Expression objective = nx.mul_f64(2.0);
    objective.add_assign(x.add_var(y));
    model.set_objective(std::move(objective));
    model.substitute(x, y.to_expression());  // removes x; ~x stays, its partner gone
  }
};

Solution one_sample_of_y() {
  Solution s(Sense::Min);
  s.set_counts(std::vector<std::uint64_t>{1});
  s.add_binary_column("y", std::vector<double>{1.0}, std::nullopt);
  return s;
}

// Each use of ~x, for the dangling partner id and for no partner at all.
void expect_every_use_fails(const Model& model, const VarRef& nx, const std::string& missing) {
  SCOPED_TRACE(missing);
  expect_error([&] { (void)nx.invert(); }, ErrorKind::VariableNotExisting, kMissing + missing);
  const Solution s = one_sample_of_y();
  IdValues values;
  expect_error([&] { s.fill_values_by_id(model.env(), 0, values); }, ErrorKind::VariableNotExisting,
               kMissing + missing);
  expect_error([&] { SampleValueSource(*model.env().read(), s); }, ErrorKind::VariableNotExisting,
               kMissing + missing);
  expect_error([&] { (void)model.evaluate(s, std::nullopt); }, ErrorKind::VariableNotExisting,
               kMissing + missing);
}

TEST(MissingPartner, EveryUseOfTheInvertedBinaryNamesTheMissingVariable) {
  InvertedModel m;
  ASSERT_FALSE(m.env.read()->contains(m.x.id()));
  // The link still names the removed id.
  expect_every_use_fails(m.model, m.nx, std::to_string(m.x.id()));

  // Decoded, "~x" has no partner at all: its own id is named.
  const Model back = SerModel::decode_v0(SerModel::encode_v0(m.model));
  ASSERT_FALSE(back.env().read()->var_data(m.nx.id()).inverse.has_value());
  expect_every_use_fails(back, VarRef(back.env(), m.nx.id()), std::to_string(m.nx.id()));
}

TEST(MissingPartner, OtherVariablesKeepWorking) {
  InvertedModel m;
  // Inverting a binary whose partner is present still gives the partner.
  const VarRef ny = m.y.invert();
  EXPECT_EQ(ny.invert().id(), m.y.id());
  EXPECT_EQ(m.nx.name(), "~x");
  EXPECT_EQ(m.nx.vtype(), Vtype::InvertedBinary);
  // ~x·~x stays ~x; the zero rule compares ids only.
  EXPECT_EQ(m.nx.mul_var(m.nx).get_linear(m.nx.id()), 1.0);
}

}  // namespace
}  // namespace qvm
