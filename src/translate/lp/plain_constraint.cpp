#include "translate/lp/plain_constraint.hpp"

#include <array>
#include <cmath>
#include <cstdint>

#include "translate/lp/operators.hpp"
#include "translate/lp/plain_number.hpp"
#include "translate/lp/tokenizer.hpp"

namespace qvm::translate::lp {
namespace {

// What a byte of the text may start.
enum class Start : std::uint8_t { Other, Skip, Sign, Number, Name, Operator };

constexpr std::array<Start, 256> kStarts = [] {
  std::array<Start, 256> starts{};
  starts[' '] = Start::Skip;
  starts['*'] = Start::Skip;
  starts['+'] = Start::Sign;
  starts['-'] = Start::Sign;
  for (int c = '0'; c <= '9'; ++c) starts[static_cast<std::size_t>(c)] = Start::Number;
  starts['.'] = Start::Number;
  for (int c = 'a'; c <= 'z'; ++c) starts[static_cast<std::size_t>(c)] = Start::Name;
  for (int c = 'A'; c <= 'Z'; ++c) starts[static_cast<std::size_t>(c)] = Start::Name;
  starts['<'] = Start::Operator;
  starts['>'] = Start::Operator;
  starts['='] = Start::Operator;
  return starts;
}();

Start start_of(char c) { return kStarts[static_cast<unsigned char>(c)]; }

bool in_number(char c) { return static_cast<unsigned char>(c - '0') < 10 || c == '.'; }

// The operator a whole run of operator characters is, as an index into
// kOperators; kOperators.size() for any other run.
std::size_t operator_of(std::string_view run) {
  if (run.size() == 1) return run[0] == '=' ? 3 : run[0] == '<' ? 4 : 5;
  if (run.size() == 2 && run[1] == '=') return run[0] == '=' ? 0 : run[0] == '<' ? 1 : 2;
  return kOperators.size();
}

// The operator run at `pos` and the number after it, as the reading below
// takes them; false for a run that is no operator or a right side that is
// no number.
bool read_sides(std::string_view rest, std::size_t pos, LpPlainSides& sides) {
  const std::size_t size = rest.size();
  std::size_t end = pos + 1;
  while (end < size && start_of(rest[end]) == Start::Operator) ++end;
  sides.op = operator_of(rest.substr(pos, end - pos));
  if (sides.op == kOperators.size()) return false;
  // A number holds no operator character: the run is the only one.
  const std::string_view right(rest.data() + end, size - end);
  if (lp_short_number(right, sides.rhs)) return true;
  const std::optional<double> rhs = lp_number_in_full(right);
  if (!rhs) return false;
  sides.rhs = *rhs;
  return true;
}

bool is_name_start(char c) { return static_cast<unsigned char>((c | 0x20) - 'a') < 26; }

// The most common texts, read with the order of their pieces fixed rather
// than byte by byte: products of at most one sign, an optional number and
// one name each ("- 2.5 x"), blanks between, then the sides. Appends what
// the byte-by-byte reading below appends and returns true, or returns false
// for any other text (what was appended is then of no meaning), which that
// reading takes. Both take a text of more than kMaxPlainProducts products
// as not plain.
bool read_signed_products(std::string_view rest, std::vector<LpPlainTerm>& terms, LpPlainSides& sides) {
  const std::size_t most = terms.size() + kMaxPlainProducts;
  const std::size_t size = rest.size();
  std::size_t pos = 0;
  const auto skip_blanks = [&] {
    while (pos < size && rest[pos] == ' ') ++pos;
  };
  skip_blanks();
  for (;;) {
    if (pos == size) return false;
    double coefficient = 1.0;
    if (rest[pos] == '+' || rest[pos] == '-') {
      coefficient = rest[pos] == '+' ? 1.0 : -1.0;
      ++pos;
      skip_blanks();
      if (pos == size) return false;
    }
    if (in_number(rest[pos])) {
      std::size_t end = pos + 1;
      while (end < size && in_number(rest[end])) ++end;
      if (end < size && (rest[end] | 0x20) == 'e') return false;
      double value = 0.0;
      if (!lp_short_number(std::string_view(rest.data() + pos, end - pos), value)) return false;
      coefficient *= value;
      pos = end;
      skip_blanks();
      if (pos == size) return false;
    }
    if (!is_name_start(rest[pos])) return false;
    const std::size_t end = lp_plain_name_end(rest, pos + 1);
    if (terms.size() >= most) return false;
    terms.push_back(LpPlainTerm{rest.substr(pos, end - pos), coefficient});
    pos = end;
    skip_blanks();
    if (pos == size) return false;
    if (start_of(rest[pos]) == Start::Operator) return read_sides(rest, pos, sides);
    if (rest[pos] != '+' && rest[pos] != '-') return false;
  }
}

}  // namespace

bool lp_read_plain_constraint(std::string_view rest, std::vector<LpPlainTerm>& terms, LpPlainSides& sides) {
  const std::size_t first = terms.size();
  if (read_signed_products(rest, terms, sides)) return true;
  terms.resize(first);
  const std::size_t most = terms.size() + kMaxPlainProducts;
  // The product being read: its sign times its numbers, its name.
  double coefficient = 1.0;
  std::string_view name;
  bool named = false;
  bool factors = false;
  // A name with a coefficient that is not finite is left to the general
  // reading: the steps of its product may form more than its one term.
  const auto end_product = [&] {
    if (!factors) return true;
    if (named && !std::isfinite(coefficient)) return false;
    terms.push_back(LpPlainTerm{named ? name : std::string_view(), coefficient});
    return true;
  };
  std::size_t pos = 0;
  const std::size_t size = rest.size();
  while (pos < size) {
    const char c = rest[pos];
    switch (start_of(c)) {
      case Start::Skip:
        ++pos;
        continue;
      case Start::Sign:
        if (!end_product() || terms.size() >= most) return false;
        coefficient = c == '+' ? 1.0 : -1.0;
        named = false;
        factors = false;
        ++pos;
        continue;
      case Start::Number: {
        std::size_t end = pos + 1;
        while (end < size && in_number(rest[end])) ++end;
        // An exponent (or a name starting with 'e') is left to the tokenizer.
        if (end < size && (rest[end] | 0x20) == 'e') return false;
        const std::optional<double> value = lp_number(rest.substr(pos, end - pos));
        if (!value) return false;
        coefficient *= *value;
        factors = true;
        pos = end;
        continue;
      }
      case Start::Name: {
        if (named) return false;  // a product of two names
        const std::size_t end = lp_plain_name_end(rest, pos + 1);
        name = rest.substr(pos, end - pos);
        named = true;
        factors = true;
        pos = end;
        continue;
      }
      case Start::Operator:
        if (!end_product() || terms.size() > most) return false;
        return read_sides(rest, pos, sides);
      case Start::Other:
        return false;
    }
  }
  return false;  // no operator
}

}  // namespace qvm::translate::lp
