#include "outline/sdm/cascade.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "outline/sdm/descriptors.h"
#include "outline/sdm/regression.h"

namespace outline {
namespace {

void compute_features(const DescriptorKind& kind, const GradientMaps& maps, const FoPointF* points,
                      int32_t count, SdmSet& set) {
  const auto [width, height, cells, length, integer] = kind;
  if (integer) {
    compute_hog_features(points, count, width, height, cells, length, &maps.magnitude,
                         &maps.orientation, set.features32.data());
  } else if (kind == kDescriptor32) {
    compute_descriptors_32(points, count, width, height, patch32_centre_table.data(),
                           patch32_centre_table.data(), patch32_angle_table.data(), cells, length,
                           &maps.magnitude, &maps.orientation, set.features.data());
  } else {
    const auto compute = kind == kDescriptor15 ? compute_descriptors_15 : compute_descriptors_24;
    compute(points, count, width, height, cells, length, &maps.magnitude, &maps.orientation,
            set.features.data());
  }
}

void apply_stage(const DescriptorKind& kind, const int16_t* matrix, std::span<FoPointF> points,
                 SdmSet& set) {
  const auto count = static_cast<int32_t>(points.size());
  const int32_t columns = kind.feature_count(count);
  if (kind.integer) {
    apply_hog_regressor(matrix, set.features32.data(), set.points_b.data(), count, columns);
  } else {
    apply_sdm_regressor(matrix, set.features.data(), set.points_b.data(), count, columns);
  }
  for (size_t i = 0; i < points.size(); ++i) {
    set.points_a[i] = {static_cast<float>(set.points_b[2 * i]) * kRegressionScale,
                       static_cast<float>(set.points_b[2 * i + 1]) * kRegressionScale};
  }
  subtract_points(points.data(), set.points_a.data(), count);
}

}  // namespace

void describe_points(const DescriptorKind& descriptor, const GradientMaps& maps,
                     std::span<const FoPointF> points, SdmSet& set,
                     std::span<const FoPointF> sample_offsets) {
  std::array<FoPointF, SdmSet::kMaxPoints> samples;
  std::ranges::copy(points, samples.begin());
  for (size_t i = 0; i < sample_offsets.size(); ++i) {
    samples[i].x += sample_offsets[i].x;
    samples[i].y += sample_offsets[i].y;
  }
  compute_features(descriptor, maps, samples.data(), static_cast<int32_t>(points.size()), set);
}

void run_cascade(const Cascade& cascade, const GradientMaps& maps, std::span<FoPointF> points,
                 SdmSet& set) {
  const ptrdiff_t matrix_size = cascade.descriptor.matrix_size(static_cast<int32_t>(points.size()));
  for (int32_t stage = cascade.first_stage; stage < cascade.end_stage; ++stage) {
    describe_points(cascade.descriptor, maps, points, set, cascade.sample_offsets);
    apply_stage(cascade.descriptor, cascade.stages + stage * matrix_size, points, set);
  }
}

float score_features(const DescriptorKind& descriptor, const int16_t* weights, const SdmSet& set,
                     int32_t first_point, int32_t point_count) {
  const int32_t first = first_point * descriptor.length;
  const int32_t length = point_count * descriptor.length;
  float score = 0.0f;
  if (descriptor.integer) {
    linear_score_i32(weights, set.features32.data() + first, length, &score);
  } else {
    linear_score_i16(weights, set.features.data() + first, length, &score);
  }
  return score;
}

float score_points(const DescriptorKind& descriptor, const int16_t* weights,
                   const GradientMaps& maps, std::span<const FoPointF> points, SdmSet& set) {
  describe_points(descriptor, maps, points, set);
  return score_features(descriptor, weights, set, 0, static_cast<int32_t>(points.size()));
}

}  // namespace outline
