/*
 * Enlarges byte planes and interleaved chroma by 2 or 4 in both directions, blending output values
 * from the nearest two rows and columns. The chroma functions split the pairs with qelSplitChroma,
 * enlarge each channel alone and join them again with merge_chroma. An image may be handled in
 * strips: `top` and `bottom` tell whether a strip holds that edge of the image, and where it does
 * not, source and output rows just outside the strip come into play so that neighbours join up.
 * Vector loops and their scalar tails round alike.
 */
#include <algorithm>
#include <cstddef>

#include "platform/neon.h"
#include "src/imgproc/qel_scale.h"
#include "src/qel_log.h"
#include "src/qel_memory.h"

namespace {

constexpr int kLanes = 8;
constexpr const char* kLoggedFile = "src/qel_resize_bilinear";

// The two rules of a 2x enlargement, for one value and for eight. The first letter of an argument
// tells its row, the second its column: near to the result or far from it.
struct CascadedAverages {
  // Approximates 3/4 near + 1/4 far by two averages that each round up, so results lean upward: 10
  // and 20 give 15, then 13; 0 and 1 give 1. The scalar steps must stay those of vrhadd_u8, or a
  // row's tail would differ from its vector part.
  static int quarter(int near, int far) { return (near + ((near + far + 1) >> 1) + 1) >> 1; }
  static uint8x8_t quarter(uint8x8_t near, uint8x8_t far) {
    return vrhadd_u8(near, vrhadd_u8(near, far));
  }

