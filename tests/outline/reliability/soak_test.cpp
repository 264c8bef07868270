// Long runs: a preview handle over thousands of frames in which faces come and go, and loads
// followed by unloads, hold on to no memory and no threads.

#include <gtest/gtest.h>
#include <malloc.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <iterator>
#include <thread>

#include "tests/outline/caller.h"
#include "tests/outline/reliability/scenes.h"
#include "tests/support/fault_injection.h"

namespace reliability {
namespace {

// What the process holds. The counted blocks are those of the code linked into this test; the
// allocator's own figure also sees the C library, but means nothing under a sanitizer.
struct Holdings {
  int64_t blocks = support::live_allocations();
  int64_t bytes = support::live_bytes();
  size_t heap = SOAK_SANITIZED ? 0 : mallinfo2().uordblks;
  std::ptrdiff_t threads = count_threads();

  static std::ptrdiff_t count_threads() {
    return std::distance(std::filesystem::directory_iterator("/proc/self/task"), {});
  }

  friend std::ostream& operator<<(std::ostream& out, const Holdings& h) {
    return out << h.blocks << " blocks of " << h.bytes << " bytes, a heap of " << h.heap
               << " bytes, " << h.threads << " threads";
  }
};

// How far a reading may rise. A new thread can give the allocator an arena of its own, and a
// buffer can take its largest size late in a video; a leak of a block for each frame or each load
// goes far past these.
constexpr int64_t kSlackBlocks = 16;
constexpr int64_t kSlackBytes = 64 << 10;
constexpr size_t kSlackHeap = 256 << 10;

void expect_no_growth(const Holdings& now, const Holdings& start, bool exact) {
  SCOPED_TRACE(testing::Message() << "now " << now << "; at first " << start);
  EXPECT_LE(now.blocks, start.blocks + (exact ? 0 : kSlackBlocks));
  EXPECT_LE(now.bytes, start.bytes + (exact ? 0 : kSlackBytes));
  EXPECT_LE(now.heap, start.heap + kSlackHeap);
  // A joined thread may linger in the list for a moment, as under an emulator, and so may have
  // been counted at first.
  std::ptrdiff_t threads = now.threads;
  for (int wait = 0; wait < 200 && threads > start.threads; ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    threads = Holdings::count_threads();
  }
  EXPECT_LE(threads, start.threads);
}

// Frames that are played before the first reading: a tenth of the run.
constexpr int64_t kStretch = SOAK_FRAMES / 10 / Video::kPeriod * Video::kPeriod;

class Soak : public testing::TestWithParam<uint32_t> {};

INSTANTIATE_TEST_SUITE_P(PreviewSubmodes, Soak, testing::Values(3, 4));

TEST_P(Soak, HoldsNoMoreAfterThousandsOfFrames) {
  const Video video;
  const support::Handle handle(support::config_of(GetParam()));
  ASSERT_TRUE(handle);
  int64_t frame = 0;
  const auto play = [&](int64_t frames) {
    for (const int64_t end = frame + frames; frame < end; ++frame) {
      const Scene scene = video.at(frame);
      outline_frame(handle, scene.frame->get(), scene.rects);
    }
  };
  play(kStretch);
  const Holdings start;
  // Readings at the same point of the video.
  for (int stretch = 1; stretch < 10; ++stretch) {
    play(kStretch);
    SCOPED_TRACE(testing::Message() << "after " << frame << " frames");
    expect_no_growth(Holdings(), start, /*exact=*/false);
    if (HasFailure()) break;
  }
}

TEST(Loads, LeaveNothingBehind) {
  const Video video;
  const auto load_and_play = [&](uint32_t submode) {
    const support::Handle handle(support::config_of(submode));
    ASSERT_TRUE(handle);
    const Scene scene = video.at(submode);
    outline_frame(handle, scene.frame->get(), scene.rects);
  };
  for (uint32_t submode = 0; submode <= FO_PREVIEW_REGRESSION_ALIAS; ++submode)
    load_and_play(submode);
  const Holdings start;
  for (int load = 0; load < SOAK_LOADS; ++load) load_and_play(load % 6);
  expect_no_growth(Holdings(), start, /*exact=*/true);
}

}  // namespace
}  // namespace reliability
