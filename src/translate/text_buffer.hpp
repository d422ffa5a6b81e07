// The output text of the LP and MPS writers: a buffer that grows in large
// steps and takes short pieces (names, numbers, separators) with plain byte
// copies instead of a library call per piece.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace qvm::translate {

class TextBuffer {
 public:
  std::size_t size() const noexcept { return size_; }
  std::string_view view() const noexcept { return std::string_view(text_.data(), size_); }
  void clear() noexcept { size_ = 0; }

  // Room for `additional` more bytes without growing.
  void reserve(std::size_t additional) {
    if (size_ + additional > text_.size()) grow(additional);
  }

  // Room for `n` bytes at the end: write at most `n` bytes there, then
  // `commit` the count written.
  char* room(std::size_t n) {
    reserve(n);
    return text_.data() + size_;
  }
  void commit(std::size_t written) noexcept { size_ += written; }

  TextBuffer& operator+=(char c) {
    *room(1) = c;
    ++size_;
    return *this;
  }

  TextBuffer& operator+=(std::string_view piece) {
    char* at = room(piece.size());
    if (piece.size() <= kShort) {
      for (std::size_t i = 0; i < piece.size(); ++i) at[i] = piece[i];
    } else {
      std::memcpy(at, piece.data(), piece.size());
    }
    size_ += piece.size();
    return *this;
  }

  TextBuffer& operator+=(const std::string& piece) { return *this += std::string_view(piece); }
  TextBuffer& operator+=(const char* piece) { return *this += std::string_view(piece); }

  // The text written; the buffer is left empty.
  std::string take() {
    text_.resize(size_);
    size_ = 0;
    return std::move(text_);
  }

 private:
  static constexpr std::size_t kShort = 16;

  void grow(std::size_t additional) {
    std::size_t capacity = text_.size() < 4096 ? 4096 : text_.size() * 2;
    if (capacity < size_ + additional) capacity = size_ + additional;
    text_.resize(capacity);
  }

  std::string text_;  // its size is the capacity; the text is the first size_ bytes
  std::size_t size_ = 0;
};

}  // namespace qvm::translate