  template <typename Values>
  static Values mix(Values nn, Values nf, Values fn, Values ff) {
    return quarter(quarter(nn, nf), quarter(fn, ff));
  }
};

// Weights 9, 3, 3 and 1 with a single rounding. With nn = fn = 0 and nf = ff = 1 this gives (3 + 1
// + 8) >> 4 = 0 where CascadedAverages gives 1, so the rules are not interchangeable.
struct Sixteenths {
  static int mix(int nn, int nf, int fn, int ff) { return (9 * nn + 3 * (nf + fn) + ff + 8) >> 4; }
  static uint8x8_t mix(uint8x8_t nn, uint8x8_t nf, uint8x8_t fn, uint8x8_t ff) {
    const uint16x8_t corners = vmlal_u8(vmovl_u8(ff), nn, vdup_n_u8(9));
    return vrshrn_n_u16(vmlaq_n_u16(corners, vaddl_u8(nf, fn), 3), 4);
  }
};

// The first and last column copy the near row.
template <typename Rule>
void enlarge_row_2x(uint8_t* dst, const uint8_t* near, const uint8_t* far, int32_t width) {
  dst[0] = near[0];
  int32_t x = 0;
  // The loads reach near[x + 8], hence `<` and not `<=`: a width of 8 goes wholly to the scalar
  // loop, a width of 9 takes one vector step.
  for (; x + kLanes < width; x += kLanes) {
    const uint8x8_t a = vld1_u8(near + x), b = vld1_u8(near + x + 1);
    const uint8x8_t c = vld1_u8(far + x), d = vld1_u8(far + x + 1);
    const uint8x8x2_t pairs{{Rule::mix(a, b, c, d), Rule::mix(b, a, d, c)}};
    vst2_u8(dst + 2 * x + 1, pairs);
  }
  for (; x + 1 < width; ++x) {
    const int a = near[x], b = near[x + 1], c = far[x], d = far[x + 1];
    dst[2 * x + 1] = Rule::mix(a, b, c, d);
    dst[2 * x + 2] = Rule::mix(b, a, d, c);
  }
  dst[2 * width - 1] = near[width - 1];
}

// With one row as both near and far, the vertical step changes nothing and only columns are
// blended.
void enlarge_edge_row_2x(uint8_t* dst, const uint8_t* row, int32_t width) {
  enlarge_row_2x<CascadedAverages>(dst, row, row, width);
}

// Of the four values between `a` and `b`, the one at `phase`.
int eighths(int a, int b, int phase) {
  // The weights are 7:1, 5:3, 3:5 and 1:7 for phases 0 to 3; a = 0 and b = 80 give 10, 30, 50 and
  // 70.
  return ((7 - 2 * phase) * a + (1 + 2 * phase) * b + 4) >> 3;
}

// What enlarge_row_4x needs for a sample type, including a vector twin of the scalar eighths.
// Products are formed at twice the sample's width, which leaves room for weights that sum to 8.
template <typename Sample>
struct Lanes;

template <>
struct Lanes<uint8_t> {
  static constexpr int kCount = 8;
  using Four = uint8x8x4_t;
  static uint8x8_t load(const uint8_t* samples) { return vld1_u8(samples); }
  static void interleave(uint8_t* samples, const Four& four) { vst4_u8(samples, four); }
  static uint8x8_t eighths(uint8x8_t a, uint8x8_t b, int phase) {
    return vrshrn_n_u16(
        vmlal_u8(vmull_u8(a, vdup_n_u8(7 - 2 * phase)), b, vdup_n_u8(1 + 2 * phase)), 3);
  }
};

template <>
struct Lanes<int16_t> {
  static constexpr int kCount = 4;
  using Four = int16x4x4_t;
  static int16x4_t load(const int16_t* samples) { return vld1_s16(samples); }
  static void interleave(int16_t* samples, const Four& four) { vst4_s16(samples, four); }
  static int16x4_t eighths(int16x4_t a, int16x4_t b, int phase) {
    return vrshrn_n_s32(vmlal_n_s16(vmull_n_s16(a, 7 - 2 * phase), b, 1 + 2 * phase), 3);
  }
};

// Puts v before u in each pair, the order in which qelSplitChroma takes them apart.
void merge_chroma(uint8_t* dst, const uint8_t* u, const uint8_t* v, int32_t pairs) {
  int32_t x = 0;
  for (; x + kLanes <= pairs; x += kLanes) {
    const uint8x8x2_t vu{{vld1_u8(v + x), vld1_u8(u + x)}};
    vst2_u8(dst + 2 * x, vu);
  }
  for (; x < pairs; ++x) {
    dst[2 * x] = v[x];
    dst[2 * x + 1] = u[x];
  }
}

// The two channels of some chroma rows, apart.
struct SplitChroma {
  // Gray images have a pitch equal to their width. The packed output of qelSplitChroma and the row
  // step in qelChromaUp4x depend on that.
  SplitChroma(int32_t width, int32_t rows)
      : u(width, rows, QEL_FORMAT_GRAY), v(width, rows, QEL_FORMAT_GRAY) {}
  explicit operator bool() const { return u && v; }
  uint8_t* u_row(int32_t y) const { return qel::image_row(*u, y); }
  uint8_t* v_row(int32_t y) const { return qel::image_row(*v, y); }

  qel::Image u, v;
};

}  // namespace

// Blends columns first, then the two rows by `phase`. Column 0 alone gives two values, each gap
// between columns four and the last column two, which is why stores start at 4 * x + 2; a width of
// 3 gives 2 + 8 + 2 = 12.
template <typename Sample>
void qel::enlarge_row_4x(Sample* dst, const Sample* upper, const Sample* lower, int32_t width,
                         int phase) {
  using L = Lanes<Sample>;
  std::fill_n(dst, 2, eighths(upper[0], lower[0], phase));
  int32_t x = 0;
  for (; x + L::kCount < width; x += L::kCount) {
    typename L::Four four;
    for (int j = 0; j < 4; ++j) {
      four.val[j] = L::eighths(L::eighths(L::load(upper + x), L::load(upper + x + 1), j),
                               L::eighths(L::load(lower + x), L::load(lower + x + 1), j), phase);
    }
    L::interleave(dst + 4 * x + 2, four);
  }
  for (; x + 1 < width; ++x) {
    for (int j = 0; j < 4; ++j) {
      dst[4 * x + 2 + j] =
          eighths(eighths(upper[x], upper[x + 1], j), eighths(lower[x], lower[x + 1], j), phase);
    }
  }
  std::fill_n(dst + 4 * width - 2, 2, eighths(upper[width - 1], lower[width - 1], phase));
}

