// A load and a frame of each sub-mode with one allocation or thread start refused: the handle is
// null or the frame's faces fail with FO_STATUS_FAILED, nothing stays allocated, no face succeeds
// with other points than it has when nothing is refused, and the frames after are as good as ever.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "tests/outline/caller.h"
#include "tests/outline/reliability/scenes.h"
#include "tests/support/fault_injection.h"

namespace reliability {
namespace {

using support::InjectedFault;
using support::Resource;

enum class Phase { kLoad, kFrame };

// A handle's load, the frame before the one under test, the frame under test, and the same frame
// twice more after it, so that every network that the refusal met runs again; in preview the first
// finds anew a face that the refusal cost and the second tracks it.
struct Trial {
  bool loaded = false;
  bool refused = false;  // whether the fault happened
  int64_t requests = 0;  // in the phase under test
  Outcome frame;
  std::array<Outcome, 2> after;
};

Trial run_trial(uint32_t submode, const Video& video, Phase phase, Resource resource,
                int64_t index) {
  Trial trial;
  std::optional<InjectedFault> fault;
  const auto start = [&](Phase now) {
    if (now == phase) fault.emplace(resource, index);
  };
  const auto stop = [&] {
    trial.requests = fault->requests();
    trial.refused = fault->happened();
    fault.reset();
  };
  start(Phase::kLoad);
  const support::Handle handle(support::config_of(submode));
  if (phase == Phase::kLoad) stop();
  if (!handle) return trial;
  trial.loaded = true;
  const auto play = [&](int64_t frame) {
    const Scene scene = video.at(frame);
    return outline_frame(handle, scene.frame->get(), scene.rects);
  };
  play(0);
  const Scene scene = video.at(1);
  Call call(scene.frame->get(), scene.rects);
  start(Phase::kFrame);
  call(handle);
  if (phase == Phase::kFrame) stop();
  trial.frame = call.outcome();
  for (Outcome& after : trial.after) after = play(1);
  return trial;
}

// Each face is complete or cleared, and the call succeeds when one of them does.
void expect_consistent(const Outcome& seen) {
  SCOPED_TRACE(testing::Message() << "seen " << seen);
  bool any_success = false;
  for (const FaceOutcome& face : seen.faces) {
    EXPECT_TRUE(face.well_formed);
    any_success = any_success || face.status == FO_STATUS_OK;
  }
  EXPECT_EQ(seen.status == FO_STATUS_OK, any_success);
}

// A refusal may cost faces, which then fail for what they are, a failure; every other face comes
// out as it does without the refusal.
void expect_failed_or_unchanged(const Outcome& seen, const Outcome& expected) {
  expect_consistent(seen);
  ASSERT_EQ(seen.faces.size(), expected.faces.size()) << seen << "; expected " << expected;
  for (size_t i = 0; i < seen.faces.size(); ++i) {
    if (seen.faces[i].status == FO_STATUS_FAILED) continue;
    EXPECT_EQ(seen.faces[i], expected.faces[i])
        << "face " << i << " of " << seen << "; expected " << expected;
  }
}

std::vector<FoStatus> statuses_of(const Outcome& outcome) {
  std::vector<FoStatus> statuses = {outcome.status};
  for (const FaceOutcome& face : outcome.faces) statuses.push_back(face.status);
  return statuses;
}

// With memory again the refusal is over. Capture keeps nothing from one call to the next, so its
// frames come out as on a fresh handle. Preview may have found anew a face that it would have
// tracked, which moves its points a little, but every face fares as it does without the refusal.
void expect_recovered(uint32_t submode, const Outcome& seen, const Outcome& expected) {
  expect_consistent(seen);
  if (submode < FO_PREVIEW_FULL) {
    EXPECT_EQ(seen, expected);
  } else {
    EXPECT_EQ(statuses_of(seen), statuses_of(expected)) << seen << "; expected " << expected;
  }
}

// Every one of the first kDense requests, then kSpread more spread evenly over the rest. The first
// are the library's own; the networks make thousands more.
constexpr int64_t kDense = 8;
constexpr int64_t kSpread = SCARCITY_SPREAD;

std::vector<int64_t> sample(int64_t requests) {
  std::vector<int64_t> indices;
  const int64_t step = std::max<int64_t>(1, (requests - kDense) / kSpread);
  for (int64_t index = 0; index < requests; index += index < kDense ? 1 : step)
    indices.push_back(index);
  return indices;
}

class Scarcity : public testing::TestWithParam<uint32_t> {
 protected:
  void sweep(Phase phase, Resource resource) {
    const Trial unfailed = run_trial(GetParam(), video_, phase, resource, InjectedFault::kNever);
    ASSERT_TRUE(unfailed.loaded);
    for (const int64_t index : sample(unfailed.requests)) {
      SCOPED_TRACE(testing::Message() << "request " << index << " of " << unfailed.requests);
      const Trial trial = run_trial(GetParam(), video_, phase, resource, index);
      // The first run of a failure path may set up what the process keeps, such as a refused
      // pool's blocks that the next load gives back, so a leak is looked for in a second run. The
      // asan preset's leak checker looks too.
      const int64_t live = support::live_allocations();
      run_trial(GetParam(), video_, phase, resource, index);
      EXPECT_EQ(support::live_allocations(), live);
      if (!trial.loaded) {
        EXPECT_TRUE(phase == Phase::kLoad && trial.refused);
        continue;
      }
      // A handle that loads at all works in full: a load can do without a few things, such as a
      // pool's own memory context, but not without a network.
      if (phase == Phase::kLoad) {
        EXPECT_EQ(trial.frame, unfailed.frame);
      }
      expect_failed_or_unchanged(trial.frame, unfailed.frame);
      for (size_t i = 0; i < trial.after.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "frame " << i << " after");
        expect_recovered(GetParam(), trial.after[i], unfailed.after[i]);
      }
    }
  }

  const Video video_;
};

INSTANTIATE_TEST_SUITE_P(Submodes, Scarcity, testing::Values(0, 1, 3, 4));

TEST_P(Scarcity, OfMemoryInALoad) { sweep(Phase::kLoad, Resource::kAllocation); }
TEST_P(Scarcity, OfMemoryInAFrame) { sweep(Phase::kFrame, Resource::kAllocation); }
TEST_P(Scarcity, OfThreadsInALoad) { sweep(Phase::kLoad, Resource::kThreadStart); }
TEST_P(Scarcity, OfThreadsInAFrame) { sweep(Phase::kFrame, Resource::kThreadStart); }

}  // namespace
}  // namespace reliability
