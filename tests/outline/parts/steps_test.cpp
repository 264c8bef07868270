// The eyebrow, eye and nose steps from end to end. Only the tables that a case expects to be chosen
// move the points, and they have exactly the size that it expects to be read.
#include <algorithm>

#include "outline/parts/eye.h"
#include "outline/parts/eyebrow.h"
#include "outline/parts/nose.h"
#include "outline/parts/part_templates.h"
#include "tests/outline/parts/part_fixture.h"

namespace outline {
namespace {

using ::testing::Each;
using ::testing::ElementsAre;

// Exact in the tables' unit of 1/1024 pixel, so five stages add up to (2.5, -1.25) without
// rounding.
constexpr FoPointF kStep = {0.5f, -0.25f};

const PerSide<IndexList> kEyebrow = {index_run(19, 28), index_run(29, 38)};
const PerSide<IndexList> kEyebrowAnchors = {{19, 22, 24, 27}, {29, 31, 34, 36}};
// Twelve points of the contour come first and three more from 95 or 98 on. The order is that of
// the 15 points of a fit.
const PerSide<IndexList> kEye = {{39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 95, 96, 97},
                                 {51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 98, 99, 100}};
const PerSide<IndexList> kEyeAnchors = {{39, 42, 45, 48}, {51, 54, 57, 60}};
const PerSide<IndexList> kCoreEye = {index_run(17, 20), index_run(21, 24)};
const IndexList kNose = {63, 64, 65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 101, 102};
// Besides the nose these hold one eyebrow point and one eye point of each side. kCoreNose lists
// the same places in the core layout, and both are laid on nose_reference, so the two lists must
// keep the same order.
const IndexList kNoseAnchors = {24, 45, 63, 65, 66, 67, 68, 69, 70, 71, 72, 74, 51, 29};
const IndexList kCoreNose = {11, 19, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 21, 13};

// A side and yaw with the pose that the step is expected to choose for them.
struct Pose {
  Side side;
  float yaw;
  PartPose pose;
};

// Runs `step` and expects that it changes the listed points of the outline to `in_patch`, placed,
// and no others.
void expect_points(PartFixture& f, const std::function<FoStatus()>& step, const IndexList& indices,
                   const PointList& in_patch) {
  // Copied before the step runs, because most steps write into the outline that they read.
  // Comparing all of it, unwritten points included, is what catches a stray write.
  auto expected = f.outline;
  PartFixture::place(expected, indices, in_patch);
  EXPECT_EQ(step(), FO_STATUS_OK);
  EXPECT_TRUE(are_near(f.outline, expected));
}

FoStatus eyebrow_pre(PartFixture& f, Side side) {
  return refine_eyebrow_sdm_pre(f.engine, f.frame.get(), side, f.outline, f.outline, f.score);
}

FoStatus eye_pre(PartFixture& f, Side side) {
  // The anchors are laid again on each call, since the last call has overwritten them with its
  // fit. This lets a test run several frames on one fixture.
  f.place(f.outline, kEyeAnchors[side], eye_template);
  float score_b = kUnwritten;
  const FoStatus status = refine_eye_pupil_bigpose_sdm_pre(
      f.engine, f.frame.get(), side, f.engine.state.gaze, f.outline, f.outline, f.score, score_b);
  // The step reports its score through two outputs, which must agree.
  EXPECT_EQ(score_b, f.score);
  return status;
}

TEST(PreviewEyebrow, FitsTheRightOneInAMirror) {
  // Only a turn toward the eyebrow's own side makes a big pose: below -25 for the left one, above
  // 25 for the right one. A yaw of 40 leaves the left eyebrow normal.
  for (const auto [side, yaw, pose] : {Pose{kLeftSide, -25, kNormalPose},
                                       {kLeftSide, -25.01f, kBigPose},
                                       {kLeftSide, 40, kNormalPose},
                                       {kRightSide, 25, kNormalPose},
                                       {kRightSide, 25.01f, kBigPose},
                                       {kRightSide, -40, kNormalPose}}) {
    SCOPED_TRACE(testing::Message() << "side " << side << ", yaw " << yaw);
    PartFixture f;
    f.engine.context.yaw = yaw;
    f.engine.tables.eyebrow_regressors_pre[pose] = f.moving_stages(kDescriptor15, 10, 5, kStep);
    f.engine.tables.eyebrow_score_weights = f.score_row(1280, 4);
    f.place(f.outline, kEyebrowAnchors[side], eyebrow_templates[side]);
    PointList fit = moved(f.engine.tables.eyebrow_start_shapes_pre[pose], kStep * 5);
    // The right eyebrow is fitted in a mirrored crop in either pose, so its expected points are
    // reflected back and swapped with their partners.
    if (side == kRightSide) fit = mirrored(fit, 199, kEyebrowPartners);
    expect_points(
        f, [&, side = side] { return eyebrow_pre(f, side); }, kEyebrow[side], fit);
    // Ten points at weight 4 score half of what twenty do, 0.43. The classifier's 0.9 has no part
    // in it.
    EXPECT_NEAR(f.score, 0.43, 0.02);
  }
}

TEST(PreviewEyebrow, HoldsStillThroughSmallMotionOnceTracked) {
  PartFixture f;
  // The regressors move nothing, so the fit follows the anchors exactly and any difference between
  // two frames comes from `shift` or from the step's holding still.
  const auto frame_at = [&](float shift) {
    f.place(f.outline, kEyebrowAnchors.left, moved(eyebrow_templates.left, {shift, 0}));
    EXPECT_EQ(eyebrow_pre(f, kLeftSide), FO_STATUS_OK);
    return f.outline_points(kEyebrow.left);
  };
  frame_at(0.3f);
  // A second detected frame follows even the small shift back from 0.3, so nothing is held while
  // parts_simple is set.
  const PointList detected = frame_at(0);
  EXPECT_TRUE(are_near(detected, placed(kEyebrowStartPre)));
  f.engine.context.parts_simple = false;
  // Compared exactly: the earlier points must come back themselves, not a fit close to them. A
  // shift of 9 pixels, below, is followed in full.
  EXPECT_EQ(frame_at(0.3f), detected);
  EXPECT_TRUE(are_near(frame_at(9), placed(moved(kEyebrowStartPre, {9, 0}))));
}

TEST(PreviewEye, MirrorsOnlyTheRightEyeInBigPose) {
  for (const auto [side, yaw, pose] : {Pose{kLeftSide, -30, kNormalPose},
                                       {kLeftSide, -30.01f, kBigPose},
                                       {kRightSide, 30, kNormalPose},
                                       {kRightSide, 30.01f, kBigPose}}) {
    SCOPED_TRACE(testing::Message() << "side " << side << ", yaw " << yaw);
    PartFixture f;
    f.engine.context.yaw = yaw;
    // The big pose reads a different descriptor from the normal one, so the size of the table
    // changes with the pose as well. Both run three stages.
    f.engine.tables.eye_regressors_pre[pose] =
        f.moving_stages(pose == kBigPose ? kDescriptor32 : kDescriptor24, 15, 3, kStep);
    f.engine.tables.eye_score_weights_pre = f.score_row(864, 4);
    PointList fit = moved(f.engine.tables.eye_start_shapes_pre[pose], kStep * 3);
    // The right eye in a normal pose is fitted as it is seen, which is why both conditions are
    // needed here.
    if (side == kRightSide && pose == kBigPose) fit = mirrored(fit, 199, kEyePartners);
    expect_points(
        f, [&, side = side] { return eye_pre(f, side); }, kEye[side], fit);
    EXPECT_FLOAT_EQ(f.score, f.classifier_score);
    const PerSide<float> fit_scores = {f.engine.state.left_eye_fit_score,
                                       f.engine.state.right_eye_fit_score};
    EXPECT_NEAR(fit_scores[side], 0.37, 0.03);
    // Holds only if the other eye's fit score is still 0, so a step writes the score of its own
    // side alone.
    EXPECT_EQ(fit_scores.left + fit_scores.right, fit_scores[side]);
  }
}

TEST(PreviewEye, OneEyesGazeStartsBothOnTheNextFrame) {
  PartFixture f;
  // A reference into the tables, so that the changes below reach the next step.
  EyePoints& start = f.engine.tables.eye_start_shapes_pre[kNormalPose];
  start[12].x = 30;  // Beyond the corner.
  start[13].x = 60;
  PointList fit(start.begin(), start.end());
  // With regressors that move nothing the start shape is the result, except that point 12 is drawn
  // back to the x of the corner, point 0.
  fit[12].x = fit[0].x;
  expect_points(
      f, [&] { return eye_pre(f, kLeftSide); }, kEye.left, fit);

  start = kEyeStartPre;
  // The first call leaves a gaze to the left in the state. The next start shape is therefore moved
  // left, the contour by 8 pixels and the last three points by 15, for the right eye as well as
  // for the left.
  for (size_t i = 0; i < fit.size(); ++i) fit[i] = start[i] - FoPointF{i < 12 ? 8.0f : 15.0f, 0};
  expect_points(
      f, [&] { return eye_pre(f, kRightSide); }, kEye.right, fit);
  expect_points(
      f, [&] { return eye_pre(f, kLeftSide); }, kEye.left, fit);
  // The left eye's second call has moved its first gaze to gaze_prev and stored a new one, which
  // is ahead.
  EXPECT_EQ(f.engine.state.gaze.gaze_prev.left, kGazeLeft);
  EXPECT_EQ(f.engine.state.gaze.gaze_last.left, kGazeAhead);
}

TEST(PreviewEye, AveragesItsScoresAndFlagsADrop) {
  // The reported score is the mean since the last detection: (0.9 + 0.7) / 2 = 0.8, then (0.9 +
  // 0.7 + 0.14) / 3 = 0.58. The fourth frame is detected and starts over at 0.3, and the fifth
  // gives (0.3 + 0.1) / 2 = 0.2. Here the flag goes with falls of 0.22 and 0.28 in that mean, not
  // with falls of 0.1.
  const struct {
    bool detected;
    float classifier;
    float mean;
    int32_t dropped;
  } frames[] = {{true, 0.9f, 0.9f, 0},
                {false, 0.7f, 0.8f, 0},
                {false, 0.14f, 0.58f, 1},
                {true, 0.3f, 0.3f, 1},
                {false, 0.1f, 0.2f, 0}};
  PartFixture f;
  for (const auto& frame : frames) {
    f.engine.context.parts_simple = frame.detected;
    f.classifier_score = frame.classifier;
    ASSERT_EQ(eye_pre(f, kRightSide), FO_STATUS_OK);
    EXPECT_NEAR(f.score, frame.mean, 1e-6);
    // The right eye's flag is the third of the four; the others must stay clear.
    EXPECT_THAT(f.engine.state.part_flags, ElementsAre(0, 0, frame.dropped, 0));
  }
}

TEST(Nose, TakesTheSetOfThePoseInBothModes) {
  // Yaw goes before pitch: at -21 the head counts as turned although its pitch is -40. A yaw of 20
  // and a pitch of -15 are still frontal. Preview has one set for both turns, capture one for
  // each.
  const struct {
    float yaw;
    float pitch;
    NoseSetPre preview;
    NoseSet capture;
  } cases[] = {{20, -15, kNoseFrontalPre, kNoseFrontal},
               {-20, -16, kNoseDownPre, kNoseDown},
               {-21, -40, kNoseTurnedPre, kNoseYawNegative},
               {21, 0, kNoseTurnedPre, kNoseYawPositive}};
  const auto outputs = [](const PointList& nose) {
    PointList points;
    // The fit has 18 points, of which 0, 2, 13 and 15 are not written out. The rest are in the
    // order of kNose.
    for (int i : {1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14, 16, 17}) points.push_back(nose[i]);
    return points;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.yaw);
    PartFixture f;
    PartTables& tables = f.engine.tables;
    f.engine.context.yaw = c.yaw;
    f.engine.context.pitch = c.pitch;

    tables.nose_model_sets_pre[c.preview].regressors = f.moving_stages(kDescriptor15, 18, 5, kStep);
    tables.nose_score_weights_pre = f.score_row(1792, 4);
    f.place(f.outline, kNoseAnchors, nose_reference);
    PointList fit = moved(tables.nose_model_sets_pre[c.preview].start, kStep * 5);
    // Preview mirrors its crop for a positive yaw, so that one turned set serves both directions.
    // Capture has a set for each and is not mirrored below.
    if (c.yaw > 20) fit = mirrored(fit, 199, kNosePartners);
    expect_points(
        f,
        [&] { return refine_nose_sdm_pre(f.engine, f.frame.get(), f.outline, f.outline, f.score); },
        kNose, outputs(fit));
    // Fourteen points at weight 4 score 0.7 of what twenty do: 0.7 * 0.86 = 0.6. The weight of 2
    // used for capture halves that.
    EXPECT_NEAR(f.score, 0.6, 0.03);

    tables.nose_model_sets[c.capture].regressors = f.moving_stages(kDescriptor32, 18, 5, kStep);
    tables.nose_score_weights = f.score_row(1792, 2);
    // Capture takes its anchors from the core shape, so the outline that the preview step has
    // already changed does not disturb it.
    f.place(f.core, kCoreNose, nose_reference);
    fit = moved(tables.nose_model_sets[c.capture].start, kStep * 5);
    expect_points(
        f, [&] { return refine_nose_sdm_cap(f.engine, f.frame.get(), f.core, f.outline, f.score); },
        kNose, outputs(fit));
    EXPECT_NEAR(f.score, 0.3, 0.02);
  }
}

TEST(CaptureEye, RegressionServesBothEyesUnmirrored) {
  for (const Side side : {kLeftSide, kRightSide}) {
    PartFixture f;
    f.engine.tables.eye_regressors = f.moving_stages(kDescriptor32, 15, 5, kStep);
    // Each eye has its own reference quad, yet the expected shape below is the same for both, in
    // the same order of points.
    f.place(f.core, kCoreEye[side], eye_reference_quads[side]);
    expect_points(
        f,
        [&] {
          return refine_eye_sdm_cap(f.engine, f.frame.get(), side, f.core, f.outline, f.score);
        },
        kEye[side], moved(eye_mean_shape, kStep * 5));
    EXPECT_FLOAT_EQ(f.score, f.classifier_score);
  }
}

// Only the network of the expected pose is set, so a step that chose the other would find none and
// fail. A side that is neither left nor right takes the big network and still scores, but writes
// no points.
TEST(CaptureEye, TheNetworkOfThePoseSeesTheRightEyeInAMirror) {
  for (const auto [side, yaw, pose] : {Pose{kLeftSide, -30, kNormalPose},
                                       {kLeftSide, -31, kBigPose},
                                       {kRightSide, 30, kNormalPose},
                                       {kRightSide, 31, kBigPose},
                                       {Side{2}, 0, kBigPose}}) {
    SCOPED_TRACE(testing::Message() << "side " << side << ", yaw " << yaw);
    PartFixture f;
    f.engine.context.yaw = yaw;
    (pose == kBigPose ? f.engine.networks.eye_big : f.engine.networks.eye_small) =
        f.answer(kEyeStartPre, 200);
    f.place(f.outline, kEyeAnchors[side], eye_net_reference_quads[side]);
    // The third side also gets unmirrored points here, but its list of indices is empty, so they
    // are not used.
    const PointList found =
        side == kRightSide ? mirrored(kEyeStartPre, 199, kEyePartners) : moved(kEyeStartPre, {});
    expect_points(
        f,
        [&, side = side] {
          return refine_eye_dl_cap(f.engine, f.frame.get(), side, f.outline, f.outline, f.score);
        },
        side == Side{2} ? IndexList{} : kEye[side], found);
    EXPECT_FLOAT_EQ(f.score, f.classifier_score);
  }
}

// An eyebrow of 50 x 12 pixels around (120, 100), with level eyes: its crop has twice the scale.
void lay_eyebrow(PartFixture& f, Side side) {
  const Points<4> eyebrow = {{{95, 106}, {122, 94}, {145, 105}, {118, 102}}};
  // The left eyebrow is core points 9 to 12 and the right one 13 to 16. All four points of each
  // eye fall on one spot at y = 130, so the line between the eyes is level and the crop is not
  // turned.
  std::ranges::copy(eyebrow, f.core.begin() + (side == kLeftSide ? 9 : 13));
  std::fill_n(f.core.begin() + 17, 4, FoPointF{100, 130});
  std::fill_n(f.core.begin() + 21, 4, FoPointF{150, 130});
}

TEST(CaptureEyebrow, WritesItsPointsOnlyWithAGoodScore) {
  // The score is 0.75 of the classifier plus 0.25 of the fit, and not below 0: 0.75 * 0.6 + 0.25 *
  // 0.43 = 0.558 is written, while 0.75 * 0.6 = 0.45 is not. The call returns FO_STATUS_OK in both
  // cases, so only the score tells a caller whether there are points.
  const struct {
    Side side;
    float classifier;
    int16_t weight;
    float score;
    bool written;
  } cases[] = {{kLeftSide, 0.8f, 0, 0.6f, true},
               {kRightSide, 0.6f, 4, 0.558f, true},
               {kLeftSide, 0.6f, 0, 0.45f, false},
               {kRightSide, 0.1f, -9, 0, false}};
  for (const auto& c : cases) {
    PartFixture f;
    lay_eyebrow(f, c.side);
    f.classifier_score = c.classifier;
    f.engine.tables.eyebrow_score_weights = f.score_row(1280, c.weight);
    f.engine.tables.eyebrow_regressors = f.moving_stages(kDescriptor32, 10, 5, kStep);
    PointList fit = moved(eyebrow_mean_shape, kStep * 5);
    // The axis is 200 here, against 199 in the preview step, so a point lands one pixel of the
    // crop further right.
    if (c.side == kRightSide) fit = mirrored(fit, 200, kEyebrowPartners);
    // Stays at kUnwritten when the score is too low. Otherwise the crop's centre (100, 100) must
    // come back to the middle of the eyebrow: 100 / 2 + (70, 50) = (120, 100).
    auto expected = f.outline;
    for (size_t i = 0; c.written && i < fit.size(); ++i)
      expected[kEyebrow[c.side][i]] = fit[i] / 2 + FoPointF{70, 50};

    EXPECT_EQ(refine_eyebrow_sdm_cap(f.engine, f.frame.get(), c.side, f.core, f.outline, f.score),
              FO_STATUS_OK);
    EXPECT_NEAR(f.score, c.score, 0.01);
    EXPECT_TRUE(are_near(f.outline, expected)) << c.score;
  }
}

TEST(CaptureEyebrow, OneWithoutSizeScoresZeroAndOneWithoutBoundsIsSafe) {
  PartFixture f;
  // The core still holds kUnwritten throughout, so all points of the eyebrow coincide.
  EXPECT_EQ(refine_eyebrow_sdm_cap(f.engine, f.frame.get(), kLeftSide, f.core, f.outline, f.score),
            FO_STATUS_OK);
  EXPECT_EQ(f.score, 0);

  // With a classifier of 0 and zero weights the score is 0, so no points may be written, whatever
  // crop the coordinates lead to.
  f.classifier_score = 0;
  // 3e9 is finite but beyond the range of int32_t; infinity and NaN have no integer value at all.
  // The status is left open, and only the outline is checked.
  for (const float wild : {3e9f, INFINITY, NAN}) {
    lay_eyebrow(f, kLeftSide);
    f.core[9] = {-wild, wild};
    f.core[11] = {wild, -wild};
    refine_eyebrow_sdm_cap(f.engine, f.frame.get(), kLeftSide, f.core, f.outline, f.score);
  }
  EXPECT_THAT(f.outline, Each(FoPointF{kUnwritten, kUnwritten}));
}

TEST(Steps, WriteWhatTheyMayWhenSomethingFails) {
  using Step = FoStatus (*)(PartFixture&, const qelImage*);
  // What a step does without its classifier: it has none, it fails and writes nothing, or it fails
  // but still writes its points with a score of 1.
  enum Classifier { kUnused, kFailsTheStep, kScoresOne };
  const struct {
    Step step;
    // The status for a null frame is not the same in all steps, so each case names its own.
    FoStatus without_frame;
    Classifier classifier;
  } cases[] = {
      {[](PartFixture& f, const qelImage* frame) {
         return refine_eyebrow_sdm_pre(f.engine, frame, kLeftSide, f.outline, f.outline, f.score);
       },
       2, kUnused},
      {[](PartFixture& f, const qelImage* frame) {
         return refine_eye_pupil_bigpose_sdm_pre(f.engine, frame, kLeftSide, {}, f.outline,
                                                 f.outline, f.score, f.score);
       },
       2, kScoresOne},
      {[](PartFixture& f, const qelImage* frame) {
         return refine_nose_sdm_pre(f.engine, frame, f.outline, f.outline, f.score);
       },
       2, kUnused},
      {[](PartFixture& f, const qelImage* frame) {
         return refine_eyebrow_sdm_cap(f.engine, frame, kLeftSide, f.core, f.outline, f.score);
       },
       3, kFailsTheStep},
      {[](PartFixture& f, const qelImage* frame) {
         return refine_eye_sdm_cap(f.engine, frame, kLeftSide, f.core, f.outline, f.score);
       },
       3, kScoresOne},
      {[](PartFixture& f, const qelImage* frame) {
         return refine_eye_dl_cap(f.engine, frame, kLeftSide, f.outline, f.outline, f.score);
       },
       2, kScoresOne},
      {[](PartFixture& f, const qelImage* frame) {
         return refine_nose_sdm_cap(f.engine, frame, f.core, f.outline, f.score);
       },
       3, kUnused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(&c - cases);
    PartFixture f;
    lay_eyebrow(f, kLeftSide);
    // The eye goes in after lay_eyebrow, which has put all four of its points on one spot; the eye
    // step needs one with a size.
    f.place(f.core, kCoreEye.left, eye_template);
    f.place(f.outline, kEyeAnchors.left, eye_template);
    f.place(f.outline, kEyebrowAnchors.left, eyebrow_templates.left);
    // Replaces the whole set, which empties every classifier. The one network left lets
    // refine_eye_dl_cap get as far as the classifier that it then lacks.
    f.engine.networks = {.eye_small = f.answer(kEyeStartPre, 200)};
    const auto before = f.outline;

    qelImage unknown_format = *f.frame.get();
    unknown_format.format = 99;
    EXPECT_EQ(c.step(f, nullptr), c.without_frame);
    EXPECT_EQ(c.step(f, &unknown_format), FO_STATUS_UNSUPPORTED);
    // Checked after both bad frames: neither may change a point or the score, whatever the step
    // does later without a classifier.
    EXPECT_EQ(f.outline, before);
    EXPECT_EQ(f.score, kUnwritten);
    if (c.classifier == kUnused) continue;

    EXPECT_EQ(c.step(f, f.frame.get()), FO_STATUS_FAILED);
    // The status is a failure in both kinds of case, so the outline and the score are what tell
    // them apart.
    EXPECT_EQ(f.outline != before, c.classifier == kScoresOne);
    EXPECT_EQ(f.score, c.classifier == kScoresOne ? 1 : kUnwritten);
  }
}

}  // namespace
}  // namespace outline
