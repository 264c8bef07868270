// The NEON intrinsics, on every machine: the compiler's own on AArch64 and SIMDe's elsewhere, so
// that one kernel source is both the product and what sanitizers and quick runs execute.
#pragma once

#ifdef __aarch64__

#include <arm_neon.h>

#else

#define SIMDE_ENABLE_NATIVE_ALIASES
#include <simde/simde-common.h>

// Integer lanes wrap by definition, and SIMDe computes some of them in signed arithmetic.
#undef SIMDE_FUNCTION_ATTRIBUTES
#define SIMDE_FUNCTION_ATTRIBUTES \
  __attribute__((no_sanitize("signed-integer-overflow", "shift"))) HEDLEY_ALWAYS_INLINE static

// clang would hold immediates to SIMDe's ranges, some narrower than the instruction's: a widening
// shift by the element's width is valid.
#undef SIMDE_REQUIRE_RANGE
#define SIMDE_REQUIRE_RANGE(arg, min, max)

#include <simde/arm/neon.h>

#include <cmath>
#include <cstdint>

#include "platform/neon_x86.h"
#include "platform/saturate.h"

// What follows is missing from Debian's SIMDe, or differs there from the instruction.

namespace platform::neon_detail {

template <typename Function>
inline float32x4_t map_lanes(float32x4_t v, Function function) {
  float lanes[4];
  vst1q_f32(lanes, v);
  for (float& lane : lanes) lane = function(lane);
  return vld1q_f32(lanes);
}

}  // namespace platform::neon_detail

#undef vcvtq_s32_f32
inline int32x4_t vcvtq_s32_f32(float32x4_t v) {
  float lanes[4];
  vst1q_f32(lanes, v);
  int32_t results[4];
  for (int i = 0; i < 4; ++i) results[i] = platform::trunc_to(lanes[i]);
  return vld1q_s32(results);
}

inline uint8x8x3_t vld3_lane_u8(const uint8_t* source, uint8x8x3_t v, int lane) {
  for (int i = 0; i < 3; ++i) reinterpret_cast<uint8_t*>(&v.val[i])[lane] = source[i];
  return v;
}

inline float32x4_t vrndaq_f32(float32x4_t v) {
  return platform::neon_detail::map_lanes(v, [](float x) { return std::round(x); });
}

inline float32x4_t vdivq_f32(float32x4_t a, float32x4_t b) { return a / b; }
inline float64x2_t vdivq_f64(float64x2_t a, float64x2_t b) { return a / b; }

inline int32x4_t vcvtaq_s32_f32(float32x4_t v) { return vcvtq_s32_f32(vrndaq_f32(v)); }

inline uint8x16_t vqmovun_high_s16(uint8x8_t low, int16x8_t v) {
  return vcombine_u8(low, vqmovun_s16(v));
}

#define vqshrun_high_n_s16(low, v, n) vcombine_u8(low, vqshrun_n_s16(v, n))

inline uint16x8_t vaddhn_high_u32(uint16x4_t low, uint32x4_t a, uint32x4_t b) {
  return vcombine_u16(low, vaddhn_u32(a, b));
}

#endif
