#include <gtest/gtest.h>

#include <string>

#include "core/constraint_collection.hpp"

namespace qvm {
namespace {

// "{prefix}{n}", appended (GCC 12 misreads literal + std::string).
std::string key(const char* prefix, int n) {
  std::string out(prefix);
  out += std::to_string(n);
  return out;
}

TEST(ConstraintKeyHash, SequencesShareBlocksAndOtherKeysHashAsStrings) {
  const ConstraintKeyHash hash;
  // Keys of one prefix with numbers in one block of 8 sit side by side.
  for (int n = 64; n < 72; ++n) {
    EXPECT_EQ(hash(key("c", n)) - hash("c64"), static_cast<std::size_t>(n - 64));
  }
  EXPECT_NE(hash("c63") + 1, hash("c64"));  // the next block lies elsewhere
  EXPECT_NE(hash("c71") + 1, hash("c72"));
  EXPECT_EQ(hash("plain"), std::hash<std::string_view>{}("plain"));
  // A leading zero gives the same number: equal hashes, distinct keys.
  EXPECT_EQ(hash("c01"), hash("c1"));
}

TEST(ConstraintKeyHash, ManySequencesFillACollection) {
  ArcEnv env;
  const VarRef x = env.add_variable("x", Vtype::Binary, LazyBounds::absent());
  const Constraint c = Constraint::create(x.to_expression(), Comparator::Le, "c", 1.0);
  ConstraintCollection collection;
  for (int prefix = 0; prefix < 40; ++prefix) {
    const std::string head = key("p", prefix) + "_";
    for (int n = 0; n < 20000; ++n) collection.add(c, key(head.c_str(), n));
  }
  // Keys made in sequence land in neighbouring buckets; forty interleaved
  // sequences must still all be found (their speed is in the benchmarks).
  EXPECT_EQ(collection.size(), 800000u);
  collection.add(c, "c01");
  collection.add(c, "c1");
  EXPECT_TRUE(collection.contains("c01") && collection.contains("c1") && collection.contains("p39_19999"));
  EXPECT_FALSE(collection.contains("p40_0"));
}

// Numbered keys fill a reserved table without growing it: blocks of
// neighbouring buckets that land on one another must not push keys so far
// from their buckets that the table grows (it grew to 4 times its room for
// "r0" ... "r89999" when blocks were 64 buckets wide).
TEST(ConstraintKeyHash, NumberedKeysStayWithinTheReservedTable) {
  ArcEnv env;
  const VarRef x = env.add_variable("x", Vtype::Binary, LazyBounds::absent());
  const Constraint c = Constraint::create(x.to_expression(), Comparator::Le, "c", 1.0);
  for (const int n : {1000, 90000, 300000}) {
    for (const char* prefix : {"r", "c", "row_"}) {
      ConstraintCollection collection;
      collection.reserve(static_cast<std::size_t>(n));
      const std::size_t reserved = collection.data().bucket_count();
      for (int k = 0; k < n; ++k) collection.add(c, key(prefix, k));
      EXPECT_EQ(collection.data().bucket_count(), reserved) << prefix << " " << n;
    }
  }
}

}  // namespace
}  // namespace qvm
