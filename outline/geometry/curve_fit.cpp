/*
 * Fits the curve in two stages that share one set of work arrays. Least-squares passes rotate the
 * weighted points into the triangle `a` with right sides `z`, then add knots by residual until the
 * sum falls below s. Smoothing keeps those knots, copies the triangle, rotates the penalty rows
 * into the copy and searches for the p that brings the sum back to s. The B-spline values in `q`
 * belong to the current knots, so a least-squares pass must follow a change of knots before
 * residuals are taken. The public entry checks its arguments and divides the work area before
 * either stage runs.
 */
#include "outline/geometry/curve_fit.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <utility>

#include "platform/saturate.h"

namespace outline {
namespace {

// Squares and adds in double precision, and keeps the sum in single.
void add_square(float& sum, float term) { sum = static_cast<float>(sum + double{term} * term); }

// Searches for the p at which f(p), the residual sum less s, is zero. f falls as p grows; p is
// scaled by 25 until the root is bracketed, and then interpolated.
class PenaltySearch {
 public:
  PenaltySearch(float f_at_zero, float f_at_infinity, float accuracy)
      : f1_(f_at_zero), f3_(f_at_infinity), accuracy_(accuracy) {}

  // The p to try after f(p) was found to be `f`; nothing when f has stopped falling.
  std::optional<float> next(float p, float f) {
    constexpr float kScale = 0.04F;
    constexpr double kSmallest = 1e-6;
    if (!bounded_above_) {
      // A p whose f is within the accuracy of the upper end counts as infinite and becomes that
      // end. The next try is p / 25, kept above p1: from p = 2 it is 0.08, but with p1 = 0.5 it is
      // 0.45 + 0.2 = 0.65.
      if (f - f3_ <= accuracy_) {
        p3_ = p;
        f3_ = f;
        return p * kScale <= p1_ ? p1_ * 0.9F + p * 0.1F : p * kScale;
      }
      bounded_above_ = f < 0;
    }
    if (!bounded_below_) {
      if (f1_ - f <= accuracy_) {
        p1_ = p;
        f1_ = f;
        return p3_ >= 0 && p / kScale >= p3_ ? p * 0.1F + p3_ * 0.9F : p / kScale;
      }
      bounded_below_ = f > 0;
    }
    // Interpolation needs f strictly between its values at the two ends; otherwise the search
    // gives up.
    if (f >= f1_ || f <= f3_) return std::nullopt;
    const float root = spline_rational_root(&p1_, &f1_, &p3_, &f3_, p, f);
    // The penalty weight is 1 / p, so a root next to zero is replaced.
    return std::abs(root) < kSmallest ? static_cast<float>(kSmallest) : root;
  }

 private:
  float p1_ = 0;
  float f1_;
  // Negative means that the upper end is still at infinity.
  float p3_ = -1;
  float f3_;
  float accuracy_;
  bool bounded_below_ = false;
  bool bounded_above_ = false;
};

class CurveFit : CurveProblem, CurveStorage {
 public:
  // The bases are initialised first, so `s` is already set here. With s = 0 the accuracy is 0 as
  // well.
  CurveFit(const CurveProblem& problem, const CurveStorage& storage, float tol)
      : CurveProblem(problem), CurveStorage(storage), accuracy_(tol * s) {}

  SplineOutcome run(int32_t maxit) {
    if (iopt != kKnotsGiven && !place_start_knots()) return kSplineOutOfKnots;
    for (int32_t pass = 1;; ++pass) {
      const bool polynomial = *n == min_knots();
      const SplineOutcome accepted = polynomial ? kSplinePolynomial : kSplineOk;
      const float fp = fit_least_squares();
      if (polynomial) polynomial_fp_ = fp;
      // Saved before any return below, so a later call can continue even from a fit that ran out
      // of knots.
      save_for_continuation();

      const float excess = fp - s;
      if (iopt == kKnotsGiven || std::abs(excess) < accuracy_) return accepted;
      if (excess < 0) return polynomial ? accepted : smooth(excess, maxit);
      // There are now as many unknowns as points, and more knots cannot lower the sum.
      if (*n == max_knots()) return kSplineInterpolating;
      if (*n == nest || pass >= m) return kSplineOutOfKnots;
      knots_to_add_ = polynomial ? 1 : estimate_knots_to_add(fp);
      previous_fp_ = fp;
      add_knots();
    }
  }

