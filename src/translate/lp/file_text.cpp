#include "translate/lp/file_text.hpp"

#include <algorithm>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "error/model_error.hpp"
#include "util/available_memory.hpp"
#include "util/page_memory.hpp"
#include "translate/text_file.hpp"
#include "translate/text_scan.hpp"

namespace qvm::translate::lp {
namespace {

// The last read, the one that meets the end of the file, needs room too.
constexpr std::size_t kRead = 65536;

// The length of the text's leading run of ASCII, give or take the last
// few bytes: sixteen bytes at a time where the processor offers it.
std::size_t ascii_prefix(std::string_view text) {
  std::size_t i = 0;
#if defined(__SSE2__)
  for (; i + 64 <= text.size(); i += 64) {
    const auto* p = reinterpret_cast<const __m128i*>(text.data() + i);
    const __m128i any = _mm_or_si128(_mm_or_si128(_mm_loadu_si128(p), _mm_loadu_si128(p + 1)),
                                     _mm_or_si128(_mm_loadu_si128(p + 2), _mm_loadu_si128(p + 3)));
    if (_mm_movemask_epi8(any) != 0) break;
  }
#endif
  return i;
}

// Whether the text is UTF-8: its ASCII start is, and the rest, which starts
// at a character's first byte, is checked in full.
bool is_utf8(std::string_view text) { return is_valid_utf8(text.substr(ascii_prefix(text))); }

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
  if (!is_utf8(view())) {
    release();
    throw ModelError(ErrorKind::Compression, "stream did not contain valid UTF-8");
  }
}

// From the allocator, as a string of the text would be: its mapping of a
// large block, and the threshold it raises when the block is freed, stay
// as they were for the allocations of the model after it.
void LpFileText::grow(std::size_t bytes, std::size_t present) {
  refuse_beyond_memory(bytes);
  char* data = static_cast<char*>(::operator new(bytes));
  // Present ahead: the pages the file's size says will be filled.
  make_present_within(data, std::min(present, bytes));
  if (size_ > 0) std::memcpy(data, data_, size_);
  ::operator delete(data_);
  data_ = data;
  capacity_ = bytes;
}

void LpFileText::release() noexcept {
  ::operator delete(data_);
  data_ = nullptr;
  size_ = 0;
  capacity_ = 0;
}

}  // namespace qvm::translate::lp
