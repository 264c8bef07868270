/*
 * Resizes bands of packed colour, 16-bit and gray images through one shared routine. Each entry
 * point hands resize_band a constant RowPasses that names how a source row is widened and how two
 * wide rows are blended. resize_band supplies the column table and the two-row cache, and
 * resize_separable drives both functions. The exception is a signed 16-bit enlargement by exactly
 * 4, which enlarge_s16_4x makes straight from the source rows.
 */
#include "src/imgproc/qel_resize_kernels.h"

#include <algorithm>
#include <cmath>

#include "platform/neon.h"
#include "src/imgproc/qel_resize_rows.h"
#include "src/imgproc/qel_resize_separable.h"
#include "src/imgproc/qel_scale.h"
#include "src/qel_log.h"

namespace {

using qel::image_row;

constexpr uint32_t kQ12Bits = 12;
constexpr uint32_t kHalf = 128;
constexpr int kLanes = 8;

// A kernel's two row functions, and the types of their source, wide and destination values.
template <typename Source, typename Wide, typename Result>
struct RowPasses {
  void (*widen)(const Source*, Wide*, int32_t, const uint16_t*, const uint16_t*, const uint16_t*);
  void (*blend)(const Wide*, const Wide*, Result*, int32_t, uint32_t);
  int32_t channels = 1;
  qel::Tap (*row_tap)(int32_t, int32_t, int32_t) = qel::bilinear_tap;
  // Bits that the table's column fractions lack.
  uint32_t fraction_shift = 0;
};

template <typename Source, typename Wide, typename Result>
qelStatus resize_band(const RowPasses<Source, Wide, Result>& passes, const qelImage& src,
                      qelImage& dst, uint32_t first, uint32_t end) {
  if (!qel::fits_table(src, dst)) return QEL_INVALID_ARGUMENT;
  if (first >= end) return QEL_OK;
  const int32_t row_length = passes.channels * dst.width;
  const qel::ColumnTable table(src.width, dst.width);
  // Two rows of single bytes fit in the table's scratch; wider rows take a block of their own.
  const bool rows_in_table = 2 * sizeof(Wide) * row_length <= 2 * sizeof(uint16_t) * dst.width;
  // With w the destination width, the scratch holds 4w bytes. kNearest needs 2w and fits; kBgr
  // needs 12w, and the kernels with 32-bit rows need 8w.
  qel::Buffer<Wide> own_rows;
  if (table && !rows_in_table) own_rows = qel::make_buffer<Wide>(2 * row_length);
  if (!table || (!rows_in_table && !own_rows)) {
    qel::log_null_block("src/imgproc/qel_resize", __LINE__);
    return QEL_OUT_OF_MEMORY;
  }
  Wide* const rows =
      rows_in_table ? reinterpret_cast<Wide*>(table.scratch().data()) : own_rows.get();
  // This must precede the walk, since `widen` reads these weights. For kQ12 the shift is 4, so a
  // half goes from 128 / 256 to 2048 / 4096.
  for (uint16_t& f : std::span(table.fraction(), dst.width)) f <<= passes.fraction_shift;

  qel::resize_separable(
      std::span(rows, 2 * row_length), first, end,
      [&](int32_t y) { return passes.row_tap(y, src.height, dst.height); },
      [&](int32_t y, Wide* row) {
        passes.widen(image_row<Source>(src, y), row, dst.width, table.x0(), table.x1(),
                     table.fraction());
      },
      [&](const Wide* upper, const Wide* lower, int32_t y, uint32_t fraction) {
        passes.blend(upper, lower, image_row<Result>(dst, y), row_length, fraction);
      });
  return QEL_OK;
}

// The bytes of a row at the first kLane + 1 of `columns`.
template <int kLane>
uint8x8_t gather_bytes(const uint8_t* row, const uint16_t* columns) {
  // The lane number has to be a compile-time constant, hence the recursion. Lane 0 fills the whole
  // register, and the outer calls then overwrite the later lanes.
  if constexpr (kLane == 0) {
    return vld1_dup_u8(row + columns[0]);
  } else {
    return vld1_lane_u8(row + columns[kLane], gather_bytes<kLane - 1>(row, columns), kLane);
  }
}

void hrow_nearest(const uint8_t* src, uint8_t* out, int32_t m, const uint16_t* x0,
                  const uint16_t* x1, const uint16_t* f) {
  const uint16x8_t half = vdupq_n_u16(kHalf);
  int32_t x = 0;
  for (; x + kLanes <= m; x += kLanes) {
    // A tie goes to the second pixel: halving a row puts column 0 between pixels 0 and 1 with a
    // weight of 128, and pixel 1 is taken.
    const uint16x8_t nearer_first = vcltq_u16(vld1q_u16(f + x), half);
    uint16_t columns[kLanes];
    vst1q_u16(columns, vbslq_u16(nearer_first, vld1q_u16(x0 + x), vld1q_u16(x1 + x)));
    vst1_u8(out + x, gather_bytes<kLanes - 1>(src, columns));
  }
  for (; x < m; ++x) out[x] = src[f[x] < kHalf ? x0[x] : x1[x]];
}

void vblend_nearest(const uint8_t* r0, const uint8_t* r1, uint8_t* out, int32_t count, uint32_t f) {
  std::copy_n(f < kHalf ? r0 : r1, count, out);
}

void hrow_q12(const uint8_t* src, uint32_t* out, int32_t m, const uint16_t* x0, const uint16_t* x1,
              const uint16_t* f) {
  qelHRowGray32(src, out, m, x0, x1, f, kQ12Bits);
}

// From 5 rows to 8 the scale is 4 / 8, so row 3 lands at 1.5 and mixes rows 1 and 2 with a weight
// of 2048 / 4096. The last row, 7, lands at 3.5 and still takes half of source row 3.
qel::Tap q12_row_tap(int32_t y, int32_t source_height, int32_t height) {
  const float scale = static_cast<float>(source_height - 1) / static_cast<float>(height);
  const float position = scale * static_cast<float>(y);
  const int32_t first = std::min(static_cast<int32_t>(position), source_height - 1);
  const int32_t second = std::min(static_cast<int32_t>(position + 1), source_height - 1);
  const float fraction = std::abs(position - static_cast<float>(first));
  return {first, second, static_cast<uint32_t>(fraction * (1 << kQ12Bits))};
}

void enlarge_s16_4x(const qelImage& src, qelImage& dst, int32_t first, int32_t end) {
  const auto source_row = [&](int32_t y) {
    return image_row<int16_t>(src, std::clamp(y, 0, src.height - 1));
  };
  for (int32_t y = first & ~3; y < (end & ~3); ++y) {
    // Row 2 is phase 0 between source rows 0 and 1. Rows 0 and 1 lie above the first source
    // centre, where clamping makes both neighbours row 0; the last two rows of the image use the
    // last source row twice in the same way.
    const int32_t lower = (y + 2) / 4;
    qel::enlarge_row_4x(image_row<int16_t>(dst, y), source_row(lower - 1), source_row(lower),
                        src.width, /*phase=*/(y + 2) % 4);
  }
}

constexpr RowPasses<uint8_t, uint16_t, uint8_t> kBgr{qelHRowBgr, qelVBlend8Round, 3};
constexpr RowPasses<uint8_t, uint16_t, uint8_t> kBgrx{qelHRowBgrx, qelVBlend8Round, 3};
constexpr RowPasses<uint16_t, uint32_t, uint16_t> kU16{qel::hrow_16<uint16_t>, qel::vblend_16};
// The result type is unsigned because the blend writes bare 16-bit patterns: a sample of -1 passes
// through as 0xFFFF.
constexpr RowPasses<int16_t, uint32_t, uint16_t> kS16{qel::hrow_16<int16_t>, qel::vblend_16};
constexpr RowPasses<uint8_t, uint8_t, uint8_t> kNearest{hrow_nearest, vblend_nearest};
// q12_row_tap already yields 12-bit row weights, so only the 8-bit column weights need the shift.
constexpr RowPasses<uint8_t, uint32_t, uint8_t> kQ12{.widen = hrow_q12,
                                                     .blend = qelVBlendQ12,
                                                     .row_tap = q12_row_tap,
                                                     .fraction_shift = kQ12Bits - 8};

}  // namespace

