/*
 * Computes the horizontal and vertical passes of a fixed-point bilinear mix, eight columns or
 * values at a time in NEON registers and the remainder one by one with the same formula. A
 * horizontal pass uses weights that add up to 256 or 2^bits and leaves that scale in the wide row.
 * A vertical pass multiplies by the same scale again and shifts both out together, so the two
 * passes of a kernel must agree on the bits.
 */
#include "src/imgproc/qel_resize_rows.h"

#include <algorithm>
#include <utility>

#include "platform/neon.h"

namespace {

constexpr int kLanes = 8;

// 256 a + f (b - a) wraps on the way, and its result fits.
uint16x8_t mix_bytes(uint8x8_t a, uint8x8_t b, uint16x8_t f) {
  // With a = 200, b = 100 and f = 64, b - a is -100, held as 65436. The sum wraps back to 51200 -
  // 6400 = 44800, which is 192 * 200 + 64 * 100.
  return vmlaq_u16(vshll_n_u8(a, 8), vsubl_u8(b, a), f);
}

template <int kPixelBytes, int kLane = kLanes - 1>
uint8x8x3_t gather_colours(const uint8_t* row, const uint16_t* columns) {
  uint8x8x3_t pixels{};
  if constexpr (kLane > 0) pixels = gather_colours<kPixelBytes, kLane - 1>(row, columns);
  // Each lane loads three bytes, so the fourth byte of a four-byte pixel is not read.
  return vld3_lane_u8(row + kPixelBytes * columns[kLane], pixels, kLane);
}

template <int kPixelBytes, bool kReversed>
void hrow_colour(const uint8_t* src, uint16_t* out, int32_t m, const uint16_t* x0,
                 const uint16_t* x1, const uint16_t* f) {
  const auto byte_of = [](int channel) { return kReversed ? 2 - channel : channel; };
  int32_t x = 0;
  for (; x + kLanes <= m; x += kLanes) {
    const uint8x8x3_t a = gather_colours<kPixelBytes>(src, x0 + x);
    const uint8x8x3_t b = gather_colours<kPixelBytes>(src, x1 + x);
    const uint16x8_t weights = vld1q_u16(f + x);
    uint16x8x3_t mixed;
    for (int c = 0; c < 3; ++c)
      mixed.val[c] = mix_bytes(a.val[byte_of(c)], b.val[byte_of(c)], weights);
    vst3q_u16(out + 3 * x, mixed);
  }
  for (; x < m; ++x) {
    for (int c = 0; c < 3; ++c) {
      out[3 * x + c] = (256 - f[x]) * src[kPixelBytes * x0[x] + byte_of(c)] +
                       f[x] * src[kPixelBytes * x1[x] + byte_of(c)];
    }
  }
}

// Equals a * (one - f) + b * f modulo 2^32, so it also holds for negative values in two's
// complement. The largest unsigned sums just fit: 65535 * 256 * 256 and 255 * 4096 * 4096 are both
// below 2^32.
uint32x4_t mix_words(uint32x4_t a, uint32x4_t b, uint32x4_t f, uint32_t one) {
  return vmlaq_u32(vmulq_n_u32(a, one), vsubq_u32(b, a), f);
}

void store_lanes(uint32_t* out, uint32x4_t low, uint32x4_t high) {
  vst1q_u32(out, low);
  vst1q_u32(out + 4, high);
}

void store_lanes(uint16_t* out, uint32x4_t low, uint32x4_t high) {
  vst1q_u16(out, vcombine_u16(vmovn_u32(low), vmovn_u32(high)));
}

// For values up to 255.
void store_lanes(uint8_t* out, uint32x4_t low, uint32x4_t high) {
  vst1_u8(out, vmovn_u16(vcombine_u16(vmovn_u32(low), vmovn_u32(high))));
}

// `sample` reads one column of the source row.
template <typename Wide, typename Read>
void hrow_single(Read sample, Wide* out, int32_t m, const uint16_t* x0, const uint16_t* x1,
                 const uint16_t* f, uint32_t one) {
  const auto gather = [&](const uint16_t* columns) {
    const uint32_t lanes[] = {sample(columns[0]), sample(columns[1]), sample(columns[2]),
                              sample(columns[3])};
    return vld1q_u32(lanes);
  };
  const auto mix = [&](int32_t x) {
    return mix_words(gather(x0 + x), gather(x1 + x), vmovl_u16(vld1_u16(f + x)), one);
  };
  int32_t x = 0;
  for (; x + kLanes <= m; x += kLanes) store_lanes(out + x, mix(x), mix(x + 4));
  for (; x < m; ++x) out[x] = sample(x0[x]) * (one - f[x]) + sample(x1[x]) * f[x];
}

template <uint32_t kRounding>
void vblend_8(const uint16_t* r0, const uint16_t* r1, uint8_t* out, int32_t count, uint32_t f) {
  const uint16x4_t weight0 = vdup_n_u16(256 - f);
  const uint16x4_t weight1 = vdup_n_u16(f);
  // The row weights add up to 256 and the rows carry another 256, hence the shift by 16. Between
  // 25600 and 25856, which stand for 100 and 101, f = 128 gives 100.5: the rounding variant makes
  // it 101, the other 100.
  const auto mix = [&](uint16x4_t a, uint16x4_t b) {
    return vshrn_n_u32(vmlal_u16(vmlal_u16(vdupq_n_u32(kRounding), a, weight0), b, weight1), 16);
  };
  int32_t x = 0;
  for (; x + kLanes <= count; x += kLanes) {
    const uint16x8_t a = vld1q_u16(r0 + x);
    const uint16x8_t b = vld1q_u16(r1 + x);
    vst1_u8(out + x, vqmovn_u16(vcombine_u16(mix(vget_low_u16(a), vget_low_u16(b)),
                                             mix(vget_high_u16(a), vget_high_u16(b)))));
  }
  // Rows made from bytes peak at 65280 and end at 255 at most. The minimum matches the saturating
  // narrow above for larger values: two of 65535 would round to 256.
  for (; x < count; ++x) out[x] = std::min((r0[x] * (256 - f) + r1[x] * f + kRounding) >> 16, 255u);
}

// The rows already carry kBits fractional bits.
template <int kBits, typename Sample>
void vblend_words(const uint32_t* r0, const uint32_t* r1, Sample* out, int32_t count, uint32_t f) {
  constexpr uint32_t kOne = 1 << kBits;
  const auto mix = [&](int32_t x) {
    return vshrq_n_u32(mix_words(vld1q_u32(r0 + x), vld1q_u32(r1 + x), vdupq_n_u32(f), kOne),
                       2 * kBits);
  };
  int32_t x = 0;
  for (; x + kLanes <= count; x += kLanes) store_lanes(out + x, mix(x), mix(x + 4));
  // The unsigned shift keeps the low 16 bits of a signed result intact. With 8 bits, samples -1
  // and 0 at f = 128 sum to 0xFFFF8000, and the shift leaves 0xFFFF, which is -1.
  for (; x < count; ++x) out[x] = (r0[x] * (kOne - f) + r1[x] * f) >> (2 * kBits);
}

}  // namespace

