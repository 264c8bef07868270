// The row loop of the gray warps. A source coordinate is an integer times 16384 and advances by one
// addition a pixel; one that overflows wraps around, and is then brought inside like any other.
#pragma once

#include <algorithm>
#include <cstdint>

#include "outline/geometry/gather.h"
#include "outline/geometry/plane.h"
#include "platform/neon.h"

namespace outline {

inline constexpr int kQ14Shift = 14;
inline constexpr int32_t kQ14One = 1 << kQ14Shift;
inline constexpr int32_t kQ14Fraction = kQ14One - 1;

struct Q14Point {
  int32_t x;
  int32_t y;
};

inline Q14Point advance(Q14Point from, Q14Point step, int32_t times) {
  const auto along = [times](uint32_t start, uint32_t by) {
    return static_cast<int32_t>(start + by * static_cast<uint32_t>(times));
  };
  return {along(from.x, step.x), along(from.y, step.y)};
}

// How the groups of eight columns continue the source beyond its edges.
enum class Q14Border {
  kNone,  // every position is known to lie inside
  kClamp,
  kReflect,
};

// One coordinate of eight neighbouring destination pixels.
class Q14Lanes {
 public:
  Q14Lanes(int32_t start, int32_t step)
      : stride_(vdupq_n_u32(static_cast<uint32_t>(step) * kGroupColumns)),
        low_(vmlaq_n_u32(vdupq_n_u32(start), vld1q_u32(kColumns), step)),
        high_(vmlaq_n_u32(vdupq_n_u32(start), vld1q_u32(kColumns + 4), step)) {}

  void next_group() {
    low_ = vaddq_u32(low_, stride_);
    high_ = vaddq_u32(high_, stride_);
  }

  struct Cells {
    int16x8_t index;     // 0..side - 2
    int16x8_t fraction;  // 0..16383
  };

  template <Q14Border kBorder>
  Cells cells(int32_t side) const {
    int16x8_t index = vcombine_s16(vqshrn_n_s32(vreinterpretq_s32_u32(low_), kQ14Shift),
                                   vqshrn_n_s32(vreinterpretq_s32_u32(high_), kQ14Shift));
    int16x8_t bits = vuzp1q_s16(vreinterpretq_s16_u32(low_), vreinterpretq_s16_u32(high_));
    const int16x8_t fraction_mask = vdupq_n_s16(kQ14Fraction);
    if constexpr (kBorder == Q14Border::kReflect) {
      // Before the edge the coordinate changes sign; past it only the index turns back.
      const int16x8_t last = vdupq_n_s16(static_cast<int16_t>(side - 1));
      const int16x8_t negative = vshrq_n_s16(index, 15);
      bits = vsubq_s16(vandq_s16(veorq_s16(bits, negative), fraction_mask), negative);
      index = veorq_s16(vminq_s16(index, vqaddq_s16(last, vqsubq_s16(last, index))), negative);
    }
    if constexpr (kBorder != Q14Border::kNone) index = clamp_to_cell(index, side);
    return {index, vandq_s16(bits, fraction_mask)};
  }

 private:
  static constexpr uint32_t kColumns[kGroupColumns] = {0, 1, 2, 3, 4, 5, 6, 7};

  uint32x4_t stride_;
  uint32x4_t low_;
  uint32x4_t high_;
};

// Writes `groups` times eight pixels. Blend::group(neighbours, fx, fy) gives eight bytes.
template <typename Blend, Q14Border kBorder>
void warp_groups(uint8_t* out, int32_t groups, PlaneView src, Q14Point start, Q14Point step) {
  Q14Lanes xs(start.x, step.x);
  Q14Lanes ys(start.y, step.y);
  for (const uint8_t* end = out + groups * kGroupColumns; out != end; out += kGroupColumns) {
    const Q14Lanes::Cells x = xs.cells<kBorder>(src.width);
    const Q14Lanes::Cells y = ys.cells<kBorder>(src.height);
    vst1_u8(out, Blend::group(gather_neighbours(src, x.index, y.index), x.fraction, y.fraction));
    xs.next_group();
    ys.next_group();
  }
}

// Whether `count` positions all have their four neighbours inside the source.
inline bool stays_inside(const PlaneView& src, Q14Point start, Q14Point step, int32_t count) {
  const auto inside = [count](int64_t first, int64_t by, int32_t side) {
    const int64_t last = first + by * (count - 1);
    return std::min(first, last) >= 0 && std::max(first, last) >> kQ14Shift < side - 1;
  };
  return inside(start.x, step.x, src.width) && inside(start.y, step.y, src.height);
}

// `next_row_start()` is called once for each row, in order. Blend gives the rules: kBorder and
// group() for the groups of eight, and pixel(src, position) for the columns that remain. The
// source's sides are those of a frame.
template <typename Blend, typename NextRowStart>
void warp_q14(const FoGrayPlane& dst, const PlaneView& src, Q14Point step,
              NextRowStart next_row_start) {
  if (dst.empty()) return;
  const int32_t groups = dst.width / kGroupColumns;
  for (int32_t v = 0; v < dst.height; ++v) {
    const Q14Point start = next_row_start();
    uint8_t* out = dst.row(v);
    if (stays_inside(src, start, step, dst.width)) {
      warp_groups<Blend, Q14Border::kNone>(out, groups, src, start, step);
    } else {
      warp_groups<Blend, Blend::kBorder>(out, groups, src, start, step);
    }
    for (int32_t u = groups * kGroupColumns; u < dst.width; ++u) {
      out[u] = Blend::pixel(src, advance(start, step, u));
    }
  }
}

}  // namespace outline
