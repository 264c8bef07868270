#include <gmock/gmock.h>

#include "src/qel_affinity.h"
#include "src/qel_soc.h"
#include "tests/src/fake_machine.h"

namespace {

using support::FakeMachine;
using Cpus = FakeMachine::Cpus;
using testing::ElementsAre;

TEST(Soc, IsReadFromCpuinfoAndThenFromSysfs) {
  const std::string long_name = "Hardware\t: " + std::string(400, 'x');
  const struct {
    const char *cpuinfo, *cpu_type;
    uint32_t id;
  } cases[] = {
      {"processor\t: 0\nHardware\t: Qualcomm Technologies, Inc SDM845\n", "980", 7},
      {"Hardware\t: Qualcomm Technologies, Inc SM8150P\n", nullptr, 8},
      {"processor\t: 0\nHardware\t: Qualcomm Technologies, Inc KONA\n", "665", 2},
      {"Hardware\t: Qualcomm Technologies, Inc KONA\n", "665", 0},
      {"Hardware\t: MT6762V/WD\n", nullptr, 129},
      {"Hardware\t: MT8183\n", nullptr, 128},
      {"processor\t: 0\n", "\n980\n", 257},
      {"processor\t: 0\n", nullptr, 0},
      {"Some Hardware\n", "6150", 4},
      {long_name.c_str(), "615", 1},
      {nullptr, "980", 0},
  };
  for (const auto& c : cases) {
    const FakeMachine machine(8, c.cpuinfo, c.cpu_type);
    EXPECT_EQ(qelGetSocId(), c.id) << (c.cpuinfo ? c.cpuinfo : "no cpuinfo");
  }
}

TEST(Soc, BigAndLittleCoresFollowTheChip) {
  const struct {
    int cpu_count;
    const char* cpuinfo;
    int32_t known, threads;
    Cpus big, little;
  } cases[] = {
      {8, "Hardware: MT6771", 1, 4, {4, 5, 6, 7}, {0, 1, 2, 3}},
      {8, "Hardware: MT6765", 1, 4, {0, 1, 2, 3}, {4, 5, 6, 7}},
      {8, "Hardware: Qualcomm Technologies, Inc SDM712", 1, 2, {6, 7}, {0, 1, 2, 3, 4, 5}},
      {8, "Hardware: MT8183", 0, 0, {0, 1, 2, 3, 4, 5, 6, 7}, {}},
      {6, "Hardware: MT6771", 1, 4, {0, 1, 2, 3, 4, 5}, {}},
      {-1, nullptr, 1, 0, {0}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(&c - cases);
    FakeMachine machine(c.cpu_count, c.cpuinfo);
    uint32_t first = 0, last = 0;
    EXPECT_EQ(qelGetBigCluster(&first, &last), c.known);
    EXPECT_EQ(qelGetSuggestedThreads(), c.threads);

    qelBindToBigCluster();
    qelBindToBigCore(-1);
    qelBindToBigCore(INT32_MAX);
    qelBindToLittleCores();
    std::vector<Cpus> expected{c.big, {c.big.front()}, {c.big.back()}};
    if (!c.little.empty()) expected.push_back(c.little);
    EXPECT_EQ(machine.take_bindings(), expected);
  }
}

TEST(Affinity, MasksAndRangesStayInsideTheSet) {
  FakeMachine machine(8);
  const uint8_t mask[65] = {0, 9, 0, 1};
  EXPECT_EQ(qelBindToMask(mask, 65), QEL_INVALID_ARGUMENT);
  EXPECT_EQ(qelBindToMask(mask, -1), QEL_INVALID_ARGUMENT);
  EXPECT_EQ(qelBindToMask(nullptr, 4), QEL_OK);
  EXPECT_EQ(qelBindToMask(mask, 64), QEL_OK);
  EXPECT_EQ(qelBindToRange(1022, INT32_MAX), 0);
  EXPECT_EQ(qelBindToCpu(-1), -1);
  EXPECT_THAT(machine.take_bindings(), ElementsAre(Cpus{1, 3}, Cpus{1022, 1023}, Cpus{}));
}

}  // namespace
