#include "outline/models/normface.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <span>
#include <vector>

#include "outline/geometry/normface_map.h"
#include "outline/geometry/reorient.h"
#include "outline/models/normface_crop.h"
#include "outline/models/normface_model.h"
#include "outline/models/runtime.h"
#include "tests/support/fault_injection.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_frame.h"

namespace outline {
namespace {

using support::InjectedFault;
using support::Resource;
using support::TestFrame;
using testing::Each;
using testing::ElementsAre;

using Bgr = std::array<int, 3>;

constexpr int kWidth = 200;
constexpr int kHeight = 180;
constexpr int kSide = 64;

// One direction of a window: input pixels [first, end) are filled from the frame.
struct Filled {
  int first;
  int end;
};

struct WindowCase {
  FoFaceBox face;
  FoFaceBox window;
  Filled columns;
  Filled rows;
};

constexpr WindowCase kWindows[] = {
    {{100, 80, 40, 60}, {70, 50, 120, 120}, {0, 63}, {0, 63}},
    {{10, 50, 40, 40}, {-10, 30, 80, 80}, {8, 63}, {0, 63}},         // Leaves on the left,
    {{50, 0, 40, 33}, {30, -20, 80, 80}, {0, 63}, {16, 63}},         // at the top,
    {{170, 151, 40, 40}, {150, 131, 80, 80}, {0, 39}, {0, 38}},      // right and bottom,
    {{20, 30, 160, 160}, {-60, -50, 320, 320}, {12, 51}, {10, 45}},  // on all sides.
    {{194, 175, 8, 8}, {190, 171, 16, 16}, {0, 39}, {0, 35}},        // Reaches the last pixels.
    {{900, 10, 20, 20}, {890, 0, 40, 40}, {0, 0}, {0, 63}},          // Misses the frame.
};

Bgr bt601(int y, int u, int v) {
  const double luma = 1.164 * std::max(y - 16, 0);
  const auto byte = [](double value) { return std::clamp<int>(std::lround(value), 0, 255); };
  return {byte(luma + 2.018 * (u - 128)), byte(luma - 0.813 * (v - 128) - 0.391 * (u - 128)),
          byte(luma + 1.596 * (v - 128))};
}

// The crop's rule, one pixel at a time.
struct ExpectedCrop {
  Bgr operator()(int r, int c) const {
    const uint32_t format = frame.get()->format;
    if (format == QEL_FORMAT_BGR) return is_filled(r, c) ? mean(x_of(c), y_of(r)) : Bgr{};
    const int luma = is_read(r, c) ? frame.at(x_of(c), y_of(r)) : 0;
    r &= ~1;
    c &= ~1;
    if (format != QEL_FORMAT_YV12 && is_read(r, c + 1)) ++c;
    if (!is_read(r, c)) return is_filled(r, c) ? bt601(luma, 128, 128) : bt601(luma, 0, 0);
    return bt601(luma, frame.u(x_of(c) / 2, y_of(r) / 2), frame.v(x_of(c) / 2, y_of(r) / 2));
  }

  int nearest(int origin, int steps) const {
    return std::max(origin, 0) + std::lround(steps * test.window.width / double{kSide});
  }
  int x_of(int c) const { return nearest(test.window.x, c - test.columns.first); }
  int y_of(int r) const { return nearest(test.window.y, r - test.rows.first); }
  bool is_filled(int r, int c) const {
    return r >= test.rows.first && r < test.rows.end && c >= test.columns.first &&
           c < test.columns.end;
  }
  bool is_read(int r, int c) const {
    return is_filled(r, c) && x_of(c) < kWidth - 1 && y_of(r) < kHeight - 1;
  }
  Bgr mean(int x, int y) const {
    if (x < 1 || y < 1 || x >= kWidth - 1 || y >= kHeight - 1) return {};
    Bgr sum = {};
    for (int i = 0; i < 27; ++i) sum[i % 3] += frame.at(x - 1 + i / 3 % 3, y - 1 + i / 9, i % 3);
    return {sum[0] / 9, sum[1] / 9, sum[2] / 9};
  }

