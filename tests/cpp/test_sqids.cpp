// The short-identifier encoder against codes produced by the reference
// encoder of the PyPI package `sqids` (default alphabet, minimum length 0,
// default word list). tests/python/test_sqids_golden.py checks this table
// against that package.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/sqids.hpp"

namespace qvm {
namespace {

struct OneCase {
  std::uint64_t number;
  const char* code;
};

// GOLDEN-ONE-BEGIN
const OneCase kOne[] = {
    {0u, "bM"},
    {1u, "Uk"},
    {2u, "gb"},
    {3u, "Ef"},
    {9u, "nJ"},
    {10u, "98"},
    {61u, "Ukp"},
    {62u, "bnn"},
    {63u, "UkK"},
    {100u, "86u"},
    {255u, "Agn"},
    {256u, "psX"},
    {1000u, "pnd"},
    {3843u, "UkKp"},
    {3844u, "bnqn"},
    {4095u, "EjGL"},
    {65535u, "UMvW"},
    {65536u, "gaYS"},
    {99999u, "6m5y"},
    {123456u, "Hc1A"},
    {15583u, "rxzk"},  // re-encoded: hits the word list
    {21606u, "ZTAa"},  // re-encoded: hits the word list
    {44266u, "zGo4"},  // re-encoded: hits the word list
    {79296u, "z8QD"},  // re-encoded: hits the word list
    {97041u, "mQPJ"},  // re-encoded: hits the word list
    {125256u, "Aoca"},  // re-encoded: hits the word list
    {130208u, "LSLS"},  // re-encoded: hits the word list
    {142855u, "QPJU"},  // re-encoded: hits the word list
    {149874u, "DTLl"},  // re-encoded: hits the word list
    {152540u, "DTDT"},  // re-encoded: hits the word list
    {2147483647u, "UKrsQ1F"},
    {2147483648u, "gbzqMv6"},
    {4294967295u, "EFF5Loc"},
    {4294967296u, "V334TK6"},
    {1099511627783u, "okpJxiXp"},
    {1000000000000000u, "sVWqfNHLAF"},
    {9007199254740992u, "pup591lWlB"},
    {4611686018427387904u, "VWDIsbLqMgvq"},
    {9223372036854775807u, "AqkYhRmbHpEX"},
};
// GOLDEN-ONE-END

struct ManyCase {
  std::vector<std::uint64_t> numbers;
  const char* code;
};

// GOLDEN-MANY-BEGIN
const ManyCase kMany[] = {
    {{1u, 2u, 3u}, "86Rf07"},
    {{0u, 0u}, "SvIz"},
    {{100u, 200u, 300u, 400u}, "Dz0PWQsWuIWf"},
    {{4294967296u, 5u}, "QggnXwkAA"},
};
// GOLDEN-MANY-END

TEST(Sqids, SingleNumbersMatchTheReferenceCodes) {
  for (const OneCase& c : kOne) EXPECT_EQ(sqids_encode_one(c.number), c.code) << c.number;
}

TEST(Sqids, ListsMatchTheReferenceCodes) {
  const Sqids encoder;
  for (const ManyCase& c : kMany) EXPECT_EQ(encoder.encode(c.numbers), c.code);
  EXPECT_EQ(encoder.encode(std::vector<std::uint64_t>{}), "");
}

TEST(Sqids, WordListChangesCodes) {
  // Without the word list 15583 would spell a listed word.
  const Sqids plain(Sqids::kDefaultAlphabet, 0, {});
  const std::uint64_t n[1] = {15583};
  EXPECT_NE(plain.encode(n), sqids_encode_one(15583));
}

}  // namespace
}  // namespace qvm
