// How a part step looks at its part: a patch of the frame in which a few known points of the face
// lie on fixed places. A model made for one side serves the other through a mirrored patch.
//
// Nothing here runs a model. The training recipe makes its samples with these crops, so that the
// tables are fitted on what the steps will see.
#pragma once

#include <cstdint>
#include <span>

#include "outline/geometry/transform.h"
#include "outline/parts/part_layout.h"
#include "outline/sdm/cascade.h"
#include "qel_outline.h"

namespace outline {

// x becomes axis - x and partners trade places. Pixels always mirror about the patch's last column;
// the axis is that of the step's tables, which is not always the same.
struct Mirror {
  double axis = 0;
  std::span<const int32_t> partners = {};  // None: no mirror.

  explicit operator bool() const { return !partners.empty(); }
  void apply(std::span<FoPointF> points) const;
};

inline constexpr double kPreviewMirrorAxis = kFrameSide - 1;
inline constexpr double kCaptureMirrorAxis = kFrameSide;

constexpr Mirror mirror_if(bool mirrored, double axis, std::span<const int32_t> partners) {
  return mirrored ? Mirror{axis, partners} : Mirror{};
}

struct PartAlignment {
  std::span<const int32_t> anchors;     // Indices into the shape that the step is given.
  std::span<const FoPointF> reference;  // Their places in the patch, before it is mirrored.
  Mirror mirror = {};
};

// A regression step for one side and pose.
struct PartModel {
  PartAlignment alignment;
  std::span<const FoPointF> start;  // None when a network's points start the cascade.
  Cascade cascade;
};

// How a patch lies in the image.
struct PartCrop {
  FoSimilarity similarity{};  // From the image to the patch, before it is mirrored.
  Mirror mirror;

  // In place, on all the points of the part.
  void to_patch(std::span<FoPointF> points) const;
  void to_image(std::span<FoPointF> points) const;
};

// Fills the gray plane and the gradient maps of `work`.
FoStatus crop_part(const qelImage& frame, std::span<const FoPointF> shape,
                   const PartAlignment& alignment, SdmWork& work, PartCrop& crop);

// Fills the B, G, R image `patch`.
FoStatus crop_part_bgr(const qelImage& frame, std::span<const FoPointF> shape,
                       const PartAlignment& alignment, qelImage& patch, PartCrop& crop);

// Crops the part and runs the model's cascade from its start shape; `points` end in the patch.
FoStatus fit_part(const qelImage& frame, std::span<const FoPointF> shape, const PartModel& model,
                  SdmWork& work, PartCrop& crop, std::span<FoPointF> points);

// Left to right, in place.
void mirror_pixels(const FoGrayPlane& plane);
void mirror_pixels(const qelImage& bgr);

}  // namespace outline
