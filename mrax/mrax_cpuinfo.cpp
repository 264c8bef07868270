/*
 * Counts the CPUs, recognises their cores and binds threads to them, using /proc/cpuinfo and the
 * cpufreq files of sysfs. Lines of /proc/cpuinfo fill processor records; a record's implementer
 * and part are decoded to a core type, and the largest type present picks the row of channel
 * thresholds. Separately, maximum frequencies sort the CPUs into a fast and a slow cluster for
 * binding. The CPU count is taken when the library loads and the clusters at the first powersave
 * call, and both are then kept.
 */
#include "mrax/mrax_cpuinfo.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "mrax/libmrax_common.h"
#include "mrax/mrax_error.h"
#include "mrax/mrax_file.h"
#include "mrax/mrax_text.h"

namespace MRAX {
namespace {

using enum CpuUarch;

constexpr size_t kLineBytes = 1024;
constexpr uint32_t kImplementerArm = 0x41;
constexpr uint32_t kImplementerQualcomm = 0x51;

struct CorePart {
  uint32_t part;
  CpuUarch uarch;
};

constexpr CorePart kArmParts[] = {
    {0xC05, kCortexA5},  {0xC07, kCortexA7},  {0xC08, kCortexA8},  {0xC09, kCortexA9},
    {0xC0C, kCortexA12}, {0xC0D, kCortexA12}, {0xC0E, kCortexA17}, {0xC0F, kCortexA15},
    {0xD01, kCortexA32}, {0xD03, kCortexA53}, {0xD04, kCortexA35}, {0xD05, kCortexA55},
    {0xD07, kCortexA57}, {0xD08, kCortexA72}, {0xD09, kCortexA73}, {0xD0A, kCortexA75},
    {0xD0B, kCortexA76}, {0xD0C, kCortexA76}, {0xD0D, kCortexA76}};

// By the top digit of the part.
constexpr CorePart kArmFamilies[] = {{0x7, kArm7}, {0x9, kArm9}, {0xB, kArm11}};

// ARM's cores under Qualcomm's implementer code.
constexpr CorePart kLicensedParts[] = {{0x800, kCortexA73}, {0x801, kCortexA53},
                                       {0x802, kCortexA75}, {0x803, kCortexA55},
                                       {0x804, kCortexA76}, {0x805, kCortexA57}};

constexpr CorePart kQualcommParts[] = {{0x00F, kScorpion}, {0x02D, kScorpion}, {0x04D, kKrait},
                                       {0x06F, kKrait},    {0x201, kKryo},     {0x205, kKryo},
                                       {0x211, kKryo}};

CpuUarch find_part(std::span<const CorePart> table, uint32_t part) {
  const auto found = std::ranges::find(table, part, &CorePart::part);
  return found != table.end() ? found->uarch : kUnknown;
}

constexpr XzpThresholds xzp_from(int32_t channels) {
  XzpThresholds thresholds{};
  thresholds.fill(channels);
  thresholds[1] = kXzpNever;  // no kernel has this slot
  return thresholds;
}

struct XzpRow {
  CpuUarch big_core;
  const char* log_line;
  XzpThresholds thresholds;
};

constexpr XzpRow kUnknownCore{kUnknown, "big_core:unknown ", xzp_from(kXzpNever)};
// The values follow XzpSlot order, so on the A73 a 3x3 kernel has 64 at stride 1 and 32 at stride
// 2. A core without a row, such as kCortexA35 or kKryo, falls back to kUnknownCore.
constexpr XzpRow kXzpRows[] = {
    {kCortexA53, "big_core:a53 ", xzp_from(kXzpNever)},
    {kCortexA55, "big_core:a55 ", xzp_from(kXzpNever)},
    {kCortexA57, "big_core:a57 ", xzp_from(kXzpNever)},
    {kCortexA72, "big_core:a72 ", xzp_from(kXzpNever)},
    {kCortexA73, "big_core:a73 ", {64, kXzpNever, 64, 64, 32, 32, 64, 32, 64, 64, 32, 32, 32, 32}},
    {kCortexA75, "big_core:a75 ", xzp_from(16)},
    {kCortexA76, "big_core:a76 ", xzp_from(8)},
};

File open_under(std::string_view root, std::string_view path) {
  return open_file(std::string(root).append(path).c_str(), "re");
}

// "0x" and one to `max_digits` hexadecimal digits.
std::optional<uint32_t> parse_hex(std::string_view text, size_t max_digits) {
  if (!text.starts_with("0x") || text.size() > 2 + max_digits) return std::nullopt;
  uint32_t value = 0;
  const char* end = text.data() + text.size();
  // from_chars does not accept a "0x" prefix, so parsing starts after it; a bare "0x" leaves
  // nothing to read and fails.
  const std::from_chars_result result = std::from_chars(text.data() + 2, end, value, 16);
  if (result.ec != std::errc{} || result.ptr != end) return std::nullopt;
  return value;
}

uint32_t parse_cpu_number(std::string_view text) {
  uint32_t number = 0;
  const std::errc error = std::from_chars(text.data(), text.data() + text.size(), number).ec;
  // Overflow becomes UINT32_MAX, which lies past the recorded CPUs, so the lines that follow are
  // skipped instead of being stored under CPU 0.
  return error == std::errc::result_out_of_range ? UINT32_MAX : number;
}

// A line that fills the buffer is the last one to be read.
bool parse_lines(int descriptor, std::span<char> buffer, cpuinfo_parse_state* state) {
  std::string_view rest(buffer.data(), 0);
  while (true) {
    // Moves the unfinished line to the front so that the next read completes it: "CPU pa" kept
    // from one read joins "rt : 0xd03" from the next. The ranges can overlap, hence memmove.
    std::memmove(buffer.data(), rest.data(), rest.size());
    const ssize_t got = read(descriptor, buffer.data() + rest.size(), buffer.size() - rest.size());
    if (got < 0) return false;
    rest = {buffer.data(), rest.size() + got};
    // Zero bytes mean the end of the file, or a full buffer without a newline, for which the read
    // asked for zero bytes. What is left is parsed as a last line; an empty rest has no colon and
    // is ignored.
    if (got == 0) return parse_cpuinfo_line(rest, state);
    for (size_t end; (end = rest.find('\n')) != std::string_view::npos;
         rest.remove_prefix(end + 1)) {
      parse_cpuinfo_line(rest.substr(0, end), state);
    }
  }
}

// 0, or kErrSyscallFailed.
int32_t set_sched_affinity(std::span<const int32_t> cpus) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (const int32_t cpu : cpus) CPU_SET(cpu, &set);
  // Pid 0 means the calling thread. The kernel refuses an empty CPU set, so an empty list ends in
  // the error.
  const int result = sched_setaffinity(0, sizeof set, &set);
  if (result == 0) return 0;
  MRAX_LOG(kLogError, "syscall error %d", result);
  return kErrSyscallFailed;
}

}  // namespace

