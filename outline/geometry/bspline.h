// B-splines in single precision: their values, their knots, and the rotations by which a fit solves
// its banded least-squares problem. A spline of degree k on n knots has n - k - 1 coefficients.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace outline {

inline constexpr int32_t kMaxSplineDegree = 5;

// How a fit or an evaluation ended. Only kSplineBadInput leaves no curve.
enum SplineOutcome : int32_t {
  kSplinePolynomial = -2,     // one polynomial is close enough
  kSplineInterpolating = -1,  // the curve passes through every point
  kSplineOk = 0,
  kSplineOutOfKnots = 1,
  kSplineNotMonotonic = 2,  // rounding broke the search for the smoothing parameter
  kSplineOutOfIterations = 3,
  kSplineBadInput = 10,
};

// A band matrix: each row holds `width` entries from its diagonal on.
struct SplineRows {
  float* data;
  int32_t width;

  float* operator[](ptrdiff_t row) const { return data + row * width; }
};

// Writes to h the k + 1 B-splines that are not zero at x, where t[l] <= x < t[l + 1].
void spline_basis(const float* t, int32_t k, int32_t l, float* h, float x);

// The spline at m arguments, each clamped into the knots' range. *ier is kSplineBadInput, with
// nothing written, when m is 0 or the arguments decrease anywhere.
void eval_bspline(const float* t, int32_t n, const float* c, int32_t k, const float* x, float* y,
                  int32_t m, SplineOutcome* ier);

// The same for one coordinate of a fitted curve, without a report.
void eval_spline_coord(const float* params, float* out, int32_t count, const float* t, int32_t n,
                       const float* c, int32_t k);

// kSplineOk when the n knots are ordered and every B-spline has one of the m parameters u to
// itself, so that the least-squares fit is unique.
SplineOutcome spline_check_knots(const float* u, int32_t m, const float* t, int32_t n, int32_t k);

// Splits the interval with the largest residual sum (`fpint`) at the middle one of the parameters
// strictly inside it (`nrdata` counts them; the first interval's begin at u[start]). *n and *nrint,
// the numbers of knots and intervals, grow by one unless no interval can be split.
void spline_add_knot(const float* u, float* t, int32_t* n, float* fpint, int32_t* nrdata,
                     int32_t* nrint, int32_t start);

// One row of b for each interior knot: the jumps of the k-th derivatives of the k + 2 B-splines
// around it. Returns the scale, intervals per unit of parameter, or 0 without an interior knot.
float spline_jumps(const float* t, int32_t n, int32_t k, SplineRows b);

// The rotation that folds `piv` into the diagonal entry *ww.
inline void spline_givens(float* ww, float* cos, float* sin, float piv) {
  const auto hypotenuse = [](float larger, float ratio) {
    return larger * std::sqrt(1 + ratio * ratio);
  };
  const float size = std::abs(piv);
  const float dd = size >= *ww ? hypotenuse(size, *ww / piv) : hypotenuse(*ww, piv / *ww);
  *cos = *ww / dd;
  *sin = piv / dd;
  *ww = dd;
}

inline void spline_rotate(float* a, float* b, float cos, float sin) {
  const float old_a = *a;
  const float old_b = *b;
  *a = cos * old_a - sin * old_b;
  *b = cos * old_b + sin * old_a;
}

// Solves the upper triangular system a c = z of n unknowns; c may be z.
void spline_back_substitute(SplineRows a, const float* z, int32_t n, float* c);

// The root of the rational function through three points, of which (p1, f1) lies above zero and
// (p3, f3) below; p3 <= 0 stands for infinity. The second point then replaces the one on its side.
float spline_rational_root(float* p1, float* f1, float* p3, float* f3, float p2, float f2);

}  // namespace outline
