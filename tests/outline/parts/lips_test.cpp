// The lips steps from end to end.
#include <algorithm>
#include <cmath>

#include "outline/geometry/pose.h"
#include "outline/parts/lips_capture.h"
#include "outline/parts/lips_preview.h"
#include "outline/parts/part_templates.h"
#include "tests/outline/parts/part_fixture.h"
#include "tests/support/fault_injection.h"

namespace outline {
namespace {

using ::testing::Each;
using ::testing::ElementsAre;

// Both parts are exact in the unit of moving_stages, 1/1024 of a pixel: they become -512 and 256,
// so the summed steps lose nothing to rounding.
constexpr FoPointF kStep = {0.5f, -0.25f};

const IndexList kLips = index_run(75, 94);
// The core points that CaptureLipsFit lays on an entry of lips_reference_sets, so their order must
// be that of the set.
const IndexList kCoreAnchors = {28, 29, 30, 31, 35, 36, 37, 38, 39, 40};

struct NetworkCase {
  float yaw;
  float pitch;
  LipsNetwork network;
};

// The limits themselves still count as frontal: yaw 25 with pitch -20 takes kLipsFt. Yaw is
// decided before pitch, as the third case shows, where a pitch of -40 does not win over a yaw of
// -25.5.
constexpr NetworkCase kNetworkCases[] = {
    {25, -20, kLipsFt}, {-25, -21, kLipsPd}, {-25.5f, -40, kLipsYl}, {25.5f, 0, kLipsYr}};

// Takes the last 20 points, so a start shape that carries nose points before its lips and a shape
// of lips alone both work. The shape must have at least 20 points.
PointList lips_of(std::span<const FoPointF> shape) { return {shape.end() - 20, shape.end()}; }

// The preview step hands its lips on half a pixel of the frame toward the patch's right and bottom,
// which kPlacement turns with the patch.
FoPointF half_pixel_along_patch() {
  const float scale = std::hypot(kPlacement.a, kPlacement.b);
  // The difference of two placed points drops the shift of kPlacement, and dividing by its scale,
  // hypot(0.6, 0.45) = 0.75, leaves only the turn. The offset is therefore half a pixel of the
  // frame along each axis of the patch.
  return (apply_similarity(kPlacement, {0.5f, 0.5f}) - apply_similarity(kPlacement, {})) / scale;
}

// Parted lips that lie on the preview patch's reference.
void lay_preview_lips(PartFixture& f) {
  // All twenty lips go first, because the second call then overwrites six of them with the
  // reference and adds the nose points 67 to 70. In the other order the reference points would be
  // lost.
  f.place(f.outline, kLips, lips_of(f.engine.tables.lips_start_shapes[0]));
  f.place(f.outline, {67, 68, 69, 70, 75, 78, 81, 84, 89, 93}, lips_reference_pre);
}

FoStatus lips_sdm_pre(PartFixture& f) {
  return refine_lip_sdm_pre(f.engine, f.frame.get(), f.outline, f.outline, f.score, f.lips_status);
}

TEST(PreviewLips, TheNetworkOfThePosePlacesThem) {
  for (const NetworkCase& c : kNetworkCases) {
    PartFixture f;
    f.engine.context.yaw = c.yaw;
    f.engine.context.pitch = c.pitch;
    // The nose takes the same offset as the lips in `found`, so both keep the relation that they
    // have in the larger patch of the regressors.
    f.place(f.outline, index_run(67, 70), moved(lips_reference_pre, {-44, -50}));
    f.place(f.outline, {75, 78, 81, 84}, lips_net_templates[c.network]);
    const PointList found = moved(lips_of(f.engine.tables.lips_start_shapes[0]), {-44, -50});
    f.engine.networks.lips_pre[c.network] = f.answer(found, 112);

    // A separate output tells the two results apart: the step writes the plain points back into
    // f.outline, and the ones moved by half a pixel into `refined`. With one array for both, only
    // one of them could be seen.
    auto refined = f.outline;
    ASSERT_EQ(
        refine_lip_dl_pre(f.engine, f.frame.get(), f.outline, refined, f.score, f.lips_status),
        FO_STATUS_OK);
    EXPECT_TRUE(are_near(f.outline_points(kLips), placed(found)));
    EXPECT_TRUE(are_near(std::span(refined).subspan(75, 20),
                         moved(placed(found), half_pixel_along_patch())));
    // The score weights are zero here, so the classifier gives 0.65 * 0.9 = 0.585. A pitch below
    // -20 adds 0.35 to the fit score, which counts 0.35 in the total: 0.585 + 0.1225 = 0.7075.
    EXPECT_NEAR(f.score, 0.65 * 0.9 + (c.pitch < -20 ? 0.35 * 0.35 : 0), 1e-6);
    EXPECT_THAT(f.lips_status.reserved, Each(0));
    EXPECT_EQ(f.lips_status.flag, 0);
  }
}

TEST(PreviewLips, AnOpenMouthHasItsOwnRegressors) {
  // A gap of 25 in the last frame still counts as closed and 25.1 as open, while kPoseMouthOpen
  // asks for the open regressors even after a gap of 0. `open` is also the index into
  // lips_regressors_pre.
  const struct {
    float last_gap;
    int32_t pose_class;
    bool open;
  } cases[] = {{25, kPoseYawLow, false}, {25.1f, kPoseUsable, true}, {0, kPoseMouthOpen, true}};
  for (const auto& c : cases) {
    PartFixture f;
    lay_preview_lips(f);
    f.engine.state.lips.lips_inner_gap = c.last_gap;
    f.engine.context.pose_class = c.pose_class;
    f.engine.tables.lips_regressors_pre[c.open] = f.moving_stages(kDescriptor32, 20, 2, kStep);
    const FoPointF motion =
        apply_similarity(kPlacement, kStep * 2) - apply_similarity(kPlacement, {});
    // Must be computed before the step runs, since lips_sdm_pre writes into the same outline that
    // it reads.
    const PointList expected = moved(f.outline_points(kLips), motion + half_pixel_along_patch());
    ASSERT_EQ(lips_sdm_pre(f), FO_STATUS_OK);
    EXPECT_TRUE(are_near(f.outline_points(kLips), expected));
    // The step replaces the last gap by the one it has just measured. That is the same in all the
    // cases, because moving every point alike keeps their distances.
    EXPECT_NEAR(f.engine.state.lips.lips_inner_gap, 12.29, 0.01);
  }
}

TEST(PreviewLips, ScoreByTheRowOfThePoseAndGap) {
  // Pitch is decided first, then the gap, then yaw: -21 takes `down` in spite of a wide gap and a
  // yaw of 40, and a gap of 16 takes `open` in spite of the same yaw. The first case stands on all
  // three limits and stays frontal. A turned head reads 768 weights, 0.3 of the frontal row, and
  // scores 0.3 * 0.86 = 0.26.
  const struct {
    float yaw;
    float pitch;
    float gap;
    const int16_t* MouthScoreWeights::*row;
    size_t length;
    float score;
  } cases[] = {{20, -20, 15, &MouthScoreWeights::frontal, 2560, 0.86f},
               {40, -21, 30, &MouthScoreWeights::down, 1440, 0.62f + 0.35f},
               {40, 0, 16, &MouthScoreWeights::open, 2560, 0.86f},
               {-21, 0, 15, &MouthScoreWeights::turned, 768, 0.26f}};
  for (const auto& c : cases) {
    PartFixture f;
    lay_preview_lips(f);
    // A whole step runs first, since score_lips_pre below is handed the work.lips that this step
    // leaves.
    ASSERT_EQ(lips_sdm_pre(f), FO_STATUS_OK);
    MouthScoreWeights& weights = f.engine.tables.mouth_score_weights_pre;
    // Only the expected row gets weights. The others stay zero, so a wrong choice scores far from
    // the expected value.
    weights.*c.row = f.score_row(c.length, 4);
    EXPECT_NEAR(score_lips_pre(weights, {.yaw = c.yaw, .pitch = c.pitch}, c.gap, lips_closed_shape,
                               f.engine.work.lips),
                c.score, 0.04)
        << c.length;
  }
}

TEST(PreviewLips, TrackTheirScoresOverFrames) {
  // Each frame's own score is 0.65 of the classifier plus 0.35 of the fit, and the step reports
  // the mean since the last detection. The second frame gives 0.065, so the mean is (0.886 +
  // 0.065) / 2 = 0.475; the third gives 0.13 and a mean of 0.36. The last frame is detected again,
  // so the mean and the counts start over, and its negative sum is reported as 0.
  const struct {
    bool detected;
    int16_t weight;
    float classifier;
    float score;
    int32_t low_count, high_count, dropped;
  } frames[] = {{true, 4, 0.9f, 0.886f, 0, 1, 0},
                {false, 0, 0.1f, 0.475f, 0, 2, 1},
                {false, 0, 0.2f, 0.36f, 0, 3, 0},
                {false, 4, 0.4f, 0.41f, 0, 3, 0},
                {true, -4, 0.1f, 0, 1, 0, 0}};
  PartFixture f;
  for (const auto& frame : frames) {
    SCOPED_TRACE(&frame - frames);
    // The lips are laid anew for each frame because the step overwrites them; only engine.state is
    // meant to carry over.
    lay_preview_lips(f);
    f.engine.context.parts_simple = frame.detected;
    f.engine.tables.mouth_score_weights_pre.frontal = f.score_row(2560, frame.weight);
    f.classifier_score = frame.classifier;
    ASSERT_EQ(lips_sdm_pre(f), FO_STATUS_OK);
    const PartState& state = f.engine.state;
    EXPECT_NEAR(f.score, frame.score, 0.01);
    // The stored fit score keeps its sign, about -0.86 in the last frame, although the reported
    // score stops at 0.
    EXPECT_NEAR(state.lips.lips_fit_score, 0.215 * frame.weight, 0.03);
    EXPECT_EQ(state.lips.mouth_low_count, frame.low_count);
    EXPECT_EQ(state.lips.mouth_high_count, frame.high_count);
    EXPECT_THAT(state.part_flags, ElementsAre(frame.dropped, 0, 0, frame.dropped));
  }
}

TEST(PreviewLips, FailuresWriteNoPointsAndNoScore) {
  PartFixture f;
  lay_preview_lips(f);
  // Puts the middle points of the inner lips, 14 and 18 of the twenty, on each other. The flag
  // expected below is 1, where parted lips got 0 from the network step.
  f.outline[93] = f.outline[89];
  const auto before = f.outline;
  const auto step = [&](const qelImage* frame) {
    return refine_lip_dl_pre(f.engine, frame, f.outline, f.outline, f.score, f.lips_status);
  };
  // The frame is checked before the network: no network is set yet either, but the null frame
  // decides the status.
  EXPECT_EQ(step(nullptr), FO_STATUS_INVALID_ARGUMENT);
  EXPECT_EQ(step(f.frame.get()), FO_STATUS_FAILED) << "no network";
  f.engine.networks.lips_pre[kLipsFt] = f.answer(lips_closed_shape, 200);
  EXPECT_EQ(step(support::TestFrame(QEL_FORMAT_GRAY, 240, 220).get()), FO_STATUS_UNSUPPORTED)
      << "no colour";
  EXPECT_EQ(f.lips_status.flag, kUnwritten);

  f.engine.networks.mouth_pre = nullptr;
  EXPECT_EQ(lips_sdm_pre(f), FO_STATUS_FAILED);
  EXPECT_EQ(f.lips_status.flag, 1) << "the flag is set before the classifier runs";
  // Unlike the network step, this one leaves the reserved fields as they were.
  EXPECT_THAT(f.lips_status.reserved, Each(7));
  EXPECT_EQ(f.outline, before);
  EXPECT_EQ(f.score, kUnwritten);
}

TEST(CaptureLips, TheLastTwoStagesPolishTheNetworksPoints) {
  for (const NetworkCase& c : kNetworkCases) {
    PartFixture f;
    f.engine.context.yaw = c.yaw;
    f.engine.context.pitch = c.pitch;
    // The table holds five stages, but the points are expected to move by kStep * 2 only, so just
    // the last two run. Running all five would put them three steps too far.
    f.engine.tables.lips_regressors_frontal = f.moving_stages(kDescriptor32, 24, 5, kStep);
    f.engine.tables.lips_score_weights = f.score_row(2560, 4);
    f.place(f.core, index_run(35, 38), lips_net_reference_quads[c.network]);
    const auto step = [&] {
      return refine_lip_dl_cap(f.engine, f.frame.get(), f.core, f.outline, f.score, f.lips_status);
    };
    // The fixture sets no lips network, so this first call must fail and leave the outline
    // unwritten before the same fixture runs again with one.
    EXPECT_EQ(step(), FO_STATUS_FAILED) << "no network";
    EXPECT_THAT(f.outline, Each(FoPointF{kUnwritten, kUnwritten}));

    f.engine.networks.lips_cap[c.network] = f.answer(lips_closed_shape, 200);
    ASSERT_EQ(step(), FO_STATUS_OK);
    EXPECT_TRUE(are_near(f.outline_points(kLips), placed(moved(lips_closed_shape, kStep * 2))));
    EXPECT_NEAR(f.score, 0.35 * 0.86 + 0.65 * 0.9, 0.02);
    EXPECT_THAT(f.lips_status.reserved, Each(0));
    EXPECT_EQ(f.lips_status.flag, kUnwritten);
  }
}

TEST(CaptureLips, TheNetworkNeverSeesACropThatCouldNotBeScaled) {
  PartFixture f;
  f.place(f.core, index_run(35, 38), lips_net_reference_quads[kLipsFt]);
  f.engine.networks.lips_cap[kLipsFt] = f.answer(lips_closed_shape, 200);
  // Made last, so that the fault strikes the step and not the setup above. The network set here
  // checks the width of its crop and would report one of the wrong size.
  const support::InjectedFault fault(support::Resource::kAllocation, 0);
  EXPECT_EQ(refine_lip_dl_cap(f.engine, f.frame.get(), f.core, f.outline, f.score, f.lips_status),
            FO_STATUS_FAILED);
  EXPECT_EQ(f.score, kUnwritten);
}

// The lips that the step is given lie 7 pixels lower than those it starts from, in a face whose
// contour runs down x = `left` and up x = 260.
class CaptureLipsFit : public PartFixture {
 public:
  // `set` chooses the reference under the core points and so the crop; a test must set a context
  // that leads the step to the same set. `given` keeps a copy of the lips, since run() writes to
  // the outline.
  explicit CaptureLipsFit(LipsSet set, float left = -60) {
    engine.tables.lips_score_weights = score_row(2560, 4);
    place(core, kCoreAnchors, engine.tables.lips_reference_sets[set]);
    place(outline, kLips, moved(lips_of(engine.tables.lips_start_shapes[0]), {0, 7}));
    PointList contour;
    // Points 0 to 6 go down the left side from y = 0 to y = 300, and points 7 to 12 come back up
    // the right side from 250 to 0.
    for (int i = 0; i < 13; ++i)
      contour.push_back({i <= 6 ? left : 260, 300.0f - 50.0f * std::abs(i - 6)});
    place(outline, index_run(3, 15), contour);
    given = outline_points(kLips);
  }

