/*
 * Identifies the device's SoC and maps it to the range of its big cores. The id comes from the
 * Hardware line of cpuinfo, with sysfs as the fallback, and both texts are matched by prefix
 * against constant tables. The cpuinfo probe can itself ask for the sysfs id, so each result is
 * cached in a slot of its own. The core queries combine that id with the configured CPU count.
 */
#include "src/qel_soc.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "src/qel_machine.h"

namespace {

struct ChipName {
  std::string_view prefix;
  qelSocId id;
};

constexpr ChipName kQualcommNames[] = {
    {"SDM660", QEL_SOC_SDM660}, {"SDM710", QEL_SOC_SDM710}, {"SDM670", QEL_SOC_SDM710},
    {"SM6150", QEL_SOC_SM6150}, {"SDM636", QEL_SOC_SDM636}, {"SDM439", QEL_SOC_SDM439},
    {"SDM712", QEL_SOC_SDM710}, {"SDM845", QEL_SOC_SDM845}, {"SDM855", QEL_SOC_SDM855},
    {"SM8150", QEL_SOC_SDM855},
};

// `match` takes the first prefix that fits, so the bare "MT" must stay last: "MT6765V" gives
// QEL_SOC_MT6765, while "MT6893" falls through to QEL_SOC_MT_OTHER.
constexpr ChipName kMediaTekNames[] = {
    {"MT6762", QEL_SOC_MT6762}, {"MT6765", QEL_SOC_MT6765}, {"MT6771", QEL_SOC_MT6771},
    {"MT6885", QEL_SOC_MT6885}, {"MT", QEL_SOC_MT_OTHER},
};

constexpr ChipName kSysfsNames[] = {
    {"660", QEL_SOC_SDM660},  {"710", QEL_SOC_SDM710}, {"670", QEL_SOC_SDM710},
    {"6150", QEL_SOC_SM6150}, {"636", QEL_SOC_SDM636}, {"439", QEL_SOC_SDM439},
    {"712", QEL_SOC_SDM710},  {"845", QEL_SOC_SDM845}, {"855", QEL_SOC_SDM855},
    {"980", QEL_SOC_980},     {"665", QEL_SOC_SDM660},
};

// Both ends are inclusive: {4, 7} is four cores.
struct Cluster {
  uint32_t first, last;
};

constexpr int32_t kClusteredCpuCount = 8;

std::optional<Cluster> big_cluster_of(qelSocId soc) {
  switch (soc) {
    case QEL_SOC_SDM660:
    case QEL_SOC_SDM636:
    case QEL_SOC_SDM845:
    case QEL_SOC_SDM855:
    case QEL_SOC_MT6771:
    case QEL_SOC_MT6885: return Cluster{4, 7};
    case QEL_SOC_SDM710:
    case QEL_SOC_SM6150:
    case QEL_SOC_980: return Cluster{6, 7};
    case QEL_SOC_SDM439:
    case QEL_SOC_MT6762:
    case QEL_SOC_MT6765: return Cluster{0, 3};
    default: return std::nullopt;
  }
}

std::optional<qelSocId> match(std::string_view text, std::span<const ChipName> names) {
  for (const ChipName& name : names) {
    if (text.starts_with(name.prefix)) return name.id;
  }
  return std::nullopt;
}

class LineReader {
 public:
  explicit LineReader(const char* path) : file_(std::fopen(path, "re"), std::fclose) {}

  // The next line that is not empty, or null. Valid until the next call.
  const char* next() {
    // A file that failed to open reads as one without lines. A line over 511 characters comes back
    // in pieces.
    while (file_ && std::fgets(line_, sizeof line_, file_.get())) {
      if (line_[0] != '\n' && line_[0] != '\0') return line_;
    }
    return nullptr;
  }

 private:
  std::unique_ptr<FILE, int (*)(FILE*)> file_;
  char line_[512];
};

// `earlier` stands for a Qualcomm chip that is not listed.
qelSocId parse_hardware_line(const char* line, qelSocId earlier) {
  char word[64] = "";
  std::sscanf(line, "Hardware        : %63s", word);
  if (std::string_view(word).starts_with("Qualcomm")) {
    // The first scan stops at a space and yields just "Qualcomm", so this one steps over the
    // vendor's words to reach, say, "SDM660". If other words stand there, `word` keeps "Qualcomm",
    // which no entry matches, and `earlier` is returned.
    std::sscanf(line, "Hardware        : Qualcomm Technologies, Inc %63s", word);
    return match(word, kQualcommNames).value_or(earlier);
  }
  const std::optional<qelSocId> mediatek = match(word, kMediaTekNames);
  return mediatek ? *mediatek : qelGetSocIdFromSysfs();
}

qelSocId probe_cpuinfo() {
  qelSocId soc = QEL_SOC_NONE;
  LineReader cpuinfo(qel::machine().cpuinfo_path);
  while (const char* line = cpuinfo.next()) {
    if (std::string_view(line).find("Hardware") != std::string_view::npos) {
      return parse_hardware_line(line, soc);
    }
    // The fallback for a Hardware line further down, and the answer when there is none. Caching
    // makes the repeated call cheap.
    soc = qelGetSocIdFromSysfs();
  }
  return soc;
}

qelSocId probe_sysfs() {
  LineReader cpu_type(qel::machine().cpu_type_path);
  const char* line = cpu_type.next();
  return line ? match(line, kSysfsNames).value_or(QEL_SOC_OTHER) : QEL_SOC_NONE;
}

}  // namespace

qelSocId qelGetSocId() { return qelSocId{qel::machine().soc_id.get(probe_cpuinfo)}; }

qelSocId qelGetSocIdFromSysfs() { return qelSocId{qel::machine().sysfs_soc_id.get(probe_sysfs)}; }

int32_t qelGetCpuCount() {
  // The floor of 1 keeps `count - 1` in qelGetBigCluster from going negative and wrapping in its
  // unsigned output.
  return std::max(qel::machine().cpu_count.get(qel::machine().configured_cpus), 1);
}

int32_t qelGetBigCluster(uint32_t* first, uint32_t* last) {
  *first = 0;
  *last = qelGetCpuCount() - 1;
  if (qelGetCpuCount() != kClusteredCpuCount) return 1;
  const std::optional<Cluster> cluster = big_cluster_of(qelGetSocId());
  // The outputs already hold 0 and 7 here.
  if (!cluster) return 0;
  *first = cluster->first;
  *last = cluster->last;
  return 1;
}

int32_t qelGetSuggestedThreads() {
  const std::optional<Cluster> cluster = big_cluster_of(qelGetSocId());
  // The CPU count plays no part: {6, 7} gives 2.
  return cluster ? static_cast<int32_t>(cluster->last - cluster->first + 1) : 0;
}
