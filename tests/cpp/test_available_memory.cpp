/*
 * Tests the estimate of free memory against a map from path to file content that stands in for the
 * reads of /proc and /sys/fs/cgroup, so each case sets only the files it needs. The estimate is
 * the smallest of several figures: the system's MemAvailable, the room under the unified group's
 * limit and its parent's, the room under a version 1 memory group's limit, and the address space
 * left under a given limit. A figure whose files are missing or lack the needed line drops out,
 * and with none left the result is SIZE_MAX. A last test lowers the real soft address-space limit
 * and reads the real files.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "util/available_memory.hpp"

namespace qvm {
namespace {

using Files = std::map<std::string, std::string>;

// A path not in the map reads as nullopt, like a missing file.
std::size_t available_in(const Files& files, std::uint64_t address_space_limit) {
  const auto read = [&files](const std::string& path) -> std::optional<std::string> {
    const auto found = files.find(path);
    if (found == files.end()) return std::nullopt;
    return found->second;
  };
  return available_memory_bytes(read, address_space_limit);
}

constexpr const char* kMeminfo = "MemTotal:       16000000 kB\nMemFree:         1000000 kB\n"
                                 "MemAvailable:    8000000 kB\nBuffers:          100000 kB\n";
// MemAvailable is given in kB, so the expected bytes are 8000000 times 1024.
constexpr std::size_t kMeminfoBytes = std::size_t{8000000} * 1024;
// Version 1 controllers listed before the unified hierarchy's line.
constexpr const char* kV1First =
    "12:memory:/docker/x\n11:cpu,cpuacct:/docker/x\n1:name=systemd:/init.scope\n0::/a/b\n";
// The unified line "0::/a/b" is mapped under /sys/fs/cgroup.
constexpr const char* kGroup = "/sys/fs/cgroup/a/b";
constexpr const char* kParent = "/sys/fs/cgroup/a";
// 700000 bytes of file cache, active and inactive.
constexpr const char* kStat =
    "anon 100000\nfile 700000\nkernel 5000\nshmem 0\nactive_anon 90000\n"
    "inactive_anon 10000\nactive_file 200000\ninactive_file 500000\nunevictable 0\n";
// Version 1: the group's own pages, and with "total_" those of its
// subgroups too (700000 bytes of file cache).
constexpr const char* kV1Group = "/sys/fs/cgroup/memory/docker/x";
// The group's own file counters are 5 each, while the total_ ones sum to 700000. The expected
// 1000000 - (950000 - 700000) therefore shows the total_ figures are used when present.
constexpr const char* kV1Stat =
    "cache 700000\nrss 100000\ninactive_file 5\nactive_file 5\nhierarchical_memory_limit 1000000\n"
    "total_cache 700000\ntotal_rss 100000\ntotal_inactive_file 500000\ntotal_active_file 200000\n";
// 500000 kB of address space in use.
constexpr const char* kStatus =
    "Name:\tpython3\nVmPeak:\t  900000 kB\nVmSize:\t  500000 kB\nVmRSS:\t 100 kB\n";
constexpr std::uint64_t kKiB = 1024;

TEST(AvailableMemory, SystemAndGroupFiles) {
  // SIZE_MAX means no figure was found.
  const std::size_t unknown = SIZE_MAX;
  const struct {
    const char* what;
    Files files;
    std::size_t bytes;
    // By default there is no address-space limit, so only the cases that give a fourth value set
    // one.
    std::uint64_t address_space_limit = kNoAddressSpaceLimit;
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
      {"version 1: the limit less the usage, the subgroups' file cache counted as room",
       {{"/proc/self/cgroup", kV1First},
        {std::string(kV1Group) + "/memory.limit_in_bytes", "1000000\n"},
        {std::string(kV1Group) + "/memory.usage_in_bytes", "950000\n"},
        {std::string(kV1Group) + "/memory.stat", kV1Stat}},
       1000000 - (950000 - 700000)},
      {"version 1 without subgroup figures: the group's own file cache",
       {{"/proc/self/cgroup", kV1First},
        {std::string(kV1Group) + "/memory.limit_in_bytes", "1000000\n"},
        {std::string(kV1Group) + "/memory.usage_in_bytes", "950000\n"},
        {std::string(kV1Group) + "/memory.stat", kStat}},
       1000000 - (950000 - 700000)},
      {"version 1 memory mounted with other controllers",
       {{"/proc/self/cgroup", "9:pids:/job\n4:cpu,memory,blkio:/job\n"},
        {"/sys/fs/cgroup/memory/job/memory.limit_in_bytes", "5000\n"},
        {"/sys/fs/cgroup/memory/job/memory.usage_in_bytes", "1000\n"}},
       4000},
      {"version 1 without a limit shows a number near 2^63",
       {{"/proc/meminfo", kMeminfo},
        {"/proc/self/cgroup", kV1First},
        {std::string(kV1Group) + "/memory.limit_in_bytes", "9223372036854771712\n"},
        {std::string(kV1Group) + "/memory.usage_in_bytes", "950000\n"}},
       kMeminfoBytes},
      {"version 1 path named from the host: the mount's root is the container's group",
       {{"/proc/self/cgroup", "12:memory:/docker/x\n"},
        {"/sys/fs/cgroup/memory/memory.limit_in_bytes", "3000\n"},
        {"/sys/fs/cgroup/memory/memory.usage_in_bytes", "1000\n"}},
       2000},
      {"version 1 files of a controller that is not memory",
       {{"/proc/self/cgroup", "11:cpu,cpuacct:/docker/x\n"},
        {std::string(kV1Group) + "/memory.limit_in_bytes", "3000\n"},
        {std::string(kV1Group) + "/memory.usage_in_bytes", "1000\n"}},
       unknown},
      {"the least room of both versions",
       {{"/proc/self/cgroup", kV1First},
        {std::string(kGroup) + "/memory.max", "3000\n"},
        {std::string(kGroup) + "/memory.current", "1000\n"},
        {std::string(kV1Group) + "/memory.limit_in_bytes", "5000\n"},
        {std::string(kV1Group) + "/memory.usage_in_bytes", "4500\n"}},
       500},
      {"the address space left under its limit",
       {{"/proc/meminfo", kMeminfo}, {"/proc/self/status", kStatus}},
       (2000000 - 500000) * kKiB,
       2000000 * kKiB},
      {"an address space past its limit leaves no room",
       {{"/proc/meminfo", kMeminfo}, {"/proc/self/status", kStatus}},
       0,
       400000 * kKiB},
      {"without an address-space limit the address space in use is no limit",
       {{"/proc/meminfo", kMeminfo}, {"/proc/self/status", kStatus}},
       kMeminfoBytes},
      {"a limit with the address space in use unknown sets none",
       {{"/proc/meminfo", kMeminfo}, {"/proc/self/status", "Name:\tpython3\n"}},
       kMeminfoBytes,
       2000000 * kKiB},
      {"the system figure below the address space left",
       {{"/proc/meminfo", "MemAvailable: 1 kB\n"}, {"/proc/self/status", kStatus}},
       1024,
       2000000 * kKiB},
  };
  // Each case reads only its own map. For example, the first group case gets 1000000 - (950000 -
  // (200000 + 500000)) = 750000.
  for (const auto& c : cases) EXPECT_EQ(available_in(c.files, c.address_space_limit), c.bytes) << c.what;
}

// The address space this process has in use, in bytes (VmSize), or 0.
std::uint64_t address_space_in_use() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    std::uint64_t kib = 0;
    // Returns at the first "VmSize:" key whose value parses. The result is 0 if there is none,
    // which the test treats as unknown.
    if (key == "VmSize:" && status >> kib) return kib * kKiB;
  }
  return 0;
}

// The soft limit is the one the process meets (ulimit -v sets both; a
// process may lower its soft limit alone).
TEST(AvailableMemory, TheSoftAddressSpaceLimitCounts) {
  struct rlimit before {};
  ASSERT_EQ(::getrlimit(RLIMIT_AS, &before), 0);
  // 256 MiB of room above the address space already in use.
  const std::uint64_t room = std::uint64_t{256} << 20;
  const std::uint64_t in_use = address_space_in_use();
  if (in_use == 0) GTEST_SKIP() << "VmSize unknown";
  const std::uint64_t soft = in_use + room;
  // Skips the test unless the new soft limit would lower the current one.
  if (before.rlim_cur != RLIM_INFINITY && before.rlim_cur <= soft) GTEST_SKIP() << "a lower limit is set";
  struct rlimit lowered = before;
  // Only the soft limit is lowered; the hard limit is kept.
  lowered.rlim_cur = soft;
  ASSERT_EQ(::setrlimit(RLIMIT_AS, &lowered), 0);
  const std::size_t available = available_memory_bytes();
  // The limit is restored before the check, so a failed expectation does not leave the process
  // limited.
  ASSERT_EQ(::setrlimit(RLIMIT_AS, &before), 0);
  // The estimate must respect the lowered soft limit: the soft limit minus the address space in
  // use, which is at most 256 MiB while the process uses no less than it did.
  EXPECT_LE(available, room);
}

}  // namespace
}  // namespace qvm
