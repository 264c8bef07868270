/*
 * Carries landmarks from a normalised face into the frame and keeps them on it. The orientation
 * code becomes an angle, one NormfaceMap is built from it for the whole call, and each point is
 * mapped, then clamped. The pupil variant only picks the slots to write and hands over.
 */
#include "outline/geometry/normface_map.h"

#include <numbers>

#include "outline/geometry/layout.h"
#include "outline/geometry/point_lanes.h"

namespace outline {
namespace {

// The angle that undoes a turn, counted forward; the warp counts the same angles backward.
float forward_angle(FoOrientation code) {
  // The float value of pi, widened; each angle is then rounded to float once.
  constexpr double kPi = std::numbers::pi_v<float>;
  switch (code) {
    case kTurnClockwise: return static_cast<float>(3 * kPi / 2);
    case kTurnCounterClockwise: return static_cast<float>(kPi / 2);
    case kTurnHalf: return static_cast<float>(kPi);
    default: return 0;
  }
}

// NaN gives `last`.
float clamp_to_frame(float value, float last) {
  return value < last ? std::max(value, 0.0F) : last;
}

// The comparison is false for NaN, so the select takes the edge, as the scalar overload does.
float32x4_t clamp_to_frame(float32x4_t values, float last) {
  const float32x4_t edge = vdupq_n_f32(last);
  return vbslq_f32(vcltq_f32(values, edge), vmaxq_f32(values, vdupq_n_f32(0)), edge);
}

}  // namespace

int32_t map_points_to_image(int32_t frame_width, int32_t frame_height, const float* theta,
                            const int32_t* crop, FoOrientation code, int32_t face_width,
                            int32_t face_height, const FoPointF* in, FoPointF* out, int32_t n) {
  // Leaves before theta and crop are read.
  if (n < 1) return 0;
  const NormfaceMap map(theta, crop, forward_angle(code), face_width, face_height);
  map_each_point(in, out, n, [&](auto& x, auto& y) {
    map.apply(x, y);
    x = clamp_to_frame(x, static_cast<float>(frame_width) - 1);
    y = clamp_to_frame(y, static_cast<float>(frame_height) - 1);
  });
  return 0;
}

int32_t map_pupil_points_to_image(int32_t frame_width, int32_t frame_height, const float* theta,
                                  const int32_t* crop, FoOrientation code, int32_t face_width,
                                  int32_t face_height, const FoPointF* in, int32_t left,
                                  FoPointF* shape, int32_t n) {
  const IndexRange pupil = left != 0 ? shape103::kLeftPupil : shape103::kRightPupil;
  // Cuts n so that writing ends within the 103 points: at most 8 from slot 95, or 5 from slot 98.
  return map_points_to_image(frame_width, frame_height, theta, crop, code, face_width, face_height,
                             in, shape + pupil.first, std::min(n, kLayoutResult - pupil.first));
}

}  // namespace outline
