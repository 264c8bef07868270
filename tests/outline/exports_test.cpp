// The five calls of the built libQelOutline.so, as a camera would make them.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "qel_outline.h"
#include "tests/outline/caller.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_frame.h"

namespace {

using support::Handle;
using support::TestFrame;
using testing::Each;

// These live at namespace scope because a constexpr list may only hold addresses of objects with
// static storage.
constexpr FoRect kRect = {40, 30, 120, 110};
constexpr int32_t kUpright = 0;
constexpr FoFaceList kOneFace = {&kRect, 1, &kUpright};

TestFrame noise(uint32_t format = QEL_FORMAT_NV21) { return TestFrame::noise(format, 160, 140); }

// Linux lists one directory per thread here, and its comm file holds the thread's name. The
// extraction stops at white space, so only names without blanks can match, and the kernel keeps at
// most 15 characters.
int count_threads(const std::string& name) {
  return static_cast<int>(std::ranges::count_if(
      std::filesystem::directory_iterator("/proc/self/task"), [&](const auto& task) {
        std::string comm;
        std::ifstream(task.path() / "comm") >> comm;
        return comm == name;
      }));
}

TEST(Load, RefusesUnknownModesAndLevels) {
  EXPECT_EQ(qelfoLoadEngine(nullptr), nullptr);
  // The modes 2, 3 and the largest unsigned value are unknown. The last entry has the valid mode 0
  // and is refused for its level alone.
  for (FoLoadConfig config :
       {FoLoadConfig{.mode = 2}, {.mode = 3}, {.mode = ~0U}, {.log_level = 6}}) {
    EXPECT_EQ(qelfoLoadEngine(&config), nullptr);
  }
}

TEST(Load, OnlyCaptureClearsTheReservedWordAndUnloadClearsTheHandle) {
  for (uint32_t mode : {FO_MODE_CAPTURE, FO_MODE_PREVIEW}) {
    // The configuration can't be const, since a capture load writes 0 over the 9 while a preview
    // load leaves it.
    FoLoadConfig config = {.mode = mode, .capture_submode = 1, .preview_submode = 4, .reserved = 9};
    FoEngineHandle handle = qelfoLoadEngine(&config);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(config.reserved, mode == FO_MODE_CAPTURE ? 0U : 9U);
    qelfoUnloadEngine(&handle);
    EXPECT_EQ(handle, nullptr);
    // The handle is null by now, so this covers a repeated unload. The call after the loop covers
    // a null pointer to a handle.
    qelfoUnloadEngine(&handle);
  }
  qelfoUnloadEngine(nullptr);
}

TEST(Load, TheLastOneSetsTheLogLevelOfEveryHandle) {
  const Handle handle({.mode = FO_MODE_PREVIEW, .preview_submode = 4, .log_level = 3});
  // Capturing starts after the load, so only lines from the detections and the refused load are
  // counted.
  const support::LogCapture log;
  FoFaceResult* result;
  qelfoDetectOutline(handle, noise().get(), &kOneFace, &result);
  // This load fails for its level, yet it still changes what the earlier handle logs: two equal
  // detections leave one line in all.
  FoLoadConfig refused = {.log_level = 6};
  qelfoLoadEngine(&refused);
  qelfoDetectOutline(handle, noise().get(), &kOneFace, &result);
  EXPECT_EQ(log.lines().size(), 1U);
  // A worker has named itself by the time it has run a task.
  EXPECT_GT(count_threads("hbz_algo_pre"), 0);
}

TEST(Detect, IsRefusedByUnknownSubmodesAndByTheSwitchOfSubmode3) {
  const std::pair<FoLoadConfig, bool> cases[] = {
      {{.mode = 0, .capture_submode = 3}, true},
      {{.mode = 1, .preview_submode = 0}, true},
      {{.mode = 1, .preview_submode = 6}, true},
      {{.mode = 1, .preview_submode = 3, .preview_switch = 1}, true},
      {{.mode = 1, .preview_submode = 5, .preview_switch = 1}, false},
      {{.mode = 0, .capture_submode = 2, .preview_switch = 1}, false},
  };
  for (const auto& [config, refused] : cases) {
    const Handle handle(config);
    // Loading accepts these submodes. The refusal comes only with the detection call.
    ASSERT_TRUE(handle);
    FoFaceResult* result = nullptr;
    // Noise may end with other statuses, so the test asks only whether the arguments were refused.
    EXPECT_EQ(
        qelfoDetectOutline(handle, noise().get(), &kOneFace, &result) == FO_STATUS_INVALID_ARGUMENT,
        refused);
    EXPECT_EQ(result == nullptr, refused);
  }
}

TEST(Detect, WritesNothingForABadArgument) {
  using Spoil = void (*)(qelImage&, FoFaceList&);
  // Each entry breaks one field of an otherwise valid call. The last makes the pitch of the second
  // plane 160 / 2 - 1 = 79, one byte short of a chroma row.
  const Spoil spoils[] = {
      [](qelImage&, FoFaceList& faces) { faces.rects = nullptr; },
      [](qelImage&, FoFaceList& faces) { faces.angles = nullptr; },
      [](qelImage&, FoFaceList& faces) { faces.count = 0; },
      [](qelImage& image, FoFaceList&) { image.data[0] = nullptr; },
      [](qelImage& image, FoFaceList&) { image.data[2] = nullptr; },
      [](qelImage& image, FoFaceList&) { image.width = 1; },
      [](qelImage& image, FoFaceList&) { image.height = 32768; },
      [](qelImage& image, FoFaceList&) { image.pitch[0] = -image.pitch[0]; },
      [](qelImage& image, FoFaceList&) { image.pitch[1] = image.width / 2 - 1; },
  };
  const Handle handle(support::config_of(FO_PREVIEW_REGRESSION));
  // YV12 has three planes, so the third data pointer and the second pitch both matter.
  const TestFrame frame = noise(QEL_FORMAT_YV12);
  FoFaceResult* result = nullptr;
  std::vector<FoStatus> statuses = {qelfoDetectOutline(nullptr, frame.get(), &kOneFace, &result),
                                    qelfoDetectOutline(handle, nullptr, &kOneFace, &result),
                                    qelfoDetectOutline(handle, frame.get(), nullptr, &result),
                                    qelfoDetectOutline(handle, frame.get(), &kOneFace, nullptr)};
  for (Spoil spoil : spoils) {
    // Fresh copies keep the faults apart, so a refusal can't come from an earlier spoil.
    qelImage image = *frame.get();
    FoFaceList faces = kOneFace;
    spoil(image, faces);
    statuses.push_back(qelfoDetectOutline(handle, &image, &faces, &result));
  }
  EXPECT_THAT(statuses, Each(FO_STATUS_INVALID_ARGUMENT));
  // All the calls shared this pointer, so a single write by one of them would show here.
  EXPECT_EQ(result, nullptr);
}

TEST(LipsStatus, FollowsTheFacesEnginesInSubmode3Only) {
  // One entry more than the seven faces, to show that nothing is written past the end of the list.
  std::array<FoLipsStatus*, 8> lips{};
  for (uint32_t submode : {FO_CAPTURE_REGRESSION, FO_PREVIEW_REGRESSION}) {
    // The temporary handle lives until the end of the full expression, so it is unloaded only
    // after the call has returned.
    EXPECT_EQ(qelfoGetLipsStatus(Handle(support::config_of(submode)), &kOneFace, lips.data()),
              FO_STATUS_INVALID_ARGUMENT);
  }
  const Handle handle(support::config_of(FO_PREVIEW_FULL));
  const FoRect rects[] = {kRect, kRect, kRect, kRect, kRect, kRect, kRect};
  const int32_t angles[] = {0, 0, 0, 0, 0, 0, 0};
  const FoFaceList seven = {rects, 7, angles};
  EXPECT_EQ(qelfoGetLipsStatus(nullptr, &seven, lips.data()), FO_STATUS_INVALID_ARGUMENT);
  EXPECT_EQ(qelfoGetLipsStatus(handle, nullptr, lips.data()), FO_STATUS_INVALID_ARGUMENT);
  EXPECT_EQ(qelfoGetLipsStatus(handle, &seven, nullptr), FO_STATUS_INVALID_ARGUMENT);
  // The lists that the detection call refuses.
  for (const FoFaceList& list : {FoFaceList{rects, 0, angles}, FoFaceList{rects, -1, angles},
                                 FoFaceList{rects, INT_MIN, angles}, FoFaceList{nullptr, 7, angles},
                                 FoFaceList{rects, 7, nullptr}}) {
    EXPECT_EQ(qelfoGetLipsStatus(handle, &list, lips.data()), FO_STATUS_INVALID_ARGUMENT)
        << list.count;
  }
  EXPECT_THAT(lips, Each(nullptr));

  // Two faces are detected first, so two engines have a face when the seven are asked about.
  const FoFaceList two = {rects, 2, angles};
  FoFaceResult* results[2];
  qelfoDetectOutline(handle, noise().get(), &two, results);
  ASSERT_EQ(qelfoGetLipsStatus(handle, &seven, lips.data()), FO_STATUS_OK);
  FoLipsStatus* const last = lips[2];
  // The first two faces get records of their own although all the rectangles are equal. Faces 2 to
  // 6 share one further record, whose flag is 0, and the eighth entry stays null.
  EXPECT_THAT(lips, testing::ElementsAre(testing::Ne(last), testing::Ne(last), last, last, last,
                                         last, last, nullptr));
  EXPECT_NE(lips[0], lips[1]);
  EXPECT_EQ(last->flag, 0);
}

TEST(Handles, GiveTheSameSideBySideAsAlone) {
  const TestFrame photo = support::sample_frame(QEL_FORMAT_NV21);
  const auto run = [&photo](uint32_t submode) {
    const Handle handle(support::config_of(submode));
    const FoFaceList faces = {&support::kSampleRect, 1, &kUpright};
    std::vector<int32_t> seen;
    // The second frame starts from whatever the first left in the engines, so kept state is
    // compared too.
    for (int frame = 0; frame < 2; ++frame) {
      FoFaceResult* result;
      // The status goes into the list with the points, so a run that ends differently can't
      // compare as equal.
      seen.push_back(qelfoDetectOutline(handle, photo.get(), &faces, &result));
      for (int32_t i = 0; i < result->point_count; ++i)
        seen.insert(seen.end(), {result->points[i].x, result->points[i].y});
    }
    return seen;
  };
  // Each is paired with itself or with its alias.
  for (const auto& [first, second] : {std::pair{0, 0}, {1, 2}, {3, 3}, {4, 5}}) {
    // This run has finished before the other two start, which gives them a result that no
    // neighbour could have disturbed. The two then overlap, one on its own thread and one on this
    // one, and must match it exactly.
    const std::vector<int32_t> alone = run(first);
    auto other = std::async(std::launch::async, run, second);
    EXPECT_EQ(run(first), alone) << first;
    EXPECT_EQ(other.get(), alone) << second;
  }
}

}  // namespace
