// The text of a constraint in the form files mostly hold ("x + 2 y - z <=
// 5": products of numbers and at most one name, one comparison operator, a
// number), read in one pass.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace qvm::translate::lp {

// A product of the left-hand side: numbers times one name, or numbers alone
// (no name). The coefficient is the product's sign times its numbers.
struct LpPlainTerm {
  std::string_view name;
  double coefficient = 0.0;
};

struct LpPlainSides {
  std::size_t op = 0;  // into kOperators
  double rhs = 0.0;
};

// Longer texts are left to the general reading, which hands long
// expressions on in pieces rather than holding all their products.
inline constexpr std::size_t kMaxPlainProducts = 4096;

// Reads the text of a constraint after its name (trimmed) as the general
// reading does: the operator is the first of kOperators the text holds; its
// left reads as the tokenizer and the term collector read it (products in
// order, the last of several signs in a row counting); its right is
// lp_number's. Takes only text that the general reading accepts: ASCII
// blanks, signs, '*', names of ASCII letters, digits and '_', numbers of
// digits and points without an exponent, one product never holding more
// than one name (with a finite coefficient when it holds one), exactly one
// run of operator characters, and a right side that is a number, and at
// most kMaxPlainProducts products. The products
// are appended to `terms`. False for any other text; what was appended and
// `sides` are then of no meaning.
bool lp_read_plain_constraint(std::string_view rest, std::vector<LpPlainTerm>& terms, LpPlainSides& sides);

}  // namespace qvm::translate::lp
