/*
 * Checks the constraint-type codes and texts, the formatting and raw bits of the variable- and
 * constraint-type sets, and the order that ModelSpecs::satisfies defines between specs.
 * insert_requirement differs from insert: requiring Inequality also adds both directed kinds, so a
 * directed requirement fits within it but not the reverse. An unset field sets no limit, so any
 * spec satisfies an unset one, while an unset spec fails against one whose fields are set.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/model_specs.hpp"

namespace qvm {
namespace {

// Builds the set by plain insert, so each listed type appears alone.
VtypeSet vtypes(std::initializer_list<Vtype> members) {
  VtypeSet set;
  for (Vtype t : members) set.insert(t);
  return set;
}

// Builds the set through insert_requirement, which expands Inequality into both directions.
CtypeSet requirement(std::initializer_list<Ctype> members) {
  CtypeSet set;
  for (Ctype c : members) set.insert_requirement(c);
  return set;
}

TEST(ModelSpecsTest, CodesAndTexts) {
  const std::vector<std::pair<Ctype, std::string_view>> ctypes = {{Ctype::Unconstrained, "Unconstrained"},
                                                                  {Ctype::Equality, "Equality"},
                                                                  {Ctype::Inequality, "Inequality"},
                                                                  {Ctype::LessEqual, "LessEqual"},
                                                                  {Ctype::GreaterEqual, "GreaterEqual"}};
  // Codes are the positions in this list, 0 to 4, and each one round-trips through
  // ctype_from_code.
  for (std::size_t code = 0; code < ctypes.size(); ++code) {
    EXPECT_EQ(ctype_code(ctypes[code].first), code);
    EXPECT_EQ(ctype_text(ctypes[code].first), ctypes[code].second);
    EXPECT_EQ(ctype_from_code(code), ctypes[code].first);
  }
  // 5 is one past the last code and maps to no kind.
  EXPECT_EQ(ctype_from_code(5), std::nullopt);

  EXPECT_EQ(VtypeSet().fmt(), "");
  // fmt joins members with " | " in a fixed type order, whatever the insertion order, and an empty
  // set gives an empty string.
  EXPECT_EQ(vtypes({Vtype::Integer, Vtype::Binary}).fmt(), "Binary | Integer");
  EXPECT_EQ(vtypes({Vtype::Real, Vtype::InvertedBinary, Vtype::Spin, Vtype::Binary, Vtype::Integer}).fmt(),
            "Binary | InvertedBinary | Spin | Integer | Real");
  CtypeSet kinds;
  kinds.insert(Ctype::LessEqual);
  kinds.insert(Ctype::Equality);
  // Plain insert keeps just the two inserted kinds, with no expansion.
  EXPECT_EQ(kinds.fmt(), "Equality | LessEqual");
  EXPECT_EQ(CtypeSet().fmt(), "");
  // bits exposes the raw mask, pinned here so a change in the bit layout shows.
  EXPECT_EQ(vtypes({Vtype::Binary, Vtype::Integer}).bits(), 0x09);
  // Inequality as a requirement admits both directions.
  EXPECT_EQ(requirement({Ctype::Inequality}).bits(), 0x1c);
  EXPECT_EQ(requirement({Ctype::Inequality}).fmt(), "Inequality | LessEqual | GreaterEqual");
}

TEST(ModelSpecsTest, Satisfies) {
  const ModelSpecs unset;
  ModelSpecs full;
  full.sense = Sense::Min;
  full.vtypes = vtypes({Vtype::Binary});
  full.constraints = requirement({Ctype::LessEqual});
  full.max_degree = 2;
  full.max_constraint_degree = 1;
  full.max_num_variables = 10;

  // An unset spec demands nothing, so it satisfies itself.
  EXPECT_TRUE(unset.satisfies(unset));
  EXPECT_TRUE(full.satisfies(unset));
  EXPECT_FALSE(unset.satisfies(full));
  EXPECT_TRUE(full.satisfies(full));

  struct Case {
    const char* what;
    ModelSpecs self;
    ModelSpecs other;
    bool passes;
  };
  // Starts from a default ModelSpecs and applies one setter, so each case differs from an unset
  // spec in a single field.
  auto with = [](auto set) {
    ModelSpecs s;
    set(s);
    return s;
  };
  // Set fields need self's set within other's; degree and variable limits need self's value at
  // most other's, with equality passing. Sense must match.
  const std::vector<Case> cases = {
      {"empty set within Binary", with([](ModelSpecs& s) { s.vtypes = VtypeSet(); }),
       with([](ModelSpecs& s) { s.vtypes = vtypes({Vtype::Binary}); }), true},
      {"Binary not within empty set", with([](ModelSpecs& s) { s.vtypes = vtypes({Vtype::Binary}); }),
       with([](ModelSpecs& s) { s.vtypes = VtypeSet(); }), false},
      {"LessEqual within Inequality", with([](ModelSpecs& s) { s.constraints = requirement({Ctype::LessEqual}); }),
       with([](ModelSpecs& s) { s.constraints = requirement({Ctype::Inequality}); }), true},
      {"Inequality not within LessEqual",
       with([](ModelSpecs& s) { s.constraints = requirement({Ctype::Inequality}); }),
       with([](ModelSpecs& s) { s.constraints = requirement({Ctype::LessEqual}); }), false},
      {"degree 0 within 0", with([](ModelSpecs& s) { s.max_degree = 0; }),
       with([](ModelSpecs& s) { s.max_degree = 0; }), true},
      {"degree 1 not within 0", with([](ModelSpecs& s) { s.max_degree = 1; }),
       with([](ModelSpecs& s) { s.max_degree = 0; }), false},
      {"sense differs", with([](ModelSpecs& s) { s.sense = Sense::Max; }),
       with([](ModelSpecs& s) { s.sense = Sense::Min; }), false},
      {"constraint degree", with([](ModelSpecs& s) { s.max_constraint_degree = 3; }),
       with([](ModelSpecs& s) { s.max_constraint_degree = 2; }), false},
      {"variables", with([](ModelSpecs& s) { s.max_num_variables = 7; }),
       with([](ModelSpecs& s) { s.max_num_variables = 7; }), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The static two-argument form is checked here against the same rule as the member call.
    EXPECT_EQ(ModelSpecs::satisfies(c.self, c.other), c.passes);
  }
}

}  // namespace
}  // namespace qvm