 private:
  using Row = std::array<float, kMaxSplineDegree + 2>;
  using Point = std::array<float, kMaxCurveDimensions>;

  // Both ends repeat k + 1 times with no knot between them, which leaves k + 1 unknowns: a single
  // polynomial.
  int32_t min_knots() const { return 2 * (k + 1); }
  int32_t max_knots() const { return m + k + 1; }
  int32_t unknowns() const { return *n - k - 1; }

  // The knot interval of point i, searched from interval l on.
  int32_t interval_of(int32_t i, int32_t l) const {
    while (l < unknowns() - 1 && u[i] >= t[l + 1]) ++l;
    return l;
  }

  bool place_start_knots() {
    if (s == 0) {
      if (max_knots() > nest) return false;
      // Without smoothing no knot search is needed: the first pass already interpolates.
      place_interpolation_knots();
    } else if (iopt == kKnotsContinued && *n > min_knots() && *n <= nest && fpint[*n - 1] > s) {
      polynomial_fp_ = fpint[*n - 1];
      previous_fp_ = fpint[*n - 2];
      knots_to_add_ = nrdata[*n - 1];
    } else {
      *n = min_knots();
      // One interval holds every point but the first and last, which lie on its ends.
      nrdata[0] = m - 2;
    }
    return true;
  }

  // The ends of the interval tables are always spare.
  void save_for_continuation() {
    // A table has n - 2k - 1 intervals, at most n - 3, so entries n - 2 and n - 1 are free.
    fpint[*n - 1] = polynomial_fp_;
    fpint[*n - 2] = previous_fp_;
    nrdata[*n - 1] = knots_to_add_;
  }

  void place_interpolation_knots() {
    *n = max_knots();
    // An odd degree puts knots on points, an even one midway between them. For k = 3 the first
    // inner knot t[4] is u[2]; for k = 2, t[3] is the mean of u[1] and u[2].
    for (int32_t l = 0; l < m - k - 1; ++l) {
      const float* before = u + k / 2 + l;
      t[k + 1 + l] = k % 2 == 1 ? before[1] : (before[0] + before[1]) * 0.5F;
    }
  }

  // Rotates the equation `row` = `target`, whose first unknown is `first`, into rows first..end - 1
  // of a triangular system. What cannot be fitted remains in `target`.
  void absorb(SplineRows system, float* sides, int32_t first, int32_t end, Row& row,
              Point& target) const {
    for (int32_t j = first; j < end; ++j) {
      float cos = 1;
      float sin = 0;
      // A leading zero needs no rotation, and the row is merely shifted to line up with the next
      // unknown.
      if (row[0] != 0) {
        spline_givens(&system[j][0], &cos, &sin, row[0]);
        for (int32_t d = 0; d < idim; ++d) spline_rotate(&target[d], &sides[d * *n + j], cos, sin);
      }
      const int32_t reach = std::min(system.width, end - j);
      for (int32_t i = 1; i < reach; ++i) {
        row[i - 1] = row[i];
        spline_rotate(&row[i - 1], &system[j][i], cos, sin);
      }
      row[reach - 1] = 0;
    }
  }

  // `sides` may be `c` itself, as in the penalty fit, which solves in place.
  void solve(SplineRows system, const float* sides) const {
    for (int32_t d = 0; d < idim; ++d) {
      spline_back_substitute(system, sides + d * *n, unknowns(), c + d * *n);
    }
  }

  // Returns the residual sum.
  float fit_least_squares() {
    // Written on each pass, because the upper end knots move whenever n grows.
    std::fill_n(t, k + 1, ub);
    std::fill_n(t + unknowns(), k + 1, ue);
    std::fill_n(z, idim * *n, 0.0F);
    std::fill_n(a[0], unknowns() * a.width, 0.0F);
    float fp = 0;
    Row row{};
    Point target{};
    for (int32_t i = 0, l = k; i < m; ++i) {
      l = interval_of(i, l);
      spline_basis(t, k, l, q[i], u[i]);
      // `q` keeps the unweighted values, which the residuals use later; only the row is weighted.
      for (int32_t j = 0; j <= k; ++j) row[j] = q[i][j] * w[i];
      for (int32_t d = 0; d < idim; ++d) target[d] = x[i * idim + d] * w[i];
      absorb(a, z, l - k, l + 1, row, target);
      // Rotations preserve the sum of squares, so what is left in `target` adds up to the residual
      // without evaluating the curve.
      for (int32_t d = 0; d < idim; ++d) add_square(fp, target[d]);
    }
    solve(a, z);
    return fp;
  }