  const TestFrame& frame;
  const WindowCase& test;
};

Bgr turned(const ExpectedCrop& crop, FoOrientation code, int r, int c) {
  constexpr int kLast = kSide - 1;
  switch (code) {
    case kTurnClockwise: return crop(kLast - c, r);
    case kTurnCounterClockwise: return crop(c, kLast - r);
    case kTurnHalf: return crop(kLast - r, kLast - c);
    default: return crop(r, c);
  }
}

int largest_error(const qelImage& input, const ExpectedCrop& crop, FoOrientation code) {
  int largest = 0;
  for (int i = 0; i < kSide * kSide; ++i) {
    const Bgr expected = turned(crop, code, i / kSide, i % kSide);
    for (int k = 0; k < 3; ++k)
      largest = std::max(largest, std::abs(input.data[0][3 * i + k] - expected[k]));
  }
  return largest;
}

class Normface : public testing::Test {
 protected:
  int32_t run(const qelImage* frame, std::span<const FoFaceBox> rects,
              FoOrientation code = kUpright) {
    std::array<FoOrientation, 7> codes;
    codes.fill(code);
    const FoNormfaceFaceList faces{.rects = rects.data(),
                                   .count = static_cast<int32_t>(rects.size()),
                                   .orientations = codes.data()};
    return normface_run(model_.get(), 0, frame, &faces, results_.data());
  }

  int32_t run(const qelImage* frame, FoFaceBox rect, FoOrientation code = kUpright) {
    return run(frame, std::span(&rect, 1), code);
  }

  std::vector<int32_t> statuses() const {
    std::vector<int32_t> all;
    for (const FoNormfaceResult* result : results_) all.push_back(result->status);
    return all;
  }

  std::span<const uint8_t> input() const {
    return {model_->input->data[0], size_t{3} * kSide * kSide};
  }

  static constexpr FoFaceBox kFace = kWindows[0].face;

