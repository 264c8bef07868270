// The rules that need no image.
#include "outline/geometry/pose.h"
#include "outline/parts/eye.h"
#include "outline/parts/lips_capture.h"
#include "outline/parts/lips_preview.h"
#include "outline/parts/part_templates.h"
#include "tests/outline/parts/part_fixture.h"

namespace outline {
namespace {

// The left eye's last gaze comes first if its score passes a limit between 0.59 and 0.61, even
// against 0.9 elsewhere. After it comes the better of the left's previous and the right's last
// gaze, where the right wins the tie at 0.7.
TEST(Gaze, ComesFromAnEyeThatWasSeenWell) {
  enum Source { kNone, kLeftLast, kLeftPrevious, kRightLast };
  const struct {
    float left_last, left_previous, right_last;
    Source source;
  } cases[] = {{0.61f, 0.9f, 0.9f, kLeftLast},
               {0.5f, 0.8f, 0.7f, kLeftPrevious},
               {0.5f, 0.7f, 0.7f, kRightLast},
               {0.5f, 0.5f, 0.61f, kRightLast},
               {0.59f, 0.59f, 0.5f, kNone}};
  for (const auto& c : cases) {
    // The expected source alone holds kGazeRight, so the answer tells which one was used. The
    // right eye's previous entry has score 1 but kGazeLeft, so picking it would fail in every row.
    const auto gaze = [&](Source source) { return source == c.source ? kGazeRight : kGazeLeft; };
    const GazeHistory history = {{c.left_last, c.right_last},
                                 {c.left_previous, 1},
                                 {gaze(kLeftLast), gaze(kRightLast)},
                                 {gaze(kLeftPrevious), kGazeLeft}};
    EXPECT_EQ(expected_gaze(history), c.source == kNone ? kGazeAhead : kGazeRight) << &c - cases;
  }
}

TEST(Gaze, IsAsideInTheOuterThreeTenths) {
  EyePoints eye{};
  eye[0].x = 50;
  eye[6].x = 150;
  // The eye is 100 wide from x = 50, so the limits are 50 + 30 = 80 and 150 - 30 = 120.
  for (const auto& [pupil, gaze] : {std::pair{79.9f, kGazeLeft},
                                    {80.1f, kGazeAhead},
                                    {119.9f, kGazeAhead},
                                    {120.1f, kGazeRight}}) {
    eye[13].x = pupil;
    EXPECT_EQ(measure_gaze(eye), gaze) << pupil;
  }
}

TEST(LipsFlag, StaysClosedForFiveFramesUnlessTheyClearlyPart) {
  // Row order matters, as the state carries over. Counting from 0, gap 1.25 closes the lips in row
  // 1, and gap 3 still counts as closed in row 5, the fifth frame, but not in row 6. A gap of 4.75
  // parts them within that time, and so does `detected` in the last row, right after a closed
  // frame.
  const struct {
    float gap;  // Negative when crossed.
    bool closed;
    bool detected = false;
  } frames[] = {{1.5f, false, true}, {1.25f, true}, {4.5f, true}, {4.75f, false}, {-3, true},
                {3, true},           {3, false},    {-6, false},  {-1, true},     {3, false, true}};
  LipsState state;
  for (const auto& frame : frames) {
    SCOPED_TRACE(&frame - frames);
    LipPoints lips = lips_closed_shape;
    for (int upper : {13, 14, 15}) {
      lips[upper].y = 110;
      lips[32 - upper].y = 110 + frame.gap;
    }
    EXPECT_EQ(settle_inner_lips(lips, frame.detected, state), frame.closed);
    // Closed lips meet halfway: a gap of 4.5 puts both at 112.25. Open lips end up uncrossed: -6
    // puts the upper one at 104 and the lower one at 110.
    const float gap = frame.closed ? 0 : std::abs(frame.gap);
    EXPECT_EQ(state.lips_inner_gap, gap);
    for (int upper : {13, 14, 15}) {
      EXPECT_EQ(lips[upper].y, 110 + (frame.gap - gap) / 2);
      EXPECT_EQ(lips[32 - upper].y, lips[upper].y + gap);
    }
  }
}

// Many rows sit just beside a limit. Closed lips need a gap of at most 2 and a height whose limit
// follows pitch: at -21, 7.9 passes and 8 does not, while at 11 even 11.9 passes. The gap that
// counts as open depends on pitch too: 12.1 at 0, 8.1 at 16 and 5.1 at -40. A yaw of -31 takes
// precedence over closed lips.
TEST(LipsVariant, FollowsPoseAndMouth) {
  using enum LipsVariant;
  const struct {
    float yaw, pitch, gap, height;
    LipsVariant variant;
    int32_t pose_class = kPoseUsable;
  } cases[] = {
      {25, 0, 0, 5, kOpen, kPoseMouthOpen},
      {26, 0, 0, 5, kOpenYawPositive, kPoseMouthOpen},
      {30, 0, 2, 9.9f, kClosed},
      {0, 0, 2.1f, 9.9f, kFrontal},
      {0, 10, 2, 10, kFrontal},
      {0, 11, 2, 11.9f, kClosed},
      {0, -21, 2, 7.9f, kClosed},
      {0, -21, 2, 8, kFrontal},
      {-31, 0, 0, 5, kYawNegative},
      {0, 0, 12, 30, kFrontal},
      {-26, 0, 12.1f, 30, kOpenYawNegative},
      {0, 16, 8.1f, 30, kOpen},
      {0, -40, 5, 30, kDown},
      {0, -40, 5.1f, 30, kOpen},
      {26, -14, 4.9f, 30, kYawPositive},
      {-26, -14, 4.9f, 30, kYawNegative},
      {26, -15, 4.9f, 30, kFrontal},
      {30, 0, 5, 30, kFrontal},
      {31, -26, 5, 30, kYawPositive},
      {0, -25, 3, 30, kFrontal},
  };
  for (const auto& c : cases) {
    const PartContext context = {.yaw = c.yaw,
                                 .pitch = c.pitch,
                                 .pose_class = c.pose_class,
                                 .mouth_gap = c.gap,
                                 .lip_height = c.height};
    EXPECT_EQ(lips_variant(context), c.variant) << &c - cases;
  }
}

}  // namespace
}  // namespace outline
