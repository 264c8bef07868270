// Similarities and affine maps between an image and its crops.
#pragma once

#include <cstdint>
#include <span>

#include "outline/geometry/points.h"

namespace outline {

// (x, y) -> (a x - b y + tx, b x + a y + ty). All zero stands for a degenerate fit.
struct FoSimilarity {
  float a;
  float b;
  float tx;
  float ty;
};

// (x, y) -> (m[0] x + m[1] y + m[2], m[3] x + m[4] y + m[5]).
struct FoAffine {
  float m[6];
};

constexpr FoPointF apply_similarity(const FoSimilarity& s, FoPointF p) {
  return {s.a * p.x - s.b * p.y + s.tx, s.b * p.x + s.a * p.y + s.ty};
}

// The point that `s` carries onto p; not finite for a degenerate similarity.
constexpr FoPointF apply_inverse_similarity(const FoSimilarity& s, FoPointF p) {
  const FoPointF d = {p.x - s.tx, p.y - s.ty};
  return FoPointF{d.x * s.a + d.y * s.b, d.y * s.a - d.x * s.b} / (s.a * s.a + s.b * s.b);
}

// The same for every point of `src`. `dst` is at least as long, and may be `src`.
void apply_similarity(const FoSimilarity& s, std::span<const FoPointF> src,
                      std::span<FoPointF> dst);
void apply_inverse_similarity(const FoSimilarity& s, std::span<const FoPointF> src,
                              std::span<FoPointF> dst);

// The least-squares similarity that carries `source` onto `target`; all zero when n < 1 or the
// source points coincide.
void fit_similarity(const FoPointF* target, const FoPointF* source, int32_t n, FoSimilarity* out);

// The rotation by `angle` radians about the centre of a width x height image. Returns -1 for null.
int32_t get_rotation_matrix(int32_t width, int32_t height, FoAffine* out, float angle);

// A singular matrix gives non-finite entries. Returns 1 for a null argument.
int32_t invert_affine(const FoAffine* in, FoAffine* out);

// The destination comes first and may be the source. Returns -1 for a null argument or n < 1.
int32_t transform_points_affine(FoPointF* dst, const FoPointF* src, int32_t n,
                                const FoAffine* matrix);

}  // namespace outline
