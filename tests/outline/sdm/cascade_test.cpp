/*
 * Checks the staged correction of outline points against a slow model made of plain loops.
 * features_at describes the points where they now stand, scaled_dot multiplies those features by
 * one row of weights, and the first test subtracts the results and repeats, as run_cascade must.
 * The second test scores runs of descriptors with the same helpers, and the last follows the
 * moving average in ScoreRing.
 */
#include "outline/sdm/cascade.h"

#include <gtest/gtest.h>

#include "outline/sdm/score_ring.h"
#include "tests/outline/sdm/noise.h"

namespace outline {
namespace {

std::vector<int32_t> features_at(const DescriptorKind& kind, const GradientMaps& maps,
                                 const std::vector<FoPointF>& points) {
  SdmSet set;
  describe_points(kind, maps, points, set);
  const int32_t count = kind.feature_count(static_cast<int32_t>(points.size()));
  if (kind.integer) return {set.features32.begin(), set.features32.begin() + count};
  return {set.features.begin(), set.features.begin() + count};
}

float scaled_dot(const int16_t* weights, std::span<const int32_t> features) {
  int64_t sum = 0;
  for (size_t i = 0; i < features.size(); ++i) sum += int64_t{weights[i]} * features[i];
  return static_cast<float>(sum) / (1 << 25);
}

// The weights are small, so from stage to stage some points change their pixel and others keep it.
// Some stand where their patch only just fits.
TEST(Cascade, SubtractsEachStagesProductOfFreshDescriptors) {
  SdmWork work = noisy_work();
  const FoPointF offsets[] = {{3, 0}, {-2, -5}};
  for (const DescriptorKind& kind :
       {kDescriptor15, kDescriptor24, kDescriptor32, configured_descriptor(32, 32, 4, 128)}) {
    std::vector<FoPointF> points = {{50, 60}, {120.5f, 70.25f}, {-4, 90}};
    for (const float edge : {191.0f, 187.0f, 183.0f}) {
      for (const float y : {40.5f, 80.5f, 120.5f}) points.push_back({edge + 0.1f, y});
    }
    const int32_t size = kind.matrix_size(static_cast<int32_t>(points.size()));
    const auto stages = noise<int16_t>(6 * size, -150, 150);

    std::vector<FoPointF> expected = points;
    for (int stage = 1; stage < 6; ++stage) {
      std::vector<FoPointF> samples = expected;
      // The offsets shift the first two points for sampling alone; the step is still subtracted
      // from the unshifted position.
      for (int i = 0; i < 2; ++i) samples[i] = samples[i] + offsets[i];
      const std::vector<int32_t> features = features_at(kind, work.maps, samples);
      const int16_t* row = &stages[stage * size];
      // Each point owns two consecutive rows, x before y, and the whole stage uses the features
      // taken before any point moved.
      for (FoPointF& point : expected) {
        point = point -
                FoPointF{scaled_dot(row, features), scaled_dot(row + features.size(), features)};
        row += 2 * features.size();
      }
    }
    run_cascade({kind, stages.data(), 1, 6, offsets}, work.maps, points, work.set);
    EXPECT_EQ(points, expected) << kind.patch_width;
  }
}

TEST(Cascade, ScoresARunOfPointsWithoutTheBias) {
  SdmWork work = noisy_work();
  const std::vector<FoPointF> points = {{50, 60}, {120, 70}, {90, 150}};
  const auto weights = noise<int16_t>(3 * 72, -999, 999);
  for (const DescriptorKind& kind : {kDescriptor24, configured_descriptor(15, 15, 3, 72)}) {
    const std::vector<int32_t> features = features_at(kind, work.maps, points);
    // Three descriptors fill 216 places; the bias is the 217th, which first() leaves out.
    EXPECT_EQ(score_points(kind, weights.data(), work.maps, points, work.set),
              scaled_dot(weights.data(), std::span(features).first(3 * 72)));
    // Reads the features that score_points has just left in work.set, so it must come second. The
    // run is point 1 alone, yet its weights start at index 0.
    EXPECT_EQ(score_features(kind, weights.data(), work.set, 1, 1),
              scaled_dot(weights.data(), std::span(features).subspan(72, 72)));
  }
}

TEST(ScoreRing, AveragesTheLastFiveValidScores) {
  ScoreRing ring;
  ring.push(5);
  EXPECT_EQ(ring.mean_or(-1), 1) << "a new ring holds zeros";
  ring.clear();
  EXPECT_EQ(ring.mean_or(-1), -1);
  // Until five scores are held, the sum is divided by their number, as in (1 + 2) / 2 = 1.5. The
  // sixth push drops the 1, giving 20 / 5 = 4.
  const float means[] = {1, 1.5f, 2, 2.5f, 3, 4, 5};
  for (int score = 1; score <= 7; ++score) {
    ring.push(score);
    EXPECT_EQ(ring.newest(), score);
    EXPECT_EQ(ring.mean_or(-1), means[score - 1]);
  }
}

}  // namespace
}  // namespace outline