void qelHRowBgr(const uint8_t* src, uint16_t* out, int32_t m, const uint16_t* x0,
                const uint16_t* x1, const uint16_t* f) {
  hrow_colour</*kPixelBytes=*/3, /*kReversed=*/false>(src, out, m, x0, x1, f);
}

void qelHRowBgrx(const uint8_t* src, uint16_t* out, int32_t m, const uint16_t* x0,
                 const uint16_t* x1, const uint16_t* f) {
  hrow_colour</*kPixelBytes=*/4, /*kReversed=*/true>(src, out, m, x0, x1, f);
}

void qelHRowGray32(const uint8_t* src, uint32_t* out, int32_t m, const uint16_t* x0,
                   const uint16_t* x1, const uint16_t* f, uint32_t bits) {
  hrow_single([src](int x) -> uint32_t { return src[x]; }, out, m, x0, x1, f, 1u << bits);
}

void qelHRowGrayBits(const uint8_t* src, uint16_t* out, int32_t m, const uint16_t* x0,
                     const uint16_t* x1, const uint16_t* f, uint32_t bits, int32_t n) {
  // The indices come from unsigned 16-bit values, so only the upper end needs a clamp. With more
  // than 8 bits, 255 << bits would overflow the 16-bit row.
  const auto clamped = [src, n](int x) -> uint32_t { return src[std::min(x, n - 1)]; };
  hrow_single(clamped, out, m, x0, x1, f, 1u << bits);
}

void qelVBlend8Round(const uint16_t* r0, const uint16_t* r1, uint8_t* out, int32_t count,
                     uint32_t f) {
  vblend_8</*kRounding=*/1 << 15>(r0, r1, out, count, f);
}

void qelVBlend8(const uint16_t* r0, const uint16_t* r1, uint8_t* out, int32_t count, uint32_t f) {
  vblend_8</*kRounding=*/0>(r0, r1, out, count, f);
}

void qelVBlendQ12(const uint32_t* r0, const uint32_t* r1, uint8_t* out, int32_t count, uint32_t f) {
  vblend_words</*kBits=*/12>(r0, r1, out, count, f);
}

namespace qel {

template <typename Sample>
void hrow_16(const Sample* src, uint32_t* out, int32_t m, const uint16_t* x0, const uint16_t* x1,
             const uint16_t* f) {
  // The cast sign-extends int16_t, so -1 enters the mix as 0xFFFFFFFF.
  hrow_single([src](int x) { return static_cast<uint32_t>(src[x]); }, out, m, x0, x1, f, 256);
}

// The template's body is in this source file, so a sample type used elsewhere needs an
// instantiation here.
template void hrow_16(const int16_t*, uint32_t*, int32_t, const uint16_t*, const uint16_t*,
                      const uint16_t*);
template void hrow_16(const uint16_t*, uint32_t*, int32_t, const uint16_t*, const uint16_t*,
                      const uint16_t*);

void vblend_16(const uint32_t* r0, const uint32_t* r1, uint16_t* out, int32_t count, uint32_t f) {
  vblend_words</*kBits=*/8>(r0, r1, out, count, f);
}

}  // namespace qel
