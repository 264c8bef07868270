/*
 * Makes the gray working frame in which shapes are fitted, and carries points between it and the
 * image. A square crop is cut, given its quarter turn, levelled into `work.gray` and followed by
 * its maps; SquareCrop records each step so that to_image can undo it. Faces aligned by normface
 * are warped in colour first and then made gray, and FaceAlignment maps their points back. The
 * maps are computed from `work.gray`, so they must be renewed after each change to it.
 */
#include "outline/landmarks/working_frame.h"

#include <cmath>
#include <numbers>
#include <optional>

#include "outline/geometry/colour.h"
#include "outline/geometry/colour_warp.h"
#include "outline/geometry/crop.h"
#include "outline/geometry/frame.h"
#include "outline/geometry/gray_warp.h"
#include "outline/geometry/normface_map.h"
#include "outline/geometry/reorient.h"
#include "outline/models/network_function.h"
#include "platform/saturate.h"

namespace outline {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kFaceBoxFactor = 1.9f;

FoAffine frame_rotation(float angle) {
  FoAffine matrix;
  get_rotation_matrix(kFrameSide, kFrameSide, &matrix, angle);
  return matrix;
}

// Leaves the square, after its quarter turn, in the spare plane. Without a `factor` the square is
// the box itself.
FoStatus cut_and_turn(const qelImage& image, FoFaceBox box, std::optional<float> factor,
                      FoOrientation turn, SdmWork& work, SquareCrop& crop) {
  crop.turn = turn;
  // An upright square is cut straight into the spare plane. Any other turn cuts into `work.gray`
  // and rotates from there, so that plane's earlier contents are lost. Both ways leave the result
  // where the levelling step reads it.
  FoGrayPlane* square = turn == kUpright ? &work.spare : &work.gray;
  const int32_t status =
      crop_face_box_gray(square, &image, box, kMarginCentred, &crop.crop_box, &crop.scale,
                         /*keep_box=*/!factor, turn, factor.value_or(1));
  if (status != FO_STATUS_OK || turn == kUpright) return status;
  return rotate_gray_90(&work.spare, square, turn);
}

// The levelling rotation of a square after its quarter turn. The turn moves pixels about the
// centre of the square's pixels, half a pixel before the frame's centre that the box was placed
// on, so the rotation reads one pixel back along each axis that the turn reversed: then the frame's
// centre shows the square's, whatever the turn, as it does upright.
FoAffine levelling(float roll, FoOrientation turn) {
  FoAffine matrix = frame_rotation(roll);
  // A clockwise turn reverses x, a counter-clockwise one y, and a half turn both. On a reversed
  // axis of 200 pixels, pixel 100 comes from 199 - 100 = 99, hence the shift by one.
  if (turn == kTurnClockwise || turn == kTurnHalf) matrix.m[2] -= 1;
  if (turn == kTurnCounterClockwise || turn == kTurnHalf) matrix.m[5] -= 1;
  return matrix;
}

// `roll` is what remains after the turn.
FoStatus crop_levelled(const qelImage& image, FoFaceBox box, FoOrientation turn, float roll,
                       SdmWork& work, SquareCrop& crop) {
  if (const FoStatus status = cut_and_turn(image, box, std::nullopt, turn, work, crop))
    return status;
  // One matrix serves twice: the warp reads the square through it, and to_image later sends points
  // through it. Changing it for one use alone would shift the points against the pixels.
  crop.unrotate = levelling(roll, turn);
  if (const FoStatus status = warp_affine_gray(&work.gray, &work.spare, &crop.unrotate))
    return status;
  work.compute_maps();
  return FO_STATUS_OK;
}

// The measured roll includes the quarter turn that the crop has already made, so that part is
// taken off. A roll of -90 degrees with a clockwise turn leaves 0; one of -180 with a half turn
// leaves -360, which is the same as level.
float roll_after_turn(float roll, FoOrientation turn) {
  if (turn == kUpright) return roll;
  const float degrees = turn == kTurnClockwise ? 90 : turn == kTurnCounterClockwise ? -90 : -180;
  return (roll * 180 / kPi + degrees) * kPi / 180;
}

}  // namespace

