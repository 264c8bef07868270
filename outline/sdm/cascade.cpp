#include "outline/sdm/cascade.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "outline/sdm/descriptors.h"
#include "outline/sdm/regression.h"

namespace outline {
namespace {

using Samples = std::array<FoPointF, SdmSet::kMaxPoints>;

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

// Replaces the descriptor of one point in the feature vector.
void recompute_point(const DescriptorKind& kind, const GradientMaps& maps, FoPointF point,
                     size_t index, SdmSet& set) {
  const auto [width, height, cells, length, integer] = kind;
  const auto [x, y] = point;
  int16_t* descriptor = &set.features[index * length];
  if (integer) {
    compute_hog_descriptor_point(&maps.magnitude, &maps.orientation, width, height, cells, length,
                                 &set.features32[index * length], x, y);
  } else if (kind == kDescriptor32) {
    compute_descriptor_32_point(&maps.magnitude, &maps.orientation, patch32_centre_table.data(),
                                patch32_centre_table.data(), patch32_angle_table.data(), descriptor,
                                x, y);
  } else if (kind == kDescriptor15) {
    compute_descriptor_15_point(&maps.magnitude, &maps.orientation, descriptor, x, y);
  } else {
    std::array<uint32_t, kDescriptor24.length> histogram;
    compute_descriptor_24_point(&maps.magnitude, &maps.orientation, width, height, cells, length,
                                histogram.data(), descriptor, x, y);
  }
}

// All zero when the patch does not fit.
FoPatchWindow window_at(const DescriptorKind& kind, FoPointF point) {
  FoPatchWindow window{};
  check_patch_window(kind.patch_width, kind.patch_height, kFrameSide, kFrameSide, &window, point.x,
                     point.y);
  return window;
}

Samples sample_positions(std::span<const FoPointF> points, std::span<const FoPointF> offsets) {
  Samples samples;
  std::ranges::copy(points, samples.begin());
  for (size_t i = 0; i < offsets.size(); ++i) samples[i] = samples[i] + offsets[i];
  return samples;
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
  const Samples samples = sample_positions(points, sample_offsets);
  compute_features(descriptor, maps, samples.data(), static_cast<int32_t>(points.size()), set);
}

// A descriptor depends only on the whole pixels of its window, and the later stages move most
// points by less than a pixel. So after the first stage only the points that left their window are
// described again.
void run_cascade(const Cascade& cascade, const GradientMaps& maps, std::span<FoPointF> points,
                 SdmSet& set) {
  const DescriptorKind& kind = cascade.descriptor;
  const auto count = static_cast<int32_t>(points.size());
  std::array<FoPatchWindow, SdmSet::kMaxPoints> windows;
  for (int32_t stage = cascade.first_stage; stage < cascade.end_stage; ++stage) {
    const bool first = stage == cascade.first_stage;
    const Samples samples = sample_positions(points, cascade.sample_offsets);
    if (first) compute_features(kind, maps, samples.data(), count, set);
    for (size_t i = 0; i < points.size(); ++i) {
      const FoPatchWindow window = window_at(kind, samples[i]);
      if (!first && window != windows[i]) recompute_point(kind, maps, samples[i], i, set);
      windows[i] = window;
    }
    apply_stage(kind, cascade.stages + ptrdiff_t{stage} * kind.matrix_size(count), points, set);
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
