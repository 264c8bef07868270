// Reading a plane between its pixels and beyond its edges. Any position may be asked for, NaN
// included: nothing outside the plane is read.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "outline/geometry/plane.h"

namespace outline {

inline constexpr uint8_t kNeutralChroma = 128;

enum BorderMode : int32_t {
  kBorderConstant = 0,    // index -1: the caller supplies the value
  kBorderReplicate = 1,   // aaa|abcd|ddd
  kBorderReflect = 2,     // cba|abcd|dcb
  kBorderWrap = 3,        // bcd|abcd|abc
  kBorderReflect101 = 4,  // dcb|abcd|cba
};

// Maps p to an index on an axis of `len` pixels. Returns 1, with the index p, for len < 1 and for
// an unknown mode where p lies outside.
int32_t border_index(int32_t p, int32_t len, BorderMode mode, int32_t* index);

// border_index in kBorderReflect101, for len >= 1.
inline int32_t reflect101(int64_t p, int32_t len) {
  if (p >= 0 && p < len) return static_cast<int32_t>(p);
  if (len == 1) return 0;
  const int64_t period = 2 * (int64_t{len} - 1);
  const int64_t phase = std::abs(p % period);
  return static_cast<int32_t>(phase < len ? phase : period - phase);
}

template <typename Point>
bool has_four_neighbours(const PlaneView& plane, Point p) {
  return p.x >= 0 && p.x < plane.width - 1 && p.y >= 0 && p.y < plane.height - 1;
}

// One channel of a plane of `channels` bytes a pixel. The last column and row are not blended with
// anything beyond them; outside the plane the result is 0.
inline double sample_bilinear(const PlaneView& plane, int32_t channels, int32_t channel, float x,
                              float y) {
  const bool inside = x >= 0 && x < static_cast<float>(plane.width) && y >= 0 &&
                      y < static_cast<float>(plane.height);
  if (!inside) return 0;
  const auto x0 = static_cast<int32_t>(x);
  const auto y0 = static_cast<int32_t>(y);
  const float fx = x - static_cast<float>(x0);
  const float fy = y - static_cast<float>(y0);
  const auto blend = [](float a, float b, float f) { return (1 - f) * a + f * b; };
  const uint8_t* top = plane.row(y0) + static_cast<ptrdiff_t>(x0) * channels + channel;
  const bool has_right = x0 < plane.width - 1;
  if (y0 == plane.height - 1) {
    return has_right ? blend(top[0], top[channels], fx) : static_cast<float>(top[0]);
  }
  const uint8_t* bottom = top + plane.stride;
  if (!has_right) return blend(top[0], bottom[0], fy);
  return (1.0 - fy) * blend(top[0], top[channels], fx) +
         double{fy} * blend(bottom[0], bottom[channels], fx);
}

// Byte `component` (0 or 1) of a plane of chroma pairs, at a position in luma pixels. A whole
// position gives the pair that covers it; outside the plane the result is kNeutralChroma.
inline double sample_bilinear_chroma(const PlaneView& pairs, int32_t component, float x, float y) {
  const bool inside = x >= 0 && x < 2 * static_cast<float>(pairs.width) && y >= 0 &&
                      y < 2 * static_cast<float>(pairs.height);
  if (!inside) return kNeutralChroma;
  const auto x0 = static_cast<int32_t>(x);
  const auto y0 = static_cast<int32_t>(y);
  const double fx = x - static_cast<float>(x0);
  const double fy = y - static_cast<float>(y0);
  const int32_t left = 2 * (x0 / 2) + component;
  const int32_t right = 2 * std::min(x0 / 2 + 1, pairs.width - 1) + component;
  const auto along_row = [&](int32_t y_index) {
    const uint8_t* row = pairs.row(y_index);
    return (2 - fx) / 2 * row[left] + fx / 2 * row[right];
  };
  return along_row(y0 / 2) * (1 - fy) + along_row(std::min(y0 / 2 + 1, pairs.height - 1)) * fy;
}

}  // namespace outline