// Undoes the crop in reverse order: levelling, then the quarter turn, then scale and offset. The
// first two work in pixels of the frame, so the scaling has to come last.
Shape41 SquareCrop::to_image(const Shape41& in_frame) const {
  Shape41 shape;
  transform_points_affine(shape.data(), in_frame.data(), kLayoutShape41, &unrotate);
  if (turn != kUpright) {
    unrotate_points(shape.data(), shape.data(), kLayoutShape41, kFrameSide, kFrameSide, turn);
  }
  scale_offset_points(shape.data(), shape.data(), kLayoutShape41, crop_box.x, crop_box.y, scale);
  return shape;
}

FoStatus FaceAlignment::warp(const qelImage& image, qelImage& face) const {
  return get_normface_bili(&image, theta.data(), crop.data(), code, &face);
}

// `out` must have room for as many points as `in_frame` holds. The image must have the size of the
// one that was warped, since its width and height enter the mapping.
void FaceAlignment::to_image(const qelImage& image, std::span<const FoPointF> in_frame,
                             std::span<FoPointF> out) const {
  map_points_to_image(image.width, image.height, theta.data(), crop.data(), code, kFrameSide,
                      kFrameSide, in_frame.data(), out.data(),
                      static_cast<int32_t>(in_frame.size()));
}

// The fit carries the reference frame onto the shape, so the images of the frame's two corners
// give the centre of the box, and the fit's scale gives its side. With scale 2, no rotation and an
// offset of 100, the corners land at 100 and 500, the side is 400 and the box starts at (600 -
// 400) / 2 = 100.
int32_t face_box_from_similarity(const Shape41& shape, const Shape41& reference, FoFaceBox& box) {
  FoSimilarity fit;
  fit_similarity(shape.data(), reference.data(), kLayoutShape41, &fit);
  double shrink = 1 / double{std::sqrt(fit.a * fit.a + fit.b * fit.b)};
  // A crop at exactly its own size loses nothing to resampling.
  if (shrink > 0.98 && shrink < 1.02) shrink = 1;
  const int32_t side = platform::trunc_to(kFrameSide / shrink);

  const FoPointF diagonal_ends =
      FoPointF{fit.tx, fit.ty} + apply_similarity(fit, {kFrameSide, kFrameSide});
  // A fit of scale 0 gives a side of 0 and ends here. `box` is untouched on failure, and the
  // callers below ignore the result, so they go on with the box they were given.
  if (side < 1 || side > kMaxFrameSide || !std::isfinite(diagonal_ends.x + diagonal_ends.y))
    return -1;
  box = {platform::trunc_to((diagonal_ends.x - side) * 0.5f),
         platform::trunc_to((diagonal_ends.y - side) * 0.5f), side, side};
  return 0;
}

float eye_roll(const Shape41& shape) {
  float roll = 0;
  get_eye_roll(shape.data(), kLayoutShape41, &roll);
  return roll;
}

// Rounds toward zero, so -1.5 becomes -1.
void truncate_points(std::span<FoPointF> points) {
  for (FoPointF& point : points) point = {std::trunc(point.x), std::trunc(point.y)};
}

// Enlarges the caller's box by 1.9 and turns it by `code`; `residual` is the angle in degrees that
// is left after that. The remainder keeps its sign, so 725 becomes 5 and -725 becomes -5.
FoStatus crop_face_box(const qelImage& image, FoFaceBox box, FoOrientation code, int32_t residual,
                       SdmWork& work, SquareCrop& crop) {
  if (const FoStatus status = cut_and_turn(image, box, kFaceBoxFactor, code, work, crop))
    return status;
  // The residual grows with the caller's angle without bound, and in f32 radians a large one would
  // keep little of its last turn; so whole turns go first, exactly, in degrees.
  const auto angle = static_cast<float>(residual % 360 * double{kPi} / 180);
  // The pixels are rotated by `angle`, so points need the opposite angle on their way back.
  crop.unrotate = frame_rotation(-angle);
  if (const FoStatus status =
          rotate_gray_image(&work.gray, &work.spare, 0, 0, /*positive=*/1, angle))
    return status;
  work.compute_maps();
  return FO_STATUS_OK;
}

