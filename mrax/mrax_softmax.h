// The float softmax of both backends.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace MRAX {

// Over `count` values `stride` apart, of which `largest` is the maximum. `src` may be `dst`.
inline void softmax_values(const float* src, float* dst, size_t count, size_t stride,
                           float largest) {
  float sum = 0.0f;
  for (size_t i = 0; i < count * stride; i += stride) {
    dst[i] = std::exp(src[i] - largest);
    sum += dst[i];
  }
  for (size_t i = 0; i < count * stride; i += stride) dst[i] /= sum;
}

// Over the channels, at least one, of each NHWC pixel.
inline void softmax_pixels(const float* src, float* dst, size_t pixels, size_t channels) {
  for (size_t p = 0; p < pixels; ++p, src += channels, dst += channels) {
    softmax_values(src, dst, channels, 1, *std::max_element(src, src + channels));
  }
}

}  // namespace MRAX