// Set by dynamic initialisation, so a static initialiser in another translation unit may run
// earlier and still see 0.
const int32_t cpucount = get_cpucount();

int32_t get_cpucount(std::string_view root) {
  const File file = open_under(root, "/proc/cpuinfo");
  if (!file) {
    MRAX_LOG(kLogWarning, "Cannot open /proc/cpuinfo");
    return 1;
  }
  int32_t count = 0;
  for (char line[kLineBytes]; std::fgets(line, sizeof line, file.get()) != nullptr;) {
    if (std::string_view(line).starts_with("processor")) ++count;
  }
  return std::max(count, 1);
}

bool parse_cpuinfo_line(std::string_view line, cpuinfo_parse_state* state) {
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) return true;
  const std::string_view key = trim_end(line.substr(0, colon), " \t");
  const std::string_view value = trim(line.substr(colon + 1), " ");
  if (value.empty()) return true;

  // The number is taken over before the range check, so lines that describe CPU 8 or higher are
  // dropped and do not overwrite an earlier record. Lines ahead of the first "processor" line
  // belong to CPU 0.
  if (key == "processor") state->current = parse_cpu_number(value);
  if (state->current >= state->processors.size()) return true;
  cpu_processor& cpu = state->processors[state->current];
  // A number that does not parse leaves field and flags as they were, so the topology pass can
  // tell that it is missing.
  const auto store = [&cpu](uint32_t& field, std::optional<uint32_t> number, uint32_t flag) {
    if (!number) return;
    field = *number;
    cpu.flags |= flag | cpu_processor::kHasProcessor;
  };

  if (key == "processor") {
    cpu.flags |= cpu_processor::kHasProcessor;
  } else if (key == "CPU implementer" || key == "CPU implementor") {
    store(cpu.implementer, parse_hex(value, 2), cpu_processor::kHasImplementer);
  } else if (key == "CPU part") {
    store(cpu.part, parse_hex(value, 3), cpu_processor::kHasPart);
  }
  return true;
}