FoStatus crop_around_shape(const qelImage& image, const Shape41& shape, FoFaceBox box,
                           FoOrientation code, SdmWork& work, SquareCrop& crop, Shape41& in_frame) {
  // `code` serves only to choose the mean shape that places the box. The crop itself is cut
  // upright, and the roll of the eyes levels the whole rotation, quarter turns included.
  face_box_from_similarity(shape, oriented_mean_shapes[code - 1], box);
  const float roll = eye_roll(shape);
  if (const FoStatus status = crop_levelled(image, box, kUpright, roll, work, crop)) return status;

  shift_scale_points(shape.data(), in_frame.data(), kLayoutShape41, crop.crop_box.x,
                     crop.crop_box.y, crop.scale);
  // The points are cut to whole pixels of the square before they are levelled, so the final ones
  // are in general not whole.
  truncate_points(in_frame);
  // This is the inverse of `crop.unrotate`, which has no extra shift because the crop is upright.
  // The points thus land on the same features as the levelled pixels.
  const FoAffine level = frame_rotation(-roll);
  transform_points_affine(in_frame.data(), in_frame.data(), kLayoutShape41, &level);
  return FO_STATUS_OK;
}

FoStatus crop_tracked_face(const qelImage& image, const Shape41& previous, const Shape41& box_shape,
                           float roll, FoFaceBox box, FoOrientation code, SdmWork& work,
                           SquareCrop& crop) {
  // The box shapes are in pixels of the 112-pixel network crop, so they are scaled up to the
  // working frame first: 56 becomes 56 * 200 / 112 = 100.
  const auto widen = [](double v) { return static_cast<float>(v * kFrameSide / kNetworkCropSide); };
  Shape41 reference = box_shape;
  for (FoPointF& point : reference) point = {widen(point.x), widen(point.y)};
  face_box_from_similarity(previous, reference, box);
  return crop_levelled(image, box, code, roll_after_turn(roll, code), work, crop);
}

FoStatus crop_onto_mean_shape(const qelImage& image, const Shape41& shape, SdmWork& work,
                              FoSimilarity& image_to_frame) {
  // No SquareCrop is filled here; `image_to_frame` is what the caller keeps of the placement.
  const FoStatus status = warp_gray_by_similarity(
      &work.gray, &image, shape.data(), init_shape.data(), kLayoutShape41, &image_to_frame);
  if (status == FO_STATUS_OK) work.compute_maps();
  return status;
}

FoStatus crop_aligned_face(const qelImage& image, const FaceAlignment& alignment,
                           qelImage& face_image, SdmWork& work) {
  // The binding goes by position, so it depends on the order in which FaceAlignment declares its
  // members.
  const auto& [theta, window, code] = alignment;
  if (const FoStatus status =
          get_normface_bili_scalar(&image, theta.data(), window.data(), code, &face_image))
    return status;
  bgr_to_gray(&work.gray, &face_image);
  work.compute_maps();
  return FO_STATUS_OK;
}

FoStatus crop_network_face(const qelImage& image, const FaceAlignment& alignment,
                           qelImage& face_image, SdmWork& work) {
  // A failed warp returns before `work` is touched, so the gray plane and its maps still belong
  // together.
  if (const FoStatus status = alignment.warp(image, face_image)) return status;
  bgr_to_gray_neon(&work.gray, &face_image);
  work.compute_maps();
  return FO_STATUS_OK;
}

}  // namespace outline
