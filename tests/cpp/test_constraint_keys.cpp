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
  // Keys of one prefix with numbers in one block of 64 sit side by side.
  for (int n = 64; n < 128; ++n) {
    EXPECT_EQ(hash(key("c", n)) - hash("c64"), static_cast<std::size_t>(n - 64));
  }
  EXPECT_NE(hash("c63") + 1, hash("c64"));  // the next block lies elsewhere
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

}  // namespace
}  // namespace qvm
