// Supervised descent: describe the points, multiply by a stage matrix, subtract the result, repeat.
// Every landmark and part step runs this one cascade, and scores points with the same descriptors.
#pragma once

#include <cstdint>
#include <span>

#include "outline/geometry/points.h"
#include "outline/sdm/sdm_work.h"

namespace outline {

inline constexpr int32_t kSdmIterations = 5;

struct DescriptorKind {
  int32_t patch_width;
  int32_t patch_height;
  int32_t cells;         // Per side.
  int32_t length;        // Values per point.
  bool integer = false;  // Features go to SdmSet::features32 in place of SdmSet::features.

  constexpr int32_t feature_count(int32_t points) const { return points * length + 1; }
  constexpr int32_t matrix_size(int32_t points) const { return 2 * points * feature_count(points); }
  constexpr bool operator==(const DescriptorKind&) const = default;
};

inline constexpr DescriptorKind kDescriptor15 = {15, 15, 3, 72};
inline constexpr DescriptorKind kDescriptor24 = {24, 24, 3, 72};
inline constexpr DescriptorKind kDescriptor32 = {32, 32, 4, 128};

// The descriptor of the whole-face steps: all but the usual configuration take the integer path.
constexpr DescriptorKind configured_descriptor(int32_t patch_size, int32_t window_size,
                                               int32_t desc_cells, int32_t desc_len) {
  if (patch_size == 24 && window_size == 24 && desc_len == 72) return kDescriptor24;
  return {patch_size, window_size, desc_cells, desc_len, /*integer=*/true};
}

struct Cascade {
  DescriptorKind descriptor;
  const int16_t* stages;  // The matrices back to back, from stage 0.
  int32_t first_stage = 0;
  int32_t end_stage = kSdmIterations;
  // The leading points are described this far from where they stand.
  std::span<const FoPointF> sample_offsets = {};
};

// Writes the feature vector of `points`, each moved by its sample offset if it has one, into `set`.
void describe_points(const DescriptorKind& descriptor, const GradientMaps& maps,
                     std::span<const FoPointF> points, SdmSet& set,
                     std::span<const FoPointF> sample_offsets = {});

// Moves `points`, in pixels of the working frame, through the stages first_stage to end_stage - 1.
void run_cascade(const Cascade& cascade, const GradientMaps& maps, std::span<FoPointF> points,
                 SdmSet& set);

// The linear score of a run of the points that were last described into `set`; 0 for null weights.
float score_features(const DescriptorKind& descriptor, const int16_t* weights, const SdmSet& set,
                     int32_t first_point, int32_t point_count);

// Describes `points` and scores them all.
float score_points(const DescriptorKind& descriptor, const int16_t* weights,
                   const GradientMaps& maps, std::span<const FoPointF> points, SdmSet& set);

}  // namespace outline
