// Turns a sparse shape into the dense one by sampling short splines through groups of its points.
// The contour is smoothed, so it passes near its sparse points; every other curve passes through.
#pragma once

#include <array>
#include <cstdint>

#include "outline/geometry/layout.h"
#include "outline/geometry/points.h"

namespace outline {

// Everything a densification writes. It serves one call at a time and carries nothing over.
struct FoSplineWork {
  static constexpr int32_t dim = 2;

  // The latest curve and its samples; each of `coefs` and `eval_out` holds x values, then y values.
  std::array<float, 100> knots;
  std::array<float, 100> coefs;
  std::array<float, 100> eval_params;
  std::array<float, 100> eval_out;
  std::array<float, 100> weights;
  std::array<float, 100> params;
  std::array<float, 100> points_xy;
  std::array<float, 1000> scratch;

  std::array<float, kLayoutResult> dense_x;
  std::array<float, kLayoutResult> dense_y;
  std::array<float, kLayoutResult> sparse_x;
  std::array<float, kLayoutResult> sparse_y;
};

// 41 or 33 points give 95, and 9 give the 19 of the contour; the first n_out are written, those
// beyond the dense shape as (0, 0). `out` may be `in`. Returns 2 for a null argument, another n_in
// or n_out > 103, and 3 when a curve cannot be fitted (non-finite or vast coordinates); `out` is
// then untouched.
int32_t densify_landmarks(FoSplineWork* work, const FoPointF* in, int32_t n_in, FoPointF* out,
                          int32_t n_out);

// From the work area's sparse arrays to its dense ones. They return -1 when a fit fails.
int32_t densify_shape41(FoSplineWork& work);
int32_t densify_shape33(FoSplineWork& work);
int32_t densify_contour9(FoSplineWork& work);

}  // namespace outline
