#include "outline/geometry/fused_warp.h"

#include <algorithm>
#include <cmath>

#include "outline/geometry/colour_lanes.h"
#include "outline/geometry/gather.h"
#include "platform/neon.h"

namespace outline {
namespace {

// Origins and steps beyond these lie far outside any frame. Within them every position is finite.
constexpr float kMaxOrigin = 1 << 28;
constexpr float kMaxStep = 1 << 15;

FoPointF limited(FoPointF p, float limit) {
  const auto bound = [limit](float v) { return v > -limit ? std::min(v, limit) : -limit; };
  return {bound(p.x), bound(p.y)};
}

template <typename Lanes>
Lanes blend(Lanes tl, Lanes tr, Lanes bl, Lanes br, Lanes fx, Lanes fy) {
  return (1.0F - fy) * ((1.0F - fx) * tl + fx * tr) + fy * ((1.0F - fx) * bl + fx * br);
}

struct Floats8 {
  float32x4_t low;
  float32x4_t high;

  Floats8 operator+(float addend) const { return {low + addend, high + addend}; }
};

Floats8 to_floats(uint8x8_t bytes) {
  const uint16x8_t wide = vmovl_u8(bytes);
  return {vcvtq_f32_u32(vmovl_u16(vget_low_u16(wide))),
          vcvtq_f32_u32(vmovl_u16(vget_high_u16(wide)))};
}

int16x8_t truncate(Floats8 values) {
  return vcombine_s16(vqmovn_s32(vcvtq_s32_f32(values.low)),
                      vqmovn_s32(vcvtq_s32_f32(values.high)));
}

int16x8_t blend_group(Neighbours n, Floats8 fx, Floats8 fy) {
  const Floats8 tl = to_floats(vget_low_u8(n.left));
  const Floats8 tr = to_floats(vget_low_u8(n.right));
  const Floats8 bl = to_floats(vget_high_u8(n.left));
  const Floats8 br = to_floats(vget_high_u8(n.right));
  return truncate({blend(tl.low, tr.low, bl.low, br.low, fx.low, fy.low),
                   blend(tl.high, tr.high, bl.high, br.high, fx.high, fy.high)});
}

// One coordinate of eight pixels, split toward zero: left of or above the frame the fraction is
// negative, which extrapolates.
template <FusedBorder kBorder>
struct Axis {
  Axis(Floats8 position, int32_t side) {
    const int16x8_t whole = truncate(position);
    index = clamp_to_cell(whole, side);
    inside = vceqq_s16(whole, index);
    fraction = {position.low - vrndq_f32(position.low), position.high - vrndq_f32(position.high)};
    if constexpr (kBorder == FusedBorder::kBlack) {
      fraction = {vabsq_f32(fraction.low), vabsq_f32(fraction.high)};
    }
  }

  int16x8_t index;
  uint16x8_t inside;
  Floats8 fraction;
};

// The four chroma pairs under the odd pixels of a group.
template <FusedBorder kBorder>
int16x8_t sample_chroma(const PlaneView& pairs, const Axis<kBorder>& x, const Axis<kBorder>& y) {
  static constexpr int16_t kThisAndNextPair[kGroupColumns] = {0, 1, 0, 1, 0, 1, 0, 1};
  const auto at_most = [](int16x8_t index, int32_t count) {
    return vminq_s16(index, vdupq_n_s16(static_cast<int16_t>(count - 1)));
  };
  const int16x8_t pair = vsraq_n_s16(vld1q_s16(kThisAndNextPair), vtrn2q_s16(x.index, x.index), 1);
  const int16x8_t columns = vshlq_n_s16(at_most(pair, pairs.width), 1);
  const int16x8_t row = vshrq_n_s16(vtrn2q_s16(y.index, y.index), 1);
  const int16x8_t next_row = at_most(vaddq_s16(row, vdupq_n_s16(1)), pairs.height);
  const uint16x8_t top = gather_pairs(pairs.data, {columns, row, pairs.stride});
  const uint16x8_t bottom = gather_pairs(pairs.data, {columns, next_row, pairs.stride});

  const auto odd = [](Floats8 f) {
    return Floats8{vtrn2q_f32(f.low, f.low), vtrn2q_f32(f.high, f.high)};
  };
  const Floats8 fx = odd(x.fraction);
  return blend_group({vreinterpretq_u8_u16(vuzp1q_u16(top, bottom)),
                      vreinterpretq_u8_u16(vuzp2q_u16(top, bottom))},
                     {fx.low * 0.5F, fx.high * 0.5F}, odd(y.fraction));
}

// The positions of two output rows.
struct RowPair {
  FoPointF start;
  FoPointF across;
  FoPointF down;
};

template <FusedBorder kBorder>
[[gnu::flatten]] void warp_groups(const FrameView frame, const RowPair rows, uint8_t* out,
                                  ptrdiff_t out_stride, int32_t groups) {
  const auto first_group = [](float start, float step) {
    static constexpr float kColumns[] = {0, 1, 2, 3};
    const float32x4_t low = start + vld1q_f32(kColumns) * step;
    return Floats8{low, low + 4 * step};
  };
  Floats8 xs = first_group(rows.start.x, rows.across.x);
  Floats8 ys = first_group(rows.start.y, rows.across.y);
  for (int32_t group = 0; group < groups; ++group, out += 3 * kGroupColumns) {
    const Axis<kBorder> top_x(xs, frame.width());
    const Axis<kBorder> top_y(ys, frame.height());
    const ChromaTerms<kYuvQ13> chroma(sample_chroma(frame.chroma[0], top_x, top_y),
                                      frame.layout == FrameLayout::kNv12);
    const auto write_row = [&](const Axis<kBorder>& x, const Axis<kBorder>& y, uint8_t* pixels) {
      const Neighbours luma = gather_neighbours(frame.pixels, x.index, y.index);
      uint8x8x3_t bgr = chroma.to_bgr(blend_group(luma, x.fraction, y.fraction));
      if constexpr (kBorder == FusedBorder::kBlack) {
        const uint8x8_t inside = vmovn_u16(vandq_u16(x.inside, y.inside));
        for (uint8x8_t& channel : bgr.val) channel = vand_u8(channel, inside);
      }
      vst3_u8(pixels, bgr);
    };
    write_row(top_x, top_y, out);
    write_row({xs + rows.down.x, frame.width()}, {ys + rows.down.y, frame.height()},
              out + out_stride);
    xs = xs + kGroupColumns * rows.across.x;
    ys = ys + kGroupColumns * rows.across.y;
  }
}

// One pixel of the columns that the groups leave.
class LonePixel {
 public:
  LonePixel(const FrameView& frame, FoPointF p)
      : frame_(frame),
        inside_(has_four_neighbours(frame.pixels, p)),
        x_(inside_ ? static_cast<int32_t>(p.x) : 0),
        y_(inside_ ? static_cast<int32_t>(p.y) : 0),
        fraction_(p - FoPointF{static_cast<float>(x_), static_cast<float>(y_)}) {}

