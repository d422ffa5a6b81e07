#include "translate/mps/fields.hpp"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "translate/text_scan.hpp"

namespace qvm::translate::mps {
namespace {

void add_field(MpsLine& line, const char* start, std::size_t size) {
  if (line.count < MpsLine::kKept) line.fields[line.count] = std::string_view(start, size);
  ++line.count;
}

// `trimmed` and `indented` of a line of ASCII fields starting at `start`.
void settle_ends(MpsLine& line, const char* start, const char* end) {
  if (line.count == 0) {
    line.trimmed = std::string_view(end, 0);
    line.indented = false;
    return;
  }
  // The last field is the last one held, or found again from the end.
  const char* last_end = end;
  while (is_ascii_blank(last_end[-1])) --last_end;
  const char* const first = line.fields[0].data();
  line.trimmed = std::string_view(first, static_cast<std::size_t>(last_end - first));
  line.indented = first != start;
}

}  // namespace

bool LineScanner::next(MpsLine& line) {
#if defined(__SSE2__)
  // A line shorter than 64 bytes, with 64 bytes of text from its start:
  // masks of its white space, line ends and bytes beyond ASCII, then one
  // field per pair of bit scans.
  if (end_ - p_ >= 64) {
    const __m128i nine = _mm_set1_epi8(9), four = _mm_set1_epi8(4), blank = _mm_set1_epi8(' '),
                  newline = _mm_set1_epi8('\n');
    std::uint64_t spaces = 0, newlines = 0, wide = 0;
    for (int k = 0; k < 4; ++k) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p_ + 16 * k));
      const __m128i shifted = _mm_sub_epi8(bytes, nine);  // '\t'..'\r' become 0..4
      const __m128i space =
          _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(shifted, four), shifted), _mm_cmpeq_epi8(bytes, blank));
      const int shift = 16 * k;
      spaces |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(space))) << shift;
      newlines |=
          static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, newline))))
          << shift;
      wide |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(bytes))) << shift;
    }
    if (newlines != 0) {
      const int length = __builtin_ctzll(newlines);
      const std::uint64_t inside = (std::uint64_t{1} << length) - 1;
      if ((wide & inside) == 0) {
        const char* const start = p_;
        // The first and the last byte of every field, taken in turn: the
        // two masks are walked apart, with no chain from field to field.
        const std::uint64_t bytes = ~spaces & inside;
        std::uint64_t firsts = bytes & ~(bytes << 1);
        std::uint64_t lasts = bytes & ~(bytes >> 1);
        // At most 32 fields in 63 bytes: all are held.
        std::size_t count = 0;
        std::string_view* const fields = line.fields.data();
        while (firsts != 0) {
          const int first = __builtin_ctzll(firsts);
          const int last = __builtin_ctzll(lasts);
          fields[count++] = std::string_view(start + first, static_cast<std::size_t>(last - first + 1));
          firsts &= firsts - 1;
          lasts &= lasts - 1;
        }
        line.count = count;
        if (count == 0) {
          line.trimmed = std::string_view(start + length, 0);
          line.indented = false;
        } else {
          const char* const last_end = fields[count - 1].data() + fields[count - 1].size();
          line.trimmed = std::string_view(fields[0].data(), static_cast<std::size_t>(last_end - fields[0].data()));
          line.indented = fields[0].data() != start;
        }
        p_ = start + length + 1;
        return true;
      }
    }
  }
#endif
  return next_wide(line);
}

bool LineScanner::next_wide(MpsLine& line) {
  if (p_ == end_) return false;
  const char* const start = p_;
  const void* found = std::memchr(start, '\n', static_cast<std::size_t>(end_ - start));
  const char* const end = found != nullptr ? static_cast<const char*>(found) : end_;
  p_ = found != nullptr ? end + 1 : end_;

  line.count = 0;
  unsigned char seen = 0;  // the bits of every field byte: 0x80 marks a byte beyond ASCII
  for (const char* p = start; p != end;) {
    while (p != end && is_ascii_blank(*p)) ++p;
    if (p == end) break;
    const char* const field = p;
    while (p != end && !is_ascii_blank(*p)) seen |= static_cast<unsigned char>(*p++);
    add_field(line, field, static_cast<std::size_t>(p - field));
  }
  if ((seen & 0x80) == 0) {
    settle_ends(line, start, end);
    return true;
  }
  const std::string_view raw(start, static_cast<std::size_t>(end - start));
  const std::string_view trimmed = trim(raw);
  split_fields(trimmed, unicode_fields_);
  line.count = 0;
  for (const std::string_view field : unicode_fields_) add_field(line, field.data(), field.size());
  line.trimmed = trimmed;
  line.indented = trimmed.data() != raw.data();
  return true;
}

}  // namespace qvm::translate::mps
