// One-pass builder of the text of an expression.
//
// The expression text is defined as: pieces (one per term, kinds in the order
// higher-order, quadratic, linear, then the offset) joined by spaces, with a
// lone "+" piece between kinds, followed by whole-text rewrites: " -" to
// " - ", " +" to " + ", white-space runs to one space, "+ -" to "-". The
// rewrites apply to variable names too, so they cannot be folded into the
// term logic. This builder feeds the joined pieces byte by byte through the
// rewrites as a chain of small state machines and appends the result to one
// output buffer: no intermediate texts, cost linear in the output.
//
// Use: begin_kind() before the first term of each kind; for each term
// begin_term(coefficient), variable_text(...) for its parts, end_term(); at
// the end finish(offset).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qvm {

class ExpressionTextBuilder {
 public:
  explicit ExpressionTextBuilder(std::string& out);

  void begin_kind();
  void begin_term(double coefficient);
  void variable_text(std::string_view part);
  void variable_text(std::uint64_t count);
  void end_term();
  void finish(double offset);

 private:
  bool idle() const;
  void piece_bytes(std::string_view bytes);
  void piece_byte(char c);
  void plus_minus_piece(char c);
  void flush_piece();
  void spaced_minus(char c);
  void spaced_plus(char c);
  void white_space_runs(char c);
  void white_space_code_point();
  void emit_pending_bytes();
  void emit_visible(char c);
  void plus_space_minus(char c);
  void flush_all();

  std::string& out_;
  std::size_t start_;
  std::string number_;
  bool any_piece_ = false;
  bool kind_has_piece_ = false;

  // Per-piece "+-" to "-" (pieces after the first of their kind).
  bool rewrite_piece_ = false;
  bool piece_plus_pending_ = false;
  // " -" to " - " and " +" to " + ".
  bool minus_space_pending_ = false;
  bool plus_space_pending_ = false;
  // White-space runs to one space; multi-byte characters are gathered whole.
  bool in_white_space_ = false;
  char pending_bytes_[4] = {};
  std::size_t pending_length_ = 0;
  std::size_t pending_needed_ = 0;
  // "+ -" to "-": 0 nothing held, 1 "+" held, 2 "+ " held.
  int plus_space_minus_state_ = 0;
};

}  // namespace qvm
