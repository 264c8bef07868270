/*
 * Fills gray planes by walking the destination and blending the four source pixels around the
 * matching source position. The fixed-point lane warps hand warp_q14 a blend type, one column step
 * for the whole image and a callable that gives the start of a row. The blend's `group` works on
 * vectors and its `pixel` on a single position. The other warps go through fill_pixels, which asks
 * a callable for each destination byte. The row callables carry state that moves on with each
 * call, so they have to be called once a row, from the top down.
 */
#include "outline/geometry/gray_warp.h"

#include <algorithm>
#include <cmath>

#include "outline/geometry/q14_warp.h"
#include "outline/geometry/sampling.h"
#include "outline/geometry/similarity_source.h"
#include "platform/saturate.h"

namespace outline {
namespace {

using platform::floor_to;
using platform::round_to;
using platform::trunc_to;

// The four pixels around one position.
struct Cell {
  int32_t tl, tr, bl, br;
};

// The caller keeps i in 0..width - 2 and j in 0..height - 2, because the cell also takes column i
// + 1 and row j + 1.
Cell cell_at(const PlaneView& src, int64_t i, int64_t j) {
  const uint8_t* top = src.data + j * src.stride + i;
  return {top[0], top[1], top[src.stride], top[src.stride + 1]};
}

// Reflects each row and column by itself, so i and j may lie outside the plane: at i = -1 the left
// pixel is column 1 and the right one column 0.
Cell reflected_cell_at(const PlaneView& src, int64_t i, int64_t j) {
  const uint8_t* top = src.row(reflect101(j, src.height));
  const uint8_t* bottom = src.row(reflect101(j + 1, src.height));
  const int32_t left = reflect101(i, src.width);
  const int32_t right = reflect101(i + 1, src.width);
  return {top[left], top[right], bottom[left], bottom[right]};
}

// The exact blend, rounded down, for fractions of kBits bits.
template <int kBits>
uint8_t blend_cell(Cell cell, int64_t fx, int64_t fy) {
  // A fraction may be as large as kOne, which gives the right or lower pixel all the weight.
  // Pixels 10, 20 above 30, 40 with both fractions at one half give rows of 15 and 35 times kOne,
  // then 25.
  constexpr int64_t kOne = 1 << kBits;
  // With kBits = 16 the final sum reaches 255 * 2^32, so the arithmetic has to stay 64 bits wide.
  const int64_t top = (kOne - fx) * cell.tl + fx * cell.tr;
  const int64_t bottom = (kOne - fx) * cell.bl + fx * cell.br;
  return static_cast<uint8_t>((top * (kOne - fy) + bottom * fy) >> (2 * kBits));
}

// Bytes enter the vector blends times 128, and each of the two Q14 weightings halves them.
constexpr int kWidenShift = 7;
// A byte of 200 enters as 25600, is 6400 after two weightings, and shifts back to 200.
constexpr int kNarrowShift = 5;

// The largest byte becomes 255 * 128 = 32640, which still fits a signed lane.
int16x8_t widen(uint8x8_t bytes) { return vreinterpretq_s16_u16(vshll_n_u8(bytes, kWidenShift)); }

// The doubling high multiply yields value * weight / 2^15, which is why a full Q14 weight halves
// the value. kRound chooses between rounding each product and cutting it down.
template <bool kRound>
int16x8_t weigh(int16x8_t a, int16x8_t b, int16x8_t fraction) {
  const int16x8_t rest = vsubq_s16(vdupq_n_s16(kQ14One), fraction);
  if constexpr (kRound) return vaddq_s16(vqrdmulhq_s16(a, rest), vqrdmulhq_s16(b, fraction));
  return vaddq_s16(vqdmulhq_s16(a, rest), vqdmulhq_s16(b, fraction));
}

// Blends across the two rows, then down. kRoundRows affects the across step alone; the down step
// rounds in both cases.
template <bool kRoundRows>
struct ReflectingBlend {
  static constexpr Q14Border kBorder = Q14Border::kReflect;

