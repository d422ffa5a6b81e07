/*
 * Builds wrapped text. write appends each piece whole and breaks the line first when the piece
 * would pass kLineLimit, trimming white space from the buffer's ends. separator gives either a
 * space or a break. Model-notation expressions go through write_term, which makes one piece of
 * prefix and names per term, with first_term_ choosing the sign form. finish_expression then
 * writes the offset and resets first_term_ for the next expression.
 */
#include "io/line_wrap_writer.hpp"

#include "util/number_format.hpp"
#include "util/unicode.hpp"

namespace qvm {

// With line_length_ at 78, a 5-byte piece gives 83 > 80, so it starts a new line. A piece that
// lands exactly on 80 stays on the line. A piece longer than the limit is still written whole.
void LineWrapWriter::write(std::string_view piece) {
  if (line_length_ + piece.size() > kLineLimit) {
    trim_ends();
    new_line();
  }
  buffer_.append(piece);
  line_length_ += piece.size();
}

void LineWrapWriter::new_line() {
  buffer_ += '\n';
  unicode::append_spaces(buffer_, indent_);
  line_length_ = indent_;
}

void LineWrapWriter::separator() {
  // A full line takes a break instead of a space, so a separator never pushes the line past the
  // limit.
  if (line_length_ >= kLineLimit) {
    new_line();
  } else {
    buffer_ += ' ';
    line_length_ += 1;
  }
}

void LineWrapWriter::write_spaced(std::string_view piece) {
  separator();
  write(piece);
  separator();
}

void LineWrapWriter::trim_ends() {
  buffer_.resize(buffer_.size() - unicode::trailing_white_space_bytes(buffer_));
  // Only a text that starts with a break (or holds nothing else) has white
  // space at its head; once a visible character leads, this is one check.
  const std::size_t leading = unicode::leading_white_space_bytes(buffer_);
  if (leading > 0) buffer_.erase(0, leading);
}

template <typename Names>
void LineWrapWriter::write_term_names(double coefficient, const Names& names) {
  // Only terms after the first get a separator in front of them.
  if (!first_term_) separator();
  piece_.clear();
  append_model_coefficient_prefix(piece_, coefficient, first_term_);
  bool first_name = true;
  for (const std::string_view name : names) {
    if (!first_name) piece_ += " * ";
    first_name = false;
    piece_.append(name);
  }
  write(piece_);
  first_term_ = false;
}

void LineWrapWriter::write_term(double coefficient, std::initializer_list<std::string_view> names) {
  write_term_names(coefficient, names);
}

void LineWrapWriter::write_term(double coefficient, const std::vector<std::string_view>& names) {
  write_term_names(coefficient, names);
}

void LineWrapWriter::finish_expression(double offset) {
  if (!(offset == 0.0)) {  // NaN is written
    piece_.clear();
    // An offset with no terms before it keeps its own sign ("-3"). After terms, its sign moves
    // into the prefix ("- 3").
    if (first_term_) {
      append_float(piece_, offset);
    } else {
      separator();
      if (offset < 0) {
        piece_ += "- ";
        append_float(piece_, -offset);
      } else {
        piece_ += "+ ";
        append_float(piece_, offset);
      }
    }
    write(piece_);
  }
  first_term_ = true;
}

// The prefix carries the sign. After the first term only the magnitude is printed, so -2.5 reads
// "- 2.5 * ".
void append_model_coefficient_prefix(std::string& out, double coefficient, bool first) {
  if (coefficient == 1.0) {
    if (!first) out += "+ ";
    return;
  }
  if (coefficient == -1.0) {
    out += first ? "-" : "- ";
    return;
  }
  if (first) {
    append_float(out, coefficient);
    out += " * ";
    return;
  }
  if (coefficient < 0) {
    out += "- ";
    append_float(out, -coefficient);
  } else {
    out += "+ ";
    append_float(out, coefficient);
  }
  out += " * ";
}

}  // namespace qvm
