/*
 * Fits, builds, inverts and applies the maps that carry points between an image and its crops. A
 * fitted similarity goes to the span functions, which apply it forwards or backwards point by
 * point; affine matrices have their own builder, inverse and point loop. Nothing is kept between
 * calls.
 */
#include "outline/geometry/transform.h"

#include <algorithm>
#include <cmath>

#include "outline/geometry/point_lanes.h"

namespace outline {

void apply_similarity(const FoSimilarity& s, std::span<const FoPointF> src,
                      std::span<FoPointF> dst) {
  std::transform(src.begin(), src.end(), dst.begin(),
                 [s](FoPointF p) { return apply_similarity(s, p); });
}

void apply_inverse_similarity(const FoSimilarity& s, std::span<const FoPointF> src,
                              std::span<FoPointF> dst) {
  std::transform(src.begin(), src.end(), dst.begin(),
                 [s](FoPointF p) { return apply_inverse_similarity(s, p); });
}

void fit_similarity(const FoPointF* target, const FoPointF* source, int32_t n, FoSimilarity* out) {
  constexpr double kMinSpread = 1e-6;
  double sum_px = 0, sum_py = 0, sum_qx = 0, sum_qy = 0, dot = 0, cross = 0, sum_q2 = 0;
  for (int32_t i = 0; i < n; ++i) {
    const double px = target[i].x, py = target[i].y, qx = source[i].x, qy = source[i].y;
    sum_px += px;
    sum_py += py;
    sum_qx += qx;
    sum_qy += qy;
    dot += px * qx + py * qy;
    cross += py * qx - px * qy;
    sum_q2 += qx * qx + qy * qy;
  }
  const double count = n;
  // This is n times the summed squared distance of the source points from their mean, so it
  // vanishes when they coincide. Sources (0,0), (2,0) and targets (1,1), (1,3) give spread 4, then
  // a = 0, b = 1 and a shift of (1, 1).
  const double spread = count * sum_q2 - sum_qx * sum_qx - sum_qy * sum_qy;
  *out = {};
  if (std::abs(spread) > kMinSpread) {
    out->a = static_cast<float>((count * dot - sum_qx * sum_px - sum_qy * sum_py) / spread);
    out->b = static_cast<float>((count * cross + sum_qy * sum_px - sum_qx * sum_py) / spread);
    out->tx = static_cast<float>((sum_qy * cross + sum_q2 * sum_px - sum_qx * dot) / spread);
    out->ty = static_cast<float>((sum_q2 * sum_py - sum_qy * dot - sum_qx * cross) / spread);
  }
}

// The shift is the centre minus the rotated centre, which keeps (width / 2, height / 2) in place.
// For 100 x 50 and a quarter turn it is (75, -25).
int32_t get_rotation_matrix(int32_t width, int32_t height, FoAffine* out, float angle) {
  if (out == nullptr) return -1;
  const float c = std::cos(angle);
  const float s = std::sin(angle);
  const auto w = static_cast<float>(width);
  const auto h = static_cast<float>(height);
  *out = {{c, -s, (w - c * w + s * h) * 0.5F, s, c, (h - s * w - c * h) * 0.5F}};
  return 0;
}

int32_t invert_affine(const FoAffine* in, FoAffine* out) {
  if (in == nullptr || out == nullptr) return 1;
  // The binding copies all six entries, so `out` may be `in`.
  const auto [m0, m1, m2, m3, m4, m5] = in->m;
  const float r1 = 1 / (m0 * m4 - m1 * m3);
  const float r2 = 1 / (m1 * m3 - m0 * m4);
  *out = {{m4 * r1, -m1 * r1, (m1 * m5 - m2 * m4) * r1,  //
           m3 * r2, -m0 * r2, (m0 * m5 - m2 * m3) * r2}};
  return 0;
}

int32_t transform_points_affine(FoPointF* dst, const FoPointF* src, int32_t n,
                                const FoAffine* matrix) {
  if (dst == nullptr || src == nullptr || matrix == nullptr || n < 1) return -1;
  map_each_point(src, dst, n, [a = *matrix](auto& x, auto& y) {
    // The new x waits in a local because the row for y still needs the old one.
    const auto new_x = a.m[2] + (a.m[0] * x + a.m[1] * y);
    y = a.m[5] + (a.m[3] * x + a.m[4] * y);
    x = new_x;
  });
  return 0;
}

}  // namespace outline