  // Of point i, which lies in knot interval l.
  float squared_residual(int32_t i, int32_t l) const {
    float sum = 0;
    for (int32_t d = 0; d < idim; ++d) {
      float value = 0;
      for (int32_t j = 0; j <= k; ++j) value += c[d * *n + l - k + j] * q[i][j];
      add_square(sum, w[i] * (value - x[i * idim + d]));
    }
    return sum;
  }

  // Extrapolates from what the last knots gained.
  int32_t estimate_knots_to_add(float fp) const {
    const int32_t most = 2 * knots_to_add_;
    const float gain = previous_fp_ - fp;
    const int32_t wanted =
        gain > accuracy_ ? platform::trunc_to(static_cast<float>(knots_to_add_) * (fp - s) / gain)
                         : most;
    return std::min(most, std::max({wanted, knots_to_add_ / 2, 1}));
  }

  void add_knots() {
    int32_t intervals = *n - min_knots() + 1;
    std::fill_n(fpint, intervals, 0.0F);
    for (int32_t i = 0, l = k; i < m; ++i) {
      // `before` is the interval of the previous point. It differs from `l` only when a knot was
      // reached, so other points give both halves to one interval.
      const int32_t before = std::exchange(l, interval_of(i, l));
      const float residual = squared_residual(i, l);
      // The first point of an interval lies on its knot, and counts half to either side.
      fpint[before - k] += residual * 0.5F;
      fpint[l - k] += residual * 0.5F;
    }
    for (int32_t added = 0; added < knots_to_add_ && *n < std::min(nest, max_knots()); ++added) {
      spline_add_knot(u, t, n, fpint, nrdata, &intervals, 1);
    }
    // At full count the knots chosen by residual give way to the interpolation layout.
    if (*n == max_knots()) place_interpolation_knots();
  }

  // Fits with the jumps weighted by 1 / p. Returns the residual sum.
  float fit_with_penalty(float p) {
    std::copy_n(z, idim * *n, c);
    // Rows of `g` are one wider than those of `a`, since a jump spans k + 2 unknowns; the extra
    // entry starts at 0. `a` and `z` stay intact for the next p.
    for (int32_t j = 0; j < unknowns(); ++j) *std::copy_n(a[j], a.width, g[j]) = 0;
    const float weight = 1 / p;
    for (int32_t jump = 0; jump < *n - min_knots(); ++jump) {
      Row row{};
      Point target{};
      for (int32_t j = 0; j < b.width; ++j) row[j] = b[jump][j] * weight;
      // The target is zero, pulling each jump toward 0. Elimination runs to the last unknown
      // because these rows fill in beyond their own width.
      absorb(g, c, jump, unknowns(), row, target);
    }
    solve(g, c);
    float fp = 0;
    for (int32_t i = 0, l = k; i < m; ++i) {
      l = interval_of(i, l);
      fp += squared_residual(i, l);
    }
    return fp;
  }

  SplineOutcome smooth(float least_excess, int32_t maxit) {
    spline_jumps(t, *n, k, b);
    float diagonal = 0;
    for (int32_t j = 0; j < unknowns(); ++j) diagonal += a[j][0];
    PenaltySearch search(polynomial_fp_ - s, least_excess, accuracy_);
    // Starts at the inverse of the mean diagonal: 8 unknowns with a diagonal sum of 4 give p = 2,
    // so jumps weigh 0.5.
    float p = static_cast<float>(unknowns()) / diagonal;
    for (int32_t iteration = 1;; ++iteration) {
      const float excess = fit_with_penalty(p) - s;
      if (std::abs(excess) < accuracy_) return kSplineOk;
      if (iteration >= maxit) return kSplineOutOfIterations;
      const std::optional<float> next = search.next(p, excess);
      if (!next) return kSplineNotMonotonic;
      p = *next;
    }
  }

