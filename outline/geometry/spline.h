// Smoothing spline curves by chord length, with default sizes and one work block. A fit hands out
// *n_out knots and *nc_out coefficients, one coordinate after the other, and leaves the points'
// parameters, from 0 to 1, in u.
#pragma once

#include <cstdint>

#include "outline/geometry/bspline.h"

namespace outline {

// Results other than 0. Nothing is handed out with any of them.
inline constexpr int32_t kFitBadPoints = -1;
inline constexpr int32_t kFitBadDegree = -2;
inline constexpr int32_t kFitBadTask = -3;
inline constexpr int32_t kFitKnotsMissing = -4;
inline constexpr int32_t kFitKnotsRefused = -5;
inline constexpr int32_t kFitTooFewPoints = -6;
inline constexpr int32_t kFitRejected = -7;  // neighbours coincide, or a point is not finite

// Fits the m points (x[i], y[i]) at degree k with s = m - sqrt(2m). w (m floats) and xy (2m) are
// scratch; `wrk` holds nest * (3k + 12) + m * (k + 1) floats, with nest = max(m + 2k, 2k + 3).
int32_t fit_param_spline(const float* x, const float* y, float* w, float* u, float* xy, float* wrk,
                         int32_t m, int32_t* n_out, int32_t* nc_out, float* t_out, float* c_out,
                         int32_t k);

struct SplineRequest {
  const float* points;  // interleaved
  int32_t idim;
  int32_t m;
  const float* weights;
  int32_t k;
  float s = 0;       // 0 for m - sqrt(2m)
  int32_t task = 0;  // 0 for fresh knots; 1 to continue from *n_out, u and `wrk` of the last fit
  int32_t ub = 0;    // the parameters' range when continuing
  int32_t ue = 1;
  const float* knots = nullptr;  // for task -1, which is refused either way
  int32_t nest = 0;              // 0 for m + 2k; negative for just enough to interpolate
  bool periodic = false;         // only reserves more work space
};

// Checks the request, fills in its defaults and fits. `wrk` holds nest * (idim + 2) floats more
// than curve_work_size(), and nest * (2k + 1) beyond that when periodic.
int32_t fit_param_spline_general(SplineRequest request, float* u, float* wrk, int32_t* n_out,
                                 int32_t* nc_out, float* t_out, float* c_out);

// The same without checks or defaults. Returns -1 when the fit rejects its input.
int32_t fit_param_spline_raw(const SplineRequest& request, float* u, float* wrk, int32_t* n_out,
                             int32_t* nc_out, float* t_out, float* c_out);

// Fits at degree min(m - 1, 3) and samples the curve at `count` even steps of its parameter, which
// `params` receives: x values at out[0], y values at out[count]. Writes neither when the fit fails.
void fit_and_resample_spline(const float* x, const float* y, float* w, float* u, float* xy,
                             float* wrk, int32_t m, float* t_out, float* c_out, float* params,
                             float* out, int32_t count);

}  // namespace outline
