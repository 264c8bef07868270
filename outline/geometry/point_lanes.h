// Runs one formula over a landmark array, four points at a time and then one by one. The formula is
// a generic lambda that sees either floats or vectors of four, so both paths give the same values.
#pragma once

#include <cstdint>

#include "outline/geometry/points.h"
#include "platform/neon.h"

namespace outline {

inline constexpr int32_t kPointLanes = 4;

// `formula(x, y)` changes a point's coordinates in place. dst may be src.
template <typename Formula>
void map_each_point(const FoPointF* src, FoPointF* dst, int32_t n, Formula formula) {
  int32_t i = 0;
  for (; i <= n - kPointLanes; i += kPointLanes) {
    float32x4x2_t points = vld2q_f32(&src[i].x);
    formula(points.val[0], points.val[1]);
    vst2q_f32(&dst[i].x, points);
  }
  for (; i < n; ++i) {
    FoPointF point = src[i];
    formula(point.x, point.y);
    dst[i] = point;
  }
}

// Each coordinate of dst is `formula` of that coordinate in a and b. dst may be either.
template <typename Formula>
void combine_points(const FoPointF* a, const FoPointF* b, FoPointF* dst, int32_t n,
                    Formula formula) {
  int32_t i = 0;
  for (; i <= n - kPointLanes; i += kPointLanes) {
    for (const int32_t two : {i, i + 2}) {
      vst1q_f32(&dst[two].x, formula(vld1q_f32(&a[two].x), vld1q_f32(&b[two].x)));
    }
  }
  for (; i < n; ++i) dst[i] = {formula(a[i].x, b[i].x), formula(a[i].y, b[i].y)};
}

}  // namespace outline