  // The low half of each neighbour vector holds the upper row, the high half the lower row.
  static uint8x8_t group(Neighbours n, int16x8_t fx, int16x8_t fy) {
    const int16x8_t top =
        weigh<kRoundRows>(widen(vget_low_u8(n.left)), widen(vget_low_u8(n.right)), fx);
    const int16x8_t bottom =
        weigh<kRoundRows>(widen(vget_high_u8(n.left)), widen(vget_high_u8(n.right)), fx);
    // At full white the sum stays near 255 * 32 = 8160, below 8192, so narrowing without
    // saturation loses no high bits.
    return vshrn_n_u16(vreinterpretq_u16_s16(weigh<true>(top, bottom, fy)), kNarrowShift);
  }
};

struct SimilarityBlend : ReflectingBlend</*kRoundRows=*/true> {
  static uint8_t pixel(const PlaneView& src, Q14Point p) {
    // Reflecting into width - 1 and height - 1 leaves room for the neighbours that cell_at reads.
    // The cell moves as a unit: i = -1 blends columns 1 and 2, where RotationBlend blends 1 and 0.
    const Cell cell = cell_at(src, reflect101(p.x >> kQ14Shift, src.width - 1),
                              reflect101(p.y >> kQ14Shift, src.height - 1));
    // The shift rounds down and the mask keeps the rest, so they agree for negative positions: -1
    // is cell -1 with fraction 16383.
    return blend_cell<kQ14Shift>(cell, p.x & kQ14Fraction, p.y & kQ14Fraction);
  }
};

struct RotationBlend : ReflectingBlend</*kRoundRows=*/false> {
  static uint8_t pixel(const PlaneView& src, Q14Point p) {
    const Cell cell = reflected_cell_at(src, p.x >> kQ14Shift, p.y >> kQ14Shift);
    return blend_cell<kQ14Shift>(cell, p.x & kQ14Fraction, p.y & kQ14Fraction);
  }
};

// Blends down the two columns, then across. A lone pixel goes through the same lanes.
struct AffineBlend {
  static constexpr Q14Border kBorder = Q14Border::kClamp;

  static uint8x8_t group(Neighbours n, int16x8_t fx, int16x8_t fy) {
    // Computes top / 2 + rise * fy / 2 with a single multiply. It halves as `weigh` does, so
    // kNarrowShift fits here too. The rise lies within -32640..32640 and cannot overflow.
    const auto down = [fy](uint8x16_t column) {
      const int16x8_t top = widen(vget_low_u8(column));
      const int16x8_t rise = vsubq_s16(widen(vget_high_u8(column)), top);
      return vsraq_n_s16(vqdmulhq_s16(rise, fy), top, 1);
    };
    const int16x8_t left = down(n.left);
    const int16x8_t rise = vsubq_s16(down(n.right), left);
    // Only this last step rounds; the multiplies and halvings before it cut down.
    return vqrshrun_n_s16(vsraq_n_s16(vqdmulhq_s16(rise, fx), left, 1), kNarrowShift);
  }

