// Capture's eyebrow crop. Unlike the other parts' it is cut by a box: a square of twice the
// eyebrow's width, levelled when the head is tilted, and shifted so that the eyebrow's box is
// centred on that of eyebrow_mean_shape.
//
// The right eyebrow's pixels are mirrored about the columns that the image covers, its points about
// the whole patch. Where the square crosses the image's right edge the two disagree by the
// overhang.
#pragma once

#include "outline/parts/part_crop.h"

namespace outline {

struct EyebrowCrop {
  FoFaceBox crop_box{};  // In the image, before the shift.
  float scale = 1;       // Pixels of the patch per pixel of the image.
  float roll = 0;        // Radians taken out; 0 for a head that is nearly level.
  FoPointF shift{};      // Whole pixels of the patch.
  Mirror mirror;

  void to_patch(EyebrowPoints& points) const;
  void to_image(EyebrowPoints& points) const;
};

// The box of at least one point, its edges truncated toward zero.
FoFaceBox get_points_box(std::span<const FoPointF> points);

// False when the eyebrow's four points share one pixel.
bool can_crop_eyebrow(CoreShapeIn core, Side side);

// Fills the gray plane and the gradient maps of `work`, for an eyebrow that can be cropped.
FoStatus crop_eyebrow(const qelImage& image, CoreShapeIn core, Side side, SdmWork& work,
                      EyebrowCrop& crop);

}  // namespace outline
