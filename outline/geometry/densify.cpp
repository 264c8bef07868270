#include "outline/geometry/densify.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <span>

#include "outline/geometry/spline.h"

namespace outline {
namespace {

constexpr int32_t kFitFailed = -1;
constexpr size_t kMaxCurvePoints = 9;

// Into how many equal steps of the parameter each span between two points is cut. The samples are
// the curve's start and the end of every step.
using Steps = std::array<uint8_t, kMaxCurvePoints - 1>;
constexpr Steps kThirdsHalves = {3, 2};
constexpr Steps kHalvesThirds = {2, 3};
constexpr Steps kThirds = {3, 3};
constexpr Steps kHalves = {2, 2};
constexpr Steps kFirstHalved = {2, 1};
constexpr Steps kContourSteps = {2, 2, 2, 3, 3, 2, 2, 2};
constexpr Steps kFifths = {};  // of the whole curve, wherever its points lie

// A parabola through three sparse points. Its samples from `first` to `last`, in either direction,
// become the dense points from `dense` on.
struct Arc {
  std::array<uint8_t, 3> sparse;
  Steps steps;
  uint8_t dense;
  uint8_t first;
  uint8_t last;
};

struct Copy {
  uint8_t dense;
  uint8_t sparse;
};

constexpr Arc kArcs41[] = {
    {{9, 10, 11}, kThirdsHalves, 19, 0, 5},   // left eyebrow, upper edge
    {{9, 12, 11}, kHalvesThirds, 25, 4, 1},   // lower edge
    {{13, 14, 15}, kHalvesThirds, 29, 0, 5},  // right eyebrow, upper edge
    {{13, 16, 15}, kThirdsHalves, 35, 4, 1},  // lower edge
    {{17, 18, 19}, kThirds, 39, 0, 6},        // left eye, upper lid
    {{17, 20, 19}, kThirds, 46, 5, 1},        // lower lid
    {{21, 22, 23}, kThirds, 51, 0, 6},        // right eye, upper lid
    {{21, 24, 23}, kThirds, 58, 5, 1},        // lower lid
    {{25, 26, 27}, kFirstHalved, 64, 1, 1},   // nose, left side
    {{34, 33, 32}, kFirstHalved, 73, 1, 1},   // right side
    {{35, 36, 37}, kThirds, 75, 0, 6},        // upper lip, outer edge
    {{35, 39, 37}, kHalves, 88, 1, 3},        // inner edge
    {{35, 40, 37}, kHalves, 92, 3, 1},        // lower lip, inner edge
    {{35, 38, 37}, kThirds, 82, 5, 1},        // outer edge
};

constexpr Copy kNose41[] = {{63, 25}, {65, 26}, {66, 27}, {67, 28}, {68, 29},
                            {69, 30}, {70, 31}, {71, 32}, {72, 33}, {74, 34}};

// The 33-point shape has no eyebrow tops; they are made up and stored behind it.
constexpr uint8_t kLeftBrowTop = kLayoutShape33;
constexpr uint8_t kRightBrowTop = kLayoutShape33 + 1;

constexpr Arc kArcs33[] = {
    {{5, kLeftBrowTop, 6}, kHalvesThirds, 19, 0, 5},
    {{5, 7, 6}, kFifths, 25, 4, 1},
    {{8, kRightBrowTop, 9}, kFifths, 29, 0, 5},
    {{8, 10, 9}, kThirdsHalves, 35, 4, 1},
    {{11, 12, 13}, kThirds, 39, 0, 6},
    {{11, 14, 13}, kThirds, 46, 5, 1},
    {{15, 16, 17}, kThirds, 51, 0, 6},
    {{15, 18, 17}, kThirds, 58, 5, 1},
    {{19, 20, 21}, kFirstHalved, 64, 1, 1},
    {{26, 25, 24}, kFirstHalved, 73, 1, 1},
    {{27, 28, 29}, kThirds, 75, 0, 6},
    {{27, 31, 29}, kHalves, 88, 1, 3},
    {{27, 32, 29}, kHalves, 92, 3, 1},
    {{27, 30, 29}, kThirds, 82, 5, 1},
};

constexpr Copy kNose33[] = {{63, 19}, {65, 20}, {66, 21}, {68, 22},
                            {69, 23}, {71, 24}, {72, 25}, {74, 26}};

constexpr std::array<uint8_t, kMaxCurvePoints> kContourPoints = {0, 1, 2, 3, 4, 5, 6, 7, 8};

// Fits one curve at a time in a work area, and moves points in and out of it.
class Densifier {
 public:
  // `nudge` moves coinciding points apart, as a fit needs.
  Densifier(FoSplineWork& work, double nudge) : work_(work), nudge_(nudge) {}

  FoPointF sparse(int32_t i) const { return {work_.sparse_x[i], work_.sparse_y[i]}; }
  FoPointF dense(int32_t i) const { return {work_.dense_x[i], work_.dense_y[i]}; }
  FoPointF sample(int32_t i) const { return {work_.eval_out[i], work_.eval_out[samples_ + i]}; }