  static uint8_t pixel(const PlaneView& src, Q14Point p) {
    uint8_t bytes[kGroupColumns];
    // The zero step puts every lane at p, so the first byte is the answer, with the rounding and
    // the clamped edge of a group.
    warp_groups<AffineBlend, kBorder>(bytes, 1, src, p, {0, 0});
    return bytes[0];
  }
};

template <typename Pixel>
void fill_pixels(const FoGrayPlane dst, Pixel pixel) {
  for (int32_t v = 0; v < dst.height; ++v) {
    for (int32_t u = 0; u < dst.width; ++u) dst.row(v)[u] = pixel(u, v);
  }
}

void warp_luma_q14(const FoGrayPlane& dst, const PlaneView& luma, const SimilaritySource& s) {
  const double cos_part = s.a / s.norm;
  const double sin_part = s.b / s.norm;
  // Destination (0, 0) carried back to the source. One row down adds (sin_part, cos_part), one
  // column across (cos_part, -sin_part).
  PointD row{(-s.a * s.tx - s.b * s.ty) / s.norm, (s.b * s.tx - s.a * s.ty) / s.norm};
  // Rounding puts the step off by at most half a Q14 unit a column: after 640 columns that is 320
  // / 16384, about 0.02 pixels.
  const Q14Point step{round_to(cos_part * kQ14One), round_to(-sin_part * kQ14One)};
  warp_q14<SimilarityBlend>(dst, luma, step, [&] {
    // Starts come from the position kept in double precision, so the step's error does not build
    // up from row to row.
    const Q14Point start{trunc_to(row.x * kQ14One), trunc_to(row.y * kQ14One)};
    row = {row.x + sin_part, row.y + cos_part};
    return start;
  });
}

// One axis of a sample in double precision. Before the edge the fraction is negative, so the blend
// extrapolates.
struct Straddle {
  int32_t before;
  int32_t after;
  double fraction;
};

Straddle straddle_reflected(double position, int32_t side) {
  // Truncation goes toward zero: -1.5 gives whole -1 and fraction -0.5, hence weights of 1.5 and
  // -0.5. Between -1 and 0 both indices are 0, and the result is the edge pixel itself.
  const int32_t whole = trunc_to(position);
  return {reflect101(whole, side), reflect101(trunc_to(position + 1), side), position - whole};
}

// For positions that passed has_four_neighbours, where neither index needs reflecting.
Straddle straddle_inside(double position) {
  const auto whole = static_cast<int32_t>(position);
  return {whole, whole + 1, position - whole};
}

template <int kChannels>
[[gnu::always_inline]] inline uint8_t sample_gray(const PlaneView& src, Straddle x, Straddle y) {
  const uint8_t* top = src.row(y.before);
  const uint8_t* bottom = src.row(y.after);
  const ptrdiff_t left = ptrdiff_t{kChannels} * x.before;
  const ptrdiff_t right = ptrdiff_t{kChannels} * x.after;
  const auto channel = [&](int k) {
    return (1 - x.fraction) * (1 - y.fraction) * top[left + k] +
           x.fraction * (1 - y.fraction) * top[right + k] +
           (1 - x.fraction) * y.fraction * bottom[left + k] +
           x.fraction * y.fraction * bottom[right + k];
  };
  if constexpr (kChannels == 1) return trunc_to<uint8_t>(channel(0));
  // Channels lie blue, green, red. Nothing is cut to a byte before the weighting: 10, 20, 30 in
  // that order give 21.85, stored as 21.
  return trunc_to<uint8_t>(0.299 * channel(2) + 0.587 * channel(1) + 0.114 * channel(0));
}

template <int kChannels>
void warp_in_doubles(const FoGrayPlane& dst, PlaneView src, SimilaritySource source) {
  fill_pixels(dst, [src, source](int32_t u, int32_t v) {
    const PointD p = source(u, v);
    if (has_four_neighbours(src, p)) {
      return sample_gray<kChannels>(src, straddle_inside(p.x), straddle_inside(p.y));
    }
    return sample_gray<kChannels>(src, straddle_reflected(p.x, src.width),
                                  straddle_reflected(p.y, src.height));
  });
}

// An affine matrix in fixed point, taken to be [a b x; -b a y].
struct FixedAffine {
  // The matrix's first row supplies both steps. `across` reads down.y, so `down` must stay
  // declared before it.
  FixedAffine(const FoAffine& matrix, float one)
      : origin{trunc_to(matrix.m[2] * one), trunc_to(matrix.m[5] * one)},
        down{trunc_to(matrix.m[1] * one), trunc_to(matrix.m[0] * one)},
        across{down.y, trunc_to(-matrix.m[1] * one)} {}