qelStatus qelResizeBgr(const qelImage* src, qelImage* dst, uint32_t first, uint32_t end) {
  return resize_band(kBgr, *src, *dst, first, end);
}

qelStatus qelResizeBgrxToBgr(const qelImage* src, qelImage* dst, uint32_t first, uint32_t end) {
  return resize_band(kBgrx, *src, *dst, first, end);
}

qelStatus qelResizeU16(const qelImage* src, qelImage* dst, uint32_t first, uint32_t end) {
  return resize_band(kU16, *src, *dst, first, end);
}

qelStatus qelResizeS16(const qelImage* src, qelImage* dst, uint32_t first, uint32_t end) {
  // enlarge_s16_4x checks nothing itself, so the sizes are tested first. When they fail,
  // resize_band tests them again and returns the error.
  if (qel::fits_table(*src, *dst) && qel::is_scaled(*src, *dst, 4)) {
    enlarge_s16_4x(*src, *dst, first, end);
    return QEL_OK;
  }
  return resize_band(kS16, *src, *dst, first, end);
}

qelStatus qelResizeGrayNearest(const qelImage* src, qelImage* dst, uint32_t first, uint32_t end) {
  return resize_band(kNearest, *src, *dst, first, end);
}

qelStatus qelResizeGrayQ12(const qelImage* src, qelImage* dst, uint32_t first, uint32_t end) {
  return resize_band(kQ12, *src, *dst, first, end);
}
