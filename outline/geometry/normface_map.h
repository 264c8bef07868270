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

  // Maps one point, or a vector of four, in place.
  template <typename Lanes>
  void apply(Lanes& x, Lanes& y) const {
    through_theta(x, y);
    x = (x + 1.0F) * kHalf - kHalf;
    y = (y + 1.0F) * kHalf - kHalf;
    into_frame(x, y);
  }

  FoPointF operator()(float x, float y) const {
    apply(x, y);
    return {x, y};
  }

  // The same with one rounding fewer, for positions whose differences become steps.
  FoPointF direct(float x, float y) const {
    through_theta(x, y);
    x *= kHalf;
    y *= kHalf;
    into_frame(x, y);
    return {x, y};
  }

 private:
  // The window is 64 units across, whatever the size of the network's input.
  static constexpr float kWindow = 64;
  static constexpr float kHalf = kWindow / 2;

  template <typename Lanes>
  void through_theta(Lanes& x, Lanes& y) const {
    const Lanes xn = x / face_size_.x * 2.0F - 1.0F;
    const Lanes yn = y / face_size_.y * 2.0F - 1.0F;
    x = theta_[5] + (theta_[4] * xn + theta_[3] * yn);
    y = theta_[2] + (theta_[1] * xn + theta_[0] * yn);
  }

  template <typename Lanes>
  void into_frame(Lanes& x, Lanes& y) const {
    const Lanes turned_x = cos_ * x - sin_ * y;
    const Lanes turned_y = sin_ * x + cos_ * y;
    x = origin_.x + unit_.x * (turned_x + kHalf);
    y = origin_.y + unit_.y * (turned_y + kHalf);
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
