/*
 * Turns the terms of an expression into text in one pass by pushing every byte through a chain of
 * stages, each a small state machine that holds back at most a few bytes. The stages run in this
 * order: the per-piece "+-" merge (plus_minus_piece), the " -" spacing (spaced_minus), the " +"
 * spacing (spaced_plus), white-space collapsing (white_space_runs to emit_visible), and the "+ -"
 * merge (plus_space_minus), which is the only stage that appends to out_. Each stage hands what it
 * releases to the next one, so the rewrites apply in the same order as they would over the whole
 * joined text. The calls must go begin_kind, then begin_term, variable_text and end_term for each
 * term, and finally finish. finish drains every held byte.
 */
#include "io/expression_text_builder.hpp"

#include "util/number_format.hpp"
#include "util/unicode.hpp"

namespace qvm {
namespace {

// A UTF-8 continuation byte has the bit pattern 10xxxxxx.
bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The ASCII white-space bytes are the space and tab through carriage return (0x09 to 0x0D).
bool ascii_white_space(unsigned char byte) { return byte == ' ' || (byte >= 0x09 && byte <= 0x0D); }

// Stray continuation bytes and the bytes 0xC0, 0xC1 and 0xF5 and above give 1, so white_space_runs
// shows them as ordinary text.
std::size_t sequence_length(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 1;
}

// Printable ASCII that none of the rewrites matches or holds back.
bool is_inert(unsigned char byte) { return byte > ' ' && byte < 0x7F && byte != '+' && byte != '-'; }

}  // namespace

ExpressionTextBuilder::ExpressionTextBuilder(std::string& out) : out_(out), start_(out.size()) {}

void ExpressionTextBuilder::begin_kind() { kind_has_piece_ = false; }

// Opens a term's piece. The first piece of a kind gets a join space, a lone "+" and a join space
// (" + "), but only when an earlier kind wrote a piece. Any later piece gets one join space and a
// leading "+" that plus_minus_piece may merge with the sign of the coefficient.
void ExpressionTextBuilder::begin_term(double coefficient) {
  if (!kind_has_piece_) {
    // The first piece of a kind: a "+" piece before it unless it opens the text.
    if (any_piece_) {
      spaced_minus(' ');
      spaced_minus('+');
      spaced_minus(' ');
    }
    // The first piece of a kind has no leading "+", so there is nothing to merge.
    rewrite_piece_ = false;
  } else {
    spaced_minus(' ');
    rewrite_piece_ = true;
    piece_byte('+');
  }
  // A coefficient of 1 writes nothing and -1 writes only "-". Any other number writes its text and
  // a space, so 2.5 gives "2.5 " before the variable parts.
  if (coefficient == 1.0) return;
  if (coefficient == -1.0) {
    piece_byte('-');
    return;
  }
  number_.clear();
  append_float(number_, coefficient);
  number_ += ' ';
  piece_bytes(number_);
}

void ExpressionTextBuilder::variable_text(std::string_view part) { piece_bytes(part); }

// True when no stage holds a byte, so an inert byte would reach out_ unchanged.
bool ExpressionTextBuilder::idle() const {
  return !piece_plus_pending_ && !minus_space_pending_ && !plus_space_pending_ && !in_white_space_ &&
         pending_length_ == 0 && plus_space_minus_state_ == 0;
}

// While every stage is idle, runs of inert bytes are appended in bulk. Any other byte goes through
// the chain one at a time, and idle() is checked again after each byte.
void ExpressionTextBuilder::piece_bytes(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (idle()) {
      // Bytes that no rewrite looks at go straight to the output.
      std::size_t end = i;
      while (end < bytes.size() && is_inert(static_cast<unsigned char>(bytes[end]))) ++end;
      out_.append(bytes.data() + i, end - i);
      i = end;
      if (i == bytes.size()) break;
    }
    piece_byte(bytes[i++]);
  }
}

void ExpressionTextBuilder::variable_text(std::uint64_t count) {
  number_.clear();
  append_decimal(number_, count);
  piece_bytes(number_);
}

void ExpressionTextBuilder::end_term() {
  flush_piece();
  any_piece_ = true;
  kind_has_piece_ = true;
}

// Writes the offset piece and drains the chain. For example, after "x", an offset of -3 passes "
// ", "+", "-3" and gives "x - 3", and an offset of 4 gives "x + 4".
void ExpressionTextBuilder::finish(double offset) {
  const bool has_constant = !(offset == 0.0);  // NaN is a constant piece
  if (has_constant && !any_piece_) {
    // Only the constant: its number text, without any rewrite.
    append_float(out_, offset);
    return;
  }
  if (has_constant) {
    spaced_minus(' ');
    // The offset piece is always rewritten, so its "+" can merge with a negative number's sign.
    rewrite_piece_ = true;
    piece_byte('+');
    number_.clear();
    append_float(number_, offset);
    piece_bytes(number_);
    flush_piece();
  }
  flush_all();
  // When nothing was written, for example when there are no terms and the offset is 0, the text is
  // "0".
  if (out_.size() == start_) out_ += '0';
}

void ExpressionTextBuilder::piece_byte(char c) {
  if (rewrite_piece_) {
    plus_minus_piece(c);
  } else {
    spaced_minus(c);
  }
}

