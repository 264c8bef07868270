/*
 * Cuts the gray patch of one eyebrow out of an image and carries points between the two.
 * crop_eyebrow measures first: it maps a copy of the core shape into a square around the eyebrow,
 * takes out the roll and derives the shift from where the eyebrow then lies. After that it cuts
 * the pixels, in a way that has to agree with those numbers. to_patch and to_image replay the same
 * numbers on points, so they need a crop that crop_eyebrow has filled.
 */
#include "outline/parts/eyebrow_crop.h"

#include <algorithm>
#include <cmath>

#include "outline/geometry/crop.h"
#include "outline/geometry/gray_warp.h"
#include "outline/geometry/orientation.h"
#include "outline/parts/part_rules.h"
#include "outline/parts/part_templates.h"
#include "platform/saturate.h"

namespace outline {
namespace {

using CoreShape = Points<kLayoutShape41>;

// About 15 degrees. Up to this roll the pixels are cut without a rotation.
constexpr double kLevelRoll = 0.26;  // Radians.

// Far outside any image, and small enough for the sums of boxes to fit 32 bits.
constexpr int32_t kFarthest = 1 << 27;

int32_t to_pixel(float coordinate) {
  return std::clamp(platform::trunc_to(coordinate), -kFarthest, kFarthest);
}

FoFaceBox eyebrow_box(CoreShapeIn core, Side side) {
  const IndexRange range = side == kLeftSide ? shape41::kLeftEyebrow : shape41::kRightEyebrow;
  return get_points_box(core.subspan(range.first, range.count));
}

void rotate_points(std::span<FoPointF> points, float angle) {
  FoAffine rotation;
  get_rotation_matrix(kFrameSide, kFrameSide, &rotation, angle);
  transform_points_affine(points.data(), points.data(), static_cast<int32_t>(points.size()),
                          &rotation);
}

// Sets the crop's square around `box` and moves the shape into it.
void map_shape_to_square_window(const FoFaceBox& box, CoreShape& shape, EyebrowCrop& crop) {
  // The longer side decides: a box of 40 x 10 at (100, 50) gives a square of 80 at (80, 15) with
  // the box in its middle. A box with neither width nor height would make the scale divide by
  // zero.
  const int32_t side = 2 * std::max(box.width, box.height);
  crop.crop_box = {box.x - (side - box.width) / 2, box.y - (side - box.height) / 2, side, side};
  crop.scale = kFrameSide / static_cast<float>(side);
  shift_scale_points(shape.data(), shape.data(), kLayoutShape41, crop.crop_box.x, crop.crop_box.y,
                     crop.scale);
}

// From the centre of a box in the patch to that of the mean eyebrow.
FoPointF load_mean_part_offset(const FoFaceBox& box) {
  const FoFaceBox mean = get_points_box(eyebrow_mean_shape);
  const int32_t dx = mean.x + mean.width / 2 - box.x - box.width / 2;
  const int32_t dy = mean.y + mean.height / 2 - box.y - box.height / 2;
  return {static_cast<float>(dx), static_cast<float>(dy)};
}

// The box of the image whose square shows the eyebrow shifted as the crop says.
FoFaceBox center_box_on_mean_part(const FoFaceBox& box, const EyebrowCrop& crop) {
  // Moving the window left moves its content right, hence the minus. With a shift of 10 and a
  // scale of 2.5 the box goes 4 image pixels to the left.
  return {to_pixel(static_cast<float>(box.x) - crop.shift.x / crop.scale),
          to_pixel(static_cast<float>(box.y) - crop.shift.y / crop.scale), box.width, box.height};
}

FoStatus cut_square(const qelImage& image, const FoFaceBox& box, bool mirrored,
                    FoGrayPlane& plane) {
  CoreShape unused{};
  FoFaceBox square;
  float scale;
  return crop_face_square_gray(&plane, &image, box, unused.data(), &square, &scale, !mirrored);
}

}  // namespace

void EyebrowCrop::to_patch(EyebrowPoints& points) const {
  shift_scale_points(points.data(), points.data(), kLayoutEyebrow, crop_box.x, crop_box.y, scale);
  rotate_points(points, -roll);
  for (FoPointF& point : points) point = point + shift;
  mirror.apply(points);
}

// Undoes to_patch step by step in reverse order; a step added to one needs its inverse at the
// mirrored place in the other.
void EyebrowCrop::to_image(EyebrowPoints& points) const {
  mirror.apply(points);
  for (FoPointF& point : points) point = point - shift;
  rotate_points(points, roll);
  scale_offset_points(points.data(), points.data(), kLayoutEyebrow, crop_box.x, crop_box.y, scale);
}

FoFaceBox get_points_box(std::span<const FoPointF> points) {
  const auto [low, high] = bounds_of(points);
  const int32_t x = to_pixel(low.x);
  const int32_t y = to_pixel(low.y);
  return {x, y, to_pixel(high.x) - x, to_pixel(high.y) - y};
}

bool can_crop_eyebrow(CoreShapeIn core, Side side) {
  const FoFaceBox box = eyebrow_box(core, side);
  // One extent is enough, because the square is built from the longer side: a flat box of 30 x 0
  // can still be cropped.
  return box.width > 0 || box.height > 0;
}

FoStatus crop_eyebrow(const qelImage& image, CoreShapeIn core, Side side, SdmWork& work,
                      EyebrowCrop& crop) {
  const bool mirrored = side != kLeftSide;
  const FoFaceBox box = eyebrow_box(core, side);
  float roll = 0;
  get_eye_roll(core.data(), kLayoutShape41, &roll);
  const bool level = std::abs(roll) <= kLevelRoll;
  crop.roll = level ? 0.0f : roll;
  crop.mirror = mirror_if(mirrored, kCaptureMirrorAxis, kEyebrowPartners);

  CoreShape in_patch;
  std::ranges::copy(core, in_patch.begin());
  map_shape_to_square_window(box, in_patch, crop);
  rotate_points(in_patch, -crop.roll);
  // Measured after the roll is out and before any mirroring, which is also the point at which
  // to_patch adds the shift.
  crop.shift = load_mean_part_offset(eyebrow_box(in_patch, side));

  // A level eyebrow gets its shift by moving the box before the cut. A tilted one is cut unshifted
  // into the spare plane, from which the rotation then fills the gray one.
  const FoStatus status =
      level ? cut_square(image, center_box_on_mean_part(box, crop), mirrored, work.gray)
            : cut_square(image, box, mirrored, work.spare);
  if (status != FO_STATUS_OK) return status;
  if (!level) {
    // The points take the shift before they are mirrored, the mirrored pixels after: across the
    // patch the shift runs the other way.
    const int32_t shift_x = to_pixel(mirrored ? -crop.shift.x : crop.shift.x);
    rotate_gray_image(&work.gray, &work.spare, shift_x, to_pixel(crop.shift.y),
                      /*positive=*/!mirrored, -roll);
  }
  // Has to come last: both branches have their final pixels in work.gray by now.
  work.compute_maps();
  return FO_STATUS_OK;
}

}  // namespace outline
