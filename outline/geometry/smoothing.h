// Blends a shape with that of the frame before: small motion is damped strongly, medium motion
// partly, and large motion passes. `scale` is the motion, in pixels and above 0, that counts as
// large. Some rules leave a point unwritten, so `out` is normally the current array itself. The
// result is always 0.
#pragma once

#include <cstdint>

#include "outline/geometry/points.h"

namespace outline {

inline constexpr int32_t kSmoothByMotion = 0;
inline constexpr int32_t kSmoothFixed = 1;  // constant weights, for 10, 15, 18, 20 and 41 points

// The rule depends on the layout: 10, 15, 16, 18, 20, 41 and 95 points have their own.
int32_t smooth_points_interframe(const FoPointF* previous, const FoPointF* current, int32_t n,
                                 FoPointF* out, int32_t mode, float scale);

// Holds a shape that barely moved; otherwise damps all but its common motion, unless it has 41
// points and `spare_shape41` is positive.
int32_t smooth_points_mean_motion(const FoPointF* previous, const FoPointF* current, int32_t n,
                                  int32_t spare_shape41, FoPointF* out, float scale);

// Likewise, but an all-zero `previous` is no history, and large motion writes nothing.
int32_t smooth_points_mean_motion_guarded(const FoPointF* previous, const FoPointF* current,
                                          int32_t n, FoPointF* out, float scale);

}  // namespace outline