// The template's body is in a source file, so int16_t callers elsewhere need this instantiation to
// link.
template void qel::enlarge_row_4x(int16_t*, const int16_t*, const int16_t*, int32_t, int);

void qelScaleUp2x(uint8_t* dst, const uint8_t* src, int32_t width, int32_t rows, int32_t src_pitch,
                  int32_t dst_pitch, bool top, bool bottom) {
  if (rows < 1) return;
  const auto in = [&](ptrdiff_t y) { return src + y * src_pitch; };
  const auto out = [&](ptrdiff_t y) { return dst + y * dst_pitch; };
  if (top) enlarge_edge_row_2x(out(0), in(0), width);
  // Each pass fills the two output rows between source rows y - 1 and y. Without `top`, y = 0
  // reads the source row above the strip and writes output row -1, which the strip above leaves
  // out when it lacks `bottom`. Two strips of two rows thus write rows 0 to 2 and 3 to 7.
  for (int32_t y = top ? 1 : 0; y < rows; ++y) {
    enlarge_row_2x<CascadedAverages>(out(2 * y - 1), in(y - 1), in(y), width);
    enlarge_row_2x<CascadedAverages>(out(2 * y), in(y), in(y - 1), width);
  }
  if (bottom) enlarge_edge_row_2x(out(2 * rows - 1), in(rows - 1), width);
}

void qelScaleUp4x(uint8_t* dst, const uint8_t* src, int32_t width, int32_t rows, int32_t src_pitch,
                  int32_t dst_pitch, bool top, bool bottom) {
  if (rows < 1) return;
  const int32_t last = bottom ? rows - 1 : rows;
  // Clamping repeats the edge row: with `top`, y = 0 asks for rows -1 and 0 and gets row 0 twice.
  // Without `bottom`, the source row below the strip is read and must exist.
  const auto in = [&](int32_t y) { return src + ptrdiff_t{std::clamp(y, 0, last)} * src_pitch; };
  // Output row 2 is phase 0 between source rows 0 and 1. An inner strip therefore starts at its
  // row 2 and runs two rows past its end, into the rows that the next strip skips.
  for (ptrdiff_t y = top ? 0 : 2; y < 4 * rows + (bottom ? 0 : 2); ++y) {
    const auto lower = static_cast<int32_t>((y + 2) / 4);
    qel::enlarge_row_4x(dst + y * dst_pitch, in(lower - 1), in(lower), width, (y + 2) % 4);
  }
}

// `width` counts pairs, and both outputs are written without gaps between rows.
void qelSplitChroma(const uint8_t* src, int32_t src_pitch, int32_t width, int32_t rows, uint8_t* u,
                    uint8_t* v) {
  for (ptrdiff_t y = 0; y < rows; ++y, u += width, v += width) {
    const uint8_t* pairs = src + y * src_pitch;
    int32_t x = 0;
    for (; x + kLanes <= width; x += kLanes) {
      const uint8x8x2_t vu = vld2_u8(pairs + 2 * x);
      vst1_u8(v + x, vu.val[0]);
      vst1_u8(u + x, vu.val[1]);
    }
    for (; x < width; ++x) {
      v[x] = pairs[2 * x];
      u[x] = pairs[2 * x + 1];
    }
  }
}

void qelUp2xRows(uint8_t* upper_out, uint8_t* lower_out, const uint8_t* upper, const uint8_t* lower,
                 int32_t width) {
  enlarge_row_2x<Sixteenths>(upper_out, upper, lower, width);
  enlarge_row_2x<Sixteenths>(lower_out, lower, upper, width);
}

