// That a crop's pixels and its points agree. Each frame pixel holds its own x or y, so a patch
// tells where it was cut from.
#include "outline/parts/eyebrow_crop.h"
#include "outline/parts/nose.h"
#include "outline/parts/part_templates.h"
#include "tests/outline/parts/part_fixture.h"

namespace outline {
namespace {

using support::TestFrame;

// Where in the frame the pixels under `points` came from, when `cut` fills work.gray.
PointList sources_of(std::span<const FoPointF> points,
                     const std::function<FoStatus(const qelImage&, SdmWork&)>& cut) {
  PointList sources(points.size());
  SdmWork work;
  // A gray pixel holds one byte, so `cut` runs twice, on a frame of x values and then on one of y
  // values. It must cut the same region both times. In a frame of 256 pixels, coordinates just fit
  // the byte.
  for (const auto axis : {&FoPointF::x, &FoPointF::y}) {
    const TestFrame frame = TestFrame::painted(QEL_FORMAT_GRAY, 256, 256, [&](int x, int y) {
      const auto value = static_cast<uint8_t>(axis == &FoPointF::x ? x : y);
      return support::Bgr{value, value, value};
    });
    EXPECT_EQ(cut(*frame.get(), work), FO_STATUS_OK);
    for (size_t i = 0; i < points.size(); ++i) {
      // Reads the nearest patch pixel. The callers' tolerances must absorb this rounding and that
      // of the byte.
      sources[i].*axis = work.gray.row(std::lround(points[i].y))[std::lround(points[i].x)];
    }
  }
  return sources;
}

TEST(PartCrop, PointsFollowThePixelsThroughRollAndMirror) {
  PartFixture f;
  f.place(f.outline, {24, 45, 63, 65, 66, 67, 68, 69, 70, 71, 72, 74, 51, 29}, nose_reference);
  for (const NoseSet set : {kNoseFrontal, kNoseYawPositive}) {
    PartCrop crop;
    const PointList sources = sources_of(kNoseStartPre, [&](const qelImage& frame, SdmWork& work) {
      return crop_part(frame, f.outline, nose_model_pre(f.engine.tables, set).alignment, work,
                       crop);
    });
    PointList points = sources;
    // A mirrored patch shows a point's partner in its place. The first call swaps partners and
    // turns x into -x, and the second turns x back with the order kept, so the points are
    // renumbered without moving.
    if (set == kNoseYawPositive)
      points = mirrored(mirrored(sources, 0, kNosePartners), 0, index_run(0, 17));
    // The pixels led from the patch to the frame and the points lead back, so the start shape must
    // return.
    crop.to_patch(points);
    EXPECT_TRUE(are_near(points, kNoseStartPre, 2.5f)) << set;
  }
}

// The eyebrow is 50 pixels wide and centred on (x, 110).
Points<kLayoutShape41> core_with_eyebrow(Side side, float roll, float x) {
  const Points<4> eyebrow = {{{-25, 0}, {0, -6}, {25, 0}, {0, 6}}};
  Points<kLayoutShape41> core{};
  std::ranges::copy(eyebrow, core.begin() + (side == kLeftSide ? 9 : 13));
  std::fill_n(core.begin() + 21, 4, FoPointF{50, 0});
  apply_similarity({std::cos(roll), std::sin(roll), x, 110}, core, core);
  return core;
}

TEST(EyebrowCrop, ShowsTheEyebrowLevelAndCentred) {
  // The rows with x = 32 and 224 put part of the crop outside the 256-pixel frame: a level square
  // of 100 pixels about 32 starts at -18.
  const struct {
    Side side;
    float roll;
    float x;
  } cases[] = {{kLeftSide, 0, 120},      {kRightSide, 0.1f, 120}, {kLeftSide, 0.6f, 120},
               {kRightSide, -0.6f, 120}, {kRightSide, 1.6f, 120}, {kLeftSide, 3.1f, 120},
               {kLeftSide, 0, 32},       {kRightSide, 0, 32},     {kLeftSide, 0.5f, 224}};
  for (const auto& c : cases) {
    SCOPED_TRACE(&c - cases);
    const auto core = core_with_eyebrow(c.side, c.roll, c.x);
    EyebrowCrop crop;
    PointList sources = sources_of(eyebrow_mean_shape, [&](const qelImage& frame, SdmWork& work) {
      return crop_eyebrow(frame, core, c.side, work, crop);
    });
    if (c.side == kRightSide)
      sources = mirrored(mirrored(sources, 0, kEyebrowPartners), 0, index_run(0, 9));
    EyebrowPoints points = eyebrow_mean_shape;
    crop.to_image(points);
    EXPECT_TRUE(are_near(points, sources, 2.5f));
    EXPECT_LT(length(mean_point(points.data(), 10) - FoPointF{c.x, 110}), 3);
    const FoPointF along = points[5] - points[0];
    // Small rolls leave the crop upright, so 0.1 is expected to give 0. The larger rolls here,
    // from 0.5 radians up, are followed in full.
    EXPECT_NEAR(std::atan2(along.y, along.x), std::abs(c.roll) > 0.26 ? c.roll : 0, 0.02);
    // to_patch() must undo to_image().
    crop.to_patch(points);
    EXPECT_TRUE(are_near(points, eyebrow_mean_shape));
  }
}

// An arched eyebrow on a tilted head: its box is off the patch's centre, so the crop is shifted,
// and the mirrored side must shift its pixels the way its points go.
TEST(EyebrowCrop, TiltedEyebrowsLandWhereTheirPointsSay) {
  const Points<4> arched = {{{-25, 4}, {-8, -6}, {12, -5}, {25, 3}}};
  for (const Side side : {kLeftSide, kRightSide}) {
    for (float roll = -3.1f; roll < 3.15f; roll += 0.2f) {
      // Near 0 the crop does not turn with the eyebrow, as the test above shows.
      if (std::abs(roll) <= 0.3f) continue;
      Points<kLayoutShape41> core{};
      std::ranges::copy(arched, core.begin() + (side == kLeftSide ? 9 : 13));
      std::fill_n(core.begin() + 21, 4, FoPointF{50, 0});
      apply_similarity({std::cos(roll), std::sin(roll), 130.3f, 110}, core, core);
      EyebrowCrop crop;
      PointList sources = sources_of(eyebrow_mean_shape, [&](const qelImage& frame, SdmWork& work) {
        return crop_eyebrow(frame, core, side, work, crop);
      });
      if (side == kRightSide)
        sources = mirrored(mirrored(sources, 0, kEyebrowPartners), 0, index_run(0, 9));
      EyebrowPoints points = eyebrow_mean_shape;
      crop.to_image(points);
      // Comparing means evens out the rounding of single pixels and leaves the shift of the whole
      // crop.
      const FoPointF offset = mean_point(points.data(), 10) - mean_point(sources.data(), 10);
      EXPECT_LT(length(offset), 2) << "side " << side << ", roll " << roll;
    }
  }
}

// The square runs from x = 174 to 274, so the frame covers 164 of the patch's columns.
TEST(EyebrowCrop, MirrorsAboutTheColumnsThatTheImageCovers) {
  // The frame holds 82 of the square's 100 columns, at two patch columns each. Mirrored about
  // these 164, patch column 82 shows square column 41, which is x = 174 + 41 = 215. Mirrored about
  // all 200, it would show x = 233 or so.
  const auto core = core_with_eyebrow(kRightSide, 0, 224);
  const PointList sources =
      sources_of(PointList{{82, 100}}, [&](const qelImage& frame, SdmWork& work) {
        EyebrowCrop crop;
        return crop_eyebrow(frame, core, kRightSide, work, crop);
      });
  EXPECT_TRUE(are_near(sources, PointList{{215, 110}}, 1.5f));
}

// A wrong partner is at least a neighbour's distance away.
TEST(Mirror, CarriesTheNearlySymmetricShapesOntoThemselves) {
  const struct {
    std::span<const FoPointF> shape;
    std::span<const int32_t> partners;
    double axis;
  } cases[] = {{eyebrow_mean_shape, kEyebrowPartners, 200},
               {eye_mean_shape, kEyePartners, 204.5},
               {kNoseStartPre, kNosePartners, 200},
               {lips_closed_shape, kLipPartners, 200}};
  // The mirror takes x to axis - x and swaps partners, so a shape centred on x = 100 has axis 200.
  // The lips must match to 0.01, while the other shapes are less regular and get 4.
  for (const auto& [shape, partners, axis] : cases) {
    PointList points(shape.begin(), shape.end());
    Mirror{axis, partners}.apply(points);
    EXPECT_TRUE(are_near(points, shape, shape.size() == kLayoutLips ? 0.01f : 4));
  }
}

TEST(PartTables, TheLipsStartShapesLieOnTheirReferences) {
  const PartTables tables = trained_part_tables();
  for (const LipsSet set : {kLipsSetFrontal, kLipsSetOpen, kLipsSetDown, kLipsSetYawNegative}) {
    // These ten points correspond, in this order, to the entries of the reference set.
    const auto anchors =
        gather_points(tables.lips_start_shapes[set], Indices<10>{0, 1, 2, 3, 4, 7, 10, 13, 18, 22});
    EXPECT_TRUE(are_near(anchors, tables.lips_reference_sets[set], 0.1f)) << set;
    // Two tables full of zeros would pass the check above. The distance between points 10 and 4
    // rules that out.
    EXPECT_GT(length(anchors[6] - anchors[4]), 50) << set;
  }
}

}  // namespace
}  // namespace outline