  void set_sparse(int32_t i, FoPointF p) {
    work_.sparse_x[i] = p.x;
    work_.sparse_y[i] = p.y;
  }

  void set_dense(int32_t i, FoPointF p) {
    work_.dense_x[i] = p.x;
    work_.dense_y[i] = p.y;
  }

  bool fit(std::span<const uint8_t> indices, int32_t degree) {
    std::array<float, kMaxCurvePoints> x{};
    std::array<float, kMaxCurvePoints> y{};
    const auto m = static_cast<int32_t>(indices.size());
    for (int32_t j = 0; j < m; ++j) {
      x[j] = work_.sparse_x[indices[j]];
      y[j] = work_.sparse_y[indices[j]];
      for (int32_t i = 0; i < j; ++i) {
        if (x[j] != x[i] || y[j] != y[i]) continue;
        x[j] = static_cast<float>(x[j] + nudge_);
        y[j] = static_cast<float>(y[j] + nudge_);
      }
    }
    degree_ = degree;
    return fit_param_spline(x.data(), y.data(), work_.weights.data(), work_.params.data(),
                            work_.points_xy.data(), work_.scratch.data(), m, &knots_,
                            &coefficients_, work_.knots.data(), work_.coefs.data(), degree) == 0;
  }

  // Samples the span from the curve's point `from` to the next at `steps` + 1 even parameters.
  void sample_span(int32_t from, int32_t steps) {
    const float start = work_.params[from];
    const float span = work_.params[from + 1] - start;
    for (int32_t j = 0; j <= steps; ++j) {
      work_.eval_params[j] = start + span * static_cast<float>(j) / static_cast<float>(steps);
    }
    evaluate(steps + 1);
  }

  bool add_contour(int32_t degree) {
    if (!fit(kContourPoints, degree)) return false;
    sample_steps(kContourSteps);
    for (int32_t i = 0; i < kLayoutContour19; ++i) set_dense(i, sample(i));
    return true;
  }

  bool add_features(std::span<const Arc> arcs, std::span<const Copy> copies) {
    for (const Arc& arc : arcs) {
      if (!fit(arc.sparse, 2)) return false;
      sample_steps(arc.steps);
      const int32_t direction = arc.last < arc.first ? -1 : 1;
      for (int32_t i = 0; i <= std::abs(arc.last - arc.first); ++i) {
        set_dense(arc.dense + i, sample(arc.first + i * direction));
      }
    }
    for (const Copy& copy : copies) set_dense(copy.dense, sparse(copy.sparse));
    constexpr int32_t kLips = shape103::kLips.first;
    set_dense(kLips + lips20::kInnerLeft, dense(kLips + lips20::kLeft));
    set_dense(kLips + lips20::kInnerRight, dense(kLips + lips20::kRight));
    return true;
  }

 private:
  void sample_steps(const Steps& steps) {
    constexpr std::array kEveryFifth = {0.0F, 0.2F, 0.4F, 0.6F, 0.8F, 1.0F};
    if (steps[0] == 0) {
      std::ranges::copy(kEveryFifth, work_.eval_params.begin());
      evaluate(kEveryFifth.size());
      return;
    }
    const float* u = work_.params.data();
    float* params = work_.eval_params.data();
    int32_t count = 0;
    params[count++] = u[0];
    for (size_t i = 0; i < steps.size() && steps[i] != 0; ++i) {
      const float step = (u[i + 1] - u[i]) / static_cast<float>(steps[i]);
      for (int32_t j = 1; j < steps[i]; ++j, ++count) params[count] = params[count - 1] + step;
      params[count++] = u[i + 1];
    }
    evaluate(count);
  }

  void evaluate(int32_t count) {
    samples_ = count;
    for (int32_t d = 0; d < FoSplineWork::dim; ++d) {
      eval_spline_coord(work_.eval_params.data(), &work_.eval_out[d * count], count,
                        work_.knots.data(), knots_,
                        &work_.coefs[d * coefficients_ / FoSplineWork::dim], degree_);
    }
  }

