// Handles of every sub-mode at work on threads of their own give what each gives alone.

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "tests/outline/caller.h"
#include "tests/outline/reliability/scenes.h"

namespace reliability {
namespace {

std::vector<Outcome> play(uint32_t submode, const Video& video, int64_t first) {
  const support::Handle handle(support::config_of(submode));
  std::vector<Outcome> outcomes;
  for (int64_t frame = first; frame < first + THREADS_FRAMES; ++frame) {
    const Scene scene = video.at(frame);
    outcomes.push_back(outline_frame(handle, scene.frame->get(), scene.rects));
  }
  return outcomes;
}

TEST(Handles, OnSeveralThreadsGiveWhatEachGivesAlone) {
  const Video video;
  // Two handles of the same sub-mode, at different points of the video, share nothing either.
  const std::pair<uint32_t, int64_t> runs[] = {{0, 0}, {1, 0}, {2, 3}, {3, 0},
                                               {3, 5}, {4, 0}, {5, 2}};
  std::vector<std::vector<Outcome>> alone;
  for (const auto& [submode, first] : runs) alone.push_back(play(submode, video, first));

  std::vector<std::vector<Outcome>> together(std::size(runs));
  {
    std::vector<std::jthread> threads;
    for (size_t i = 0; i < std::size(runs); ++i) {
      threads.emplace_back([&, i] { together[i] = play(runs[i].first, video, runs[i].second); });
    }
  }
  for (size_t i = 0; i < std::size(runs); ++i)
    EXPECT_EQ(together[i], alone[i]) << "sub-mode " << runs[i].first;
}

}  // namespace
}  // namespace reliability
