// The whole text of an LP file in one buffer whose pages are made present
// in one call before the file is read into it: a string would be zeroed
// first, taking one page fault for each of its pages.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qvm::translate::lp {

class LpFileText {
 public:
  // Reads the file whole with the checks, errors and their order of
  // read_text_file (opening, reading, then "stream did not contain valid
  // UTF-8"), refusing a text that cannot fit in memory and polled for an
  // interruption as it does.
  explicit LpFileText(const std::string& path);
  LpFileText(const LpFileText&) = delete;
  LpFileText& operator=(const LpFileText&) = delete;
  ~LpFileText() { release(); }

  std::string_view view() const noexcept { return {data_, size_}; }
  // Hands the memory back; the view is empty afterwards.
  void release() noexcept;

 private:
  // Room for at least `bytes` bytes, the text so far kept, its first
  // `present` bytes made present.
  void grow(std::size_t bytes, std::size_t present);

  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace qvm::translate::lp
