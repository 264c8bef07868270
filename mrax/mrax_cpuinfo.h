// What Linux tells about the CPUs, and binding threads to them. Unreadable files never stop the
// engine: each function has a fallback. `root` is put in front of "/proc" and "/sys".
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace MRAX {

// The number of CPUs in /proc/cpuinfo, at least 1, and its value when the library was loaded.
int32_t get_cpucount(std::string_view root = {});
extern const int32_t cpucount;

enum class CpuVendor : uint32_t { kOther = 0, kArm = 3, kQualcomm = 4 };

// Newer and larger cores have larger codes, so the largest code present names the big core.
enum class CpuUarch : uint32_t {
  kUnknown = 0,
  kArm7 = 0x300100,
  kArm9 = 0x300101,
  kArm11 = 0x300102,
  kCortexA5 = 0x300205,
  kCortexA7 = 0x300207,
  kCortexA8 = 0x300208,
  kCortexA9 = 0x300209,
  kCortexA12 = 0x300212,
  kCortexA15 = 0x300215,
  kCortexA17 = 0x300217,
  kCortexA32 = 0x300332,
  kCortexA35 = 0x300335,
  kCortexA53 = 0x300353,
  kCortexA55 = 0x300355,
  kCortexA57 = 0x300357,
  kCortexA72 = 0x300372,
  kCortexA73 = 0x300373,
  kCortexA75 = 0x300375,
  kCortexA76 = 0x300376,
  kScorpion = 0x400100,
  kKrait = 0x400101,
  kKryo = 0x400102,
};

struct cpu_processor {
  static constexpr uint32_t kHasImplementer = 1U << 16;
  static constexpr uint32_t kHasPart = 1U << 17;
  static constexpr uint32_t kHasProcessor = 1U << 18;

  uint32_t flags = 0;
  uint32_t implementer = 0;
  uint32_t part = 0;
  CpuVendor vendor = CpuVendor::kOther;
  CpuUarch uarch = CpuUarch::kUnknown;
};

struct cpu_topology {
  uint32_t core_count = 0;
  uint32_t big_core_count = 0;
  CpuUarch big_core_uarch = CpuUarch::kUnknown;
  std::array<cpu_processor, 8> processors{};  // higher CPU numbers are not recorded
};

// True when /proc/cpuinfo was read to its end.
bool cpuinfo_linux_parse_multiline_file(cpu_topology* topology, std::string_view root = {});

struct cpuinfo_parse_state {
  uint32_t current = 0;  // the CPU that the lines now describe
  std::span<cpu_processor> processors;
};

// Takes in one line of /proc/cpuinfo. Always true: no line ends the parse.
bool parse_cpuinfo_line(std::string_view line, cpuinfo_parse_state* state);

// Leaves `uarch` alone for an unknown implementer.
void decode_vendor_uarch(uint32_t implementer, uint32_t part, CpuVendor* vendor, CpuUarch* uarch);

// Per convolution shape (kernel height x width, stride height x width), the input channel count
// from which the quantized backend's xzp kernels are the faster ones on this CPU.
enum XzpSlot : size_t {
  t1x1s1x1 = 0,
  t1x3s1x1 = 2,
  t1x3s1x2,
  t3x1s1x1,
  t3x1s2x1,
  t3x3s1x1,
  t3x3s2x2,
  t1x5s1x1,
  t1x5s1x2,
  t5x1s1x1,
  t5x1s2x1,
  t5x5s1x1,
  t5x5s2x2,
};
using XzpThresholds = std::array<int32_t, 14>;
inline constexpr int32_t kXzpNever = 4096;

// Returns 0, or kErrCannotOpenFile with every threshold at kXzpNever.
int32_t infer_qopt_xzp_from_cpu_info(XzpThresholds* thresholds, std::string_view root = {});

// Binds the calling thread to the CPUs whose byte is non-zero. Always returns 0.
inline constexpr uint32_t kMaxMaskCpus = 64;
int32_t thread_binding_cores_by_mask(const uint8_t* mask, uint32_t length);

// kErrCannotOpenFile, which sorts below every frequency, when the CPU publishes none.
int32_t get_max_freq_khz(int32_t cpu, std::string_view root = {});

struct CpuClusters {
  std::vector<int32_t> sorted_cpuids;  // fastest first
  int32_t little_cluster_offset = 0;   // where the slow ones begin; 0 when all are alike
};
CpuClusters sort_cpuid_by_max_frequency(int32_t count, std::string_view root = {});

enum PowersaveMode : int32_t { kAllCpus = 0, kSlowCpus = 1, kFastCpus = 2 };

// Binds the calling thread to one of this machine's clusters, or of the given ones. Returns 0 or
// kErrNotSupported.
int32_t mrax_set_cpu_powersave(int32_t mode);
int32_t mrax_set_cpu_powersave(int32_t mode, const CpuClusters& clusters);

}  // namespace MRAX