qelStatus qelChromaUp2x(uint8_t* dst, const uint8_t* src, int32_t width, int32_t rows,
                        int32_t src_pitch, int32_t dst_pitch, bool top, bool bottom) {
  if (rows < 1) return QEL_OK;
  // The extra row is for the source row above the strip. With `top` it stays unfilled, and nothing
  // reads it because the loop then starts at y = 1.
  const SplitChroma split(width, rows + 1);
  if (!split) return QEL_OUT_OF_MEMORY;
  const int32_t wide = 2 * width;
  const qel::Buffer<uint8_t> u = qel::make_buffer<uint8_t>(2 * wide);
  const qel::Buffer<uint8_t> v = qel::make_buffer<uint8_t>(2 * wide);
  if (!u || !v) {
    qel::log_null_block(kLoggedFile, __LINE__);
    return QEL_OUT_OF_MEMORY;
  }

  // Source row y, from -1 on, is row y + 1 of `split`.
  const ptrdiff_t first = top ? 0 : -1;
  qelSplitChroma(src + first * src_pitch, src_pitch, width, rows - first, split.u_row(first + 1),
                 split.v_row(first + 1));
  const auto emit = [&](ptrdiff_t y, int buffer_row) {
    merge_chroma(dst + y * dst_pitch, &u[buffer_row * wide], &v[buffer_row * wide], wide);
  };
  const auto emit_edge = [&](int32_t y, int32_t source_y) {
    // Edge rows round by CascadedAverages, the rows between by Sixteenths, so a flat stretch of
    // rows can still differ by one at the edge.
    enlarge_edge_row_2x(u.get(), split.u_row(source_y + 1), width);
    enlarge_edge_row_2x(v.get(), split.v_row(source_y + 1), width);
    emit(y, 0);
  };
  if (top) emit_edge(0, 0);
  for (int32_t y = first + 1; y < rows; ++y) {
    qelUp2xRows(u.get(), &u[wide], split.u_row(y), split.u_row(y + 1), width);
    qelUp2xRows(v.get(), &v[wide], split.v_row(y), split.v_row(y + 1), width);
    emit(2 * y - 1, 0);
    emit(2 * y, 1);
  }
  if (bottom) emit_edge(2 * rows - 1, rows - 1);
  return QEL_OK;
}

qelStatus qelChromaUp4x(uint8_t* dst, const uint8_t* src, int32_t width, int32_t rows,
                        int32_t src_pitch, int32_t dst_pitch, bool top, bool bottom) {
  if (rows < 1) return QEL_OK;
  const int32_t wide = 4 * width;
  // Source row y sits in slot y % 2 of `ring`, and `large` has the six rows that one source row
  // can reach in qelScaleUp4x.
  const SplitChroma ring(width, 2);
  const SplitChroma large(wide, 6);
  if (!ring || !large) {
    QEL_LOG_ERROR("%s %d qelImage.data[0]=%p\n", kLoggedFile, __LINE__,
                  static_cast<void*>(nullptr));
    return QEL_OUT_OF_MEMORY;
  }

  const auto split_row = [&](int32_t y) {
    qelSplitChroma(src + ptrdiff_t{y} * src_pitch, src_pitch, width, 1, ring.u_row(y % 2),
                   ring.v_row(y % 2));
  };
  // The loop loads only row y + 1, so row 0 has to be in place before it.
  split_row(0);
  for (int32_t y = 0; y < rows; ++y) {
    const bool at_top = top && y == 0;
    const bool at_bottom = bottom && y == rows - 1;
    // At the image's bottom no row follows; qelScaleUp4x is then told so and does not look at the
    // other slot.
    if (!at_bottom) split_row(y + 1);
    // The next source row is in the other slot, behind an even row and before an odd one, so the
    // pitch changes sign.
    const int32_t to_next = y % 2 == 0 ? width : -width;
    qelScaleUp4x(large.u_row(0), ring.u_row(y % 2), width, 1, to_next, wide, at_top, at_bottom);
    qelScaleUp4x(large.v_row(0), ring.v_row(y % 2), width, 1, to_next, wide, at_top, at_bottom);
    // The same bounds as the loop in qelScaleUp4x has for one row; other rows of `large` were not
    // written in this step.
    for (int32_t i = at_top ? 0 : 2; i < (at_bottom ? 4 : 6); ++i) {
      merge_chroma(dst + (4 * ptrdiff_t{y} + i) * dst_pitch, large.u_row(i), large.v_row(i), wide);
    }
  }
  return QEL_OK;
}
