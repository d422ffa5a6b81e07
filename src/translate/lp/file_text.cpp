#include "translate/lp/file_text.hpp"

#include <algorithm>
#include <cstring>
#include <new>

#include "error/model_error.hpp"
#include "translate/lp/page_memory.hpp"
#include "translate/text_file.hpp"
#include "translate/text_scan.hpp"

namespace qvm::translate::lp {
namespace {

// The last read, the one that meets the end of the file, needs room too.
constexpr std::size_t kRead = 65536;

}  // namespace

LpFileText::LpFileText(const std::string& path) {
  TextFilePieces file(path);
  try {
    grow(file.size_hint() + kRead, file.size_hint());
    for (;;) {
      if (capacity_ - size_ < kRead) grow(2 * capacity_, 0);
      const std::size_t n = file.read(data_ + size_, capacity_ - size_);
      if (n == 0) break;
      size_ += n;
    }
  } catch (...) {
    release();
    throw;
  }
  if (!is_valid_utf8(view())) {
    release();
    throw ModelError(ErrorKind::Compression, "stream did not contain valid UTF-8");
  }
}

void LpFileText::grow(std::size_t bytes, std::size_t present) {
  const std::size_t capacity = whole_pages(std::max(bytes, kPageBytes));
  // Present ahead: the pages the file's size says will be filled.
  char* data = map_pages(capacity, present);
  if (size_ > 0) std::memcpy(data, data_, size_);
  if (data_ != nullptr) unmap_pages(data_, capacity_);
  data_ = data;
  capacity_ = capacity;
}

void LpFileText::release() noexcept {
  if (data_ != nullptr) unmap_pages(data_, capacity_);
  data_ = nullptr;
  size_ = 0;
  capacity_ = 0;
}

}  // namespace qvm::translate::lp
