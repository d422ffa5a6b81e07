// The sizes of the objects every expression and constraint is made of: a
// growth here costs bytes in every model (on 64-bit targets).
#include <gtest/gtest.h>

#include <vector>

#include "core/constraint.hpp"
#include "core/expression.hpp"
#include "core/terms.hpp"
#include "core/var_ref.hpp"

namespace qvm {
namespace {

constexpr bool k64Bit = sizeof(void*) == 8;
static_assert(!k64Bit || sizeof(ArcEnv) <= 8);
static_assert(!k64Bit || sizeof(VarRef) <= 16);
static_assert(!k64Bit || sizeof(Linear) <= 40);
static_assert(!k64Bit || sizeof(Quadratic) <= 64);
static_assert(!k64Bit || sizeof(Expression) <= 64);
static_assert(!k64Bit || sizeof(Constraint) <= 112);

TEST(ObjectSizes, SharedHandlesAndTermsStaySmall) {
  // A moved-from Linear is empty and keeps no room.
  Linear l;
  l.add(1, 1.0);
  l.add(2, 1.0);
  Linear moved(std::move(l));
  EXPECT_EQ(l.memory_bytes(), 0u);  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(moved.memory_bytes(), 2 * sizeof(OneVarTerm));

  // One term allocates nothing: added, copied, moved, or left by a merge
  // or a clear.
  Linear one;
  one.add(4, 1.0);
  one.add(4, 2.0);
  Linear copy(one);
  Linear moved_one(std::move(copy));
  Linear merged;
  merged.add(5, 1.0);
  merged.add_terms(std::vector<OneVarTerm>{{5, 1.0}, {5, 2.0}});  // pending until read
  EXPECT_EQ(merged.terms().size(), 1u);
  Linear cleared = moved;
  cleared.clear();
  cleared.add(7, 1.0);
  for (const Linear* l : {&one, &copy, &moved_one, &merged, &cleared}) {  // NOLINT(bugprone-use-after-move)
    EXPECT_LE(l->size(), 1u);
    EXPECT_EQ(l->memory_bytes(), 0u);
  }
}

}  // namespace
}  // namespace qvm
