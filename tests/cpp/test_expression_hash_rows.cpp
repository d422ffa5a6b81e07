// Hash encoding of long quadratic rows: neighbour ids and coefficients are
// written straight into the stream buffer in chunks, so rows longer than a
// chunk and rows that straddle a buffer flush must come out as plain varints
// and doubles, in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/expression.hpp"
#include "hashing/expression_hash.hpp"
#include "hashing/model_hash.hpp"
#include "serializer/wire/varint.hpp"

namespace qvm {
namespace {

// The length-delimited field `field` holding `content`, as written.
Bytes delimited(std::uint32_t field, const Bytes& content) {
  Bytes out(2 * wire::kMaxVarintBytes);
  std::uint8_t* p = wire::put_varint(out.data(), wire::field_key(field, wire::WireType::LengthDelimited));
  p = wire::put_varint(p, content.size());
  out.resize(static_cast<std::size_t>(p - out.data()));
  out.insert(out.end(), content.begin(), content.end());
  return out;
}

bool contains(const Bytes& haystack, const Bytes& needle) {
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

// Field 7 (neighbour ids) and field 8 (coefficients) of the expression's
// rows, written out plainly.
std::pair<Bytes, Bytes> neighbor_fields(const Expression& e) {
  Bytes neighbors, values;
  for (const TwoVarTerm row : e.quadratic()->rows()) {
    for (const OneVarTerm& t : row.neighborhood) {
      std::uint8_t buf[wire::kMaxVarintBytes];
      std::uint8_t* end = wire::put_varint(buf, t.idx);
      neighbors.insert(neighbors.end(), buf, end);
      std::uint8_t bias[8];
      std::memcpy(bias, &t.bias, 8);
      values.insert(values.end(), bias, bias + 8);
    }
  }
  return {delimited(7, neighbors), delimited(8, values)};
}

TEST(ExpressionHashRows, SparseIdsKeepTheirNeighbourSizes) {
  // Few ids spread widely: the id set is kept sorted, not as marks.
  ArcEnv env;
  Expression e(env);
  e.add_quadratic_terms(std::vector<PairTerm>{{3, 20'000, 1.5}, {3, 70, -2.0}, {90, 9'000, 0.5}});
  const auto [neighbors, values] = neighbor_fields(e);
  const Bytes encoding = hashing::encode_expression_for_hash(e);
  EXPECT_TRUE(contains(encoding, neighbors));
  EXPECT_TRUE(contains(encoding, values));
}

TEST(ExpressionHashRows, LongRowsAreWrittenInOrder) {
  // Ids of 1, 2 and 3 varint bytes; row 0 has 20,000 neighbours (several
  // chunks and buffer flushes), then short rows.
  constexpr VarId kIds = 20'001;
  ArcEnv env;
  Expression e(env);
  std::vector<PairTerm> pairs;
  for (VarId j = 1; j < kIds; ++j) pairs.push_back({0, j, 0.25 * j});
  for (VarId i = 1; i + 3 < kIds; i += 997) pairs.push_back({i, i + 3, -1.0 * i});
  e.add_quadratic_terms(pairs);

  const auto [neighbors, values] = neighbor_fields(e);
  ASSERT_EQ(values.size(), 8 * pairs.size() + 4);  // key and a 3-byte length
  const Bytes encoding = hashing::encode_expression_for_hash(e);
  EXPECT_TRUE(contains(encoding, neighbors));
  EXPECT_TRUE(contains(encoding, values));
}

}  // namespace
}  // namespace qvm
