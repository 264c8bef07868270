/*
 * Filters a position and velocity state with small fixed-size matrix helpers, and a single value
 * with plain floats. kalman_start builds a record that kalman_predict and kalman_update change in
 * place: predicting moves the state and adds process noise to its covariance, updating pulls the
 * state toward a measurement by a gain that stays in the record. An update works from the
 * covariance the prediction left, so the two alternate. The scalar filter does both halves in one
 * step.
 */
#include "outline/geometry/kalman.h"

namespace outline {
namespace {

template <size_t kRows, size_t kInner, size_t kColumns>
Matrix<kRows, kColumns> operator*(const Matrix<kRows, kInner>& a,
                                  const Matrix<kInner, kColumns>& b) {
  Matrix<kRows, kColumns> product;
  for (size_t r = 0; r < kRows; ++r) {
    for (size_t c = 0; c < kColumns; ++c) {
      // Assigned rather than added, because `product` starts uninitialised.
      product[r][c] = a[r][0] * b[0][c];
      for (size_t k = 1; k < kInner; ++k) product[r][c] += a[r][k] * b[k][c];
    }
  }
  return product;
}

template <size_t kRows, size_t kColumns>
std::array<float, kRows> times(const Matrix<kRows, kColumns>& m,
                               const std::array<float, kColumns>& vector) {
  std::array<float, kRows> product{};
  for (size_t r = 0; r < kRows; ++r) {
    for (size_t k = 0; k < kColumns; ++k) product[r] += m[r][k] * vector[k];
  }
  return product;
}

// a + sign * b
template <size_t kSide>
Matrix<kSide, kSide> add(Matrix<kSide, kSide> a, const Matrix<kSide, kSide>& b, float sign = 1) {
  for (size_t r = 0; r < kSide; ++r) {
    for (size_t c = 0; c < kSide; ++c) a[r][c] += sign * b[r][c];
  }
  return a;
}

template <size_t kRows, size_t kColumns>
Matrix<kColumns, kRows> transposed(const Matrix<kRows, kColumns>& m) {
  Matrix<kColumns, kRows> result;
  for (size_t r = 0; r < kRows; ++r) {
    for (size_t c = 0; c < kColumns; ++c) result[c][r] = m[r][c];
  }
  return result;
}

template <size_t kSide>
constexpr Matrix<kSide, kSide> diagonal(float value) {
  Matrix<kSide, kSide> result{};
  for (size_t i = 0; i < kSide; ++i) result[i][i] = value;
  return result;
}

constexpr float kMeasurementNoise = 0.1F;

}  // namespace

FoKalman kalman_start(FoPointF position) {
  // A frame is a time step of 0.4, and the process noise an acceleration of variance 0.3.
  constexpr float kStep = 0.4F;
  // With t = 0.4 these are 0.3 * t^4 / 4, 0.3 * t^3 / 2 and 0.3 * t^2, so a new step or variance
  // changes all three.
  constexpr float kPositionNoise = 0.00192F;
  constexpr float kCrossNoise = 0.0096F;
  constexpr float kVelocityNoise = 0.048F;
  // The velocity starts at 1 on both axes, so the first prediction moves the point by 0.4 each
  // way.
  return {
      .x = {position.x, position.y, 1, 1},
      .F = {{{1, 0, kStep, 0}, {0, 1, 0, kStep}, {0, 0, 1, 0}, {0, 0, 0, 1}}},
      .H = {{{1, 0, 0, 0}, {0, 1, 0, 0}}},
      .Q = {{{kPositionNoise, 0, kCrossNoise, 0},
             {0, kPositionNoise, 0, kCrossNoise},
             {kCrossNoise, 0, kVelocityNoise, 0},
             {0, kCrossNoise, 0, kVelocityNoise}}},
      .R = diagonal<2>(kMeasurementNoise),
      .P = diagonal<4>(0.1F),
      .K = {},
  };
}

FoKalman* kalman_predict(FoKalman* filter) {
  FoKalman& f = *filter;
  f.x = times(f.F, f.x);
  // After kalman_start a position variance becomes 0.1 + 0.4^2 * 0.1 + 0.00192 = 0.11792.
  f.P = add(f.F * f.P * transposed(f.F), f.Q);
  return filter;
}

FoKalman* kalman_update(FoKalman* filter, FoPointF measurement) {
  FoKalman& f = *filter;
  const Matrix<2, 2> s = add(f.H * f.P * transposed(f.H), f.R);
  const float det = s[0][0] * s[1][1] - s[0][1] * s[1][0];
  const Matrix<2, 2> inverse = {{{s[1][1] / det, -s[1][0] / det}, {-s[0][1] / det, s[0][0] / det}}};
  // Just after that first prediction the position gain is 0.11792 / 0.21792, about 0.54, so the
  // point goes a little over half way to the measurement.
  f.K = f.P * transposed(f.H) * inverse;

  // Needs the predicted state, so it is taken before x is corrected.
  const std::array<float, 2> expected = times(f.H, f.x);
  const std::array<float, 4> correction =
      times(f.K, {measurement.x - expected[0], measurement.y - expected[1]});
  for (size_t i = 0; i < f.x.size(); ++i) f.x[i] += correction[i];
  f.P = add(diagonal<4>(1), f.K * f.H, -1) * f.P;
  return filter;
}

// Replaces the whole record, so an earlier gain is cleared as well.
void kalman3_init(FoKalman3* filter, const std::array<float, 4>& state,
                  const Matrix<4, 4>& transition, const Matrix<4, 4>& covariance,
                  const Matrix<4, 4>& process_noise, const Matrix<3, 4>& measurement) {
  *filter = {.x = state,
             .F = transition,
             .H = measurement,
             .Q = process_noise,
             .R = diagonal<3>(kMeasurementNoise),
             .P = covariance,
             .K = {}};
}

// Leaves k alone; kalman_scalar_step writes it before reading it.
void kalman_scalar_init(FoKalmanScalar* filter, float x, float p) {
  filter->x = x;
  filter->a = 1;
  filter->h = 1;
  filter->q = 200;
  filter->r = 500;
  filter->p = p;
}

// From p = 300 the variance grows to 500, the gain is 500 / (500 + 500) = 0.5, x moves half way
// and p ends at 250.
void kalman_scalar_step(FoKalmanScalar* filter, float measurement) {
  FoKalmanScalar& f = *filter;
  const float predicted = f.a * f.x;
  const float variance = f.a * f.a * f.p + f.q;
  f.k = variance * f.h / (f.r + f.h * (variance * f.h));
  f.x = predicted + (measurement - predicted * f.h) * f.k;
  f.p = variance * (1 - f.k * f.h);
}

}  // namespace outline
