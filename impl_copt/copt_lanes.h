// Loops over float arrays, four lanes at a time. The tail goes through the same vector code, so an
// element's result, NaN handling included, does not depend on its position.
#pragma once

#include <cstddef>

#include "platform/neon.h"

namespace MRAX {

inline constexpr int kFloatLanes = 4;

// A multiply and then an add: results depend on the product being rounded, so it is never fused.
inline float32x4_t add_product(float32x4_t sum, float32x4_t a, float32x4_t b) {
  return vaddq_f32(sum, vmulq_f32(a, b));
}

// The first `count` (1 to 4) lanes; the others repeat lane 0.
inline float32x4_t load_lanes(const float* source, size_t count) {
  if (count == kFloatLanes) return vld1q_f32(source);
  float32x4_t value = vld1q_dup_f32(source);
  if (count > 1) value = vsetq_lane_f32(source[1], value, 1);
  if (count > 2) value = vsetq_lane_f32(source[2], value, 2);
  return value;
}

inline void store_lanes(float* target, float32x4_t value, size_t count) {
  if (count == kFloatLanes) return vst1q_f32(target, value);
  target[0] = vgetq_lane_f32(value, 0);
  if (count > 1) target[1] = vgetq_lane_f32(value, 1);
  if (count > 2) target[2] = vgetq_lane_f32(value, 2);
}

// Fills output[0, count) with step(load), where load(input) is the vector of an input array at the
// position being written. The output may be one of the inputs.
template <typename Step>
[[gnu::flatten]] void transform_floats(float* output, size_t count, Step step) {
  const size_t rest = count % kFloatLanes;
  const size_t whole = count - rest;
#pragma GCC unroll 2
  for (size_t i = 0; i < whole; i += kFloatLanes) {
    vst1q_f32(output + i, step([i](const float* input) { return vld1q_f32(input + i); }));
  }
  if (rest == 0) return;
  const auto load = [=](const float* input) { return load_lanes(input + whole, rest); };
  store_lanes(output + whole, step(load), rest);
}

}  // namespace MRAX
