/*
 * Moves scattered points by known amounts, smooths them against their previous places, and
 * compares how far one chosen point travelled. It then runs the Kalman filters beside a plain
 * double-precision filter, or against results worked out by hand. Output buffers are filled
 * beforehand with values that smoothing would not give, so a point left unwritten can be told from
 * one held still.
 */
#include "outline/geometry/smoothing.h"

#include "outline/geometry/kalman.h"
#include "tests/outline/geometry/fixtures.h"

namespace outline {
namespace {

constexpr float kScale = 3;
constexpr float kUnwritten = -100;

// All points move down by `all` but one, which moves by `own`; it comes out `expected` below its
// previous place.
struct Case {
  int32_t n;
  float all;
  int32_t point;
  float own;
  float expected;
  int32_t mode = kSmoothByMotion;
};

// The exponential rows scale a motion d by 1 / (1 + exp(-d * d / c)), a factor that starts at one
// half and nears one as d grows. With d = 5 and c = 75 the point moves 5 / 1.717, about 2.91.
const Case kCases[] = {
    // The face: held, followed, pulled by region, halved, dragged back, and left alone.
    {41, 0.4F, 0, 0.4F, 0},
    {41, 1.5F, 0, 1.5F, 1.5F},
    {41, 0.8F, 0, 0.8F, 0.8F * 0.16F},
    {41, 0.8F, 16, 0.8F, 0.8F * 0.08F},
    {41, 0.8F, 24, 0.8F, 0.8F * 0.32F},
    {41, 0.8F, 25, 2.5F, 1.25F},
    {41, 0.6F, 0, 10, 3},
    {41, 9, 40, 10, 1, kSmoothFixed},
    // The eyebrow judges by doubled motion and blends by plain motion.
    {10, 0.7F, 0, 0.7F, 0},
    {10, 2.3F, 0, 2.3F, 2.3F},
    {10, 1.5F, 0, 1.5F, 1.5F * 0.2F},
    {10, 1, 0, 4, 2},
    {10, 1, 0, 5, 1.5F},
    {10, 9, 9, 10, 2, kSmoothFixed},
    // The lids, and the pupil, which is blended even when they are held.
    {15, 0.4F, 0, 0.4F, 0},
    {15, 0.4F, 12, 1, 0.2F},
    {15, 0.7F, 0, 0.4F, 0.4F * 0.04F},
    {15, 0.7F, 0, 0.7F, 0.7F * 0.14F},
    {15, 0.7F, 12, 0.7F, 0.7F * 0.035F},
    {15, 4, 0, 4, 4},
    {15, 4, 14, 4, kUnwritten},
    {16, 0.5F, 7, 0.5F, 0.5F * 0.2F, kSmoothFixed},
    {16, 0.5F, 8, 0.5F, 0.5F * 0.1F},
    {16, 4, 8, 4, kUnwritten},
    {18, 0, 3, 2.5F, 1.25F},
    {20, 0, 3, 5, 5},
    {95, 0, 18, 5, 5 / (1 + std::exp(-25.0F / 75))},
    {95, 0, 19, 1, 1 / (1 + std::exp(-1 / 0.75F))},
    {7, 0, 6, 2, 2 / (1 + std::exp(-4.0F / 3))},
};

TEST(Smoothing, DampsEachLayoutByItsRule) {
  for (const Case& c : kCases) {
    const Points previous = scattered_points(c.n);
    Points current = moved(previous, {1, 0, 0, c.all});
    // Set from the previous place, not added to the common move, so `own` is the whole motion of
    // this point.
    current[c.point].y = previous[c.point].y + c.own;
    Points out = moved(previous, {1, 0, 0, kUnwritten});
    smooth_points_interframe(previous.data(), current.data(), c.n, out.data(), c.mode, kScale);
    EXPECT_THAT(out[c.point] - previous[c.point], Near(0, c.expected)) << &c - kCases;

    // The same case with input and output in one buffer. A point that smoothing skips now keeps
    // its own motion instead of the filler.
    smooth_points_interframe(previous.data(), current.data(), c.n, current.data(), c.mode, kScale);
    EXPECT_THAT(current[c.point] - previous[c.point],
                Near(0, c.expected == kUnwritten ? c.own : c.expected));
  }
}

TEST(Smoothing, ByMeanMotionKeepsARigidMove) {
  const Points previous = scattered_points(41);
  const Points unwritten(41, {-1, -1});
  const auto plain = [&](const Points& current, int32_t spare) {
    Points out = unwritten;
    smooth_points_mean_motion(previous.data(), current.data(), 41, spare, out.data(), kScale);
    return out;
  };
  const auto guarded = [&](const Points& before, const Points& current) {
    Points out = unwritten;
    smooth_points_mean_motion_guarded(before.data(), current.data(), 41, out.data(), kScale);
    return out;
  };
  const auto shifted = [&](float by) { return moved(previous, {1, 0, by, by}); };
  // A shift moves both axes, so 0.75 is a distance of about 1.06. Such a small move gives back the
  // previous points exactly, while a shift of 9 passes through.
  EXPECT_EQ(plain(shifted(0.75F), 0), previous);
  EXPECT_THAT(plain(shifted(9), 0), AllNear(shifted(9)));
  EXPECT_EQ(plain(shifted(9), 1), unwritten);
  EXPECT_EQ(guarded(previous, shifted(0.875F)), previous);
  EXPECT_THAT(guarded(previous, shifted(2)), AllNear(shifted(2)));
  EXPECT_EQ(guarded(previous, shifted(4)), unwritten);
  // Previous points that are all zero turn the guard off: the shift of 4 refused above is now
  // copied unchanged.
  EXPECT_EQ(guarded(Points(41), shifted(4)), shifted(4));
}

// The textbook constant-velocity filter of one axis.
struct AxisFilter {
  // Predicts, then corrects. The order matters: pp needs the old pv and vv, pv needs the old vv,
  // and velocity must be corrected while position still holds the prediction. On the first step pp
  // becomes 0.1 + 0.016 + 0.00192 = 0.11792, so the position gain is 0.11792 / 0.21792, about
  // 0.54.
  void step(double z) {
    constexpr double kDt = 0.4;
    position += kDt * velocity;
    pp += 2 * kDt * pv + kDt * kDt * vv + 0.3 * std::pow(kDt, 4) / 4;
    pv += kDt * vv + 0.3 * std::pow(kDt, 3) / 2;
    vv += 0.3 * kDt * kDt;
    const double position_gain = pp / (pp + 0.1);
    const double velocity_gain = pv / (pp + 0.1);
    velocity += velocity_gain * (z - position);
    position += position_gain * (z - position);
    vv -= velocity_gain * pv;
    pv *= 1 - position_gain;
    pp *= 1 - position_gain;
  }

