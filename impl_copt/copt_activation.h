// The ReLU that a float convolution applies for the layer after it. In a dry run the convolution
// marks its output; an in-place ReLU then records itself in that tensor's storage and never
// computes again, and the convolution applies the record to every value it writes.
#pragma once

#include "platform/neon.h"

namespace MRAX {

struct Activation {
  static constexpr float kNoClip = -1.0f;

  bool rectify = false;
  float clip = kNoClip;  // upper bound of a rectified value; negative for none

  // The form used by the kernels that always bound a rectified value from above.
  constexpr Activation capped() const {
    constexpr float kCap = 1e8f;
    return {rectify, clip >= 0.0f ? clip : kCap};
  }

  float32x4_t operator()(float32x4_t value) const {
    if (!rectify) return value;
    value = vmaxq_f32(value, vdupq_n_f32(0.0f));
    return clip >= 0.0f ? vminq_f32(value, vdupq_n_f32(clip)) : value;
  }
};

}  // namespace MRAX
