// Fits a smoothing spline curve to ordered points: the smoothest curve whose weighted squared
// distances from them sum to about s. Knots are added where the residual is largest until a
// least-squares fit gets below s; a penalty on the jumps of the highest derivative is then tuned
// until the sum rises to s again. All storage is the caller's.
#pragma once

#include <cstdint>

#include "outline/geometry/bspline.h"

namespace outline {

inline constexpr int32_t kMaxCurveDimensions = 10;

// Where a fit's knots come from.
inline constexpr int32_t kKnotsGiven = -1;  // the caller's interior knots; no smoothing
inline constexpr int32_t kKnotsFresh = 0;
inline constexpr int32_t kKnotsContinued = 1;  // those of the last fit in the same storage

struct CurveProblem {
  int32_t iopt;    // one of kKnots...
  int32_t idim;    // coordinates a point
  int32_t m;       // points
  const float* u;  // their parameters, increasing within [ub, ue]
  const float* x;  // their coordinates, point after point
  const float* w;  // their weights
  float ub;
  float ue;
  int32_t k;  // degree
  float s;
  int32_t nest;  // room for knots
};

struct CurveStorage {
  int32_t* n;       // knot count
  float* t;         // knots
  float* c;         // coefficients; coordinate d starts at d * n
  float* fpint;     // residual sum of each knot interval
  float* z;         // right-hand sides, laid out like c
  SplineRows a;     // the triangular system of the points
  SplineRows b;     // derivative jumps
  SplineRows g;     // the triangular system of points and jumps
  SplineRows q;     // B-spline values at each point
  int32_t* nrdata;  // points strictly inside each knot interval
};

// The floats that fit_param_curve needs in `wrk`.
constexpr int64_t curve_work_size(int64_t idim, int64_t m, int64_t k, int64_t nest) {
  return m * (k + 1) + nest * (6 + idim + 3 * k);
}

// Fits a valid problem. It accepts a sum within tol * s of s, and tunes at most `maxit` times.
SplineOutcome fit_param_curve_core(const CurveProblem& problem, const CurveStorage& storage,
                                   float tol, int32_t maxit);

// Checks the arguments, which are those of CurveProblem and CurveStorage with the lengths mx, nc
// and lwrk of x, c and wrk, and fits. `iwrk` has `nest` entries. With ipar 0, and unless the fit is
// continued, u receives the chord lengths scaled to [0, 1], and those replace ub and ue.
void fit_param_curve(int32_t iopt, int32_t ipar, int32_t idim, int32_t m, float* u, int32_t mx,
                     const float* x, const float* w, float ub, float ue, int32_t k, float s,
                     int32_t nest, int32_t* n, float* t, int32_t nc, float* c, float* wrk,
                     int32_t lwrk, int32_t* iwrk, SplineOutcome* ier);

}  // namespace outline
