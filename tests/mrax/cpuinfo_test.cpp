/*
 * Checks how the make, number and speed of the CPUs are read from system files, and how a thread
 * is bound to chosen CPUs. Most tests write their own /proc or /sys files under a TempFolder and
 * pass its path as the root, so the expected results don't depend on the machine. The binding test
 * is the exception: it takes its ids from allowed_cpus() and is skipped when there are too few.
 */
#include <thread>

#include "tests/mrax/mrax_test.h"

namespace MRAX {
namespace {

using enum CpuUarch;

struct Cluster {
  int count;
  const char* implementer;
  const char* part;
};

// /proc/cpuinfo as an ARM phone's kernel writes it; eight CPUs take more than one read.
std::string cpuinfo_of(const std::vector<Cluster>& clusters) {
  std::string text = "Processor\t: AArch64 Processor rev 4 (aarch64)\n";
  int cpu = 0;
  for (const Cluster& cluster : clusters) {
    for (int i = 0; i < cluster.count; ++i) {
      text += "processor\t: " + std::to_string(cpu++) +
              "\nBogoMIPS\t: 38.40\nFeatures\t: fp asimd evtstrm aes pmull sha1 sha2 crc32\n"
              "CPU implementer\t: " +
              cluster.implementer +
              "\nCPU architecture: 8\nCPU variant\t: 0xa\nCPU part\t: " + cluster.part +
              "\nCPU revision\t: 4\n\n";
    }
  }
  return text + "Hardware\t: phone";
}

TEST(CpuInfo, TheBigCoreChoosesTheThresholds) {
  const auto all = [](int32_t channels) {
    XzpThresholds thresholds;
    thresholds.fill(channels);
    thresholds[1] = 4096;
    return thresholds;
  };
  // cpus counts the processor entries, cores those that the topology keeps. Ten CPUs give 10 and
  // 8, and as the last two are dropped, their 0xd0b can't become the big core. Of the four entries
  // with 0x0d0b, a bare 41 and 0xd0g among them, only the well-formed first one is kept. An empty
  // list still gives cpus 1.
  const struct {
    std::vector<Cluster> clusters;
    int32_t cpus;
    uint32_t cores, big_cores;
    CpuUarch big_core;
    XzpThresholds thresholds;
  } kPhones[] = {
      {{{4, "0x41", "0xd03"}, {4, "0x41", "0xd09"}},
       8,
       8,
       4,
       kCortexA73,
       {64, 4096, 64, 64, 32, 32, 64, 32, 64, 64, 32, 32, 32, 32}},
      {{{2, "0x51", "0x802"}, {6, "0x51", "0x803"}}, 8, 8, 2, kCortexA75, all(16)},
      {{{4, "0x51", "0x805"}, {4, "0x41", "0xD0D"}}, 8, 8, 4, kCortexA76, all(8)},
      {{{8, "0x41", "0xd03"}, {2, "0x41", "0xd0b"}}, 10, 8, 8, kCortexA53, all(4096)},
      {{{4, "0x41", "0xd05"}, {4, "0x41", "0xd41"}}, 8, 8, 4, kCortexA55, all(4096)},
      {{{2, "0x51", "0x205"}, {1, "0x53", "0x001"}}, 3, 3, 2, kKryo, all(4096)},
      {{{1, "0x41", "0xb76"}, {1, "0x41", "0x0d0b"}, {1, "41", "0xd0b"}, {1, "0x41", "0xd0g"}},
       4,
       1,
       1,
       kArm11,
       all(4096)},
      {{}, 1, 0, 0, kUnknown, all(4096)},
  };
  for (const auto& phone : kPhones) {
    SCOPED_TRACE(&phone - kPhones);
    const TempFolder root;
    root.write("/proc/cpuinfo", cpuinfo_of(phone.clusters));
    cpu_topology topology;
    XzpThresholds thresholds{};
    ASSERT_TRUE(cpuinfo_linux_parse_multiline_file(&topology, root.path()));
    EXPECT_EQ(get_cpucount(root.path()), phone.cpus);
    EXPECT_EQ(topology.core_count, phone.cores);
    EXPECT_EQ(topology.big_core_count, phone.big_cores);
    EXPECT_EQ(topology.big_core_uarch, phone.big_core);
    EXPECT_EQ(infer_qopt_xzp_from_cpu_info(&thresholds, root.path()), 0);
    EXPECT_EQ(thresholds, phone.thresholds);
  }
}

TEST(CpuInfo, ReadsAnUnterminatedLineAndStopsAtAnOverlongOne) {
  const TempFolder root;
  const std::string first = "processor : 0\nCPU implementor:0x51\n:\nCPU part : 0x804 ";
  // In the second text a line of 1023 characters ends the parse. If reading went on, the part
  // 0x801 after it would replace 0x804.
  for (const std::string& text :
       {first, first + "\n" + std::string(1023, 'x') + "\nCPU part: 0x801\n"}) {
    root.write("/proc/cpuinfo", text);
    cpu_topology topology;
    ASSERT_TRUE(cpuinfo_linux_parse_multiline_file(&topology, root.path()));
    EXPECT_EQ(topology.processors[0].vendor, CpuVendor::kArm);
    EXPECT_EQ(topology.big_core_uarch, kCortexA76);
  }
}

TEST(CpuInfo, FallsBackWithoutLeakingWhenTheFileIsUnreadable) {
  const TempFolder missing, unreadable;
  // Linux opens a folder for reading but then fails the read, so this root gets one step further
  // than the missing file does.
  unreadable.write("/proc/cpuinfo/is_a_folder", "");
  // The iterator's own descriptor is in both counts and cancels out.
  const auto open_files = [] {
    return std::ranges::distance(std::filesystem::directory_iterator("/proc/self/fd"));
  };
  const auto files = open_files();
  const int64_t blocks = support::live_allocations();
  for (const TempFolder* root : {&missing, &unreadable}) {
    XzpThresholds thresholds{};
    EXPECT_EQ(infer_qopt_xzp_from_cpu_info(&thresholds, root->path()), kErrCannotOpenFile);
    EXPECT_EQ(std::ranges::count(thresholds, kXzpNever), 14);
    EXPECT_EQ(get_cpucount(root->path()), 1);
  }
  EXPECT_EQ(support::live_allocations(), blocks);
  EXPECT_EQ(open_files(), files);
}

TEST(CpuClusters, AreSplitAtTheMiddleFrequency) {
  const TempFolder root;
  const std::string cpu = "/sys/devices/system/cpu/";
  // The highest frequency, 1800000, stands in the middle of the table, so neither the first nor
  // the last line will do. The 9999999 below would put cpu 0 in front if it were preferred to this
  // table.
  root.write(cpu + "cpufreq/stats/cpu0/time_in_state", "300000 5\n1800000 7\n900000 1\n");
  root.write(cpu + "cpufreq/policy0/cpuinfo_max_freq", "9999999\n");
  root.write(cpu + "cpufreq/policy1/cpuinfo_max_freq", "1800000\n");
  root.write(cpu + "cpu2/cpufreq/stats/time_in_state", "2100000 3\n2800000 1\n");
  root.write(cpu + "cpufreq/policy3/cpuinfo_max_freq", "2400000\n");

  EXPECT_EQ(sort_cpuid_by_max_frequency(2, root.path()).little_cluster_offset, 0);
  // CPUs 2 and 3 are faster than the 1800000 of the other two, so the little cluster starts at
  // index 2 of the sorted ids.
  const CpuClusters clusters = sort_cpuid_by_max_frequency(4, root.path());
  EXPECT_THAT(clusters.sorted_cpuids, ElementsAre(3, 2, 0, 1));
  EXPECT_EQ(clusters.little_cluster_offset, 2);
  EXPECT_EQ(sort_cpuid_by_max_frequency(5, root.path()).sorted_cpuids.back(), 4);

  const TempFolder alike;
  for (const auto& [id, khz] : {std::pair{0, "1800000"}, {1, "1800000"}, {2, "2400000"}})
    alike.write(cpu + "cpufreq/policy" + std::to_string(id) + "/cpuinfo_max_freq", khz);
  // Cpu 2 trades places with cpu 0, which lands behind its equal, cpu 1. CPUs of the same speed
  // don't keep their order.
  const CpuClusters exchanged = sort_cpuid_by_max_frequency(3, alike.path());
  EXPECT_THAT(exchanged.sorted_cpuids, ElementsAre(2, 1, 0)) << "each swap moves the slower one";
  EXPECT_EQ(exchanged.little_cluster_offset, 1);
}

TEST(CpuBinding, FollowsModeAndMask) {
  const std::vector<int32_t> allowed = allowed_cpus();
  if (allowed.size() < 2 || allowed[1] >= 64) GTEST_SKIP() << "needs two CPUs";
  const int32_t slow = allowed[0], fast = allowed[1];
  const LogCapture log;
  // Linux keeps affinity per thread, so a thread of its own takes these bindings with it when it
  // ends.
  std::thread([&] {
    const CpuClusters two{{fast, slow}, 1}, alike{{fast, slow}, 0};
    EXPECT_EQ(mrax_set_cpu_powersave(kSlowCpus, two), 0);
    EXPECT_THAT(allowed_cpus(), ElementsAre(slow));
    EXPECT_EQ(mrax_set_cpu_powersave(kFastCpus, two), 0);
    // Mode 3 is refused for split clusters but accepted below with offset 0. A refused call leaves
    // the binding to the fast CPU in place.
    EXPECT_EQ(mrax_set_cpu_powersave(3, two), kErrNotSupported);
    EXPECT_EQ(mrax_set_cpu_powersave(kAllCpus, {{1023}, 0}), kErrNotSupported);
    EXPECT_THAT(allowed_cpus(), ElementsAre(fast));
    EXPECT_EQ(mrax_set_cpu_powersave(3, alike), 0);

    Bytes mask(65);
    mask[slow] = 7;
    // A mask of 65 entries is one too long and a null mask is ignored, so both CPUs stay allowed.
    // With 64 entries it is obeyed, and a nonzero byte such as 7 selects its CPU.
    thread_binding_cores_by_mask(mask.data(), 65);
    thread_binding_cores_by_mask(nullptr, 8);
    EXPECT_THAT(allowed_cpus(), ElementsAre(slow, fast));
    thread_binding_cores_by_mask(mask.data(), 64);
    EXPECT_THAT(allowed_cpus(), ElementsAre(slow));
  }).join();
}

}  // namespace
}  // namespace MRAX
