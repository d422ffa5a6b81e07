// The sizes of the objects every expression and constraint is made of: a
// growth here costs bytes in every model (on 64-bit targets).
#include <gtest/gtest.h>

#include "core/constraint.hpp"
#include "core/expression.hpp"
#include "core/terms.hpp"
#include "core/var_ref.hpp"

namespace qvm {
namespace {

constexpr bool k64Bit = sizeof(void*) == 8;
static_assert(!k64Bit || sizeof(ArcEnv) <= 8);
static_assert(!k64Bit || sizeof(VarRef) <= 16);
static_assert(!k64Bit || sizeof(Linear) <= 48);
static_assert(!k64Bit || sizeof(Quadratic) <= 64);
static_assert(!k64Bit || sizeof(Expression) <= 72);
static_assert(!k64Bit || sizeof(Constraint) <= 120);

TEST(ObjectSizes, SharedHandlesAndTermsStaySmall) {
  // A moved-from Linear is empty and keeps no room.
  Linear l;
  l.add(1, 1.0);
  l.add(2, 1.0);
  Linear moved(std::move(l));
  EXPECT_EQ(l.memory_bytes(), 0u);  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(moved.memory_bytes(), 2 * sizeof(OneVarTerm));
}

}  // namespace
}  // namespace qvm
