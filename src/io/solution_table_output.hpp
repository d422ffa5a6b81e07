// Output helpers shared by the two table layouts. A layout first gathers its
// cells, then emits its text twice through the same routine: once to count
// the bytes (saturating), once into the reserved output. A text that cannot
// be held is std::bad_alloc before anything is written.
#pragma once

#include <cstdint>
#include <limits>
#include <new>
#include <string>
#include <string_view>

#include "io/solution_table.hpp"
#include "util/unicode.hpp"

namespace qvm::table_output {

inline std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max()
                                                           : a + b;
}

class SizeSink {
 public:
  void text(std::string_view piece) { size_ = saturating_add(size_, piece.size()); }
  void spaces(std::uint64_t count) { size_ = saturating_add(size_, count); }
  void repeat(std::string_view piece, std::uint64_t count) {
    if (count != 0 && piece.size() > std::numeric_limits<std::uint64_t>::max() / count) {
      size_ = std::numeric_limits<std::uint64_t>::max();
    } else {
      size_ = saturating_add(size_, piece.size() * count);
    }
  }
  std::uint64_t size() const { return size_; }

 private:
  std::uint64_t size_ = 0;
};

class StringSink {
 public:
  explicit StringSink(std::string& out) : out_(out) {}
  void text(std::string_view piece) { out_.append(piece); }
  void spaces(std::uint64_t count) {
    if (count > out_.max_size()) throw std::bad_alloc();
    unicode::append_spaces(out_, static_cast<std::size_t>(count));
  }
  // Only reached once the counted size was reserved, so the count is sane.
  void repeat(std::string_view piece, std::uint64_t count) {
    for (std::uint64_t i = 0; i < count; ++i) out_.append(piece);
  }

 private:
  std::string& out_;
};

// The cell right-aligned in `width` characters (or its own width if larger).
template <typename Sink>
void put_cell(Sink& sink, const TableCell& cell, std::uint64_t width) {
  const std::uint64_t padded = width > cell.width ? width : cell.width;
  sink.spaces(padded - cell.text_chars);
  sink.text(cell.text);
}

// `text` (of `chars` characters) right-aligned in `width` characters.
template <typename Sink>
void put_padded(Sink& sink, std::string_view text, std::uint64_t chars, std::uint64_t width) {
  if (width > chars) sink.spaces(width - chars);
  sink.text(text);
}

// Runs `emit` on a counting sink, reserves the counted size, runs it again
// into `out`.
template <typename Emit>
void emit_reserved(std::string& out, Emit&& emit) {
  SizeSink counter;
  emit(counter);
  if (counter.size() > out.max_size() - out.size()) throw std::bad_alloc();
  out.reserve(out.size() + static_cast<std::size_t>(counter.size()));
  StringSink sink(out);
  emit(sink);
}

}  // namespace qvm::table_output
