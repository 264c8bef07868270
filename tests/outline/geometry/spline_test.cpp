/*
 * Fits parametric splines to short point lists, checks them against reference values, and then
 * checks the landmark densifier built around such curves. Curve owns the buffers of one fit, and
 * its later calls reuse the knots, coefficients and parameters which that fit left there. The
 * densifier tests recompute the expected points separately, from a parabola or from a Curve, and
 * compare them by index.
 */
#include "outline/geometry/spline.h"

#include "outline/geometry/curve_fit.h"
#include "outline/geometry/densify.h"
#include "tests/outline/geometry/fixtures.h"

namespace outline {
namespace {

using Floats = std::vector<float>;

const Points kJaw = {{302, 210}, {305, 283}, {322, 355}, {371, 418}, {440, 447},
                     {509, 421}, {562, 357}, {583, 281}, {584, 205}};
// x turns back from 40 to 30 and y falls after 420, so neither coordinate is a function of the
// other and the fit has to be parametric.
const Points kZigzag = {{0, 0},     {40, 90},   {30, 200},  {150, 260}, {200, 420},
                        {330, 300}, {380, 330}, {420, 120}, {500, 10}};

// One fit, in buffers of exactly the documented sizes.
struct Curve {
  // Nine points at degree 4 give nest = max(17, 11) = 17 and 17 * 24 + 9 * 5 = 453 floats of work
  // space. For two points at degree 1 the second bound wins: max(4, 5) = 5.
  Curve(const Points& points, int32_t degree)
      : m(static_cast<int32_t>(points.size())),
        k(degree),
        nest(std::max(m + 2 * k, 2 * k + 3)),
        w(m),
        u(m),
        xy(2 * m),
        wrk(nest * (3 * k + 12) + m * (k + 1)),
        t(nest),
        c(2 * nest) {
    for (const FoPointF& p : points) {
      x.push_back(p.x);
      y.push_back(p.y);
    }
    // Besides the knots and coefficients this leaves the parameters in u, the weights in w and the
    // interleaved points in xy. refit and residual depend on them.
    status = fit_param_spline(x.data(), y.data(), w.data(), u.data(), xy.data(), wrk.data(), m, &n,
                              &nc, t.data(), c.data(), k);
  }

  // Evaluates one parameter per call, so the parameters may come in any order. The x coefficients
  // fill the first half of the nc values and the y coefficients the second, so nc must belong to
  // the current fit.
  Points at(const Floats& params) const {
    Points points(params.size(), {-1, -1});
    for (size_t i = 0; i < params.size(); ++i) {
      eval_spline_coord(&params[i], &points[i].x, 1, t.data(), n, c.data(), k);
      eval_spline_coord(&params[i], &points[i].y, 1, t.data(), n, &c[nc / 2], k);
    }
    return points;
  }

  // Fills in the stored points and weights; the caller chooses the dimension, degree, smoothing,
  // task and knots. n, t, c and wrk carry over from the call before, which a continued fit needs.
  int32_t refit(SplineRequest request) {
    request.points = xy.data();
    request.weights = w.data();
    request.m = m;
    return fit_param_spline_general(request, u.data(), wrk.data(), &n, &nc, t.data(), c.data());
  }

  // Sum of squared distances, each taken at the point's own parameter.
  double residual(const Points& points) const {
    const Points fitted = at(u);
    double sum = 0;
    for (int32_t i = 0; i < m; ++i) sum += std::pow(length(fitted[i] - points[i]), 2);
    return sum;
  }