  Q14Point origin;
  Q14Point down;
  Q14Point across;
};

// Pixels whose four neighbours do not all lie inside `src` are 0.
template <int kBits, typename Blend>
void warp_affine_or_black(const FoGrayPlane& dst, const PlaneView& src, const FoAffine& matrix,
                          Blend blend) {
  constexpr int32_t kOne = 1 << kBits;
  const FixedAffine m(matrix, kOne);
  fill_pixels(dst, [&](int64_t u, int64_t v) -> uint8_t {
    // Q16 products outgrow 32 bits: a step of 1.0 times row 32768 is already 2^31.
    const int64_t x = m.origin.x + v * m.down.x + u * m.across.x;
    const int64_t y = m.origin.y + v * m.down.y + u * m.across.y;
    const int64_t i = x >> kBits;
    const int64_t j = y >> kBits;
    // With width 10 the last usable i is 8, so a position on column 9 gives 0. Negative positions
    // leave here too, which lets the remainders below serve as fractions.
    if (i < 0 || j < 0 || i + 2 > src.width || j + 2 > src.height) return 0;
    return blend(cell_at(src, i, j), x % kOne, y % kOne);
  });
}

bool has_data(const FoGrayPlane* plane) { return plane != nullptr && plane->data != nullptr; }

bool fits_lanes(const FoGrayPlane& plane) {
  return is_frame_side(plane.width) && is_frame_side(plane.height);
}

// A rotation about the centre of a plane, from destination to source.
struct Rotation {
  // The offset keeps the centre (width / 2, height / 2) in place: for 100 x 60 and a quarter turn
  // it is (20, 80), and (50, 30) maps to (50, 30). It is computed from c and s, so they must be
  // declared first.
  Rotation(const FoGrayPlane& plane, int32_t positive, float angle)
      : c(std::cos(positive != 0 ? angle : -angle)),
        s(std::sin(positive != 0 ? angle : -angle)),
        offset{static_cast<float>(((1.0 - c) * plane.width - double{s} * plane.height) / 2),
               static_cast<float>((double{s} * plane.width + (1.0 - c) * plane.height) / 2)} {}

  FoPointF operator()(float u, float v) const {
    return FoPointF{c * u + s * v, -s * u + c * v} + offset;
  }