  FoSplineWork& work_;
  double nudge_;
  int32_t degree_ = 0;
  int32_t knots_ = 0;
  int32_t coefficients_ = 0;
  int32_t samples_ = 0;
};

constexpr float kNudge = 0.01F;

float distance(FoPointF a, FoPointF b) { return static_cast<float>(length(a - b)); }

// The direction from p to q turned a quarter clockwise: down for a segment that runs right.
FoPointF normal(FoPointF p, FoPointF q) {
  const float size = distance(p, q);
  return size > 0 ? FoPointF{p.y - q.y, q.x - p.x} / size : FoPointF{0, 1};
}

// The point `along` of the way from p to q, moved sideways by `bulge` times their distance.
FoPointF beside(FoPointF p, FoPointF q, float along, float bulge) {
  return p + (q - p) * along + normal(p, q) * (bulge * distance(p, q));
}

// Five dense points from one sparse point to the next, slightly bulged.
void add_cheek(Densifier& shape, int32_t sparse, int32_t dense) {
  const FoPointF top = shape.sparse(sparse);
  const FoPointF end = shape.sparse(sparse + 1);
  shape.set_dense(dense, top);
  shape.set_dense(dense + 1, beside(top, end, 0.25F, 0.05F));
  shape.set_dense(dense + 2, beside(top, end, 0.5F, 0.07F));
  shape.set_dense(dense + 3, beside(top, end, 0.75F, 0.05F));
  shape.set_dense(dense + 4, end);
}

// The sample between two others whose weighted distances from them are most alike; 0 when there is
// none.
int32_t divide(const Densifier& curve, int32_t first, int32_t last, float first_weight,
               float last_weight) {
  int32_t best = 0;
  float least = 10000;
  for (int32_t j = first + 1; j < last; ++j) {
    const FoPointF p = curve.sample(j);
    const float imbalance = std::abs(first_weight * distance(p, curve.sample(first)) -
                                     last_weight * distance(p, curve.sample(last)));
    if (imbalance < least) {
      least = imbalance;
      best = j;
    }
  }
  return best;
}

// Cuts the fitted five-point contour into fifths on either side of the chin.
void add_jaw(Densifier& shape) {
  constexpr int32_t kEnd = 20;
  const auto put = [&](int32_t dense, std::initializer_list<int32_t> samples) {
    for (const int32_t j : samples) shape.set_dense(dense++, shape.sample(j));
  };
  shape.sample_span(1, kEnd);
  const int32_t j6 = divide(shape, 0, kEnd, 1.5F, 1);
  const int32_t j7 = divide(shape, j6, kEnd, 2, 1);
  put(5, {divide(shape, 0, j6, 1, 1), j6, j7, divide(shape, j7, kEnd, 1, 1)});

  shape.sample_span(2, kEnd);
  const int32_t j12 = divide(shape, 0, kEnd, 1, 1.5F);
  const int32_t j11 = divide(shape, 0, j12, 1, 2);
  put(shape103::kChin, {0, divide(shape, 0, j11, 1, 1), j11, j12, divide(shape, j12, kEnd, 1, 1)});
}

// A fit of vast coordinates overflows without noticing, and copied points meet no fit at all.
bool is_dense_finite(const FoSplineWork& work, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    if (!std::isfinite(work.dense_x[i] + work.dense_y[i])) return false;
  }
  return true;
}

}  // namespace

int32_t densify_contour9(FoSplineWork& work) {
  return Densifier(work, kNudge).add_contour(/*degree=*/3) ? 0 : kFitFailed;
}

int32_t densify_shape41(FoSplineWork& work) {
  Densifier shape(work, kNudge);
  return shape.add_contour(/*degree=*/4) && shape.add_features(kArcs41, kNose41) ? 0 : kFitFailed;
}

int32_t densify_shape33(FoSplineWork& work) {
  Densifier shape(work, 0.01);
  if (!shape.fit(std::span(kContourPoints).first(5), /*degree=*/4)) return kFitFailed;
  add_jaw(shape);
  add_cheek(shape, 0, 0);
  add_cheek(shape, 3, 14);

  const auto p = [&](int32_t i) { return shape.sparse(i); };
  const float brow_height = (distance(p(5), p(6)) + distance(p(8), p(9))) / 10;
  shape.set_sparse(kLeftBrowTop, p(7) + normal(p(6), p(5)) * brow_height);
  shape.set_sparse(kRightBrowTop, p(10) + normal(p(9), p(8)) * brow_height);
  shape.set_dense(67, beside(p(21), p(22), 1.0F / 3, 0.25F));  // the nostrils
  shape.set_dense(70, beside(p(23), p(24), 2.0F / 3, 0.25F));
  return shape.add_features(kArcs33, kNose33) ? 0 : kFitFailed;
}

int32_t densify_landmarks(FoSplineWork* work, const FoPointF* in, int32_t n_in, FoPointF* out,
                          int32_t n_out) {
  const auto densify = n_in == kLayoutShape41    ? densify_shape41
                       : n_in == kLayoutShape33  ? densify_shape33
                       : n_in == kLayoutContour9 ? densify_contour9
                                                 : nullptr;
  if (work == nullptr || in == nullptr || out == nullptr || densify == nullptr ||
      n_out > kLayoutResult) {
    return FO_STATUS_INVALID_ARGUMENT;
  }
  for (int32_t i = 0; i < n_in; ++i) {
    work->sparse_x[i] = in[i].x;
    work->sparse_y[i] = in[i].y;
  }
  const int32_t made = n_in == kLayoutContour9 ? kLayoutContour19 : kLayoutDense;
  if (densify(*work) != 0 || !is_dense_finite(*work, made)) return FO_STATUS_UNSUPPORTED;
  for (int32_t i = 0; i < n_out; ++i) {
    out[i] = i < made ? FoPointF{work->dense_x[i], work->dense_y[i]} : FoPointF{0, 0};
  }
  return FO_STATUS_OK;
}

}  // namespace outline
