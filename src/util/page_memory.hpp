// Memory of large buffers: blocks taken from the system in whole pages,
// and the pages of any buffer made present ahead of its first writes. A
// page of fresh memory costs a fault when it is first written; pages made
// present ahead, many in one call, cost about half as much.
#pragma once

#include <cstddef>

namespace qvm {

inline constexpr std::size_t kPageBytes = 4096;

inline std::size_t whole_pages(std::size_t bytes) { return (bytes + kPageBytes - 1) / kPageBytes * kPageBytes; }

// `bytes` (a multiple of kPageBytes) of fresh memory, its first `present`
// bytes made present at once. Throws std::bad_alloc.
char* map_pages(std::size_t bytes, std::size_t present);

// Makes [p, p + bytes) present ahead of its first writes (p page-aligned);
// only advice.
void make_present(char* p, std::size_t bytes) noexcept;

// Makes the pages wholly inside [data, data + bytes) present: for a buffer
// of the caller's about to be written whole.
void make_present_within(const void* data, std::size_t bytes) noexcept;

// For a large buffer (of `capacity` bytes at `data`) written from its start
// a part at a time, without state between the parts: `used` bytes are
// written and `coming` more are about to be. The pages up to the end of the
// 64 KiB stretch of the address space where the coming bytes end are made
// present, unless an earlier call did (it went as far, as the earlier parts
// ended no later). Buffers under kLargeRoomBytes are left to their faults.
inline constexpr std::size_t kLargeRoomBytes = std::size_t{1} << 18;
void make_room_present(const void* data, std::size_t capacity, std::size_t used,
                       std::size_t coming) noexcept;

// Hands back memory of map_pages.
void unmap_pages(char* p, std::size_t bytes) noexcept;

// Keeps the pages of a buffer that is written from its start present ahead
// of the writes, a stretch at a time. Only the pages wholly inside the
// buffer are touched, so any memory of the caller's may be given.
class PresentAhead {
 public:
  // `used` bytes of the buffer at `data` (of `capacity` bytes) are written
  // or about to be.
  void reach(const void* data, std::size_t capacity, std::size_t used) noexcept {
    if (data != data_ || used > present_) advance(data, capacity, used);
  }

 private:
  static constexpr std::size_t kStretch = std::size_t{1} << 16;

  void advance(const void* data, std::size_t capacity, std::size_t used) noexcept;

  const void* data_ = nullptr;
  std::size_t present_ = 0;  // bytes of the buffer made present
};

}  // namespace qvm