  bool inside() const { return inside_; }

  int32_t luma() const {
    return inside_ ? sample(frame_.pixels, x_, x_ + 1, y_, y_ + 1, fraction_.x) : 0;
  }

  // Only for a pixel inside.
  int32_t chroma(int32_t component) const {
    const PlaneView& pairs = frame_.chroma[0];
    const int32_t next_pair = std::min(x_ / 2 + 1, pairs.width - 1);
    return sample(pairs, 2 * (x_ / 2) + component, 2 * next_pair + component, y_ / 2,
                  std::min(y_ / 2 + 1, pairs.height - 1), fraction_.x / 2);
  }

 private:
  int32_t sample(const PlaneView& plane, int32_t left, int32_t right, int32_t top, int32_t bottom,
                 float fx) const {
    return static_cast<int32_t>(blend<float>(plane.row(top)[left], plane.row(top)[right],
                                             plane.row(bottom)[left], plane.row(bottom)[right], fx,
                                             fraction_.y));
  }

  const FrameView& frame_;
  bool inside_;
  int32_t x_;
  int32_t y_;
  FoPointF fraction_;
};

void warp_block(const FrameView& frame, const RowPair& rows, int32_t column, uint8_t* out,
                ptrdiff_t out_stride) {
  const FoPointF left = rows.start + rows.across * static_cast<float>(column);
  const FoPointF right = left + rows.across;
  const LonePixel pixels[2][2] = {{{frame, left}, {frame, right}},
                                  {{frame, left + rows.down}, {frame, right + rows.down}}};
  int32_t u = kNeutralChroma;
  int32_t v = kNeutralChroma;
  if (pixels[0][1].inside() && pixels[1][1].inside()) {
    const int32_t u_component = frame.layout == FrameLayout::kNv12 ? 0 : 1;
    u = pixels[0][1].chroma(u_component);
    v = pixels[0][1].chroma(1 - u_component);
  }
  for (int32_t r = 0; r < 2; ++r) {
    for (int32_t c = 0; c < 2; ++c) {
      yuv_to_bgr<kYuvQ13>(pixels[r][c].luma(), u, v, out + r * out_stride + 3 * (column + c));
    }
  }
}

}  // namespace

void warp_semi_planar(const MutablePlane& output, const FrameView& frame, FoPointF origin,
                      FoPointF right, FoPointF below, FusedBorder border) {
  if (output.empty()) return;
  RowPair rows{limited(origin, kMaxOrigin), limited(right - origin, kMaxStep),
               limited(below - origin, kMaxStep)};
  const auto warp = border == FusedBorder::kBlack ? warp_groups<FusedBorder::kBlack>
                                                  : warp_groups<FusedBorder::kContinueEdge>;
  const int32_t groups = output.width / kGroupColumns;
  for (int32_t row = 0; row < output.height; row += 2) {
    warp(frame, rows, output.row(row), output.stride, groups);
    for (int32_t column = groups * kGroupColumns; column < output.width; column += 2) {
      warp_block(frame, rows, column, output.row(row), output.stride);
    }
    rows.start = rows.start + rows.down * 2;
  }
}

}  // namespace outline
