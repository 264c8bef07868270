// The ways in which the landmark steps cut a face out of the caller's image. Each fills the gray
// plane and the gradient maps of an SdmWork, runs no model, and says how its pixels lie in the
// image. The training recipe calls these, so that the tables are fitted on what the steps will see.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "outline/geometry/orientation.h"
#include "outline/geometry/transform.h"
#include "outline/landmarks/shapes.h"
#include "outline/sdm/sdm_work.h"
#include "qel_outline.h"

namespace outline {

// A square of the image that was scaled to the working frame, given a quarter turn, and rotated.
struct SquareCrop {
  FoFaceBox crop_box{};
  float scale = 1;  // Pixels of the working frame per pixel of the image.
  FoOrientation turn = kUpright;
  FoAffine unrotate{};  // Undoes the last of the three.

  Shape41 to_image(const Shape41& in_frame) const;
};

// What normface found: a transform within a window of the image.
struct FaceAlignment {
  std::array<float, 6> theta{};
  std::array<int32_t, 4> crop{};
  FoOrientation code = kUpright;

  // Cuts the aligned face, at the size of the B, G, R image `face`.
  FoStatus warp(const qelImage& image, qelImage& face) const;
  // The points come back clamped to the image.
  void to_image(const qelImage& image, std::span<const FoPointF> in_frame,
                std::span<FoPointF> out) const;
};

// The upright square, as large as the working frame and centred like it, that the frame covers when
// `reference` is laid onto `shape`. Returns -1 and leaves `box` alone when the fit is degenerate or
// the side would not be 1 to 32767 pixels.
int32_t face_box_from_similarity(const Shape41& shape, const Shape41& reference, FoFaceBox& box);

// In radians, positive when the right eye is lower.
float eye_roll(const Shape41& shape);

// Toward zero, to whole pixels.
void truncate_points(std::span<FoPointF> points);

// For a first fit: the caller's box with a margin, turned by `code` and `residual` degrees.
FoStatus crop_face_box(const qelImage& image, FoFaceBox box, FoOrientation code, int32_t residual,
                       SdmWork& work, SquareCrop& crop);

// For polishing and scoring a network's points: the square around `shape`, with its eyes level.
// `box` serves when the shape is degenerate. `in_frame` receives the shape, which is truncated to
// whole pixels on the way.
FoStatus crop_around_shape(const qelImage& image, const Shape41& shape, FoFaceBox box,
                           FoOrientation code, SdmWork& work, SquareCrop& crop, Shape41& in_frame);

// For tracking by regression: the square in which `box_shape` (a row of track_box_shapes) lies on
// the `previous` frame's shape, without that frame's `roll` (radians, in the image).
FoStatus crop_tracked_face(const qelImage& image, const Shape41& previous, const Shape41& box_shape,
                           float roll, FoFaceBox box, FoOrientation code, SdmWork& work,
                           SquareCrop& crop);

// For capture's second fit: the frame in which `shape` lies on init_shape.
FoStatus crop_onto_mean_shape(const qelImage& image, const Shape41& shape, SdmWork& work,
                              FoSimilarity& image_to_frame);

// For the fit after normface, by way of the 200 x 200 B, G, R `face_image`.
FoStatus crop_aligned_face(const qelImage& image, const FaceAlignment& alignment,
                           qelImage& face_image, SdmWork& work);

// The same for the 51-point network, whose input `face_image` becomes. It differs from
// crop_aligned_face on YUV frames only, by a few gray levels and beyond the image's edges.
FoStatus crop_network_face(const qelImage& image, const FaceAlignment& alignment,
                           qelImage& face_image, SdmWork& work);

}  // namespace outline
