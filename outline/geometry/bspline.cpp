#include "outline/geometry/bspline.h"

#include <algorithm>
#include <array>

namespace outline {
namespace {

// The de Boor-Cox recurrence: each degree shares every value of the one below between two
// neighbours. `knots` points at t[l].
template <int kDegree>
void raise_basis(const float* knots, float x, float* h) {
  h[0] = 1;
#pragma GCC unroll 5
  for (int degree = 1; degree <= kDegree; ++degree) {
    float carried = 0;
#pragma GCC unroll 5
    for (int i = 0; i < degree; ++i) {
      const float right = knots[i + 1];
      const float left = knots[i + 1 - degree];
      const float share = h[i] / (right - left);
      h[i] = carried + share * (right - x);
      carried = share * (x - left);
    }
    h[degree] = carried;
  }
}

template <int kDegree>
void evaluate(const float* t, int32_t n, const float* c, const float* x, float* y, int32_t m) {
  const int32_t last_interval = n - kDegree - 2;
  const float first = t[kDegree];
  const float last = t[last_interval + 1];
  int32_t l = kDegree;
  for (int32_t i = 0; i < m; ++i) {
    const float argument = std::min(std::max(x[i], first), last);
    while (l < last_interval && argument >= t[l + 1]) ++l;
    float h[kDegree + 1];
    raise_basis<kDegree>(t + l, argument, h);
    float sum = 0;
    for (int j = 0; j <= kDegree; ++j) sum += c[l - kDegree + j] * h[j];
    y[i] = sum;
  }
}

// By degree, so that the recurrence unrolls into registers.
constexpr std::array kBasis = {raise_basis<0>, raise_basis<1>, raise_basis<2>,
                               raise_basis<3>, raise_basis<4>, raise_basis<5>};
constexpr std::array kEvaluate = {evaluate<0>, evaluate<1>, evaluate<2>,
                                  evaluate<3>, evaluate<4>, evaluate<5>};

}  // namespace

void spline_basis(const float* t, int32_t k, int32_t l, float* h, float x) {
  kBasis[k](t + l, x, h);
}

void eval_bspline(const float* t, int32_t n, const float* c, int32_t k, const float* x, float* y,
                  int32_t m, SplineOutcome* ier) {
  const bool usable = m < 0 || (m > 0 && std::is_sorted(x, x + m));
  *ier = usable ? kSplineOk : kSplineBadInput;
  if (usable) kEvaluate[k](t, n, c, x, y, m);
}

void eval_spline_coord(const float* params, float* out, int32_t count, const float* t, int32_t n,
                       const float* c, int32_t k) {
  SplineOutcome unreported;
  eval_bspline(t, n, c, k, params, out, count, &unreported);
}

SplineOutcome spline_check_knots(const float* u, int32_t m, const float* t, int32_t n, int32_t k) {
  const int32_t splines = n - k - 1;
  if (splines < k + 1 || splines > m || !std::is_sorted(t, t + n)) return kSplineBadInput;
  if (std::adjacent_find(t + k, t + splines + 1) != t + splines + 1) return kSplineBadInput;
  if (u[0] < t[k] || u[0] >= t[k + 1] || u[m - 1] > t[splines] || u[m - 1] <= t[splines - 1]) {
    return kSplineBadInput;
  }
  int32_t point = 0;
  for (int32_t j = 1; j < splines - 1; ++j) {
    do {
      if (++point >= m - 1) return kSplineBadInput;
    } while (u[point] <= t[j]);
    if (u[point] >= t[j + k + 1]) return kSplineBadInput;
  }
  return kSplineOk;
}

void spline_add_knot(const float* u, float* t, int32_t* n, float* fpint, int32_t* nrdata,
                     int32_t* nrint, int32_t start) {
  int32_t worst = -1;
  int32_t worst_start = 0;
  float worst_sum = 0;
  for (int32_t i = 0; i < *nrint; start += nrdata[i++] + 1) {
    if (nrdata[i] == 0 || !(fpint[i] > worst_sum)) continue;
    worst = i;
    worst_start = start;
    worst_sum = fpint[i];
  }
  if (worst < 0) return;

  const int32_t k = (*n - *nrint - 1) / 2;
  const auto open_gap = [&](auto* values) {
    std::copy_backward(values + worst + 1, values + *nrint, values + *nrint + 1);
  };
  open_gap(fpint);
  open_gap(nrdata);
  open_gap(t + k);

  const int32_t points = nrdata[worst];
  t[k + worst + 1] = u[worst_start + points / 2];
  nrdata[worst] = points / 2;
  nrdata[worst + 1] = points - points / 2 - 1;
  for (const int32_t i : {worst, worst + 1}) {
    fpint[i] = worst_sum * static_cast<float>(nrdata[i]) / static_cast<float>(points);
  }
  ++*n;
  ++*nrint;
}

float spline_jumps(const float* t, int32_t n, int32_t k, SplineRows b) {
  const int32_t intervals = n - 2 * k - 1;
  if (intervals < 2) return 0;
  const float scale = static_cast<float>(intervals) / (t[n - k - 1] - t[k]);
  for (int32_t row = 0; row < intervals - 1; ++row) {
    const int32_t knot = row + k + 1;
    float distance[2 * kMaxSplineDegree + 2];  // to the k + 1 knots on either side
    for (int32_t j = 0; j <= k; ++j) {
      distance[j] = t[knot] - t[row + j];
      distance[k + 1 + j] = t[knot] - t[knot + 1 + j];
    }
    for (int32_t j = 0; j <= k + 1; ++j) {
      float product = distance[j];
      for (int32_t i = 1; i <= k; ++i) product = product * distance[j + i] * scale;
      b[row][j] = (t[knot + j] - t[row + j]) / product;
    }
  }
  return scale;
}

void spline_back_substitute(SplineRows a, const float* z, int32_t n, float* c) {
  for (int32_t i = n - 1; i >= 0; --i) {
    float rest = z[i];
    for (int32_t j = 1; j < std::min(a.width, n - i); ++j) rest -= c[i + j] * a[i][j];
    c[i] = rest / a[i][0];
  }
}

float spline_rational_root(float* p1, float* f1, float* p3, float* f3, float p2, float f2) {
  float root = 0;
  if (*p3 > 0) {
    const float h1 = *f1 * (f2 - *f3);
    const float h2 = f2 * (*f3 - *f1);
    const float h3 = *f3 * (*f1 - f2);
    root = -(*p1 * p2 * h3 + p2 * *p3 * h1 + *p3 * *p1 * h2) / (*p1 * h1 + p2 * h2 + *p3 * h3);
  } else {
    root = (*p1 * (*f1 - *f3) * f2 - p2 * (f2 - *f3) * *f1) / ((*f1 - f2) * *f3);
  }
  *(f2 < 0 ? p3 : p1) = p2;
  *(f2 < 0 ? f3 : f1) = f2;
  return root;
}

}  // namespace outline