  FoStatus run() { return refine_lip_sdm_cap(engine, frame.get(), core, outline, score); }

  PointList given;
};

TEST(CaptureLips, EachVariantHasItsOwnCropStartAndCascade) {
  // The copy outlives its fixture: the shapes are held by value, and the neutral regressors point
  // into a static table.
  const PartTables t = PartFixture().engine.tables;
  // The start shapes differ by at least one pixel, 0.75 in the frame, so a wrong one fails the
  // tolerance of 0.01. A gap of 0 means closed lips only for a face that looks ahead; with a yaw
  // of 40 the side cascade is used. Cascades of 24 points move the nose points too, those of 20
  // only the lips.
  const struct {
    PartContext context;
    LipsSet set;
    PointList start;
    const int16_t* PartTables::*regressors;
    int32_t points;
  } cases[] = {
      {{.mouth_gap = 3},
       kLipsSetFrontal,
       lips_of(t.lips_start_shapes[0]),
       &PartTables::lips_regressors_frontal,
       24},
      {{.mouth_gap = 20},
       kLipsSetOpen,
       lips_of(t.lips_start_shapes[2]),
       &PartTables::lips_regressors_frontal,
       24},
      {{.yaw = -40, .mouth_gap = 20},
       kLipsSetOpen,
       lips_of(t.lips_open_side_shape),
       &PartTables::lips_regressors_open_side,
       20},
      {{.yaw = 40, .mouth_gap = 20},
       kLipsSetOpen,
       lips_of(t.lips_open_side_shape),
       &PartTables::lips_regressors_open_side,
       20},
      {{.pitch = -30, .mouth_gap = 3},
       kLipsSetDown,
       lips_of(t.lips_start_shapes[3]),
       &PartTables::lips_regressors_down,
       24},
      {{.yaw = -40},
       kLipsSetYawNegative,
       lips_of(t.lips_start_shapes[5]),
       &PartTables::lips_regressors_side,
       24},
      {{.yaw = 40},
       kLipsSetYawPositive,
       lips_of(t.lips_start_shapes[5]),
       &PartTables::lips_regressors_side,
       24},
      {{}, kLipsSetFrontal, lips_of(lips_closed_shape), &PartTables::lips_regressors_closed, 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(&c - cases);
    CaptureLipsFit f(c.set);
    f.engine.context = c.context;
    f.engine.tables.*c.regressors = f.moving_stages(kDescriptor32, c.points, 5, kStep);
    PointList fit = moved(c.start, kStep * 5);
    // Both signs of yaw share one start shape and one cascade, so for a positive yaw the fit is
    // made in a mirrored crop and has to be turned back.
    if (c.context.yaw > 0) fit = mirrored(fit, 200, kLipPartners);
    // Closed lips must meet: the inner points 13, 14 and 15 and those below them, 19, 18 and 17,
    // each end on their common midpoint.
    if (c.regressors == &PartTables::lips_regressors_closed) {
      for (int upper : {13, 14, 15})
        fit[upper] = fit[32 - upper] = midpoint(fit[upper], fit[32 - upper]);
    }
    ASSERT_EQ(f.run(), FO_STATUS_OK);
    EXPECT_TRUE(are_near(f.outline_points(kLips), placed(fit)));
    EXPECT_NEAR(f.score, 0.35 * 0.86 + 0.65 * 0.9, 0.02);
  }
}

TEST(CaptureLips, ABadFitLeavesTheGivenLips) {
  for (const int32_t outer : {lips20::kTop, lips20::kBottom}) {
    CaptureLipsFit crossed(kLipsSetFrontal);
    // Changed after the constructor has run, so `given` still comes from the unaltered shape. The
    // score stays above 0.8, which shows that the shape alone makes the step keep the given lips.
    crossed.engine.tables.lips_start_shapes[0][kLipsNosePoints + outer].y = 122;
    EXPECT_EQ(crossed.run(), FO_STATUS_OK);
    EXPECT_EQ(crossed.outline_points(kLips), crossed.given);
    EXPECT_GT(crossed.score, 0.8f);
  }

  // Five stages of -4 carry the lips 20 pixels to the left, against a contour that has been drawn
  // in from -60 to 40.
  CaptureLipsFit outside(kLipsSetFrontal, /*left=*/40);
  outside.engine.tables.lips_regressors_frontal =
      outside.moving_stages(kDescriptor32, 24, 5, {-4, 0});
  EXPECT_EQ(outside.run(), FO_STATUS_OK);
  EXPECT_EQ(outside.outline_points(kLips), outside.given);

  CaptureLipsFit poor(kLipsSetYawPositive);
  poor.engine.context.yaw = 40;
  // A weight of 1 lowers the fit score to about 0.2, and the total from 0.886 to 0.66.
  poor.engine.tables.lips_score_weights = poor.score_row(2560, 1);
  EXPECT_EQ(poor.run(), FO_STATUS_OK);
  EXPECT_TRUE(are_near(poor.outline_points(kLips), poor.given));

  // A rejected fit is still FO_STATUS_OK; a classifier that cannot run is a failure, and then the
  // score stays unwritten too.
  CaptureLipsFit unscored(kLipsSetFrontal);
  unscored.engine.networks.mouth_cap = nullptr;
  EXPECT_EQ(unscored.run(), FO_STATUS_FAILED);
  EXPECT_EQ(unscored.outline_points(kLips), unscored.given);
  EXPECT_EQ(unscored.score, kUnwritten);
}

}  // namespace
}  // namespace outline
