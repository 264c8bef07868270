// The map from a normalised face to the frame. The warp samples the frame with it and landmarks are
// carried back with it, so nothing is ever inverted.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "outline/geometry/orientation.h"
#include "outline/geometry/points.h"

namespace outline {

// Face pixel -> [-1, 1) -> theta -> turn by `angle` -> window. The first row of theta gives the
// vertical coordinate, so (1, 0, 0, 0, 1, 0) acts on (y, x, 1). There is no half-pixel offset.
class NormfaceMap {
 public:
  NormfaceMap(const float* theta, const int32_t* crop, float angle, int32_t face_width,
              int32_t face_height)
      : cos_(std::cos(angle)),
        sin_(std::sin(angle)),
        face_size_{static_cast<float>(face_width), static_cast<float>(face_height)},
        origin_{static_cast<float>(crop[0]), static_cast<float>(crop[1])},
        unit_{static_cast<float>(crop[2]) / kWindow, static_cast<float>(crop[3]) / kWindow} {
    std::copy_n(theta, theta_.size(), theta_.begin());
  }

  FoPointF operator()(float x, float y) const {
    const auto to_units = [](float v) { return static_cast<float>((v + 1.0) * kHalf) - kHalf; };
    const FoPointF upright = through_theta(x, y);
    return into_frame({to_units(upright.x), to_units(upright.y)});
  }

  // The same with one rounding fewer, for positions whose differences become steps.
  FoPointF direct(float x, float y) const { return into_frame(through_theta(x, y) * kHalf); }

 private:
  // The window is 64 units across, whatever the size of the network's input.
  static constexpr float kWindow = 64;
  static constexpr float kHalf = kWindow / 2;

  FoPointF through_theta(float x, float y) const {
    const float xn = 2 * (x / face_size_.x) - 1;
    const float yn = 2 * (y / face_size_.y) - 1;
    return {theta_[5] + (theta_[4] * xn + theta_[3] * yn),
            theta_[2] + (theta_[1] * xn + theta_[0] * yn)};
  }

  FoPointF into_frame(FoPointF p) const {
    return {origin_.x + unit_.x * ((cos_ * p.x - sin_ * p.y) + kHalf),
            origin_.y + unit_.y * ((sin_ * p.x + cos_ * p.y) + kHalf)};
  }

  std::array<float, 6> theta_{};
  float cos_;
  float sin_;
  FoPointF face_size_;
  FoPointF origin_;
  FoPointF unit_;
};

// Carries n points of a face_width x face_height normalised face into the frame and clamps them to
// it. `theta`, `crop` and `code` are those that cut the face; `out` may be `in`. Returns 0.
int32_t map_points_to_image(int32_t frame_width, int32_t frame_height, const float* theta,
                            const int32_t* crop, FoOrientation code, int32_t face_width,
                            int32_t face_height, const FoPointF* in, FoPointF* out, int32_t n);

// The same into the slots of the left (`left` not 0) or right pupil of a 103-point shape.
int32_t map_pupil_points_to_image(int32_t frame_width, int32_t frame_height, const float* theta,
                                  const int32_t* crop, FoOrientation code, int32_t face_width,
                                  int32_t face_height, const FoPointF* in, int32_t left,
                                  FoPointF* shape, int32_t n);

}  // namespace outline
