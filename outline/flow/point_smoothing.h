// Steadies a preview face over time with one constant-velocity Kalman filter for each point. A
// filter that is restarted passes its measurement through, so restarting is also how the filters
// get out of the way of a jump.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>

#include "outline/geometry/kalman.h"
#include "outline/landmarks/shapes.h"
#include "qel_outline.h"

namespace outline {

struct PointSmoothing {
  PointSmoothing() { kalman_reset.set(); }

  std::array<FoKalman, kLayoutResult> kalman{};
  // The filters to restart. The flow sets all before a detection and clears all before tracking.
  std::bitset<kLayoutResult> kalman_reset;
  uint32_t frame_count = 0;   // Frames that the handle has seen; it may wrap.
  uint32_t kalman_frame = 0;  // The frame in which the filters last ran.
  FoRect face_rect{};         // As the caller gave it for this frame.

  Shape103 smoothed_shape{};   // This frame's points, filtered in place.
  Shape103 smoothed_points{};  // What the caller got on the frame before.
};

// The variance of the distances that the points moved, so 0 for a shift of the whole shape.
double shape_jitter(const Shape103& a, const Shape103& b);

// Restarts, or steps, the filter of one point of `smoothed_shape`.
void kalman_point_init(PointSmoothing& smoothing, int32_t index);
void kalman_point_step(PointSmoothing& smoothing, int32_t index);

// Filters `points` into both `smoothed_shape` and `smoothed_points`.
void smooth_face_points(PointSmoothing& smoothing, const Shape103& points, int32_t image_width,
                        int32_t image_height);

}  // namespace outline
