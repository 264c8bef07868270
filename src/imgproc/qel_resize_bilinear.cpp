/*
 * Resizes one band of rows of a gray or NV21 image. The entry points fix the blend, then
 * resize_gray or resize_nv21 checks both images and picks a path: an exact enlargement by 2 or 4,
 * an exact reduction by 2 or 4, or resize_general with its column table. The blend matters on that
 * last path alone, since the exact scalers do not take it. For NV21 the luma bounds are settled
 * first and the chroma band is derived from them.
 */
#include "src/imgproc/qel_resize_bilinear.h"

#include <cstring>

#include "src/imgproc/qel_resize_rows.h"
#include "src/imgproc/qel_resize_separable.h"
#include "src/imgproc/qel_scale.h"
#include "src/qel_log.h"

namespace {

using qel::image_row;
using Blend = decltype(&qelVBlend8);

// The exact scalers need the smaller image this wide; a gray reduction takes any width.
constexpr int32_t kMinGrayEnlargedWidth = 8;
constexpr int32_t kMinNv21ScaledWidth = 16;

struct Band {
  // Two bands that meet at one bound still meet after lowering: with a multiple of 4, rows 0 to 6
  // and 6 to 12 become 0 to 4 and 4 to 12.
  Band lowered_to(int32_t multiple) const {
    return {first - first % multiple, end - end % multiple};
  }
  Band divided_by(int32_t divisor) const { return {first / divisor, end / divisor}; }

  int32_t first, end;
};

// One plane of both images, and the destination rows to make of it.
struct PlaneBand {
  template <typename Scaler>
  void reduce(Scaler scaler, int32_t factor) const {
    // A row of V, U pairs holds src.width bytes, so luma and chroma pass the same width.
    scaler(image_row(dst, rows.first, plane), image_row(src, factor * rows.first, plane), src.width,
           factor * (rows.end - rows.first), src.pitch[plane], dst.pitch[plane]);
  }

  template <typename Scaler>
  auto enlarge(Scaler scaler, int32_t factor) const {
    const int32_t subsampling = plane == 0 ? 1 : 2;
    // At 4x, rows 8 to 16 come from source rows 2 to 4. The division drops a remainder, so the
    // destination pointer is rebuilt from `from.first`, not from `rows.first`.
    const Band from = rows.divided_by(factor);
    return scaler(image_row(dst, factor * from.first, plane), image_row(src, from.first, plane),
                  src.width / subsampling, from.end - from.first, src.pitch[plane],
                  dst.pitch[plane],
                  /*top=*/from.first == 0, /*bottom=*/from.end == src.height / subsampling);
  }