  float accuracy_;
  float polynomial_fp_ = 0;
  float previous_fp_ = 0;
  int32_t knots_to_add_ = 0;
};

// False when all points coincide.
bool set_chord_lengths(const float* x, int32_t idim, int32_t m, float* u) {
  u[0] = 0;
  for (int32_t i = 1; i < m; ++i) {
    float squared = 0;
    for (int32_t d = 0; d < idim; ++d) add_square(squared, x[i * idim + d] - x[(i - 1) * idim + d]);
    u[i] = u[i - 1] + std::sqrt(squared);
  }
  // Written as a negation so that a NaN length fails too.
  if (!(u[m - 1] > 0)) return false;
  // The last entry is the divisor, so it is set afterwards, to exactly 1. Steps of 5 and 5 become
  // 0, 0.5, 1.
  for (int32_t i = 1; i < m - 1; ++i) u[i] /= u[m - 1];
  u[m - 1] = 1;
  return true;
}

bool has_valid_points(const CurveProblem& p) {
  for (int32_t i = 0; i < p.m; ++i) {
    // Equal neighbouring parameters fail, and so do two successive points that coincide when chord
    // lengths are used.
    const bool valid = p.w[i] > 0 && (i == 0 || p.u[i - 1] < p.u[i]);
    if (!valid) return false;
  }
  return p.ub <= p.u[0] && p.ue >= p.u[p.m - 1];
}

// Also completes given knots with their ends.
bool has_valid_knots(const CurveProblem& p, int32_t n, float* t) {
  // Interpolation needs room for m + k + 1 knots.
  if (p.iopt != kKnotsGiven) return p.s > 0 || (p.s == 0 && p.nest > p.m + p.k);
  if (n < 2 * (p.k + 1) || n > p.nest) return false;
  std::fill_n(t, p.k + 1, p.ub);
  std::fill_n(t + n - p.k - 1, p.k + 1, p.ue);
  return spline_check_knots(p.u, p.m, t, n, p.k) == kSplineOk;
}

}  // namespace

// Checks nothing: a degree or dimension above the limits would overrun the fixed rows.
SplineOutcome fit_param_curve_core(const CurveProblem& problem, const CurveStorage& storage,
                                   float tol, int32_t maxit) {
  return CurveFit(problem, storage, tol).run(maxit);
}

void fit_param_curve(int32_t iopt, int32_t ipar, int32_t idim, int32_t m, float* u, int32_t mx,
                     const float* x, const float* w, float ub, float ue, int32_t k, float s,
                     int32_t nest, int32_t* n, float* t, int32_t nc, float* c, float* wrk,
                     int32_t lwrk, int32_t* iwrk, SplineOutcome* ier) {
  constexpr float kTolerance = 0.001F;
  constexpr int32_t kMaxIterations = 20;
  *ier = kSplineBadInput;
  if (iopt < kKnotsGiven || iopt > kKnotsContinued || ipar < 0 || ipar > 1 || idim < 1 ||
      idim > kMaxCurveDimensions || k < 1 || k > kMaxSplineDegree || m <= k || nest < 2 * k + 2 ||
      mx < int64_t{m} * idim || nc < int64_t{nest} * idim ||
      lwrk < curve_work_size(idim, m, k, nest)) {
    return;
  }
  // A continued fit keeps `u` from the earlier call and takes the passed `ub` and `ue`, which must
  // enclose it.
  if (ipar == 0 && iopt != kKnotsContinued) {
    if (!set_chord_lengths(x, idim, m, u)) return;
    ub = 0;
    ue = 1;
  }
  const CurveProblem problem{iopt, idim, m, u, x, w, ub, ue, k, s, nest};
  if (!has_valid_points(problem) || !has_valid_knots(problem, *n, t)) return;

  // The first `nest` floats hold the interval sums. `q` comes last, as it has m rows instead of
  // `nest`.
  float* z = wrk + nest;
  const SplineRows a{z + nest * idim, k + 1};
  const SplineRows b{a[nest], k + 2};
  const SplineRows g{b[nest], k + 2};
  const SplineRows q{g[nest], k + 1};
  *ier = fit_param_curve_core(problem, {n, t, c, wrk, z, a, b, g, q, iwrk}, kTolerance,
                              kMaxIterations);
}

}  // namespace outline
