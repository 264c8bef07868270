// The library on a phone with one CPU, confined to it: every sub-mode gives what it gives on this
// machine, and no thread leaves the CPU.

#include <gtest/gtest.h>
#include <sched.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/outline/caller.h"
#include "tests/outline/reliability/scenes.h"
#include "tests/src/fake_machine.h"

namespace reliability {
namespace {

constexpr int64_t kFrames = Video::kPeriod;

std::vector<Outcome> play(const support::Handle& handle, const Video& video) {
  std::vector<Outcome> outcomes;
  for (int64_t frame = 0; frame < kFrames; ++frame) {
    const Scene scene = video.at(frame);
    outcomes.push_back(outline_frame(handle, scene.frame->get(), scene.rects));
  }
  return outcomes;
}

// The "Cpus_allowed_list" of each thread of the process, by thread id.
std::map<std::string, std::string> allowed_cpus() {
  std::map<std::string, std::string> lists;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream status(task.path() / "status");
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with("Cpus_allowed_list:"))
        lists[task.path().filename()] = line.substr(line.find('\t') + 1);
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
    // An emulator may have threads of its own, which the binding did not reach.
    const std::map<std::string, std::string> before = allowed_cpus();
    for (uint32_t submode = 0; submode <= FO_PREVIEW_REGRESSION_ALIAS; ++submode) {
      const support::Handle handle(support::config_of(submode));
      EXPECT_EQ(play(handle, video), expected[submode]) << "sub-mode " << submode;
      for (const auto& [thread, cpus] : allowed_cpus()) {
        if (!before.contains(thread)) {
          EXPECT_EQ(cpus, std::to_string(cpu)) << "thread " << thread;
        }
      }
    }
  }
  sched_setaffinity(0, sizeof everywhere, &everywhere);
}

}  // namespace
}  // namespace reliability