  double position;
  double velocity = 1;
  double pp = 0.1, pv = 0, vv = 0.1;
};

TEST(Kalman, TracksLikeTheTextbookFilter) {
  FoKalman filter = kalman_start({100, 50});
  AxisFilter x{100};
  AxisFilter y{50};
  for (const FoPointF& z : scattered_points(60)) {
    kalman_update(kalman_predict(&filter), z);
    x.step(z.x);
    y.step(z.y);
    ASSERT_THAT((FoPointF{filter.x[0], filter.x[1]}), Near(x.position, y.position));
    ASSERT_THAT((FoPointF{filter.x[2], filter.x[3]}), Near(x.velocity, y.velocity));
  }
}

TEST(Kalman, CouplesTheAxesThroughCorrelatedNoise) {
  FoKalman filter = kalman_start({0, 0});
  // Innovation covariance becomes {{0.2, 0.1}, {0.1, 0.2}}. Its inverse takes the innovation (3,
  // 0) to (20, -10), and the position variance of 0.1 scales that to (2, -1): y moves although it
  // was measured in place.
  filter.R[0][1] = filter.R[1][0] = 0.1F;
  kalman_update(&filter, {3, 0});
  EXPECT_THAT((FoPointF{filter.x[0], filter.x[1]}), Near(2, -1));
}

TEST(Kalman, OffersAScalarAndAThreeValueForm) {
  FoKalmanScalar scalar;
  kalman_scalar_init(&scalar, 0, 0);
  kalman_scalar_step(&scalar, 10);
  EXPECT_NEAR(scalar.x, 2.857, 1e-3);
  EXPECT_NEAR(scalar.p, 142.857, 1e-3);

  const FoKalman two = kalman_start({1, 2});
  FoKalman3 three;
  kalman3_init(&three, two.x, two.F, two.P, two.Q, {{{1}, {0, 1}, {0, 0, 1}}});
  EXPECT_EQ(std::tie(three.F, three.P, three.Q), std::tie(two.F, two.P, two.Q));
  EXPECT_EQ(three.R, (Matrix<3, 3>{{{0.1F}, {0, 0.1F}, {0, 0, 0.1F}}}));
}

}  // namespace
}  // namespace outline