// Holds a "+". If the next byte is "-", only the "-" goes on, so "+-2.5 " becomes "-2.5 ".
// Otherwise the held "+" is released before the byte.
void ExpressionTextBuilder::plus_minus_piece(char c) {
  if (piece_plus_pending_) {
    piece_plus_pending_ = false;
    if (c == '-') {
      spaced_minus('-');
      return;
    }
    spaced_minus('+');
  }
  if (c == '+') {
    piece_plus_pending_ = true;
    return;
  }
  spaced_minus(c);
}

void ExpressionTextBuilder::flush_piece() {
  if (piece_plus_pending_) {
    piece_plus_pending_ = false;
    spaced_minus('+');
  }
  rewrite_piece_ = false;
}

// Holds one space. A following "-" becomes " - ", and any other byte releases the space first. A
// second space releases the first space and is then held itself.
void ExpressionTextBuilder::spaced_minus(char c) {
  if (minus_space_pending_) {
    minus_space_pending_ = false;
    spaced_plus(' ');
    if (c == '-') {
      spaced_plus('-');
      spaced_plus(' ');
      return;
    }
  }
  if (c == ' ') {
    minus_space_pending_ = true;
    return;
  }
  spaced_plus(c);
}

// Works like spaced_minus, but turns " +" into " + ".
void ExpressionTextBuilder::spaced_plus(char c) {
  if (plus_space_pending_) {
    plus_space_pending_ = false;
    white_space_runs(' ');
    if (c == '+') {
      white_space_runs('+');
      white_space_runs(' ');
      return;
    }
  }
  if (c == ' ') {
    plus_space_pending_ = true;
    return;
  }
  white_space_runs(c);
}

// Gathers a multi-byte sequence into pending_bytes_ until it has the length its lead byte asks
// for. When a non-continuation byte arrives first, the gathered bytes come out as visible text,
// and the new byte is then handled as usual. Any white space only sets in_white_space_, so a run
// of it of any length becomes one space before the next visible byte.
void ExpressionTextBuilder::white_space_runs(char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (pending_length_ > 0) {
    if (is_continuation(byte)) {
      pending_bytes_[pending_length_++] = c;
      if (pending_length_ == pending_needed_) white_space_code_point();
      return;
    }
    emit_pending_bytes();  // a cut-off sequence: its bytes are ordinary text
  }
  if (byte < 0x80) {
    if (ascii_white_space(byte)) {
      in_white_space_ = true;
    } else {
      emit_visible(c);
    }
    return;
  }
  const std::size_t length = sequence_length(byte);
  if (length == 1) {
    emit_visible(c);
    return;
  }
  pending_bytes_[0] = c;
  pending_length_ = 1;
  pending_needed_ = length;
}

// A whole sequence that decodes to a white-space code point joins the run. Otherwise, including
// when the decode takes fewer bytes, its bytes are shown as they are.
void ExpressionTextBuilder::white_space_code_point() {
  const std::string_view sequence(pending_bytes_, pending_length_);
  const unicode::Decoded decoded = unicode::decode_at(sequence, 0);
  if (decoded.length == pending_length_ && unicode::is_white_space(decoded.code_point)) {
    pending_length_ = 0;
    in_white_space_ = true;
    return;
  }
  emit_pending_bytes();
}

void ExpressionTextBuilder::emit_pending_bytes() {
  const std::size_t length = pending_length_;
  pending_length_ = 0;
  for (std::size_t i = 0; i < length; ++i) emit_visible(pending_bytes_[i]);
}

void ExpressionTextBuilder::emit_visible(char c) {
  if (in_white_space_) {
    in_white_space_ = false;
    plus_space_minus(' ');
  }
  plus_space_minus(c);
}

// State 0 holds nothing, state 1 holds "+" and state 2 holds "+ ". In state 2 a "-" drops the held
// text, so "+ -" becomes "-". A "+" in state 1 or 2 writes what was held and then holds the new
// "+".
void ExpressionTextBuilder::plus_space_minus(char c) {
  switch (plus_space_minus_state_) {
    case 0:
      if (c == '+') {
        plus_space_minus_state_ = 1;
      } else {
        out_ += c;
      }
      return;
    case 1:
      if (c == ' ') {
        plus_space_minus_state_ = 2;
      } else if (c == '+') {
        out_ += '+';
      } else {
        out_ += '+';
        out_ += c;
        plus_space_minus_state_ = 0;
      }
      return;
    default:
      if (c == '-') {
        out_ += '-';
        plus_space_minus_state_ = 0;
      } else if (c == '+') {
        out_ += "+ ";
        plus_space_minus_state_ = 1;
      } else {
        out_ += "+ ";
        out_ += c;
        plus_space_minus_state_ = 0;
      }
      return;
  }
}

// Drains the stages from front to back, because draining one stage can refill the next. For
// example, a held " -" space can leave a pending " +" space behind it. A trailing white-space run
// still comes out as one space.
void ExpressionTextBuilder::flush_all() {
  if (minus_space_pending_) {
    minus_space_pending_ = false;
    spaced_plus(' ');
  }
  if (plus_space_pending_) {
    plus_space_pending_ = false;
    white_space_runs(' ');
  }
  if (pending_length_ > 0) emit_pending_bytes();
  if (in_white_space_) {
    in_white_space_ = false;
    plus_space_minus(' ');
  }
  if (plus_space_minus_state_ == 1) out_ += '+';
  if (plus_space_minus_state_ == 2) out_ += "+ ";
  plus_space_minus_state_ = 0;
}

}  // namespace qvm