  float c;
  float s;
  FoPointF offset;
};

}  // namespace

int32_t warp_gray_by_similarity(FoGrayPlane* dst, const qelImage* src, const FoPointF* image_points,
                                const FoPointF* reference_points, int32_t n,
                                FoSimilarity* similarity) {
  // Stays ahead of the checks, since `similarity` is written even when the warp is refused.
  const auto source = fit_similarity_source(image_points, reference_points, n, similarity);
  const auto frame = view_frame(src);
  if (!source || !frame || frame->layout == FrameLayout::kYv12) return FO_STATUS_UNSUPPORTED;
  if (frame->layout == FrameLayout::kBgr) {
    warp_in_doubles<3>(*dst, frame->pixels, *source);
  } else {
    warp_luma_q14(*dst, frame->pixels, *source);
  }
  return FO_STATUS_OK;
}

int32_t warp_gray_by_similarity_scalar(FoGrayPlane* dst, const qelImage* src,
                                       const FoPointF* image_points,
                                       const FoPointF* reference_points, int32_t n,
                                       FoSimilarity* similarity) {
  const auto source = fit_similarity_source(image_points, reference_points, n, similarity);
  const auto frame = view_frame(src);
  if (!source || !frame) return FO_STATUS_UNSUPPORTED;
  const auto warp = frame->layout == FrameLayout::kBgr ? warp_in_doubles<3> : warp_in_doubles<1>;
  warp(*dst, frame->pixels, *source);
  return FO_STATUS_OK;
}

int32_t warp_affine_gray(FoGrayPlane* dst, const FoGrayPlane* src, const FoAffine* matrix) {
  if (!has_data(dst) || !has_data(src) || matrix == nullptr) return -1;
  // Tested before the source's sides, so an empty destination succeeds whatever the size of src.
  if (dst->empty()) return FO_STATUS_OK;
  if (!fits_lanes(*src)) return FO_STATUS_UNSUPPORTED;
  const FixedAffine m(*matrix, kQ14One);
  int32_t row = 0;
  warp_q14<AffineBlend>(*dst, view_of(*src), m.across,
                        [&] { return advance(m.origin, m.down, row++); });
  return FO_STATUS_OK;
}

int32_t warp_affine_gray_padded(FoGrayPlane* dst, const FoGrayPlane* bounds, const FoGrayPlane* src,
                                int32_t pad, const FoAffine* matrix) {
  // The null tests come first because the size tests read the planes. The sums are 64 bits wide so
  // that a large pad cannot wrap. With pad 4 and bounds 100 wide, src must be at least 104 wide.
  if (!has_data(dst) || !has_data(bounds) || !has_data(src) || matrix == nullptr || pad < 0 ||
      int64_t{pad} + bounds->width > src->width || int64_t{pad} + bounds->height > src->height) {
    return FO_STATUS_INVALID_ARGUMENT;
  }
  // Keeps the stride of the full source but the sides of `bounds`, so no cell reaches into the
  // pad.
  const PlaneView inner{src->row(pad) + pad, bounds->width, bounds->height, src->width};
  warp_affine_or_black<kQ14Shift>(*dst, inner, *matrix, [](Cell cell, int64_t fx, int64_t fy) {
    constexpr int kDropped = 6;  // keeps a row's blend within 16 bits
    // Each product is cut before the sum, so a result can fall one below blend_cell: in a flat
    // area of 1 with fx = 1, a row gives 255 + 0 instead of 256, and the pixel becomes 0.
    const auto across = [fx](int32_t left, int32_t right) {
      return ((kQ14One - fx) * left >> kDropped) + (fx * right >> kDropped);
    };
    const int64_t sum = across(cell.tl, cell.tr) * (kQ14One - fy) + across(cell.bl, cell.br) * fy;
    return static_cast<uint8_t>(sum >> (2 * kQ14Shift - kDropped));
  });
  return FO_STATUS_OK;
}

int32_t warp_affine_gray_q16(FoGrayPlane* dst, const FoGrayPlane* src, const FoAffine* matrix) {
  if (!has_data(dst) || !has_data(src) || matrix == nullptr) return -1;
  warp_affine_or_black<16>(*dst, view_of(*src), *matrix, blend_cell<16>);
  return FO_STATUS_OK;
}

int32_t rotate_gray_image(FoGrayPlane* dst, const FoGrayPlane* src, int32_t cx, int32_t cy,
                          int32_t positive, float angle) {
  // The scalar path blends with 11-bit fractions and this one with 14, so the choice can change
  // the bytes.
  if (dst->width != src->width || dst->height != src->height || !fits_lanes(*src)) {
    return rotate_gray_image_scalar(dst, src, cx, cy, positive, angle);
  }
  const Rotation rotation(*dst, positive, angle);
  // The source position of destination (0, 0): the shift is taken off first, then the turn
  // applied.
  FoPointF row = rotation(-static_cast<float>(cx), -static_cast<float>(cy));
  const Q14Point step{round_to(rotation.c * kQ14One), round_to(-rotation.s * kQ14One)};
  warp_q14<RotationBlend>(*dst, view_of(*src), step, [&] {
    const Q14Point start{trunc_to(row.x * kQ14One), trunc_to(row.y * kQ14One)};
    row = row + FoPointF{rotation.s, rotation.c};
    return start;
  });
  return FO_STATUS_OK;
}

int32_t rotate_gray_image_scalar(FoGrayPlane* dst, const FoGrayPlane* src, int32_t cx, int32_t cy,
                                 int32_t positive, float angle) {
  constexpr int kBits = 11;
  if (dst->empty()) return FO_STATUS_OK;
  if (src->empty()) return FO_STATUS_UNSUPPORTED;
  const auto fraction = [](float position) {
    // Rounds the fraction up to a multiple of 1/2048: 0.25 gives 512, and 0.9999 gives 2048, the
    // full weight.
    return (1 << kBits) - trunc_to((1 - (position - std::floor(position))) * (1 << kBits));
  };
  const Rotation rotation(*dst, positive, angle);
  fill_pixels(*dst, [&, source = view_of(*src)](int64_t u, int64_t v) {
    const FoPointF p = rotation(static_cast<float>(u - cx), static_cast<float>(v - cy));
    const Cell cell = reflected_cell_at(source, floor_to(p.x), floor_to(p.y));
    return blend_cell<kBits>(cell, fraction(p.x), fraction(p.y));
  });
  return FO_STATUS_OK;
}

}  // namespace outline
