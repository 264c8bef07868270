// The library on a phone with one CPU, confined to it: every sub-mode gives what it gives on this
// machine, and no thread leaves the CPU.

#include <gtest/gtest.h>
#include <sched.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/outline/caller.h"
#include "tests/outline/reliability/scenes.h"
#include "tests/src/fake_machine.h"

namespace reliability {
namespace {

constexpr int64_t kFrames = 2 * Video::kPeriod;

std::vector<Outcome> play(const support::Handle& handle, const Video& video) {
  std::vector<Outcome> outcomes;
  for (int64_t frame = 0; frame < kFrames; ++frame) {
    const Scene scene = video.at(frame);
    outcomes.push_back(outline_frame(handle, scene.frame->get(), scene.rects));
  }
  return outcomes;
}

// The "Cpus_allowed_list" line of each thread of the process.
std::vector<std::string> allowed_cpus() {
  std::vector<std::string> lists;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream status(task.path() / "status");
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with("Cpus_allowed_list:")) lists.push_back(line.substr(line.find('\t') + 1));
    }
  }
  return lists;
}

TEST(OneCpu, IsEnoughForEverySubmode) {
  const Video video;
  std::vector<std::vector<Outcome>> expected;
  for (uint32_t submode = 0; submode <= FO_PREVIEW_REGRESSION_ALIAS; ++submode)
    expected.push_back(play(support::Handle(support::config_of(submode)), video));

  cpu_set_t everywhere;
  ASSERT_EQ(sched_getaffinity(0, sizeof everywhere, &everywhere), 0);
  const int cpu = sched_getcpu();
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(cpu, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  {
    const support::FakeMachine phone(1);
    for (uint32_t submode = 0; submode <= FO_PREVIEW_REGRESSION_ALIAS; ++submode) {
      const support::Handle handle(support::config_of(submode));
      EXPECT_EQ(play(handle, video), expected[submode]) << "sub-mode " << submode;
      EXPECT_EQ(allowed_cpus(), std::vector(allowed_cpus().size(), std::to_string(cpu)));
    }
  }
  sched_setaffinity(0, sizeof everywhere, &everywhere);
}

}  // namespace
}  // namespace reliability
