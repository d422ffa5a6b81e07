#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "util/available_memory.hpp"

namespace qvm {
namespace {

using Files = std::map<std::string, std::string>;

std::size_t available_in(const Files& files) {
  return available_memory_bytes([&files](const std::string& path) -> std::optional<std::string> {
    const auto found = files.find(path);
    if (found == files.end()) return std::nullopt;
    return found->second;
  });
}

constexpr const char* kMeminfo = "MemTotal:       16000000 kB\nMemFree:         1000000 kB\n"
                                 "MemAvailable:    8000000 kB\nBuffers:          100000 kB\n";
constexpr std::size_t kMeminfoBytes = std::size_t{8000000} * 1024;
// Version 1 controllers listed before the unified hierarchy's line.
constexpr const char* kV1First =
    "12:memory:/docker/x\n11:cpu,cpuacct:/docker/x\n1:name=systemd:/init.scope\n0::/a/b\n";
constexpr const char* kGroup = "/sys/fs/cgroup/a/b";
constexpr const char* kParent = "/sys/fs/cgroup/a";
// 700000 bytes of file cache, active and inactive.
constexpr const char* kStat =
    "anon 100000\nfile 700000\nkernel 5000\nshmem 0\nactive_anon 90000\n"
    "inactive_anon 10000\nactive_file 200000\ninactive_file 500000\nunevictable 0\n";

TEST(AvailableMemory, SystemAndGroupFiles) {
  const std::size_t unknown = SIZE_MAX;
  const struct {
    const char* what;
    Files files;
    std::size_t bytes;
  } cases[] = {
      {"no files at all", {}, unknown},
      {"system figure only", {{"/proc/meminfo", kMeminfo}}, kMeminfoBytes},
      {"meminfo without MemAvailable", {{"/proc/meminfo", "MemTotal: 16000000 kB\n"}}, unknown},
      {"the group's file cache counts as room",
       {{"/proc/self/cgroup", kV1First},
        {std::string(kGroup) + "/memory.max", "1000000\n"},
        {std::string(kGroup) + "/memory.current", "950000\n"},
        {std::string(kGroup) + "/memory.stat", kStat}},
       1000000 - (950000 - 700000)},
      {"without memory.stat everything counts as used",
       {{"/proc/self/cgroup", kV1First},
        {std::string(kGroup) + "/memory.max", "1000000\n"},
        {std::string(kGroup) + "/memory.current", "950000\n"}},
       50000},
      {"cache beyond the current figure leaves the whole limit",
       {{"/proc/self/cgroup", "0::/a/b\n"},
        {std::string(kGroup) + "/memory.max", "1000000\n"},
        {std::string(kGroup) + "/memory.current", "600000\n"},
        {std::string(kGroup) + "/memory.stat", kStat}},
       1000000},
      {"over the limit leaves no room",
       {{"/proc/self/cgroup", "0::/a/b\n"},
        {std::string(kGroup) + "/memory.max", "1000000\n"},
        {std::string(kGroup) + "/memory.current", "1200000\n"}},
       0},
      {"no limit on the group, one on its parent",
       {{"/proc/self/cgroup", kV1First},
        {std::string(kGroup) + "/memory.max", "max\n"},
        {std::string(kGroup) + "/memory.current", "100\n"},
        {std::string(kParent) + "/memory.max", "5000\n"},
        {std::string(kParent) + "/memory.current", "1000\n"}},
       4000},
      {"the least room of the group and its parent",
       {{"/proc/self/cgroup", "0::/a/b\n"},
        {std::string(kGroup) + "/memory.max", "3000\n"},
        {std::string(kGroup) + "/memory.current", "1000\n"},
        {std::string(kParent) + "/memory.max", "5000\n"},
        {std::string(kParent) + "/memory.current", "4000\n"}},
       1000},
      {"a group without memory.current sets no limit",
       {{"/proc/self/cgroup", "0::/a/b\n"}, {std::string(kGroup) + "/memory.max", "1000\n"}},
       unknown},
      {"a group whose files are missing sets no limit",
       {{"/proc/meminfo", kMeminfo}, {"/proc/self/cgroup", kV1First}},
       kMeminfoBytes},
      {"version 1 controllers only: no unified group",
       {{"/proc/self/cgroup", "12:memory:/docker/x\n11:cpu:/docker/x\n"},
        {std::string(kGroup) + "/memory.max", "1000\n"},
        {std::string(kGroup) + "/memory.current", "10\n"}},
       unknown},
      {"the group of a namespace is the mount's root",
       {{"/proc/self/cgroup", "0::/\n"},
        {"/sys/fs/cgroup/memory.max", "2000\n"},
        {"/sys/fs/cgroup/memory.current", "500\n"}},
       1500},
      {"the system figure when it is the smaller",
       {{"/proc/meminfo", "MemAvailable: 1 kB\n"},
        {"/proc/self/cgroup", "0::/a/b\n"},
        {std::string(kGroup) + "/memory.max", "1000000\n"},
        {std::string(kGroup) + "/memory.current", "10\n"}},
       1024},
  };
  for (const auto& c : cases) EXPECT_EQ(available_in(c.files), c.bytes) << c.what;
}

}  // namespace
}  // namespace qvm
