// The text buffer behind the model text: pieces are appended whole and a line
// is broken before a piece that would pass the 80-byte limit.
//
// Breaking trims white space from the ends of the text written so far. Only
// the tail since the last break can end in white space, and the head is
// trimmed once, so a whole text costs time linear in its length.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace qvm {

class LineWrapWriter {
 public:
  static constexpr std::size_t kLineLimit = 80;

  // Writes `piece`, first breaking the line when it would not fit.
  void write(std::string_view piece);
  // Ends the line: a line feed, then the indentation.
  void new_line();
  // One space, or a line break when the line is already full.
  void separator();
  // separator, write(piece), separator.
  void write_spaced(std::string_view piece);

  // Expressions in model notation ("2 * x * y - z + 4"), one call per term in
  // the order the expression is walked, then finish_expression(offset).
  // A term whose coefficient equals 0 is the caller's to skip.
  void write_term(double coefficient, std::initializer_list<std::string_view> names);
  void write_term(double coefficient, const std::vector<std::string_view>& names);
  void finish_expression(double offset);

  void indent_more(std::size_t by) { indent_ += by; }
  void indent_less(std::size_t by) { indent_ = by > indent_ ? 0 : indent_ - by; }

  std::size_t line_length() const { return line_length_; }
  const std::string& text() const { return buffer_; }
  std::string take() { return std::move(buffer_); }

 private:
  void trim_ends();
  template <typename Names>
  void write_term_names(double coefficient, const Names& names);

  std::string buffer_;
  std::size_t line_length_ = 0;
  std::size_t indent_ = 0;
  bool first_term_ = true;
  std::string piece_;
};

// The prefix written before a term's variables in model notation:
// "", "-", "2.5 * " for a first term; "+ ", "- ", "+ 2.5 * ", "- 2.5 * " later.
void append_model_coefficient_prefix(std::string& out, double coefficient, bool first);

}  // namespace qvm