  NormfacePtr model_{normface_load(kNormfaceKind5)};
  std::array<FoNormfaceResult*, FO_MAX_FACES> results_ = {};
};

TEST_F(Normface, CutsTheWindowFromEveryFormatInEveryOrientation) {
  for (const uint32_t format :
       {QEL_FORMAT_BGR, QEL_FORMAT_NV12, QEL_FORMAT_NV21, QEL_FORMAT_YV12}) {
    const TestFrame frame = TestFrame::noise(format, kWidth, kHeight);
    for (const WindowCase& test : kWindows) {
      for (const FoOrientation code :
           {kUpright, kTurnClockwise, kTurnCounterClockwise, kTurnHalf}) {
        SCOPED_TRACE(testing::Message()
                     << format << ", face at " << test.face.x << ", code " << code);
        ASSERT_EQ(run(frame.get(), test.face, code), FO_STATUS_OK);
        const int32_t* crop = results_[0]->crop;
        EXPECT_EQ((FoFaceBox{crop[0], crop[1], crop[2], crop[3]}), test.window);
        EXPECT_LE(largest_error(*model_->input, {frame, test}, code),
                  format == QEL_FORMAT_BGR ? 0 : 1);
      }
    }
  }
}

// The network sees the window after its quarter turn; the face that theta then describes must be
// cut from, and its points carried back to, the frame pixels that the network saw there.
TEST(NormfaceTurn, ThetaLeadsBackToThePixelsThatTheNetworkSaw) {
  constexpr int32_t kInput = 32;
  constexpr int32_t kCrop[] = {10, 20, kInput, kInput};  // One frame pixel to an input pixel.
  // Each pixel of the window before the turn holds its own column and row. The turn, like the
  // model's input, wants packed rows.
  const TestFrame window = TestFrame::painted(
      QEL_FORMAT_BGR, kInput, kInput,
      [](int x, int y) {
        return support::Bgr{static_cast<uint8_t>(x), static_cast<uint8_t>(y), 0};
      },
      /*padding=*/0);
  for (const FoOrientation code : {kTurnClockwise, kTurnCounterClockwise, kTurnHalf}) {
    TestFrame upright(QEL_FORMAT_BGR, kInput, kInput, /*padding=*/0);
    ASSERT_EQ(rotate_bgr_90(upright.get(), window.get(), code), 0);
    std::array<float, 6> theta = {1, 0, 0, 0, 1, 0};  // The face is the whole upright window.
    recentre_for_turn(theta.data(), code, kInput);
    constexpr std::pair<int, int> kPixels[] = {
        {0, 0}, {kInput - 1, 0}, {5, 17}, {kInput - 1, kInput - 1}};
    for (const auto& [c, r] : kPixels) {
      FoPointF point = {static_cast<float>(c), static_cast<float>(r)};
      map_points_to_image(1000, 1000, theta.data(), kCrop, code, kInput, kInput, &point, &point, 1);
      SCOPED_TRACE(testing::Message() << "code " << code << ", input pixel " << c << ", " << r);
      EXPECT_NEAR(point.x, kCrop[0] + upright.at(c, r, 0), 1e-4);
      EXPECT_NEAR(point.y, kCrop[1] + upright.at(c, r, 1), 1e-4);
    }
  }
}

TEST_F(Normface, HugeWindowsDoNotWrapAround) {
  const TestFrame frame = TestFrame::noise(QEL_FORMAT_BGR, kWidth, kHeight);
  int32_t crop[4] = {};
  const auto cut = [&](int32_t x, int32_t side) {
    return normface_crop_resize(model_->input.get(), frame.get(), x, 0, side, side, crop, 0.5f);
  };
  for (const int32_t side : {20'000, 1 << 29}) EXPECT_EQ(cut(0, side), FO_STATUS_OK);
  EXPECT_EQ(cut(65'536 + 50, 40), FO_STATUS_OK);
  EXPECT_THAT(input(), Each(0));
  EXPECT_EQ(cut(0, INT_MAX), FO_STATUS_INVALID_ARGUMENT);
  EXPECT_EQ(cut(0, 0), FO_STATUS_INVALID_ARGUMENT);
}

TEST_F(Normface, EverySlotTellsTheFateOfItsFace) {
  const TestFrame frame = TestFrame::noise(QEL_FORMAT_NV21, kWidth, kHeight);
  std::vector<FoFaceBox> rects(7, kFace);
  rects[5].x = -1;  // Beyond the fifth face, so not looked at.
  EXPECT_EQ(run(frame.get(), rects), FO_STATUS_OK);
  EXPECT_THAT(statuses(), Each(0));
  EXPECT_THAT(std::vector(results_[4]->theta, results_[4]->theta + 6),
              testing::ElementsAreArray(output_values(&model_->workspace), 6));

  const FoFaceBox far_away{INT_MAX, 0, 10, 10};  // Its window does not fit int32.
  results_[2]->theta[0] = 1;
  EXPECT_EQ(run(frame.get(), std::array{far_away, kFace}), FO_STATUS_OK);
  EXPECT_THAT(statuses(), ElementsAre(5, 0, -1, -1, -1));
  EXPECT_EQ(results_[2]->theta[0], 0);
  EXPECT_EQ(run(frame.get(), far_away), FO_STATUS_ALIGNMENT_FAILED);

  const TestFrame gray = TestFrame::noise(QEL_FORMAT_GRAY, kWidth, kHeight);
  EXPECT_EQ(run(gray.get(), kFace), FO_STATUS_OK);
  EXPECT_THAT(input(), Each(0));
}

TEST_F(Normface, RefusesBadArgumentsBeforeTouchingAnything) {
  const TestFrame frame = TestFrame::noise(QEL_FORMAT_BGR, kWidth, kHeight);
  constexpr FoFaceBox kBadRects[] = {
      {-1, 0, 9, 9}, {0, -1, 9, 9}, {0, 0, kWidth, 9}, {0, 0, 9, kHeight}, {9, 9, 0, -3}};
  for (const FoFaceBox& bad : kBadRects) EXPECT_EQ(run(frame.get(), std::array{kFace, bad}), 2);
  for (const int code : {0, 5})
    EXPECT_EQ(run(frame.get(), kFace, static_cast<FoOrientation>(code)), 2);
  EXPECT_EQ(run(frame.get(), std::span(&kFace, 0)), 2);
  EXPECT_EQ(run(nullptr, kFace), 2);
  model_.reset(normface_load(4));
  EXPECT_EQ(run(frame.get(), kFace), 2);
  EXPECT_THAT(results_, Each(nullptr));
  EXPECT_EQ(normface_free(nullptr), 0);
}

TEST_F(Normface, AFailedAllocationNeitherLeaksNorPassesForSuccess) {
  const TestFrame frame = TestFrame::noise(QEL_FORMAT_NV21, kWidth, kHeight);
  const auto load_and_run = [&] {
    const support::LogCapture log;
    model_.reset(normface_load(kNormfaceKind6));
    return run(frame.get(), kFace, kTurnHalf);
  };
  ASSERT_EQ(load_and_run(), FO_STATUS_OK);
  const uint8_t* pixels = model_->input->data[0];
  const std::vector<uint8_t> expected(pixels, pixels + 3 * 32 * 32);
  model_.reset();
  for (int64_t index = 0;; ++index) {
    const int64_t live = support::live_allocations();
    const InjectedFault fault(Resource::kAllocation, index);
    if (load_and_run() == FO_STATUS_OK) {
      ASSERT_TRUE(std::equal(expected.begin(), expected.end(), model_->input->data[0])) << index;
    }
    ASSERT_EQ(normface_free(model_.release()), 0);
    ASSERT_EQ(support::live_allocations(), live) << index;
    if (!fault.happened()) break;
  }
}

TEST_F(Normface, TheNetworkFollowsTheSizeOfItsImage) {
  const support::LogCapture log;
  std::array<float, 6> theta = {};
  const auto forward = [&](int side) {
    const TestFrame image = TestFrame::noise(QEL_FORMAT_BGR, side, side);
    return normface_forward_face(model_.get(), image.get(), theta.data());
  };
  ASSERT_EQ(forward(kSide), 0);
  const auto first = theta;
  EXPECT_EQ(forward(2 * kSide), 0);
  EXPECT_EQ(model_->workspace.outputs.front().shape(), (MRAX::tensor_shape{1, 6, 5, 5}));
  EXPECT_EQ(forward(kSide), 0);
  EXPECT_EQ(theta, first);
  EXPECT_EQ(forward(kSide / 2), 1);  // The last map is smaller than the dense kernel.
}

TEST_F(Normface, MirrorsAndFlipsInPlace) {
  std::array<uint8_t, 9> bytes = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  normface_mirror_image(model_.get(), bytes.data(), 9, bytes.data(), 9, /*rows=*/1, /*columns=*/3,
                        3);
  EXPECT_THAT(bytes, ElementsAre(7, 8, 9, 4, 5, 6, 1, 2, 3));
  normface_flip_image(nullptr, bytes.data(), 3, bytes.data(), 3, /*rows=*/3, /*columns=*/2, 1);
  EXPECT_THAT(bytes, ElementsAre(1, 2, 9, 4, 5, 6, 7, 8, 3));
}

TEST(NormfaceVersion, NamesTheComponentAndItsBuild) {
  const FoVersion version = normface_get_version();
  EXPECT_THAT((std::array{version.major, version.minor, version.build, version.reserved}),
              ElementsAre(1, 0, 5, 0));
  EXPECT_STREQ(version.version_text, "qel_normface_1.0.5");
  EXPECT_STREQ(version.build_date, "Jan  8 2021");
}

}  // namespace
}  // namespace outline
