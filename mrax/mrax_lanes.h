// Small NEON loops that the engine's helpers and shared kernels have in common.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "platform/neon.h"

namespace MRAX {

// Runs step(src, dst), which handles kBlock elements, over `count` of them. The last few go
// through a padded copy, so that one vector routine defines the result and nothing is overread.
template <int kBlock, typename From, typename To, typename Step>
void map_blocks(const From* src, To* dst, ptrdiff_t count, Step step) {
  for (; count >= kBlock; count -= kBlock, src += kBlock, dst += kBlock) step(src, dst);
  if (count <= 0) return;
  From in[kBlock] = {};
  To out[kBlock];
  std::copy_n(src, count, in);
  step(in, out);
  std::copy_n(out, count, dst);
}

// The sum of two codes that share a zero point: clamp(a + b - zero_point, 0, 255).
inline uint8x8_t add_codes(uint8x8_t a, uint8x8_t b, int16x8_t zero_point) {
  return vqmovun_s16(vsubq_s16(vreinterpretq_s16_u16(vaddl_u8(a, b)), zero_point));
}

inline uint8_t add_codes(uint8_t a, uint8_t b, int16_t zero_point) {
  return static_cast<uint8_t>(std::clamp(a + b - zero_point, 0, 255));
}

// sums[i] += terms[i]
inline void accumulate_codes(uint8_t* sums, const uint8_t* terms, size_t count,
                             int16_t zero_point) {
  const int16x8_t zero = vdupq_n_s16(zero_point);
  size_t i = 0;
  for (; i + 8 <= count; i += 8)
    vst1_u8(sums + i, add_codes(vld1_u8(sums + i), vld1_u8(terms + i), zero));
  for (; i < count; ++i) sums[i] = add_codes(sums[i], terms[i], zero_point);
}

inline void accumulate_floats(float* sums, const float* terms, size_t count) {
  size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    vst1q_f32(sums + i, vaddq_f32(vld1q_f32(sums + i), vld1q_f32(terms + i)));
    vst1q_f32(sums + i + 4, vaddq_f32(vld1q_f32(sums + i + 4), vld1q_f32(terms + i + 4)));
  }
  for (; i < count; ++i) sums[i] += terms[i];
}

}  // namespace MRAX