  // Members are initialised in this order, not in that of the constructor's list. m, k and nest
  // must stay ahead of the vectors sized from them.
  int32_t m, k, nest, n = 0, nc = 0, status = 0;
  Floats x, y, w, u, xy, wrk, t, c;
};

// The values are those of SciPy's splprep and splev with s = m - sqrt(2m).
TEST(Spline, AgreesWithAnIndependentFit) {
  // For nine points s is 9 - sqrt(18), about 4.76. The jaw at a tenth of its size has squared
  // errors a hundred times smaller against the same s, so it needs no interior knots: 10 is just
  // the 2 * (4 + 1) end knots.
  const struct {
    Points points;
    int32_t degree;
    int32_t knots;
    Points values;
  } cases[] = {
      {kJaw,
       4,
       13,
       {{301.997F, 209.966F},
        {307.233F, 302.454F},
        {445.063F, 445.456F},
        {574.091F, 326.932F},
        {584.036F, 205.074F}}},
      {kJaw,
       3,
       13,
       {{302.060F, 210.033F},
        {307.238F, 301.800F},
        {444.981F, 445.384F},
        {573.787F, 326.658F},
        {583.974F, 205.032F}}},
      {moved(kJaw, {0.1F, 0, 0, 0}),
       4,
       10,
       {{30.477F, 21.057F},
        {30.175F, 30.091F},
        {44.448F, 44.146F},
        {57.593F, 32.786F},
        {58.154F, 20.582F}}},
      {kZigzag,
       4,
       14,
       {{0.033F, -0.051F},
        {21.043F, 166.986F},
        {214.845F, 403.327F},
        {427.767F, 290.412F},
        {500.001F, 9.975F}}},
      {kZigzag,
       1,
       11,
       {{0.109F, -0.017F},
        {34.202F, 155.485F},
        {227.482F, 394.594F},
        {404.394F, 201.339F},
        {499.935F, 9.973F}}},
  };
  for (const auto& c : cases) {
    const Curve curve(c.points, c.degree);
    ASSERT_EQ(curve.status, 0);
    EXPECT_EQ(curve.n, c.knots);
    EXPECT_THAT(curve.at({0, 0.15F, 0.5F, 0.8F, 1}), AllNear(c.values, 0.01)) << &c - cases;
    // Parameters outside 0 to 1 are clamped to the nearer end.
    EXPECT_EQ(curve.at({-1, 2}), curve.at({0, 1}));
  }
}

TEST(Spline, RefusesWhatItCannotFit) {
  EXPECT_EQ(Curve(kJaw, 0).status, kFitBadDegree);
  EXPECT_EQ(Curve(kJaw, 6).status, kFitBadDegree);
  EXPECT_EQ(Curve({{0, 0}, {1, 1}}, 2).status, kFitTooFewPoints);
  // A repeated neighbour adds no chord length, so two points would share one parameter.
  EXPECT_EQ(Curve({{0, 0}, {1, 1}, {1, 1}}, 2).status, kFitRejected);
  EXPECT_EQ(Curve({{0, 0}, {1, kNan}, {2, 1}}, 2).status, kFitRejected);

  // Starts from a fit that succeeded, so that each request below is refused for its own fault and
  // not for the state of the buffers.
  Curve curve(kJaw, 3);
  EXPECT_EQ(curve.refit({.idim = 11, .k = 3}), kFitBadPoints);
  EXPECT_EQ(curve.refit({.idim = 2, .k = 3, .task = 2}), kFitBadTask);
  EXPECT_EQ(curve.refit({.idim = 2, .k = 3, .task = -1}), kFitKnotsMissing);
  EXPECT_EQ(curve.refit({.idim = 2, .k = 3, .task = -1, .knots = curve.t.data()}),
            kFitKnotsRefused);

  // One call takes the whole list, which must not decrease. The sevens show that the refusal comes
  // before anything is written.
  const float decreasing[] = {0.5F, 0.4F};
  float out[] = {7, 7};
  SplineOutcome outcome = kSplineOk;
  eval_bspline(curve.t.data(), curve.n, curve.c.data(), 3, decreasing, out, 2, &outcome);
  EXPECT_EQ(outcome, kSplineBadInput);
  EXPECT_THAT(out, testing::Each(7));
}

TEST(Spline, ContinuesAFitWithLessSmoothing) {
  Curve curve(kZigzag, 3);
  // Task 0 starts afresh, and task 1 goes on from the knots and work space of the round before, so
  // s has to fall along the list. The residual must land within 0.2 percent of s, which is 12 for
  // 6000 and 0.04 for 20.
  for (const auto& [task, s] : {std::pair{0, 6000.0F}, {1, 1500.0F}, {1, 20.0F}}) {
    ASSERT_EQ(curve.refit({.idim = 2, .k = 3, .s = s, .task = task}), 0);
    EXPECT_NEAR(curve.residual(kZigzag), s, 0.002 * s);
  }
}

TEST(Spline, FitsGivenKnotsAndInterpolates) {
  Curve curve(kZigzag, 3);
  std::vector<int32_t> counts(curve.nest);
  const auto fit = [&](int32_t iopt, const Floats& interior) {
    // A cubic has four knots at either end, so interior knots start at index 4 and five of them
    // make n = 13.
    std::ranges::copy(interior, &curve.t[4]);
    curve.n = 8 + static_cast<int32_t>(interior.size());
    SplineOutcome outcome = kSplineOk;
    fit_param_curve(iopt, 0, 2, 9, curve.u.data(), 18, curve.xy.data(), curve.w.data(), 0, 1, 3, 0,
                    curve.nest, &curve.n, curve.t.data(), 2 * curve.nest, curve.c.data(),
                    curve.wrk.data(), static_cast<int32_t>(curve.wrk.size()), counts.data(),
                    &outcome);
    // This entry point does not report nc. Each coordinate takes n slots in c, so 2 * n makes at()
    // look for the y coefficients at c[n].
    curve.nc = 2 * curve.n;
    return outcome;
  };
  EXPECT_EQ(fit(kKnotsFresh, {}), kSplineInterpolating);
  EXPECT_THAT(curve.at(curve.u), AllNear(kZigzag));
  // Thirteen cubic knots leave 13 - 4 = 9 coefficients for nine points, so the least-squares fit
  // passes through all of them, though the outcome is the ordinary one.
  EXPECT_EQ(fit(kKnotsGiven, {0.2F, 0.35F, 0.5F, 0.6F, 0.8F}), kSplineOk);
  EXPECT_THAT(curve.at(curve.u), AllNear(kZigzag));
  // The second point lies at 98.5 of a total length of about 1096, a parameter near 0.09. No point
  // falls between 0 and 0.02, so the knots there have no data to hold them.
  EXPECT_EQ(fit(kKnotsGiven, {0.01F, 0.02F}), kSplineBadInput);
  EXPECT_EQ(fit(kKnotsGiven, {0.6F, 0.4F}), kSplineBadInput);
}

TEST(Spline, ResamplesTwoPointsAsASegment) {
  Curve c({{0, 10}, {8, 14}}, 1);
  Floats params(5);
  Floats out(10);
  fit_and_resample_spline(c.x.data(), c.y.data(), c.w.data(), c.u.data(), c.xy.data(), c.wrk.data(),
                          2, c.t.data(), c.c.data(), params.data(), out.data(), 5);
  // The output is planar, five x values and then five y values, unlike the interleaved xy buffer.
  EXPECT_EQ(out, (Floats{0, 2, 4, 6, 8, 10, 11, 12, 13, 14}));
}

// Runs in place, so input and output share one buffer. It is made large enough for both, and when
// count is smaller than the input the tail holds leftover sparse points.
Points densify(const Points& sparse, int32_t count = kLayoutDense) {
  FoSplineWork work;
  Points shape = sparse;
  shape.resize(std::max<size_t>(count, sparse.size()));
  EXPECT_EQ(densify_landmarks(&work, shape.data(), static_cast<int32_t>(sparse.size()),
                              shape.data(), count),
            0);
  return shape;
}

// The parabola through three points by chord length, in Lagrange's form. Position 0 is the first
// point, 1 the second and 2 the third.
FoPointF on_parabola(FoPointF a, FoPointF b, FoPointF c, float position) {
  const auto mid = static_cast<float>(length(b - a) / (length(b - a) + length(c - b)));
  // Chords of 30 and 10 put the middle point at 0.75. Position 1 then maps to 0.75, where the
  // three weights are 0, 1 and 0, and position 1.5 to 0.875. The first two points must differ, and
  // so must the last two, or a weight divides by zero.
  const float u = position < 1 ? position * mid : mid + (position - 1) * (1 - mid);
  return a * ((u - mid) * (u - 1) / mid) + b * (u * (u - 1) / (mid * (mid - 1))) +
         c * (u * (u - mid) / (1 - mid));
}

struct Stretch {
  std::array<int, 3> in41;
  std::array<int, 3> in33;  // all zero where the 33-point shape has a rule of its own
  int dense;
  std::vector<int> sixths;  // positions on the parabola
};

// In the first row dense point 20 has 2 sixths, a third of the way from sparse point 9 to 10, and
// dense point 22 has 6, which is sparse point 10 itself. Rows for the returning side run backwards
// and leave out 0 and 12, since the row before already holds the shared corners.
const Stretch kStretches[] = {
    {{9, 10, 11}, {}, 19, {0, 2, 4, 6, 9, 12}},
    {{9, 12, 11}, {}, 25, {10, 8, 6, 3}},
    {{13, 14, 15}, {}, 29, {0, 3, 6, 8, 10, 12}},
    {{13, 16, 15}, {8, 10, 9}, 35, {9, 6, 4, 2}},
    {{17, 18, 19}, {11, 12, 13}, 39, {0, 2, 4, 6, 8, 10, 12}},
    {{17, 20, 19}, {11, 14, 13}, 46, {10, 8, 6, 4, 2}},
    {{21, 22, 23}, {15, 16, 17}, 51, {0, 2, 4, 6, 8, 10, 12}},
    {{21, 24, 23}, {15, 18, 17}, 58, {10, 8, 6, 4, 2}},
    {{25, 26, 27}, {19, 20, 21}, 63, {0, 3, 6, 12}},
    {{34, 33, 32}, {26, 25, 24}, 71, {12, 6, 3, 0}},
    {{35, 36, 37}, {27, 28, 29}, 75, {0, 2, 4, 6, 8, 10, 12}},
    {{35, 38, 37}, {27, 30, 29}, 82, {10, 8, 6, 4, 2}},
    {{35, 39, 37}, {27, 31, 29}, 87, {0, 3, 6, 9, 12}},
    {{35, 40, 37}, {27, 32, 29}, 92, {9, 6, 3}},
};

TEST(Densify, FeaturesLieOnParabolasThroughTheirSparsePoints) {
  for (const int32_t n : {41, 33}) {
    const Points sparse = scattered_points(n);
    const Points dense = densify(sparse);
    for (const Stretch& stretch : kStretches) {
      const auto [a, b, c] = n == 41 ? stretch.in41 : stretch.in33;
      // Zero can mark a missing row because no stretch starts at point 0, which belongs to the
      // contour.
      for (size_t i = 0; a != 0 && i < stretch.sixths.size(); ++i) {
        EXPECT_THAT(
            dense[stretch.dense + i],
            IsNear(on_parabola(sparse[a], sparse[b], sparse[c], stretch.sixths[i] / 6.0F), 1e-3))
            << "point " << stretch.dense + i << " from " << n;
      }
    }
    // These two are copied and not interpolated, hence the exact comparison.
    EXPECT_EQ(dense[68], sparse[n == 41 ? 29 : 22]);
    EXPECT_EQ(dense[69], sparse[n == 41 ? 30 : 23]);
  }
}

TEST(Densify, SamplesTheContourAtHalvesAndThirds) {
  for (const auto& [n, degree] : {std::pair{41, 4}, {9, 3}}) {
    Points sparse = scattered_points(n);
    std::ranges::copy(kJaw, sparse.begin());
    Points dense = densify(sparse, 19);
    dense.resize(19);
    const Curve curve(kJaw, degree);
    Floats params;
    for (int32_t i = 0; i < 8; ++i) {
      // The map gives the dense index of each sparse contour point, so a difference of 2 samples
      // the span at its start and middle, and 3 at its start and thirds. The end of a span is the
      // start of the next; only the last needs the extra 1 below.
      const int32_t steps = shape51_contour_map[i + 1] - shape51_contour_map[i];
      for (int32_t j = 0; j < steps; ++j)
        params.push_back(std::lerp(curve.u[i], curve.u[i + 1], 1.0F * j / steps));
    }
    params.push_back(1);
    EXPECT_THAT(dense, AllNear(curve.at(params)));
  }
}

TEST(Densify, ConstructsWhatThe33PointShapeLacks) {
  Points sparse = scattered_points(33);
  std::ranges::copy(Points{{0, 0},
                           {10, 0},
                           {60, 0},
                           {110, 0},
                           {120, 0},  // contour
                           {0, 50},
                           {20, 50},
                           {10, 50},
                           {40, 50},
                           {70, 50},
                           {55, 50}},  // eyebrows
                    sparse.begin());
  std::ranges::copy(Points{{0, 80}, {12, 80}, {20, 80}, {32, 80}}, &sparse[21]);
  const Points dense = densify(sparse);
  // The 10-unit end spans are cut into quarters and bulge by 0.5, 0.7 and 0.5. The 50-unit spans
  // between them are cut into fifths and stay straight.
  EXPECT_THAT(Points(&dense[0], &dense[19]), AllNear({{0, 0},
                                                      {2.5F, 0.5F},
                                                      {5, 0.7F},
                                                      {7.5F, 0.5F},
                                                      {10, 0},
                                                      {20, 0},
                                                      {30, 0},
                                                      {40, 0},
                                                      {50, 0},
                                                      {60, 0},
                                                      {70, 0},
                                                      {80, 0},
                                                      {90, 0},
                                                      {100, 0},
                                                      {110, 0},
                                                      {112.5F, 0.5F},
                                                      {115, 0.7F},
                                                      {117.5F, 0.5F},
                                                      {120, 0}}));
  // The sparse points of each feature lie on one line, so a parabola through them would stay on
  // it. Leaving the line, as most of these points do, shows the separate rule at work: 67 and 70
  // sit 4 in from either end, a third of the 12-unit gap, and 3 below.
  EXPECT_THAT(dense[21], Near(10, 45));
  EXPECT_THAT(dense[25], Near(16, 50));
  EXPECT_THAT(dense[31], Near(52, 45.2F));
  EXPECT_THAT(dense[67], Near(4, 83));
  EXPECT_THAT(dense[70], Near(28, 83));
}

TEST(Densify, SpreadsCoincidingPoints) {
  // A plain fit rejects coinciding neighbours, yet this must succeed. The tolerance leaves room
  // for points that are moved slightly apart first.
  EXPECT_THAT(densify(Points(41, {50, 60})), testing::Each(Near(50, 60, 0.12)));
}

TEST(Densify, FailsWithoutWriting) {
  FoSplineWork work;
  Points out(kLayoutResult, {7, 7});
  const Points good = scattered_points(41);
  EXPECT_EQ(densify_landmarks(&work, good.data(), 40, out.data(), 95), 2);
  EXPECT_EQ(densify_landmarks(&work, good.data(), 41, out.data(), 104), 2);
  EXPECT_EQ(densify_landmarks(nullptr, good.data(), 41, out.data(), 95), 2);
  // The broken point is taken from the contour, from curved features, and from 29, which is merely
  // copied to dense point 68.
  for (const int32_t broken : {0, 8, 18, 29, 38}) {
    for (const float value : {kNan, kInfinity}) {
      Points shape = good;
      shape[broken].x = value;
      EXPECT_EQ(densify_landmarks(&work, shape.data(), 41, out.data(), 95), 3) << broken;
    }
  }
  EXPECT_THAT(out, testing::Each(FoPointF{7, 7}));
}

TEST(Densify, GivesFinitePointsOrFailsAtVastScales) {
  FoSplineWork work;
  Points dense(kLayoutDense);
  for (uint32_t seed = 0; seed < 120; ++seed) {
    // Scales run from 0.001 to 1e16, six seeds for each. Failure is accepted from 10000 upwards,
    // but 1000 must still succeed.
    const float scale = std::pow(10.0F, static_cast<float>(seed % 20) - 3);
    const Points sparse = moved(scattered_points(41, seed), {scale, 0, 0, 0});
    const int32_t status = densify_landmarks(&work, sparse.data(), 41, dense.data(), 95);
    ASSERT_TRUE(status == 0 || (status == 3 && scale > 1000)) << seed;
    // The sum is finite only if both coordinates are, as opposite infinities add up to NaN. After
    // a failure this reads what earlier rounds left.
    for (const FoPointF& p : dense) ASSERT_TRUE(std::isfinite(p.x + p.y)) << seed;
  }
}

}  // namespace
}  // namespace outline