void decode_vendor_uarch(uint32_t implementer, uint32_t part, CpuVendor* vendor, CpuUarch* uarch) {
  *vendor = CpuVendor::kOther;
  if (implementer == kImplementerArm) {
    *vendor = CpuVendor::kArm;
    *uarch = find_part(kArmParts, part);
    // Part 0xB76 has no row in kArmParts; its top digit 0xB gives kArm11.
    if (*uarch == kUnknown) *uarch = find_part(kArmFamilies, part >> 8);
  } else if (implementer == kImplementerQualcomm) {
    // The licensed parts are tried first because they also decide the vendor: 0x803 gives kArm and
    // kCortexA55, 0x205 gives kQualcomm and kKryo, and a part in neither table gives kQualcomm and
    // kUnknown.
    const CpuUarch licensed = find_part(kLicensedParts, part);
    *vendor = licensed != kUnknown ? CpuVendor::kArm : CpuVendor::kQualcomm;
    *uarch = licensed != kUnknown ? licensed : find_part(kQualcommParts, part);
  }
}

bool cpuinfo_linux_parse_multiline_file(cpu_topology* topology, std::string_view root) {
  *topology = {};
  const GuardedArray<char> buffer = make_guarded<char>(kLineBytes);
  const File file = open_under(root, "/proc/cpuinfo");
  cpuinfo_parse_state state{0, topology->processors};
  if (!buffer || !file ||
      !parse_lines(fileno(file.get()), {buffer.get(), kLineBytes - 1}, &state)) {
    return false;
  }

  constexpr uint32_t kDescribed = cpu_processor::kHasImplementer | cpu_processor::kHasPart;
  for (cpu_processor& cpu : topology->processors) {
    if ((cpu.flags & kDescribed) != kDescribed) continue;
    decode_vendor_uarch(cpu.implementer, cpu.part, &cpu.vendor, &cpu.uarch);
    ++topology->core_count;
    // A larger code restarts the count: four A53 followed by four A73 count to 4, restart, and end
    // with 4 big cores of 8. Unknown cores equal the initial big core, so they count as big until
    // a known one appears.
    if (cpu.uarch > topology->big_core_uarch) {
      topology->big_core_uarch = cpu.uarch;
      topology->big_core_count = 0;
    }
    if (cpu.uarch == topology->big_core_uarch) ++topology->big_core_count;
  }
  return true;
}

// The thresholds are set before the parse so that a failure still leaves usable values. An
// unrecognised big core is no error: it gets the same row and the result is 0.
int32_t infer_qopt_xzp_from_cpu_info(XzpThresholds* thresholds, std::string_view root) {
  *thresholds = kUnknownCore.thresholds;
  cpu_topology topology;
  if (!cpuinfo_linux_parse_multiline_file(&topology, root)) {
    MRAX_LOG(kLogWarning, "parse cpuinfo failed");
    return kErrCannotOpenFile;
  }
  const XzpRow* found = std::ranges::find(kXzpRows, topology.big_core_uarch, &XzpRow::big_core);
  const XzpRow& row = found != std::end(kXzpRows) ? *found : kUnknownCore;
  *thresholds = row.thresholds;
  MRAX_LOG(kLogInfo, "core_count:%d", topology.core_count);
  MRAX_LOG(kLogInfo, "big_core_count:%d ", topology.big_core_count);
  MRAX_LOG(kLogInfo, "%s", row.log_line);
  return 0;
}

int32_t thread_binding_cores_by_mask(const uint8_t* mask, uint32_t length) {
  if (length > kMaxMaskCpus) {
    MRAX_LOG(kLogWarning, "mask len %d, bigger than %d!", length, kMaxMaskCpus);
  } else if (mask == nullptr) {
    MRAX_LOG(kLogWarning, "pumask is NULL!");
  } else {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (uint32_t cpu = 0; cpu < length; ++cpu) {
      if (mask[cpu] != 0) CPU_SET(cpu, &set);
    }
    sched_setaffinity(0, sizeof set, &set);  // a worker that cannot be bound still works
  }
  return 0;
}

