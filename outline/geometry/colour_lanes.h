// The fixed-point colour formulas, eight pixels at a time, for the conversions, crops and warps.
#pragma once

#include <algorithm>
#include <cstdint>

#include "outline/geometry/colour.h"
#include "outline/geometry/sampling.h"
#include "platform/neon.h"
#include "platform/saturate.h"

namespace outline {

// gray_of_bgr for eight pixels.
inline uint8x8_t gray_of_eight(uint8x8x3_t bgr) {
  const uint16x8_t blue = vmovl_u8(bgr.val[0]);
  const uint16x8_t green = vmovl_u8(bgr.val[1]);
  const uint16x8_t red = vmovl_u8(bgr.val[2]);
  const auto weigh = [](uint16x4_t b, uint16x4_t g, uint16x4_t r) {
    const uint32x4_t sum = vmlal_n_u16(vmull_n_u16(b, kGrayFromBlue), g, kGrayFromGreen);
    return vshrn_n_u32(vmlal_n_u16(sum, r, kGrayFromRed), kGrayShift);
  };
  return vmovn_u16(
      vcombine_u16(weigh(vget_low_u16(blue), vget_low_u16(green), vget_low_u16(red)),
                   weigh(vget_high_u16(blue), vget_high_u16(green), vget_high_u16(red))));
}

// The video-range BT.601 formula. In Q13 the inputs may lie a few times outside 0..255, as
// extrapolated samples do; each result is clamped to a byte.
struct YuvFormula {
  int shift;
  int32_t y;
  int32_t red_v;
  int32_t green_v;
  int32_t green_u;
  int32_t blue_u;

  constexpr int32_t half() const { return 1 << (shift - 1); }
};

// The Q13 coefficients times 8. The bytes are the same, and NEON adds and drops 16 bits in one
// step.
inline constexpr YuvFormula kYuvQ13{16, 9535 * 8, 13074 * 8, 6660 * 8, 3203 * 8, 16531 * 8};
inline constexpr YuvFormula kYuvQ20{20, 1220543, 1673527, 852492, 409993, 2116026};

inline constexpr int16_t kBlackLuma = 16;

template <const YuvFormula& kFormula>
void yuv_to_bgr(int32_t luma, int32_t u, int32_t v, uint8_t* bgr) {
  const int32_t base = kFormula.y * std::max(luma - kBlackLuma, 0) + kFormula.half();
  const auto channel = [base](int32_t chroma_term) {
    return platform::saturate<uint8_t>((base + chroma_term) >> kFormula.shift);
  };
  u -= kNeutralChroma;
  v -= kNeutralChroma;
  bgr[0] = channel(kFormula.blue_u * u);
  bgr[1] = channel(-kFormula.green_v * v - kFormula.green_u * u);
  bgr[2] = channel(kFormula.red_v * v);
}

// The chroma of four 2 x 2 blocks, ready for the eight columns of both their rows.
template <const YuvFormula& kFormula>
class ChromaTerms {
 public:
  // `pairs` alternates U and V, or V and U.
  ChromaTerms(int16x8_t pairs, bool u_first) {
    const int16x8_t centred = vsubq_s16(pairs, vdupq_n_s16(kNeutralChroma));
    const int32x4_t first = vmovl_s16(vget_low_s16(vuzp1q_s16(centred, centred)));
    const int32x4_t second = vshrq_n_s32(vreinterpretq_s32_s16(centred), 16);
    const int32x4_t u = u_first ? first : second;
    const int32x4_t v = u_first ? second : first;
    const int32x4_t half = vdupq_n_s32(kFormula.half());
    blue_ = for_both_columns(vmlaq_n_s32(half, u, kFormula.blue_u));
    green_ = for_both_columns(
        vmlaq_n_s32(vmlaq_n_s32(half, v, -kFormula.green_v), u, -kFormula.green_u));
    red_ = for_both_columns(vmlaq_n_s32(half, v, kFormula.red_v));
  }

  uint8x8x3_t to_bgr(int16x8_t luma) const {
    const int16x8_t level = vmaxq_s16(vsubq_s16(luma, vdupq_n_s16(kBlackLuma)), vdupq_n_s16(0));
    const int32x4_t low = vmulq_n_s32(vmovl_s16(vget_low_s16(level)), kFormula.y);
    const int32x4_t high = vmulq_n_s32(vmovl_s16(vget_high_s16(level)), kFormula.y);
    const auto channel = [low, high](const Term& term) {
      const int16x8_t sum = vcombine_s16(vaddhn_s32(low, term.low), vaddhn_s32(high, term.high));
      if constexpr (kFormula.shift == 16) {
        return vqmovun_s16(sum);
      } else {
        return vqshrun_n_s16(sum, kFormula.shift - 16);
      }
    };
    return {{channel(blue_), channel(green_), channel(red_)}};
  }

 private:
  struct Term {
    int32x4_t low;
    int32x4_t high;
  };

  static Term for_both_columns(int32x4_t term) {
    return {vzip1q_s32(term, term), vzip2q_s32(term, term)};
  }

  Term blue_;
  Term green_;
  Term red_;
};

}  // namespace outline
