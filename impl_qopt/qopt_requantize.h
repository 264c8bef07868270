// Scales the int32 sums of a convolution to uint8. It rounds twice, in the Q31 multiply and again
// in the shift; every kernel does the same, so all give identical bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/neon.h"

namespace MRAX {

// Gives `value`, but hides from the optimiser how it came about. Left to see that a tile's dozen
// addresses are all linear in the loop counters, it keeps one running sum for each, and spills
// them.
template <typename T>
[[gnu::always_inline]] inline T opaque(T value) {
  asm("" : "+r"(value));
  return value;
}

// The real multiplier is multiplier * 2^-31 * 2^-shift.
struct Requantization {
  int32_t multiplier = 0;
  int32_t shift = 0;  // -1 to 31
  int32_t zero_point = 0;
};

// Where the shift sends an exact half.
enum class Ties { kAwayFromZero, kUpward };

// The sums of a tile of output pixels by kQuads groups of four channels. The loops over it are
// unrolled and its users inlined, so it lives in registers.
template <int kPixels, int kQuads>
struct TileSums {
  int32x4_t quads[kPixels][kQuads];
};

// The output bytes of such a tile, eight channels to a pixel.
template <int kPixels>
struct TileCodes {
  uint8x8_t pixels[kPixels];
};

template <int kPixels, int kQuads>
[[gnu::always_inline]] inline TileCodes<kPixels> requantize(TileSums<kPixels, kQuads> sums,
                                                            const Requantization& scale,
                                                            Ties ties = Ties::kAwayFromZero) {
  const int32x4_t multiplier = vdupq_n_s32(scale.multiplier);
#pragma GCC unroll 16
  for (int i = 0; i < kPixels * kQuads; ++i) {
    int32x4_t& quad = sums.quads[i / kQuads][i % kQuads];
    quad = vqrdmulhq_s32(quad, multiplier);
  }
  // The rounding shift sends halves upward; one less sends the negative ones downward.
  if (ties == Ties::kAwayFromZero && scale.shift > 0) {
#pragma GCC unroll 16
    for (int i = 0; i < kPixels * kQuads; ++i) {
      int32x4_t& quad = sums.quads[i / kQuads][i % kQuads];
      quad = vsraq_n_s32(quad, quad, 31);
    }
  }
  const int32x4_t shift = vdupq_n_s32(-scale.shift);
  const int16x8_t zero_point = vdupq_n_s16(static_cast<int16_t>(scale.zero_point));
  TileCodes<kPixels> codes;
#pragma GCC unroll 8
  for (int p = 0; p < kPixels; ++p) {
    const int16x4_t low = vqmovn_s32(vrshlq_s32(sums.quads[p][0], shift));
    const int16x8_t both = vqmovn_high_s32(low, vrshlq_s32(sums.quads[p][kQuads - 1], shift));
    codes.pixels[p] = vqmovun_s16(vqaddq_s16(both, zero_point));
  }
  return codes;
}

namespace requantize_detail {

// Stores bytes kFirst to kFirst + kBytes - 1 of each pixel at their place in that pixel.
template <int kFirst, int kBytes, int kPixels>
[[gnu::always_inline]] inline void store_bytes(const TileCodes<kPixels>& codes, uint8_t* out,
                                               ptrdiff_t pixel_stride) {
  uint8_t* pair = opaque(out + kFirst);
#pragma GCC unroll 8
  for (int p = 0; p < kPixels; ++p) {
    if (p > 0 && p % 2 == 0) pair = opaque(pair + 2 * pixel_stride);
    uint8_t* to = pair + p % 2 * pixel_stride;
    if constexpr (kBytes == 8) {
      vst1_u8(to, codes.pixels[p]);
    } else if constexpr (kBytes == 4) {
      const uint32_t bytes = vget_lane_u32(vreinterpret_u32_u8(codes.pixels[p]), kFirst / 4);
      __builtin_memcpy(to, &bytes, kBytes);
    } else if constexpr (kBytes == 2) {
      const uint16_t bytes = vget_lane_u16(vreinterpret_u16_u8(codes.pixels[p]), kFirst / 2);
      __builtin_memcpy(to, &bytes, kBytes);
    } else {
      vst1_lane_u8(to, codes.pixels[p], kFirst);
    }
  }
}

// Stores the `count` (0 to 3) bytes from kFirst on.
template <int kFirst, int kPixels>
[[gnu::always_inline]] inline void store_few(const TileCodes<kPixels>& codes, int count,
                                             uint8_t* out, ptrdiff_t pixel_stride) {
  if (count >= 2) {
    store_bytes<kFirst, 2>(codes, out, pixel_stride);
    if (count == 3) store_bytes<kFirst + 2, 1>(codes, out, pixel_stride);
  } else if (count == 1) {
    store_bytes<kFirst, 1>(codes, out, pixel_stride);
  }
}

}  // namespace requantize_detail

// Stores the first min(channels, 8) bytes of each pixel, and no other.
template <int kPixels>
[[gnu::always_inline]] inline void store_codes(const TileCodes<kPixels>& codes, int channels,
                                               uint8_t* out, ptrdiff_t pixel_stride) {
  using namespace requantize_detail;
  if (channels >= 8) {
    store_bytes<0, 8>(codes, out, pixel_stride);
  } else if (channels >= 4) {
    store_bytes<0, 4>(codes, out, pixel_stride);
    store_few<4>(codes, channels - 4, out, pixel_stride);
  } else {
    store_few<0>(codes, channels, out, pixel_stride);
  }
}

}  // namespace MRAX