  const qelImage& src;
  qelImage& dst;
  int plane;
  Band rows;
};

void pick_chroma(const qelImage& src, qelImage& dst, const qel::ColumnTable& table,
                 Band luma_rows) {
  // `luma_rows.first` has to be even, as resize_nv21 makes it. From height 6 to 4, luma row 2 taps
  // source row 3, so chroma row 1 is taken from source chroma row 1.
  for (int32_t y = luma_rows.first; y < luma_rows.end; y += 2) {
    const uint8_t* in = image_row(src, qel::bilinear_tap(y, src.height, dst.height).first / 2, 1);
    uint8_t* out = image_row(dst, y / 2, 1);
    for (int32_t k = 0; k < dst.width / 2; ++k)
      std::memcpy(out + 2 * k, in + table.chroma_x()[k], 2);
  }
}

qelStatus resize_general(const qelImage& src, qelImage& dst, Band rows, Blend blend, bool chroma) {
  const qel::ColumnTable table(src.width, dst.width);
  if (!table) {
    qel::log_null_block("src/qel_resize_bilinear", __LINE__);
    return QEL_OUT_OF_MEMORY;
  }
  qel::resize_separable(
      table.scratch(), rows.first, rows.end,
      [&](int32_t y) { return qel::bilinear_tap(y, src.height, dst.height); },
      [&](int32_t y, uint16_t* row) {
        qelHRowGrayBits(image_row(src, y), row, dst.width, table.x0(), table.x1(), table.fraction(),
                        /*bits=*/8, src.width);
      },
      [&](const uint16_t* upper, const uint16_t* lower, int32_t y, uint32_t fraction) {
        blend(upper, lower, image_row(dst, y), dst.width, fraction);
      });
  if (chroma) pick_chroma(src, dst, table, rows);
  return QEL_OK;
}

// The factor, 2 or 4, by which `large` is `small`; else 0.
int32_t exact_factor(const qelImage& small, const qelImage& large, int32_t min_width) {
  if (small.width < min_width) return 0;
  if (qel::is_scaled(small, large, 2)) return 2;
  return qel::is_scaled(small, large, 4) ? 4 : 0;
}

qelStatus resize_gray(const qelImage& src, qelImage& dst, Band rows, Blend blend) {
  if (!qel::fits_table(src, dst)) return QEL_INVALID_ARGUMENT;
  const PlaneBand luma{src, dst, 0, rows};
  if (const int32_t factor = exact_factor(src, dst, kMinGrayEnlargedWidth)) {
    luma.enlarge(factor == 2 ? qelScaleUp2x : qelScaleUp4x, factor);
    return QEL_OK;
  }
  if (const int32_t factor = exact_factor(dst, src, 1)) {
    luma.reduce(factor == 2 ? qelScaleDown2x : qelScaleDown4x, factor);
    return QEL_OK;
  }
  return resize_general(src, dst, rows, blend, /*chroma=*/false);
}

qelStatus resize_nv21(const qelImage& src, qelImage& dst, Band rows, Blend blend) {
  const bool odd = (src.width | src.height | dst.width | dst.height) & 1;
  // fits_table looks at the first plane alone, so the chroma planes are tested here.
  if (!qel::fits_table(src, dst) || !src.data[1] || !dst.data[1] || odd)
    return QEL_INVALID_ARGUMENT;

  const int32_t enlargement = exact_factor(src, dst, kMinNv21ScaledWidth);
  // The chroma band is half the luma band and must itself divide by the factor. At 2x, luma 6 to
  // 14 becomes 4 to 12, then chroma 2 to 6, made from source chroma 1 to 3. The destination's
  // height is such a multiple too, so the last band keeps its end.
  rows = rows.lowered_to(enlargement ? 2 * enlargement : 2);
  const PlaneBand luma{src, dst, 0, rows};
  const PlaneBand chroma{src, dst, 1, rows.divided_by(2)};
  if (enlargement) {
    luma.enlarge(enlargement == 2 ? qelScaleUp2x : qelScaleUp4x, enlargement);
    // The luma rows are already written when this reports a failure.
    return chroma.enlarge(enlargement == 2 ? qelChromaUp2x : qelChromaUp4x, enlargement);
  }
  if (const int32_t factor = exact_factor(dst, src, kMinNv21ScaledWidth)) {
    luma.reduce(factor == 2 ? qelScaleDown2x : qelScaleDown4x, factor);
    chroma.reduce(factor == 2 ? qelChromaDown2x : qelChromaDown4x, factor);
    return QEL_OK;
  }
  return resize_general(src, dst, rows, blend, /*chroma=*/true);
}

Band band(uint32_t first, uint32_t end) {
  return {static_cast<int32_t>(first), static_cast<int32_t>(end)};
}

}  // namespace

qelStatus qelResizeGrayBilinear(const qelImage* src, qelImage* dst, uint32_t first, uint32_t end) {
  return resize_gray(*src, *dst, band(first, end), qelVBlend8Round);
}

qelStatus qelResizeNv21Bilinear(const qelImage* src, qelImage* dst, uint32_t first, uint32_t end) {
  return resize_nv21(*src, *dst, band(first, end), qelVBlend8Round);
}

qelStatus qelResizeGrayBilinearPairs(const qelImage* src, qelImage* dst, uint32_t first,
                                     uint32_t end) {
  // Adding to `first` rather than subtracting from `end` keeps reversed bounds, such as 6 and 4,
  // from wrapping to a huge count.
  if (end < first + 2) return QEL_INVALID_ARGUMENT;
  return resize_gray(*src, *dst, band(first, end), qelVBlend8);
}

qelStatus qelResizeNv21BilinearPairs(const qelImage* src, qelImage* dst, uint32_t first,
                                     uint32_t end) {
  return resize_nv21(*src, *dst, band(first, end), qelVBlend8);
}
