/*
 * Fits a smoothing parametric curve to points inside one block of floats that the caller owns, and
 * can resample it evenly. The two-coordinate entry interleaves x and y and passes them through the
 * checks and defaults to the raw fit, which runs the fitting routine and packs its result. The
 * block keeps the knots and coefficients too, so a continued fit needs the same block, u, knot
 * count, dimensions and nest as the last one.
 */
#include "outline/geometry/spline.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "outline/geometry/curve_fit.h"

namespace outline {
namespace {

// Makes `count` floats of the work block integers, keeping their bytes for a continued fit.
int32_t* as_integers(float* words, int32_t count) {
  static_assert(sizeof(float) == sizeof(int32_t));
  return std::launder(static_cast<int32_t*>(std::memmove(words, words, count * sizeof(float))));
}

}  // namespace

int32_t fit_param_spline_raw(const SplineRequest& request, float* u, float* wrk, int32_t* n_out,
                             int32_t* nc_out, float* t_out, float* c_out) {
  const int32_t idim = request.idim;
  const int32_t k = request.k;
  const int32_t nest = request.nest;
  const auto lwrk = static_cast<int32_t>(curve_work_size(idim, request.m, k, nest)) +
                    (request.periodic ? nest * (2 * k + 1) : 0);
  // The block holds nest knots, idim * nest coefficients, lwrk floats of scratch and then nest
  // integers.
  float* t = wrk;
  float* c = t + nest;
  float* rest = c + idim * nest;

  int32_t n = request.task == kKnotsFresh ? 0 : *n_out;
  SplineOutcome outcome = kSplineBadInput;
  fit_param_curve(request.task, /*ipar=*/0, idim, request.m, u, idim * request.m, request.points,
                  request.weights, static_cast<float>(request.ub), static_cast<float>(request.ue),
                  k, request.s, nest, &n, t, idim * nest, c, rest, lwrk,
                  as_integers(rest + lwrk, nest), &outcome);
  if (outcome == kSplineBadInput) return -1;

  const int32_t coefficients = n - k - 1;
  *n_out = n;
  *nc_out = idim * coefficients;
  std::copy_n(t, n, t_out);
  // The fit spaces coordinates n apart, though each has only n - k - 1 coefficients, so the copy
  // closes the gaps: with n = 8 and k = 3, the second coordinate moves from offset 8 to 4.
  for (int32_t d = 0; d < idim; ++d) std::copy_n(c + d * n, coefficients, c_out + d * coefficients);
  return 0;
}

int32_t fit_param_spline_general(SplineRequest request, float* u, float* wrk, int32_t* n_out,
                                 int32_t* nc_out, float* t_out, float* c_out) {
  const int32_t m = request.m;
  const int32_t k = request.k;
  if (request.idim < 1 || request.idim > kMaxCurveDimensions) return kFitBadPoints;
  if (k < 1 || k > kMaxSplineDegree) return kFitBadDegree;
  if (request.task < kKnotsGiven || request.task > kKnotsContinued) return kFitBadTask;
  if (request.task == kKnotsGiven) {
    return request.knots == nullptr ? kFitKnotsMissing : kFitKnotsRefused;
  }
  if (m <= k) return kFitTooFewPoints;

  // For m = 8 this gives 8 - 4 = 4. For m = 2 it gives 0, so the next test replaces even a
  // positive nest from the caller.
  if (request.s == 0) request.s = static_cast<float>(m) - std::sqrt(2 * static_cast<float>(m));
  if (request.nest < 0 || request.s == 0) {
    request.nest = request.periodic ? m + 2 * k : m + k + 1;
  } else if (request.nest == 0) {
    request.nest = m + 2 * k;
  }
  // With m = 2 and k = 1 the size above is 4 and becomes 5. A caller's own nest is raised too, so
  // wrk must be sized for the raised value.
  request.nest = std::max(request.nest, 2 * k + 3);
  return fit_param_spline_raw(request, u, wrk, n_out, nc_out, t_out, c_out) == 0 ? 0 : kFitRejected;
}

int32_t fit_param_spline(const float* x, const float* y, float* w, float* u, float* xy, float* wrk,
                         int32_t m, int32_t* n_out, int32_t* nc_out, float* t_out, float* c_out,
                         int32_t k) {
  if (xy == nullptr) return kFitBadPoints;
  for (int32_t i = 0; i < m; ++i) {
    w[i] = 1;
    u[i] = 0;
    xy[2 * i] = x[i];
    xy[2 * i + 1] = y[i];
  }
  return fit_param_spline_general({.points = xy, .idim = 2, .m = m, .weights = w, .k = k}, u, wrk,
                                  n_out, nc_out, t_out, c_out);
}

void fit_and_resample_spline(const float* x, const float* y, float* w, float* u, float* xy,
                             float* wrk, int32_t m, float* t_out, float* c_out, float* params,
                             float* out, int32_t count) {
  // Two points give a line, three a parabola; fewer give a degree below 1, which the checks
  // refuse.
  const int32_t k = std::min(m - 1, 3);
  int32_t n = 0;
  int32_t nc = 0;
  if (fit_param_spline(x, y, w, u, xy, wrk, m, &n, &nc, t_out, c_out, k) != 0 || count < 1) return;
  params[0] = 0;
  // A count of 1 skips the loop and its division by zero; a count of 5 gives 0, 0.25, 0.5, 0.75
  // and 1.
  for (int32_t i = 1; i < count; ++i) {
    params[i] = static_cast<float>(i) / static_cast<float>(count - 1);
  }
  eval_spline_coord(params, out, count, t_out, n, c_out, k);
  eval_spline_coord(params, out + count, count, t_out, n, c_out + nc / 2, k);
}

}  // namespace outline
