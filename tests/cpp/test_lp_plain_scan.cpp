#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "error/model_error.hpp"
#include "translate/lp/collect_queue.hpp"
#include "translate/lp/operators.hpp"
#include "translate/lp/plain_constraint.hpp"
#include "translate/lp/plain_number.hpp"
#include "translate/lp/symbols.hpp"
#include "translate/lp/term_parser.hpp"
#include "translate/lp/tokenizer.hpp"
#include "translate/text_scan.hpp"

namespace qvm {
namespace {

using namespace translate::lp;

// What the collector keeps of an expression, by name, numbers as bits (so
// that -0.0 and 0.0 differ).
struct Collected {
  std::uint64_t offset = 0;
  std::vector<std::tuple<std::string, std::uint64_t>> linear;
  std::vector<std::tuple<std::string, std::string, std::uint64_t>> quadratic;
  // Each product kept for the full parse: its tokens, stars left out (the
  // parse skips them), names as text.
  std::vector<std::vector<std::string>> products;
  std::optional<std::string> error;

  bool operator==(const Collected&) const = default;
};

std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }

std::string token_text(const LpToken& t, const std::vector<std::string>& names) {
  switch (t.kind) {
    case LpTokenKind::Identifier:
      return "id:" + names[t.symbol];
    case LpTokenKind::Number:
      return "n:" + std::to_string(bits(t.number));
    default:
      return "k:" + std::to_string(static_cast<int>(t.kind));
  }
}

// Numbers the names of a batch in order of meeting and collects its terms.
Collected collect(LpTokenBatch batch) {
  std::map<std::string, std::uint32_t> numbers;
  std::vector<std::string> names;
  for (LpToken& t : batch.tokens) {
    if (t.kind != LpTokenKind::Identifier && t.kind != LpTokenKind::Term) continue;
    const std::string name(batch.names[t.symbol]);
    auto [it, added] = numbers.emplace(name, static_cast<std::uint32_t>(names.size()));
    if (added) names.push_back(name);
    t.symbol = it->second;
  }
  LpTermStore store;
  SymbolicExpression expression;
  lp_collect_terms(batch.tokens, expression, store);
  Collected out;
  out.offset = bits(expression.offset);
  const auto same = [](std::uint32_t symbol) { return symbol; };
  store.linear.for_each_span(expression.linear.begin, expression.linear.end, same, [&](std::span<const OneVarTerm> piece) {
    for (const OneVarTerm& t : piece) out.linear.emplace_back(names[t.idx], bits(t.bias));
  });
  for (const SymbolPair& p : store.quadratic) out.quadratic.emplace_back(names[p.first], names[p.second], bits(p.coefficient));
  for (std::size_t k = 0; k < store.complex_starts.size(); ++k) {
    const std::size_t end = k + 1 < store.complex_starts.size() ? store.complex_starts[k + 1] : store.complex_tokens.size();
    std::vector<std::string>& product = out.products.emplace_back();
    for (std::size_t i = store.complex_starts[k]; i < end; ++i) {
      if (store.complex_tokens[i].kind != LpTokenKind::Star) product.push_back(token_text(store.complex_tokens[i], names));
    }
  }
  if (expression.error != SymbolicExpression::kNone) out.error = store.errors[expression.error].what();
  return out;
}

// The parts read by the tokenizer one by one, or the error it throws.
Collected tokenized(const std::vector<std::string>& parts) {
  LpTokenBatch batch;
  try {
    for (const std::string& part : parts) lp_tokenize(part, batch);
  } catch (const ModelError& e) {
    Collected failed;
    failed.error = std::string("thrown: ") + e.what();
    return failed;
  }
  return collect(std::move(batch));
}

// The parts read by the plain scan (nullopt when it declines them).
std::optional<Collected> scanned(const std::vector<std::string>& parts) {
  const std::vector<std::string_view> views(parts.begin(), parts.end());
  LpTokenBatch batch;
  try {
    if (!lp_tokenize_plain(views, batch)) {
      EXPECT_TRUE(batch.tokens.empty());
      return std::nullopt;
    }
  } catch (const ModelError& e) {
    Collected failed;
    failed.error = std::string("thrown: ") + e.what();
    return failed;
  }
  return collect(std::move(batch));
}

std::string shown(const std::vector<std::string>& parts) {
  std::string text;
  for (const std::string& part : parts) text += "[" + part + "]";
  return text;
}

// Products of plain text (signs in a row, numbers of every form, invalid
// ones included, stars, names of one or more factors) and a few bytes the
// plain scan declines: it collects what the tokenizer and the collector
// do, and fails with the same message, on every text it takes.
TEST(LpPlainScan, CollectsWhatTheTokenizerCollects) {
  const std::vector<std::string> pieces = {
      " ", " ", "+", "-", "*", " + ", " - ", "2", "0", "3.5", ".5", "7.", "1e3", "2E-2", "1e+", "2e", "1.2.3", ".",
      "1e308", "1e309", "0.1", "x", "y", "x1", "e5", "E", "x_2", "_a", "ab", "x", "y", "x", "^", "(", "[", "\t", "\xc3\xa9",
      "name_of_fifteen", "Z9_y8_X7_w6_V5_u4_T3_s2", "q0123456789abcdef"};
  std::mt19937 rng(23);
  int taken = 0;
  for (int round = 0; round < 60000; ++round) {
    std::vector<std::string> parts(1 + rng() % 3);
    const int length = 1 + static_cast<int>(rng() % (round % 4 == 0 ? 60 : 12));
    for (int k = 0; k < length; ++k) parts[rng() % parts.size()] += pieces[rng() % pieces.size()];
    const std::optional<Collected> fast = scanned(parts);
    if (!fast) continue;
    ++taken;
    ASSERT_EQ(*fast, tokenized(parts)) << shown(parts);
  }
  EXPECT_GT(taken, 20000);
}

// What the collector kept of one expression of a shared store, by name.
Collected collected_from(const SymbolicExpression& expression, const LpTermStore& store, const LpSymbols& symbols) {
  Collected out;
  out.offset = bits(expression.offset);
  const auto same = [](std::uint32_t symbol) { return symbol; };
  store.linear.for_each_span(expression.linear.begin, expression.linear.end, same, [&](std::span<const OneVarTerm> piece) {
    for (const OneVarTerm& t : piece) out.linear.emplace_back(std::string(symbols.name(t.idx)), bits(t.bias));
  });
  if (expression.others != SymbolicExpression::kNone) {
    const LpOtherTerms& others = store.others[expression.others];
    for (std::size_t k = others.quadratic.begin; k < others.quadratic.end; ++k) {
      const SymbolPair& p = store.quadratic[k];
      out.quadratic.emplace_back(std::string(symbols.name(p.first)), std::string(symbols.name(p.second)),
                                 bits(p.coefficient));
    }
    std::vector<std::string> names;
    for (std::size_t k = 0; k < symbols.size(); ++k) names.emplace_back(symbols.name(static_cast<std::uint32_t>(k)));
    for (std::size_t k = others.complex.begin; k < others.complex.end; ++k) {
      const std::size_t end =
          k + 1 < store.complex_starts.size() ? store.complex_starts[k + 1] : store.complex_tokens.size();
      std::vector<std::string>& product = out.products.emplace_back();
      for (std::size_t i = store.complex_starts[k]; i < end; ++i) {
        if (store.complex_tokens[i].kind != LpTokenKind::Star) {
          product.push_back(token_text(store.complex_tokens[i], names));
        }
      }
    }
  }
  if (expression.error != SymbolicExpression::kNone) out.error = store.errors[expression.error].what();
  return out;
}

// Several expressions queued one after another (whole, as the plain scan
// takes them, or part by part, as the tokenizer does), now and then one
// long enough to be flushed in pieces: each collects what it collects
// alone, whether its pieces are whole products only or not.
TEST(LpCollectQueue, QueuedExpressionsCollectAsEachAlone) {
  const std::vector<std::string> pieces = {" ", "+", "-", " + ", " - ", "2", "0", "3.5", ".5", "7.", "1e3", "x", "y",
                                           "x1", "v22", "E", "_a", "*", "^", "2 x", " - y", "( x + y )", "[ x * y ]"};
  std::mt19937 rng(59);
  int rounds = 0;
  for (int round = 0; round < 4000; ++round) {
    const std::size_t count = 1 + rng() % 4;
    std::vector<std::vector<std::string>> expressions(count);
    for (std::vector<std::string>& parts : expressions) {
      parts.resize(1 + rng() % 3);
      const bool plain = rng() % 2 == 0;
      const int length = round % 97 == 0 ? 9000 : 1 + static_cast<int>(rng() % 12);
      for (int k = 0; k < length; ++k) {
        parts[rng() % parts.size()] += pieces[rng() % (plain ? 18 : pieces.size())];
      }
    }
    std::vector<Collected> alone;
    for (const std::vector<std::string>& parts : expressions) alone.push_back(tokenized(parts));
    // Texts the tokenizer refuses fail the reading at once: not queued.
    if (std::any_of(alone.begin(), alone.end(), [](const Collected& c) { return c.error && c.error->starts_with("thrown"); })) {
      continue;
    }
    ++rounds;
    LpSymbols symbols;
    LpTermStore store;
    std::vector<SymbolicExpression> targets(count);
    LpCollectQueue queue(symbols, store, [&](std::uint32_t target) -> SymbolicExpression& { return targets[target]; });
    for (std::size_t e = 0; e < count; ++e) {
      const std::vector<std::string_view> views(expressions[e].begin(), expressions[e].end());
      const auto target = static_cast<std::uint32_t>(e);
      if (!queue.add_plain(views, target)) {
        for (std::string_view part : views) queue.add(part, target);
        queue.end_expression();
      }
    }
    queue.flush();
    for (std::size_t e = 0; e < count; ++e) {
      ASSERT_EQ(collected_from(targets[e], store, symbols), alone[e]) << round << " " << shown(expressions[e]);
    }
  }
  EXPECT_GT(rounds, 1000);
}

// Long plain expressions go to the sink in pieces of whole products, as the
// tokenizer hands them over.
TEST(LpPlainScan, LongExpressionsGoToTheSinkBetweenProducts) {
  std::vector<std::string> parts(3);
  for (std::size_t k = 0; k < 3 * kPieceTokens; ++k) {
    parts[k % 3] += (k % 2 ? " - " : " + ") + std::to_string(k % 7) + " x" + std::to_string(k) + (k % 5 == 0 ? " y" : "");
  }
  const std::vector<std::string_view> views(parts.begin(), parts.end());
  LpTokenBatch batch;
  std::vector<LpToken> all;
  std::vector<std::string> names;
  int calls = 0;
  const LpTokenSink sink = [&] {
    ++calls;
    // Every piece starts a product: with a term or a sign.
    EXPECT_TRUE(batch.tokens.back().kind == LpTokenKind::Term || batch.tokens.back().kind == LpTokenKind::Identifier);
    for (LpToken t : batch.tokens) {
      if (t.kind == LpTokenKind::Term || t.kind == LpTokenKind::Identifier) {
        names.emplace_back(batch.names[t.symbol]);
        t.symbol = static_cast<std::uint32_t>(names.size() - 1);
      }
      all.push_back(t);
    }
    batch.clear();
  };
  ASSERT_TRUE(lp_tokenize_plain(views, batch, &sink));
  sink();
  EXPECT_GE(calls, 3);
  LpTokenBatch whole;
  whole.tokens = all;
  for (const std::string& name : names) whole.names.push_back(name);
  std::vector<std::string> as_parts(parts.begin(), parts.end());
  EXPECT_EQ(collect(std::move(whole)), tokenized(as_parts));
}

// The general reading of a constraint text: its first operator, the
// tokenizer and the collector on its left, the number on its right; nullopt
// where it fails.
std::optional<std::tuple<std::size_t, Collected, std::uint64_t>> general_constraint_reading(std::string_view rest) {
  const OperatorPositions positions = operator_positions(rest);
  std::size_t op = 0;
  while (op < kOperators.size() && positions[op] == std::string_view::npos) ++op;
  if (op == kOperators.size()) return std::nullopt;
  const std::size_t at = positions[op];
  const Collected left = tokenized({std::string(rest.substr(0, at))});
  const std::optional<double> rhs = lp_number(rest.substr(at + kOperators[op].size()));
  if (left.error || !rhs) return std::nullopt;
  return std::make_tuple(op, left, bits(*rhs));
}

// The one-pass reading of a constraint text in the same form (products
// appended after one kept before them); nullopt where it declines.
std::optional<std::tuple<std::size_t, Collected, std::uint64_t>> one_pass_constraint_reading(std::string_view rest) {
  std::vector<LpPlainTerm> terms = {LpPlainTerm{"before", 1.0}};
  LpPlainSides sides;
  if (!lp_read_plain_constraint(rest, terms, sides)) return std::nullopt;
  EXPECT_EQ(terms.front().name, "before");
  Collected fast;
  double offset = 0.0;
  for (std::size_t k = 1; k < terms.size(); ++k) {
    if (terms[k].name.empty()) {
      offset += terms[k].coefficient;
    } else if (terms[k].coefficient != 0.0) {
      fast.linear.emplace_back(std::string(terms[k].name), bits(terms[k].coefficient));
    }
  }
  fast.offset = bits(offset);
  return std::make_tuple(sides.op, fast, bits(sides.rhs));
}

// The text of a constraint after its name, read in one pass where it has
// the common form, equals the general reading: the first operator of the
// list, the tokenizer and the collector on its left, the number on its
// right. Random texts of the pieces below (operators of every kind and
// count, right sides that are no number, products of two names, groups,
// exponents, other bytes), and a check that the pass takes most texts of
// the common form.
TEST(LpPlainScan, ConstraintTextsReadAsTheGeneralReading) {
  const std::vector<std::string> left_pieces = {
      " + ", " - ", "x", " y", " v12", " 2 ", "3.5", " ", "*", "0 ", "-0", "x1", "+", "-", ".5", "7.", "1e3",
      "2E-2", "2e", "1.2.3", ".", "e5", "x_2", "_a", "ab", "^", "(", ")", "[", "\t", ":", "\xc3\xa9",
      "1234567890123456789", "0.1"};
  const std::vector<std::string> operators = {"<=", ">=", "=", "==", "<", ">", "=<", "=>", "<==", ""};
  const std::vector<std::string> right_pieces = {" ", "3", "-2.5", "1e3", "inf", "-inf", "x", "+-3", "<=", "=",
                                                 "\t", "0", "-0", ".", "7.", "nan", "12345678901234567"};
  std::mt19937 rng(41);
  int taken = 0;
  int common = 0;
  for (int round = 0; round < 100000; ++round) {
    std::string rest;
    const int length = static_cast<int>(rng() % (round % 4 == 0 ? 40 : 10));
    for (int k = 0; k < length; ++k) {
      // Mostly signs, names and numbers: the common form.
      const std::size_t pick = rng() % (round % 2 == 0 ? 11 : left_pieces.size());
      rest += left_pieces[pick];
    }
    // Mostly an operator of the common form and a number after it.
    rest += operators[rng() % (round % 2 == 0 ? 4 : operators.size())];
    if (round % 2 == 0) {
      rest += right_pieces[rng() % 3];
    } else {
      const int right = static_cast<int>(rng() % 3);
      for (int k = 0; k < right; ++k) rest += right_pieces[rng() % right_pieces.size()];
    }
    rest = std::string(translate::trim(rest));
    const auto reference = general_constraint_reading(rest);
    if (reference) ++common;
    const auto fast = one_pass_constraint_reading(rest);
    if (!fast) continue;
    ++taken;
    ASSERT_TRUE(reference) << rest;
    EXPECT_EQ(*fast, *reference) << rest;
  }
  EXPECT_GT(taken, 15000);
  EXPECT_GT(taken, common / 2);
}

// Texts near the form most files write ("- 2.5 x + y <= 3"): signed
// products of an optional number and one name with blanks of any count
// between, now and then one piece of another kind (a product without a
// name, two names, two signs, a star, an exponent, a long number, a tab),
// read in one pass as the general reading reads them, and nearly all taken.
TEST(LpPlainScan, CommonConstraintTextsReadAsTheGeneralReading) {
  const std::vector<std::string> signs = {"+", "-", "+", "-", ""};
  const std::vector<std::string> numbers = {"", "", "2", "3.5", "0", ".25", "7.", "100.125", "0.1", "12345678901234"};
  const std::vector<std::string> names = {"x", "v12", "y_1", "Abc", "e", "E5", "z123456789012345678"};
  const std::vector<std::string> blanks = {"", " ", " ", "  "};
  const std::vector<std::string> odd = {"4", "x y", "+ -", "*", "1e3 ", "1234567890123456 ", "\t", "2 * ", "1.2.3 ",
                                        "-0 ", "ab12 3"};
  const std::vector<std::string> operators = {"<=", ">=", "=", "<", ">", "=<", "=>", "==", "<>"};
  const std::vector<std::string> rights = {"3", "-2.5", "2.73859767874", "0", "-0", "1e3", "inf", "x", "", "7. "};
  std::mt19937 rng(53);
  int taken = 0;
  int plain = 0;
  for (int round = 0; round < 30000; ++round) {
    const bool with_odd = round % 5 == 0;
    std::string rest = blanks[rng() % blanks.size()];
    const int products = 1 + static_cast<int>(rng() % (round % 7 == 0 ? 30 : 6));
    for (int k = 0; k < products; ++k) {
      if (k > 0 || rng() % 2 == 0) rest += (k > 0 ? signs[rng() % 4] : signs[rng() % signs.size()]) + blanks[rng() % 4];
      if (with_odd && rng() % products == 0) {
        rest += odd[rng() % odd.size()];
      } else {
        const std::string& number = numbers[rng() % numbers.size()];
        if (!number.empty()) rest += number + blanks[1 + rng() % 3];
        rest += names[rng() % names.size()];
      }
      rest += blanks[rng() % blanks.size()];
    }
    rest += operators[rng() % (with_odd ? operators.size() : 5)] + blanks[rng() % 4];
    rest += rights[rng() % (with_odd ? rights.size() : 4)];
    const auto reference = general_constraint_reading(rest);
    const auto fast = one_pass_constraint_reading(rest);
    if (!with_odd) ++plain;
    if (!fast) {
      EXPECT_TRUE(with_odd) << rest;
      continue;
    }
    ++taken;
    ASSERT_TRUE(reference) << rest;
    EXPECT_EQ(*fast, *reference) << rest;
  }
  EXPECT_GE(taken, plain);
}

// A text of more products than the pass holds is left to the general
// reading (which hands them on in pieces).
TEST(LpPlainScan, LongConstraintTextsAreLeftToTheGeneralReading) {
  for (const std::size_t products : {kMaxPlainProducts - 1, kMaxPlainProducts, kMaxPlainProducts + 1}) {
    std::string rest;
    for (std::size_t k = 0; k < products; ++k) rest += (k % 3 == 0 ? "- 2 x" : " + y") + std::to_string(k % 50) + " ";
    rest += "<= 1";
    std::vector<LpPlainTerm> terms;
    LpPlainSides sides;
    EXPECT_EQ(lp_read_plain_constraint(rest, terms, sides), products <= kMaxPlainProducts) << products;
  }
}

// Numbers of bounds lines and right-hand sides read in one pass equal the
// full reading of the trimmed text, bit for bit, and fail where it fails:
// random texts of digits, signs, points, blanks of every kind, exponents
// and letters, and long runs of digits around the 19 the short form takes.
TEST(LpPlainScan, NumbersReadAsTrimmedFullReading) {
  const std::vector<std::string> pieces = {"0", "1", "5", "9", "7", "3", "-", "+", ".", " ", "\t", "\r", "\v",
                                           "e", "E", "x", "inf", "nan", "\xc2\xa0", "123456789", "000"};
  const auto bits_of = [](const std::optional<double>& v) -> std::string {
    if (!v) return "none";
    std::uint64_t b = 0;
    std::memcpy(&b, &*v, sizeof b);
    return std::to_string(b);
  };
  std::mt19937 rng(31);
  for (int round = 0; round < 200000; ++round) {
    std::string text;
    const int length = static_cast<int>(rng() % 9);
    for (int k = 0; k < length; ++k) text += pieces[rng() % pieces.size()];
    ASSERT_EQ(bits_of(lp_number(text)), bits_of(translate::parse_number(translate::trim(text)))) << "'" << text << "'";
  }
}

}  // namespace
}  // namespace qvm
