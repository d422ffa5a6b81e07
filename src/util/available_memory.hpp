// The memory the system can still give the process: what it reports
// available (free memory and what it can reclaim), inside control groups
// with memory limits the room left under each of them, and under an
// address-space limit (ulimit -v) the address space left. A reader that must
// hold a whole file, or a list that grows with its input, refuses one that
// cannot fit, rather than growing until the system ends the process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace qvm {

// Bytes; SIZE_MAX when the system does not tell. Reads a few system files:
// for decisions about large buffers, not for every allocation.
std::size_t available_memory_bytes() noexcept;

// The whole text of a system file, or nothing when it does not exist or
// cannot be read.
using SystemFileReader = std::function<std::optional<std::string>(const std::string& path)>;

// No address-space limit.
inline constexpr std::uint64_t kNoAddressSpaceLimit = UINT64_MAX;

// The same figure from the files `read` gives by path: /proc/meminfo;
// /proc/self/cgroup and the memory.max, memory.current and memory.stat of
// the process's groups under /sys/fs/cgroup; the memory.limit_in_bytes,
// memory.usage_in_bytes and memory.stat of its memory controller's groups
// under /sys/fs/cgroup/memory; and the VmSize of /proc/self/status, the
// address space in use, under `address_space_limit` (the soft RLIMIT_AS in
// bytes). A figure that is missing or unreadable sets no limit.
std::size_t available_memory_bytes(const SystemFileReader& read, std::uint64_t address_space_limit);

// Asking the system reads a few files, so only buffers of this many bytes
// or more are measured against it; smaller ones are left to the allocator.
inline constexpr std::size_t kMeasuredFromBytes = std::size_t{1} << 20;

namespace detail {
void refuse_beyond_memory_left(std::size_t bytes);
}  // namespace detail

// Throws std::bad_alloc when a new buffer of `bytes` (kMeasuredFromBytes or
// more) does not fit in the memory the system can still give: input that
// never ends or asks for more than the memory is refused before it takes it.
// Smaller buffers cost one comparison.
inline void refuse_beyond_memory(std::size_t bytes) {
  if (bytes >= kMeasuredFromBytes) [[unlikely]]
    detail::refuse_beyond_memory_left(bytes);
}

// While it lives, the guard takes `bytes` (above 0) as the memory the system
// can still give to refuse_beyond_memory, in place of asking the system:
// lets tests reach the refusal without taking gigabytes.
class AssumedAvailableMemory {
 public:
  explicit AssumedAvailableMemory(std::size_t bytes);
  AssumedAvailableMemory(const AssumedAvailableMemory&) = delete;
  AssumedAvailableMemory& operator=(const AssumedAvailableMemory&) = delete;
  ~AssumedAvailableMemory();

 private:
  std::size_t previous_;
};

}  // namespace qvm
