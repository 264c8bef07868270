/*
 * Builds a part engine whose every result can be predicted, and the geometry helpers to predict
 * it. The constructor fills the tables with zero weights, so a step leaves its start shape unmoved
 * until a test puts in a table from moving_stages or score_row. The classifiers answer from
 * classifier_score, and answer() makes networks that report chosen points. Tests lay the input
 * with place() and compare the output through placed() and are_near(), both sides going through
 * kPlacement. The fixture owns the tables it hands out, so it must outlive each step that reads
 * them.
 */
#include "tests/outline/parts/part_fixture.h"

#include <numeric>

#include "outline/parts/part_templates.h"

namespace outline {
namespace {

// Start shapes differ from set to set, so that a wrong choice shows.
PartTables neutral_tables() {
  // Static, because the tables keep bare pointers into it and may be copied out of a fixture that
  // is then destroyed. One block serves all regressors and score rows, so it is sized for 24
  // points of kDescriptor32.
  static const std::vector<int16_t> zeros(size_t{kSdmIterations} * kDescriptor32.matrix_size(24));
  const int16_t* none = zeros.data();
  const auto lowered = []<size_t N>(Points<N> shape, int32_t pixels) {
    for (FoPointF& point : shape) point.y += static_cast<float>(pixels);
    return shape;
  };
  PartTables t{};
  t.eyebrow_start_shapes_pre = {kEyebrowStartPre, lowered(kEyebrowStartPre, 1)};
  t.eye_start_shapes_pre = {kEyeStartPre, lowered(kEyeStartPre, 1)};
  // Preview sets go down by their number and capture sets go up, so taking a set from the wrong
  // mode shows as well, except for set 0.
  for (int32_t set = 0; set < kNoseSetPreCount; ++set)
    t.nose_model_sets_pre[set] = {lowered(kNoseStartPre, set), none};
  for (int32_t set = 0; set < kNoseSetCount; ++set)
    t.nose_model_sets[set] = {lowered(kNoseStartPre, -set), none};

  NoseAndLipPoints lips;
  std::copy_n(kLipsReferenceFrontal.begin(), kLipsNosePoints, lips.begin());
  std::ranges::copy(lips_closed_shape, lips.begin() + kLipsNosePoints);
  // Lowers the outer and inner points of the lower lip by 10 pixels, which parts the closed lips.
  for (int32_t lower : {7, 8, 9, 10, 11, 17, 18, 19}) lips[kLipsNosePoints + lower].y += 10;
  lips[kLipsNosePoints + 1].x += 3;  // Not its own mirror image.
  for (int32_t set = 0; set < kLipsSetCount; ++set) t.lips_start_shapes[set] = lowered(lips, set);
  t.lips_open_side_shape = lowered(lips, -1);
  // Runs after the start shapes are filled in, as it works on the tables themselves.
  derive_lips_reference_sets(t);

  t.eyebrow_regressors_pre = t.eye_regressors_pre = t.lips_regressors_pre = {none, none};
  t.eyebrow_regressors = t.eye_regressors = t.lips_regressors_frontal = t.lips_regressors_down =
      none;
  t.lips_regressors_side = t.lips_regressors_closed = t.lips_regressors_open_side = none;
  t.eyebrow_score_weights = t.eye_score_weights_pre = t.lips_score_weights = none;
  t.nose_score_weights = t.nose_score_weights_pre = none;
  t.mouth_score_weights_pre = {none, none, none, none};
  return t;
}

}  // namespace

// Both ends are included: 75 to 94 gives 20 indices.
IndexList index_run(int32_t first, int32_t last) {
  IndexList indices(last - first + 1);
  std::iota(indices.begin(), indices.end(), first);
  return indices;
}

PointList moved(std::span<const FoPointF> points, FoPointF by) {
  PointList result;
  for (const FoPointF& point : points) result.push_back(point + by);
  return result;
}

PointList mirrored(std::span<const FoPointF> points, float axis,
                   std::span<const int32_t> partners) {
  PointList result;
  // Point i of the result is the reflection of its partner, so that left and right swap names as
  // well as places. With an axis of 199, x = 30 becomes 169.
  for (int32_t i : partners) result.push_back({axis - points[i].x, points[i].y});
  return result;
}

PointList placed(std::span<const FoPointF> points) {
  PointList result(points.size());
  apply_similarity(kPlacement, points, result);
  return result;
}

testing::AssertionResult are_near(std::span<const FoPointF> actual,
                                  std::span<const FoPointF> expected, float tolerance) {
  if (actual.size() != expected.size()) return testing::AssertionFailure() << "counts differ";
  for (size_t i = 0; i < actual.size(); ++i) {
    // Written as a test for success, so that a NaN distance, which compares false, is reported
    // instead of passing.
    if (length(actual[i] - expected[i]) <= tolerance) continue;
    return testing::AssertionFailure()
           << "point " << i << " is " << testing::PrintToString(actual[i]) << ", not "
           << testing::PrintToString(expected[i]);
  }
  return testing::AssertionSuccess();
}

PartFixture::PartFixture() {
  core.fill({kUnwritten, kUnwritten});
  outline.fill({kUnwritten, kUnwritten});
  engine.tables = neutral_tables();
  engine.context = {.parts_simple = true, .crop_size = 200, .mouth_gap = 3, .lip_height = 20};
  PartNetworks& networks = engine.networks;
  networks.eyebrow = networks.eye.left = networks.eye.right = networks.mouth_pre =
      networks.mouth_cap = [this](const qelImage&) {
        classifier_outputs_[0] = 1 - classifier_score;
        return classifier_outputs_;
      };
}

const int16_t* PartFixture::moving_stages(const DescriptorKind& kind, int32_t points,
                                          int32_t stages, FoPointF step) {
  const int32_t columns = kind.feature_count(points);
  std::vector<int16_t>& table = tables_.emplace_back(stages * kind.matrix_size(points));
  for (int32_t row = 0; row < stages * 2 * points; ++row) {
    // Each point has a row for x and then one for y. Only the last column is set, so the move does
    // not depend on the image. A stage subtracts value / 1024: a step of 0.5 is stored as -512.
    // Steps must stay below 32 pixels to fit int16_t.
    table[(row + 1) * columns - 1] = static_cast<int16_t>(-1024 * (row % 2 == 0 ? step.x : step.y));
  }
  return table.data();
}

const int16_t* PartFixture::score_row(size_t length, int16_t weight) {
  // A list does not move its elements when it grows, so pointers handed out earlier stay valid.
  return tables_.emplace_back(length, weight).data();
}

NetworkFunction PartFixture::answer(std::span<const FoPointF> points, float side) {
  std::vector<float> outputs;
  // Networks answer in fractions of the crop's side, x before y: 50 in a crop of 200 becomes 0.25.
  for (const FoPointF& point : points)
    outputs.insert(outputs.end(), {point.x / side, point.y / side});
  return [outputs](const qelImage& crop) {
    EXPECT_EQ(crop.width, kNetworkCropSide);
    return outputs.data();
  };
}

void PartFixture::place(std::span<FoPointF> shape, const IndexList& indices,
                        std::span<const FoPointF> in_patch) {
  // The indices set the count: `in_patch` needs at least as many points, and an empty list changes
  // nothing.
  for (size_t i = 0; i < indices.size(); ++i)
    shape[indices[i]] = apply_similarity(kPlacement, in_patch[i]);
}

PointList PartFixture::outline_points(std::span<const int32_t> indices) const {
  PointList points;
  for (int32_t i : indices) points.push_back(outline[i]);
  return points;
}

}  // namespace outline
