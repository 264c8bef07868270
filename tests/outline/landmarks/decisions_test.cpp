// The thresholds and hysteresis of the landmark steps, without an image.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <limits>
#include <string>
#include <vector>

#include "outline/landmarks/fitting.h"

namespace outline {
namespace {

using testing::ElementsAre;
using testing::FloatNear;

TEST(PoseClass, LimitsDependOnTheStepAndOnTheClassBefore) {
  struct Case {
    PoseClass previous;
    float yaw, pitch;
    double gap;
    int refine, network, regression;
  };
  // Yaw outranks pitch, as 22 with -30 gives 6. At yaw 21 after a frontal face only the refine
  // step changes class; at 23 the regression follows, while the network still holds 0. Coming
  // back, 17 keeps the network at 6 although the other two have returned to 0.
  const Case cases[] = {
      {kClassNone, 20, -14, 20, 0, 0, 0},      {kClassNone, 22, -30, 25, 6, 6, 6},
      {kClassNone, -22, 0, 0, 5, 5, 5},        {kClassNone, 0, -15, 25, 3, 2, 2},
      {kClassNone, 0, -21, 25, 3, 3, 3},       {kClassFrontal, 21, 0, 0, 6, 0, 0},
      {kClassFrontal, 23, 0, 0, 6, 0, 6},      {kClassFrontal, -26, 0, 0, 5, 5, 5},
      {kClassFrontal, 0, -21, 0, 3, 0, 0},     {kClassFrontal, 0, -24, 0, 3, 0, 3},
      {kClassMouthOpen, 0, -21, 25, 3, 3, 3},  {kClassPitchDown, 0, -16, 0, 3, 3, 0},
      {kClassPitchDown, 0, -19, 0, 3, 3, 3},   {kClassPitchDown, 21, -19, 0, 6, 3, 6},
      {kClassYawPositive, 17, 0, 0, 0, 6, 0},  {kClassYawPositive, 14, -24, 0, 3, 0, 3},
      {kClassYawNegative, -19, 0, 0, 0, 5, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.previous << ", yaw " << c.yaw << ", pitch " << c.pitch);
    const FoHeadPose pose = {360, c.yaw, c.pitch};
    // Four frames already waited let the regression class change at once, so the rows test its
    // limits and not its delay. It is set anew for each row because the call may alter it.
    int32_t frames_waited = 4;
    EXPECT_EQ(choose_refine_class(pose, c.gap), c.refine);
    EXPECT_EQ(choose_network_class(c.previous, pose, c.gap), c.network);
    EXPECT_EQ(choose_regression_class(c.previous, pose, c.gap, frames_waited), c.regression);
  }
}

TEST(PoseClass, RegressionChangesOnTheFifthFrameAndKeepsItsCountThroughTheChange) {
  PoseClass current = kClassFrontal;
  int32_t count = 0;
  std::vector<int> classes;
  // The single 0 starts the count again, so the change comes on the fifth 23 in a row, the eighth
  // frame. The count survives that change, which lets -23 take over at once. The second -23 agrees
  // with the class and clears the count, so the final 0 has to wait.
  for (float yaw : {23, 23, 0, 23, 23, 23, 23, 23, -23, -23, 0}) {
    classes.push_back(current = choose_regression_class(current, {360, yaw, 0}, 0, count));
  }
  EXPECT_THAT(classes, ElementsAre(0, 0, 0, 0, 0, 0, 0, 6, 5, 5, 5));
}

TEST(Confirmation, TakesTwoFramesToChangeExceptOnTheFirst) {
  // In the first row the opening plus counts at once. The lone minus after it is ignored, the pair
  // of minuses drops the face on its second frame, and the closing pair brings it back on its
  // second.
  const std::pair<std::string, std::string> cases[] = {
      {"+-+--++", "1111001"}, {"-+-++", "00001"}, {"---+++", "000011"}};
  for (const auto& [scores, expected] : cases) {
    Confirmation confirmation;
    std::string held;
    for (char score : scores)
      held += confirmation.update(score == '+' ? 0.4f : 0.39f, kDetectThreshold) ? '1' : '0';
    EXPECT_EQ(held, expected) << scores;
  }
}

// 'D' and 'd' a detection that holds or drops the face, 'T' and 't' a tracked frame. A detection
// writes where the last frame left off and starts again at entry 0; tracking takes turns.
TEST(TrackHistory, DetectionRestartsAtTheFirstEntryAndTrackingAlternates) {
  // In "DT" the detection writes entry 0 and leaves the position at 0, so the first tracked frame
  // overwrites it and moves to 1. In "DTd" the detection therefore drops entry 1, and entry 0
  // still counts as held. In "DTtd" it lands on entry 0 and clears the last held one.
  const struct {
    const char* frames;
    std::array<bool, 2> entries;
    int32_t position;
    bool held_lately;
  } cases[] = {{"D", {true, false}, 0, true},    {"DT", {true, false}, 1, true},
               {"DTt", {true, false}, 0, true},  {"DTtt", {false, false}, 1, false},
               {"DTd", {true, false}, 0, true},  {"DTtd", {false, false}, 0, false},
               {"DttD", {true, false}, 0, true}, {"dTT", {true, true}, 0, true}};
  for (const auto& c : cases) {
    TrackHistory history;
    for (const char* frame = c.frames; *frame != '\0'; ++frame) {
      const bool held = std::isupper(*frame) != 0;
      if (std::tolower(*frame) == 'd') {
        history.record_detection(held);
      } else {
        history.record_tracking(held);
      }
    }
    EXPECT_EQ(history.entries, c.entries) << c.frames;
    EXPECT_EQ(history.position, c.position) << c.frames;
    EXPECT_EQ(history.held_lately(), c.held_lately) << c.frames;
  }
}

TEST(FaceScore, IsSetByClearEyebrowsAndNudgedByPitch) {
  // Clear eyebrows replace the face score, even lowering 0.9 to 0.65. The limits differ by side:
  // 0.7 is enough for the first brow but not for the second.
  EXPECT_EQ(face_score_with_brows({0.2f, {0.7f, 0.71f}}), 0.65f);
  EXPECT_EQ(face_score_with_brows({0.9f, {0.8f, 0.8f}}), 0.65f);
  EXPECT_EQ(face_score_with_brows({0.2f, {0.71f, 0.7f}}), 0.2f);

  // Pitch -21 adds 0.05 and -9 takes it away, while -20 and -10 change nothing. At yaw -25 the
  // nudge is off altogether.
  const float cases[][3] = {
      {24, -21, 0.55f}, {-24, -9, 0.45f}, {0, -20, 0.5f}, {0, -10, 0.5f}, {-25, -21, 0.5f}};
  for (const auto& [yaw, pitch, expected] : cases) {
    EXPECT_FLOAT_EQ(face_score_with_pose(0.5f, {360, yaw, pitch}), expected)
        << yaw << ", " << pitch;
  }
}

TEST(BrowScores, BlendByADifferentRuleOnEachSideAndArePenalised) {
  // Ring mean, new score, then the left and the right result.
  const float cases[][4] = {
      {kNoScore, 0.9f, 0.9f, 0.9f},
      {kNoScore, 0.7f, 0.6f, 0.6f},
      {kNoScore, 0.5f, 0.35f, 0.35f},
      {kNoScore, 0.3f, 0.1f, 0.1f},
      {0.9f, 1, 0.941f, 0.94875f},
      {0.5f, 1, 0.525f, 0.665625f},
      {0, 2, 1, 2},
      {1, 0.6f, 0.66f, 0.66f},
      {4, 0, 1, 1},
  };
  for (const auto& [mean, score, left, right] : cases) {
    // Two equal entries make the mean known, and position 2 is the next slot to write.
    const ScoreRing ring = {{mean, mean, kNoScore, kNoScore, kNoScore}, 2};
    BrowScoreHistory history = {ring, ring};
    std::array<float, 2> scores = {score, score};
    blend_brow_scores(scores, history);
    EXPECT_THAT(scores, ElementsAre(FloatNear(left, 1e-5f), FloatNear(right, 1e-5f)))
        << mean << ", " << score;
    // What enters the ring is the blended score, not the raw one, so later means build on earlier
    // results.
    EXPECT_EQ(history[1].entries[2], scores[1]);
  }
}

TEST(BrowScores, OnlyTheRightAverageIgnoresARingThatSumsBelowZero) {
  const ScoreRing ring = {{-0.75f, kNoScore, kNoScore, kNoScore, kNoScore}, 1};
  BrowScoreHistory history = {ring, ring};
  // -0.75 and 0.25 total -0.5, so the right side returns its new score untouched and the left one
  // goes below zero. With a score of 2 the total is positive and the sides agree, though the ring
  // alone is still negative: the sum that decides includes the new score.
  EXPECT_THAT(average_brow_scores({0.25f, 0.25f}, history), ElementsAre(-0.25f, 0.25f));
  EXPECT_THAT(average_brow_scores({2, 2}, history), ElementsAre(0.5f, 0.5f));
}

TEST(LipCorrection, RaisesTheLowerLipOnlyUnderAThinUpperOne) {
  // Upper lip, gap and lower lip from y = 0 down; then the inner and the outer bottom after.
  const float cases[][5] = {{5, 5, 10, 10, 20},
                            {1, 5, 10, 6, 14.75f},
                            {2, 0, 10, 2, 5.9f},
                            {2, 3, 10, 4.1f, 8},
                            {0, 0, 0, 0, 0}};
  for (const auto& [upper, gap, lower, inner_bottom, bottom] : cases) {
    // Zeroing the shape also puts the top of the upper lip at y = 0, where the stack begins.
    Shape41 shape{};
    shape[shape41::kInnerUpperLip].y = upper;
    shape[shape41::kInnerLowerLip].y = upper + gap;
    shape[shape41::kMouthBottom].y = upper + gap + lower;
    correct_thin_upper_lip(shape);
    EXPECT_FLOAT_EQ(shape[shape41::kInnerLowerLip].y, inner_bottom) << upper << ", " << gap;
    EXPECT_FLOAT_EQ(shape[shape41::kMouthBottom].y, bottom) << upper << ", " << gap;
  }
}

TEST(FaceBox, IsCentredOnTheMappedFrameOrLeftAlone) {
  constexpr FoFaceBox kUntouched = {1, 2, 3, 4};
  // Scale 1.01 makes a 200-unit frame 202 wide, centred on 10.5 + 101 = 111.5; the box is 200
  // wide, so it starts at 11.5, cut to 11. The cut goes toward zero, as -11000.5 gives -11000.
  // Vanishing, huge and NaN scales return -1 and leave the box as it was.
  const std::pair<FoSimilarity, FoFaceBox> cases[] = {
      {{1.01f, 0, 10.5f, 20.5f}, {11, 21, 200, 200}},
      {{0.502f, 0, 10.5f, 20.5f}, {10, 20, 100, 100}},
      {{0, 2.001f, 500.5f, 0.5f}, {100, 0, 400, 400}},
      {{1, 0, 11000.5f, -11000.5f}, {11000, -11000, 200, 200}},
      {{0, 0, 5, 5}, kUntouched},
      {{0.004f, 0, 5, 5}, kUntouched},
      {{200, 0, 0, 0}, kUntouched},
      {{std::numeric_limits<float>::quiet_NaN(), 0, 0, 0}, kUntouched},
  };
  for (const auto& [similarity, expected] : cases) {
    Shape41 shape;
    apply_similarity(similarity, init_shape, shape);
    FoFaceBox box = kUntouched;
    EXPECT_EQ(face_box_from_similarity(shape, init_shape, box), expected == kUntouched ? -1 : 0);
    EXPECT_EQ(box, expected) << similarity.a << ", " << similarity.tx;
  }
}

}  // namespace
}  // namespace outline
