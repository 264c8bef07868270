// Linear Kalman filters. The owner fills a record and then, once a frame, predicts, may adjust the
// predicted state, and updates.
#pragma once

#include <array>
#include <cstddef>

#include "outline/geometry/points.h"

namespace outline {

template <size_t kRows, size_t kColumns>
using Matrix = std::array<std::array<float, kColumns>, kRows>;

template <size_t kMeasured>
struct KalmanRecord {
  std::array<float, 4> x;          // state: position x, y, velocity x, y
  Matrix<4, 4> F;                  // transition
  Matrix<kMeasured, 4> H;          // measurement
  Matrix<4, 4> Q;                  // process noise
  Matrix<kMeasured, kMeasured> R;  // measurement noise
  Matrix<4, 4> P;                  // state covariance
  Matrix<4, kMeasured> K;          // gain of the last update
};

using FoKalman = KalmanRecord<2>;
using FoKalman3 = KalmanRecord<3>;

// The constant-velocity filter of a landmark first seen at `position`.
FoKalman kalman_start(FoPointF position);

// Both return `filter`, whose x[0] and x[1] are then the predicted or the filtered point.
FoKalman* kalman_predict(FoKalman* filter);
FoKalman* kalman_update(FoKalman* filter, FoPointF measurement);

// Fills a filter with three measured values, and gives each a noise of 0.1.
void kalman3_init(FoKalman3* filter, const std::array<float, 4>& state,
                  const Matrix<4, 4>& transition, const Matrix<4, 4>& covariance,
                  const Matrix<4, 4>& process_noise, const Matrix<3, 4>& measurement);

struct FoKalmanScalar {
  float x;  // state
  float a;  // transition
  float h;  // measurement gain
  float q;  // process noise
  float r;  // measurement noise
  float p;  // variance
  float k;  // gain of the last step
};

void kalman_scalar_init(FoKalmanScalar* filter, float x, float p);
void kalman_scalar_step(FoKalmanScalar* filter, float measurement);

}  // namespace outline
