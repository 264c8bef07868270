// The memory that one regression step works in. Steps that run side by side each have their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "outline/geometry/layout.h"
#include "outline/geometry/plane.h"
#include "outline/geometry/points.h"
#include "outline/sdm/descriptors.h"
#include "outline/sdm/gradient_maps.h"
#include "outline/sdm/normalise.h"

namespace outline {

struct GradientMaps {
  OwnedGrayPlane16 magnitude{kFrameSide, kFrameSide};
  OwnedGrayPlane16 orientation{kFrameSide, kFrameSide};
};

// The vectors of a cascade, with room for the largest shape and descriptor.
struct SdmSet {
  static constexpr size_t kMaxPoints = kLayoutResult;
  static constexpr size_t kMaxFeatures = kMaxPoints * kMaxDescriptorLength + 1;

  std::vector<int16_t> features = std::vector<int16_t>(kMaxFeatures);
  std::vector<int32_t> features32 = std::vector<int32_t>(kMaxFeatures);
  std::vector<FoPointF> points_a = std::vector<FoPointF>(kMaxPoints);    // The update in pixels.
  std::vector<int32_t> points_b = std::vector<int32_t>(2 * kMaxPoints);  // The raw products.
};

// Construction throws std::bad_alloc when memory is short; nothing allocates afterwards.
struct SdmWork {
  OwnedGrayPlane gray{kFrameSide, kFrameSide};   // The step's crop.
  OwnedGrayPlane spare{kFrameSide, kFrameSide};  // For turning the crop.
  GradientMaps maps;
  SdmSet set;

  void compute_maps() { compute_gradient_maps(gray, maps.magnitude, maps.orientation); }
};

}  // namespace outline