// The first of three files that opens settles the answer; if it holds no number, the result is 0
// and no further file is tried.
int32_t get_max_freq_khz(int32_t cpu, std::string_view root) {
  const auto path_of = [cpu](const char* format) {
    char path[128];
    std::snprintf(path, sizeof path, format, cpu);
    return std::string(path);
  };
  int32_t khz = 0;
  const std::string stats = path_of("/sys/devices/system/cpu/cpufreq/stats/cpu%d/time_in_state");
  if (const File file = open_under(root, stats)) {
    // A line holds a frequency and the time spent at it; the time is skipped, so "300000 12" and
    // "1900000 7" give 1900000.
    for (int32_t step = 0; std::fscanf(file.get(), "%d %*d", &step) == 1;)
      khz = std::max(khz, step);
    return khz;
  }
  const std::string fallbacks[] = {
      path_of("/sys/devices/system/cpu/cpufreq/policy%d/cpuinfo_max_freq"),
      path_of("/sys/devices/system/cpu/cpu%d/cpufreq/stats/time_in_state")};
  for (const std::string& path : fallbacks) {
    if (const File file = open_under(root, path))
      return std::fscanf(file.get(), "%d", &khz) == 1 ? khz : 0;
  }
  MRAX_LOG(kLogWarning, "Cannot open %s", fallbacks[1].c_str());
  return kErrCannotOpenFile;
}

CpuClusters sort_cpuid_by_max_frequency(int32_t count, std::string_view root) {
  CpuClusters clusters;
  // Returns early because front() and back() below need at least one element.
  if (count < 1) return clusters;
  std::vector<int32_t> khz;
  for (int32_t cpu = 0; cpu < count; ++cpu) {
    clusters.sorted_cpuids.push_back(cpu);
    khz.push_back(get_max_freq_khz(cpu, root));
    MRAX_LOG(kLogDebug, "%d max freq = %d khz", cpu, khz.back());
  }
  // Fastest first by an exchange sort, which also decides the order among CPUs of equal frequency.
  std::vector<int32_t>& ids = clusters.sorted_cpuids;
  // Both arrays are swapped together, so khz[i] stays the frequency of ids[i]. Frequencies 1, 1, 2
  // for CPUs 0, 1, 2 give the order 2, 1, 0.
  for (size_t i = 0; i < ids.size(); ++i) {
    for (size_t j = i + 1; j < ids.size(); ++j) {
      if (khz[i] < khz[j]) {
        std::swap(ids[i], ids[j]);
        std::swap(khz[i], khz[j]);
      }
    }
  }

  // CPUs below the mean of the two extremes are slow: 2800000, 2400000, 1800000 have the middle
  // 2300000, so the slow cluster starts at 2. With equal frequencies none lies below it and the
  // offset stays 0. The sum is 64-bit so that it cannot overflow.
  const int64_t middle = (int64_t{khz.front()} + khz.back()) / 2;
  const auto first_slow =
      std::ranges::find_if(khz, [&](int32_t cpu_khz) { return cpu_khz < middle; });
  if (first_slow != khz.end())
    clusters.little_cluster_offset = static_cast<int32_t>(first_slow - khz.begin());
  return clusters;
}

int32_t mrax_set_cpu_powersave(int32_t mode) {
  static const CpuClusters clusters = sort_cpuid_by_max_frequency(cpucount);
  return mrax_set_cpu_powersave(mode, clusters);
}

int32_t mrax_set_cpu_powersave(int32_t mode, const CpuClusters& clusters) {
  std::span<const int32_t> cpus = clusters.sorted_cpuids;
  // Without two clusters, a mode other than kAllCpus, even an unknown one, is logged and binds to
  // the full list; an unknown mode is refused only when there are two.
  if (mode != kAllCpus && clusters.little_cluster_offset == 0) {
    MRAX_LOG(kLogWarning, "SMP cpu powersave not supported");
  } else if (mode == kSlowCpus) {
    cpus = cpus.subspan(clusters.little_cluster_offset);
  } else if (mode == kFastCpus) {
    cpus = cpus.first(clusters.little_cluster_offset);
  } else if (mode != kAllCpus) {
    MRAX_LOG(kLogWarning, "powersave %d not supported", mode);
    return kErrNotSupported;
  }
  const int32_t result = set_sched_affinity(cpus);
  if (result == 0) return 0;
  MRAX_LOG(kLogWarning, "ssaret value %d not 0", result);
  return kErrNotSupported;
}

}  // namespace MRAX
