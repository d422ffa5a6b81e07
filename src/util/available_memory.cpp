#include "util/available_memory.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <limits>
#include <new>
#include <string_view>

namespace qvm {
namespace {

constexpr std::uint64_t kUnknown = std::numeric_limits<std::uint64_t>::max();
// The files read here are a few KiB; anything longer is cut off there.
constexpr std::size_t kSystemFileLimit = std::size_t{1} << 20;

// Plain POSIX calls: the descriptor is closed on exec, so a child that
// another thread starts meanwhile inherits nothing.
std::optional<std::string> read_system_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (got == 0 || text.size() >= kSystemFileLimit) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return text;
}

// Calls f(line) for every line of `text`, without its line end.
template <typename F>
void for_each_line(std::string_view text, F&& f) {
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    f(line);
    text.remove_prefix(std::min(end + 1, text.size()));
  }
}

std::string_view trim(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// A whole decimal number (surrounding blanks aside), or nothing: "max" is
// no number, and neither is one beyond 64 bits.
std::optional<std::uint64_t> parse_count(std::string_view text) {
  text = trim(text);
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The number after `key` on the first line that starts with it ("key value"
// and "key: value kB" lines), or nothing.
std::optional<std::uint64_t> keyed_count(std::string_view text, std::string_view key, std::string_view unit) {
  std::optional<std::uint64_t> found;
  bool seen = false;
  for_each_line(text, [&](std::string_view line) {
    if (seen || line.substr(0, key.size()) != key) return;
    seen = true;
    std::string_view rest = trim(line.substr(key.size()));
    if (!unit.empty()) {
      if (rest.size() < unit.size() || rest.substr(rest.size() - unit.size()) != unit) return;
      rest.remove_suffix(unit.size());
    }
    found = parse_count(rest);
  });
  return found;
}

std::uint64_t times_or_max(std::uint64_t value, std::uint64_t factor) {
  return value > kUnknown / factor ? kUnknown : value * factor;
}

// MemAvailable of /proc/meminfo, in bytes: free memory plus the page cache
// and other memory the kernel can reclaim.
std::uint64_t system_available(const SystemFileReader& read) {
  const std::optional<std::string> meminfo = read("/proc/meminfo");
  if (!meminfo) return kUnknown;
  const std::optional<std::uint64_t> kib = keyed_count(*meminfo, "MemAvailable:", "kB");
  return kib ? times_or_max(*kib, 1024) : kUnknown;
}

// The files of one version of the memory controller.
struct ControllerFiles {
  std::string_view mount;
  std::string_view limit;
  std::string_view usage;
};
constexpr ControllerFiles kUnified{"/sys/fs/cgroup", "/memory.max", "/memory.current"};
constexpr ControllerFiles kVersion1{"/sys/fs/cgroup/memory", "/memory.limit_in_bytes",
                                    "/memory.usage_in_bytes"};

// The path of the process's group in the unified hierarchy: the "0::" line
// of /proc/self/cgroup, which on hosts with version 1 controllers follows
// their lines. Nothing when there is none.
std::optional<std::string> unified_group(std::string_view membership) {
  std::optional<std::string> group;
  for_each_line(membership, [&](std::string_view line) {
    if (!group && line.substr(0, 4) == "0::/") group = std::string(line.substr(3));
  });
  return group;
}

// The path of the process's group under the version 1 memory controller:
// the line "N:memory:/path", the controller alone or mounted with others
// ("N:cpu,memory:/path"). Nothing when there is none.
std::optional<std::string> version1_memory_group(std::string_view membership) {
  std::optional<std::string> group;
  for_each_line(membership, [&](std::string_view line) {
    const std::size_t first = line.find(':');
    const std::size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
    if (group || second == std::string_view::npos || line.substr(second + 1, 1) != "/") return;
    std::string_view controllers = line.substr(first + 1, second - first - 1);
    while (!controllers.empty() && !group) {
      const std::size_t comma = std::min(controllers.find(','), controllers.size());
      if (controllers.substr(0, comma) == "memory") group = std::string(line.substr(second + 1));
      controllers.remove_prefix(std::min(comma + 1, controllers.size()));
    }
  });
  return group;
}

// The count of memory.stat under the key `hierarchical`, else under `own`,
// else 0.
std::uint64_t stat_count(const std::string& stat, std::string_view hierarchical, std::string_view own) {
  if (const std::optional<std::uint64_t> count = keyed_count(stat, hierarchical, "")) return *count;
  return keyed_count(stat, own, "").value_or(0);
}

// The group's page cache that the kernel can drop to make room: its file
// pages, active and inactive. The usage figure counts them as used, so a group
// that has just written or read files sits near its limit though the kernel
// would reclaim that cache before it ended a process of the group. Both lists
// count, as the system's MemAvailable counts all file pages: the check is to
// refuse only a text that cannot fit, and the figure stays one in the same
// sense as the system's it is compared with. Reclaimable kernel memory
// (slab) does not count: it is small and may be held. Version 1 lists the
// group's own pages and, as "total_", those of the groups below it too, which
// its usage counts; version 2 has only the first kind, which counts both.
std::uint64_t reclaimable_file_cache(const std::optional<std::string>& stat) {
  if (!stat) return 0;
  const std::uint64_t inactive = stat_count(*stat, "total_inactive_file ", "inactive_file ");
  const std::uint64_t active = stat_count(*stat, "total_active_file ", "active_file ");
  return inactive > kUnknown - active ? kUnknown : inactive + active;
}

// The room under one group's limit, or nothing where the group sets none
// (memory.max "max"; version 1 shows no limit as a number near 2^63, which
// leaves room enough) or its files are missing.
std::optional<std::uint64_t> group_room(const SystemFileReader& read, const ControllerFiles& files,
                                        const std::string& folder) {
  const std::optional<std::string> limit_text = read(folder + std::string(files.limit));
  if (!limit_text) return std::nullopt;
  const std::optional<std::uint64_t> limit = parse_count(*limit_text);
  if (!limit) return std::nullopt;
  const std::optional<std::string> usage_text = read(folder + std::string(files.usage));
  const std::optional<std::uint64_t> usage = usage_text ? parse_count(*usage_text) : std::nullopt;
  if (!usage) return std::nullopt;
  const std::uint64_t cache = reclaimable_file_cache(read(folder + "/memory.stat"));
  const std::uint64_t used = *usage - std::min(*usage, cache);
  return *limit > used ? *limit - used : 0;
}

// The least room under the limits of the group and of the groups above it.
// Inside a container the mount may show the container's group as its root
// while the path names it from the host's: the folders that do not exist
// set no limit, and the root's limit is the container's.
std::uint64_t control_group_room(const SystemFileReader& read, const ControllerFiles& files,
                                 std::optional<std::string> group) {
  if (!group) return kUnknown;
  std::uint64_t room = kUnknown;
  for (;;) {
    const std::string folder = std::string(files.mount) + (*group == "/" ? std::string() : *group);
    if (const std::optional<std::uint64_t> left = group_room(read, files, folder))
      room = std::min(room, *left);
    if (*group == "/") break;
    const std::size_t slash = group->rfind('/');
    *group = slash == 0 ? "/" : group->substr(0, slash);
  }
  return room;
}

// The least room under the groups of both versions.
std::uint64_t control_groups_room(const SystemFileReader& read) {
  const std::optional<std::string> membership = read("/proc/self/cgroup");
  if (!membership) return kUnknown;
  return std::min(control_group_room(read, kUnified, unified_group(*membership)),
                  control_group_room(read, kVersion1, version1_memory_group(*membership)));
}

// The address space left under the limit: every mapping counts against it,
// reserved or touched, as VmSize counts them.
std::uint64_t address_space_room(const SystemFileReader& read, std::uint64_t limit) {
  if (limit == kNoAddressSpaceLimit) return kUnknown;
  const std::optional<std::string> status = read("/proc/self/status");
  if (!status) return kUnknown;
  const std::optional<std::uint64_t> kib = keyed_count(*status, "VmSize:", "kB");
  if (!kib) return kUnknown;
  const std::uint64_t used = times_or_max(*kib, 1024);
  return limit > used ? limit - used : 0;
}

std::uint64_t process_address_space_limit() noexcept {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kNoAddressSpaceLimit;
  return static_cast<std::uint64_t>(limit.rlim_cur);
}

std::size_t as_size(std::uint64_t bytes) {
  return bytes > std::numeric_limits<std::size_t>::max() ? std::numeric_limits<std::size_t>::max()
                                                          : static_cast<std::size_t>(bytes);
}

// 0: ask the system.
std::atomic<std::size_t> g_assumed_available{0};

std::size_t memory_left() noexcept {
  const std::size_t assumed = g_assumed_available.load(std::memory_order_relaxed);
  return assumed != 0 ? assumed : available_memory_bytes();
}

}  // namespace

std::size_t available_memory_bytes(const SystemFileReader& read, std::uint64_t address_space_limit) {
  return as_size(std::min(
      {system_available(read), control_groups_room(read), address_space_room(read, address_space_limit)}));
}

std::size_t available_memory_bytes() noexcept {
  try {
    return available_memory_bytes(&read_system_file, process_address_space_limit());
  } catch (...) {
    return std::numeric_limits<std::size_t>::max();
  }
}

void detail::refuse_beyond_memory_left(std::size_t bytes) {
  if (bytes > memory_left()) throw std::bad_alloc();
}

AssumedAvailableMemory::AssumedAvailableMemory(std::size_t bytes)
    : previous_(g_assumed_available.exchange(bytes, std::memory_order_relaxed)) {}

AssumedAvailableMemory::~AssumedAvailableMemory() {
  g_assumed_available.store(previous_, std::memory_order_relaxed);
}

}  // namespace qvm
