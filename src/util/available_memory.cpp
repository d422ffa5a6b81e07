#include "util/available_memory.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

namespace qvm {
namespace {

constexpr std::size_t kUnknown = std::numeric_limits<std::size_t>::max();

// The first line of a small system file, without its line end; empty when
// it cannot be read.
std::string first_line(const std::string& path) {
  std::string line;
  if (std::FILE* file = std::fopen(path.c_str(), "re")) {
    char buffer[4096];
    if (std::fgets(buffer, sizeof buffer, file) != nullptr) line = buffer;
    std::fclose(file);
  }
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}

// A whole decimal number, or nothing ("max" is no number).
bool parse_count(const std::string& text, std::uint64_t& value) {
  if (text.empty() || text.size() > 19) return false;
  value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return true;
}

// MemAvailable of /proc/meminfo, in bytes.
std::size_t system_available() {
  std::size_t bytes = kUnknown;
  if (std::FILE* file = std::fopen("/proc/meminfo", "re")) {
    char line[256];
    unsigned long long kib = 0;
    while (std::fgets(line, sizeof line, file) != nullptr) {
      if (std::sscanf(line, "MemAvailable: %llu kB", &kib) == 1) {
        if (kib <= kUnknown / 1024) bytes = static_cast<std::size_t>(kib * 1024);
        break;
      }
    }
    std::fclose(file);
  }
  return bytes;
}

// The room under the memory limits of the process's control group and of
// the groups above it (the unified hierarchy; none where it is not used).
std::size_t control_group_room() {
  const std::string membership = first_line("/proc/self/cgroup");
  if (membership.rfind("0::/", 0) != 0) return kUnknown;
  std::string group = membership.substr(3);
  std::size_t room = kUnknown;
  for (;;) {
    const std::string folder = "/sys/fs/cgroup" + (group == "/" ? std::string() : group);
    std::uint64_t limit = 0;
    std::uint64_t current = 0;
    if (parse_count(first_line(folder + "/memory.max"), limit) &&
        parse_count(first_line(folder + "/memory.current"), current)) {
      const std::uint64_t left = limit > current ? limit - current : 0;
      room = std::min<std::uint64_t>(room, left);
    }
    if (group == "/") break;
    const std::size_t slash = group.rfind('/');
    group = slash == 0 ? "/" : group.substr(0, slash);
  }
  return room;
}

}  // namespace

std::size_t available_memory_bytes() noexcept {
  try {
    return std::min(system_available(), control_group_room());
  } catch (...) {
    return kUnknown;
  }
}

}  // namespace qvm
