/*
 * Resizes a gray image by weighting source pixels by the area that each destination pixel covers.
 * If either axis grows, both are interpolated between two neighbours. If both shrink by whole
 * factors, plain boxes are averaged, and otherwise tables of partial weights are built for columns
 * and rows. The public entry checks pointers and formats before choosing, and the three methods
 * rely on that. The table and interpolation paths need temporary buffers and can fail for lack of
 * memory.
 */
#include "src/imgproc/qel_resize_area.h"

#include <algorithm>
#include <numeric>
#include <span>

#include "platform/neon.h"
#include "platform/saturate.h"
#include "src/imgproc/qel_resize_separable.h"
#include "src/imgproc/qel_scale.h"
#include "src/qel_log.h"
#include "src/qel_memory.h"

namespace {

using qel::image_row;

// 1.0 in the fixed-point weights, which have 11 fractional bits.
constexpr int kWeightOne = 2048;

// For values that are not negative.
uint8_t round_to_pixel(float value) { return platform::trunc_to<uint8_t>(value + 0.5f); }

double ratio(int32_t a, int32_t b) { return static_cast<double>(a) / b; }

void reduce_by_boxes(const qelImage& src, qelImage& dst) {
  if (qel::is_scaled(dst, src, 2)) {
    qelScaleDown2x(dst.data[0], src.data[0], src.width, src.height, src.pitch[0], dst.pitch[0]);
    return;
  }
  const int32_t box_width = src.width / dst.width;
  const int32_t box_height = src.height / dst.height;
  // The box sum stays an exact integer, so rounding happens only at the end. A 3 x 3 box with sum
  // 1000 gives 111.1, stored as 111. The product is taken in 64 bits so that a huge box cannot
  // overflow.
  const float inverse_area = 1.f / static_cast<float>(int64_t{box_width} * box_height);
  for (int32_t y = 0; y < dst.height; ++y) {
    for (int32_t x = 0; x < dst.width; ++x) {
      int64_t sum = 0;
      for (int32_t row = 0; row < box_height; ++row) {
        const uint8_t* pixels = image_row(src, y * box_height + row) + x * box_width;
        sum = std::accumulate(pixels, pixels + box_width, sum);
      }
      image_row(dst, y)[x] = round_to_pixel(static_cast<float>(sum) * inverse_area);
    }
  }
}

// Fills the caller's array from `entries` on and returns just the part in use. The step is 1
// because gray has one channel.
std::span<const qelAreaEntry> area_table(int32_t source_size, int32_t size, qelAreaEntry* entries) {
  const int32_t count = qelComputeAreaTab(source_size, size, 1, ratio(source_size, size), entries);
  return {entries, static_cast<size_t>(count)};
}

qelStatus reduce_by_tables(const qelImage& src, qelImage& dst) {
  const size_t width = dst.width;
  // Neither axis grows here, so at most one cell edge cuts through a source pixel. Each pixel thus
  // appears at most twice per axis, which bounds both tables together.
  const auto entries = qel::make_buffer<qelAreaEntry>(2 * (int64_t{src.width} + src.height));
  if (!entries) return QEL_OUT_OF_MEMORY;
  const auto rows = qel::make_buffer<float>(2 * width);
  if (!rows) {
    qel::log_null_block("src/imgproc/qel_resize", __LINE__);
    return QEL_OUT_OF_MEMORY;
  }
  const auto columns = area_table(src.width, dst.width, entries.get());
  // Both tables share one buffer, so the column table must be built first: its length decides
  // where this one starts.
  const auto lines = area_table(src.height, dst.height, entries.get() + columns.size());
  float* const buf = rows.get();
  float* const sum = buf + width;

  // The inner loop does the advancing. It takes all entries of one destination row, which stand
  // together because the table is built in destination order.
  for (auto line = lines.begin(); line != lines.end();) {
    const uint32_t y = line->destination;
    std::fill_n(sum, width, 0.f);
    for (; line != lines.end() && line->destination == y; ++line) {
      const uint8_t* pixels = image_row(src, line->source);
      std::fill_n(buf, width, 0.f);
      // `buf` becomes one source row reduced to the destination width. It is then added to `sum`
      // with the weight of that row.
      for (const qelAreaEntry& column : columns)
        buf[column.destination] += pixels[column.source] * column.weight;
      for (size_t x = 0; x < width; ++x) sum[x] += line->weight * buf[x];
    }
    std::transform(sum, sum + width, image_row(dst, y), round_to_pixel);
  }
  return QEL_OK;
}

// Two neighbours in the source, weighted by how much of a destination cell lies in each. The two
// weights are rounded apart, so they need not add up to kWeightOne.
struct Overlap {
  int32_t first, second;
  int16_t first_weight, second_weight;
};

// Going from 2 pixels to 3, index 1 starts at 0.67, so `first` is 0. The fraction is 2 - 1 * 1.5 =
// 0.5, and both weights are 1024.
Overlap overlap_at(int32_t index, int32_t source_size, int32_t size) {
  const auto first = static_cast<int32_t>(index * ratio(source_size, size));
  auto fraction = static_cast<float>((index + 1) - (first + 1) * ratio(size, source_size));
  // Zero or less means that the cell ends before the next source pixel begins, so `first` gets all
  // the weight.
  fraction = fraction <= 0 ? 0 : fraction - std::trunc(fraction);
  // Both indices are held to the last source pixel, so nothing is read past the edge.
  return {std::min(first, source_size - 1), std::min(first + 1, source_size - 1),
          platform::round_to<int16_t>((1 - fraction) * kWeightOne),
          platform::round_to<int16_t>(fraction * kWeightOne)};
}

// The rows hold pixels times 128.
void blend_overlap(const int16_t* upper, const int16_t* lower, uint8_t* out, int32_t count,
                   const Overlap& overlap) {
  const auto weigh = [](const int16_t* row, int16_t weight) {
    // The doubling multiply keeps the high half, which is the product shifted by 15. One more
    // shift makes it 16, as in the scalar loop below.
    return vshrq_n_s16(vqdmulhq_s16(vld1q_s16(row), vdupq_n_s16(weight)), 1);
  };
  int32_t x = 0;
  for (; x + 8 <= count; x += 8) {
    const int16x8_t sum =
        vaddq_s16(weigh(upper + x, overlap.first_weight), weigh(lower + x, overlap.second_weight));
    // Pixel 255 is stored as 32640. With weight 2048 that gives 32640 * 2048 >> 16 = 1020, and the
    // rounding shift by 2 returns 255.
    vst1_u8(out + x, vqrshrun_n_s16(sum, 2));
  }
  // The last `count` % 8 pixels use the same arithmetic, so a pixel's value does not depend on
  // which loop handles it.
  for (; x < count; ++x) {
    const int sum =
        ((upper[x] * overlap.first_weight) >> 16) + ((lower[x] * overlap.second_weight) >> 16);
    out[x] = platform::saturate<uint8_t>((sum + 2) >> 2);
  }
}

qelStatus interpolate(const qelImage& src, qelImage& dst) {
  const size_t width = dst.width;
  const auto columns = qel::make_buffer<Overlap>(width);
  const auto rows = qel::make_buffer<int16_t>(2 * width);
  if (!columns || !rows) return QEL_OUT_OF_MEMORY;
  for (int32_t x = 0; x < dst.width; ++x) {
    Overlap& column = columns[x] = overlap_at(x, src.width, dst.width);
    // At the right edge both neighbours are the same pixel. It gets the full weight, since two
    // separately rounded weights might not add up to it.
    if (column.first == column.second) column = {column.first, column.first, kWeightOne, 0};
  }

  // Carries the row weights from the first callback to the last, so the first must have run for
  // row y before that row is blended.
  Overlap line{};
  qel::resize_separable(
      std::span(rows.get(), 2 * width), 0, dst.height,
      [&](int32_t y) {
        line = overlap_at(y, src.height, dst.height);
        return qel::Tap{line.first, line.second};
      },
      [&](int32_t y, int16_t* row) {
        const uint8_t* pixels = image_row(src, y);
        std::transform(columns.get(), columns.get() + width, row, [pixels](const Overlap& c) {
          // The shift by 4 turns a weight of 2048 into the factor 128. Pixel 255 gives 32640,
          // which still fits int16_t.
          return (pixels[c.first] * c.first_weight + pixels[c.second] * c.second_weight) >> 4;
        });
      },
      [&](const int16_t* upper, const int16_t* lower, int32_t y, uint32_t /*fraction*/) {
        blend_overlap(upper, lower, image_row(dst, y), dst.width, line);
      });
  return QEL_OK;
}

}  // namespace

int32_t qelComputeAreaTab(int32_t source_size, int32_t destination_size, uint32_t step,
                          double scale, qelAreaEntry* entries) {
  int32_t count = 0;
  for (int32_t d = 0; d < destination_size; ++d) {
    const double begin = d * scale;
    const double end = begin + scale;
    // Cuts the cell at the image's end, so the weights are shares of what is really covered.
    const double cell = std::min(scale, source_size - begin);
    // Stops at the last pixel, which the final branch adds, so no index passes the end.
    const int32_t whole_end = std::min(platform::trunc_to(end), source_size - 1);
    const int32_t whole_begin = std::min(platform::trunc_to(begin) + 1, whole_end);
    const auto add = [&](int32_t source, double covered) {
      entries[count++] = {source * step, d * step, static_cast<float>(covered / cell)};
    };
    // whole_begin is one past the pixel where the cell starts, so a cell that starts exactly on a
    // pixel has that whole pixel added here. QEL_AREA_EPS drops slivers that come from rounding.
    if (whole_begin - begin > QEL_AREA_EPS) add(whole_begin - 1, whole_begin - begin);
    for (int32_t source = whole_begin; source < whole_end; ++source) add(source, 1);
    if (end - whole_end > QEL_AREA_EPS) add(whole_end, std::min({end - whole_end, 1.0, cell}));
  }
  return count;
}

qelStatus qelResizeArea(const qelImage* src, qelImage* dst) {
  if (!src->data[0] || !dst->data[0]) return QEL_INVALID_ARGUMENT;
  if (src->format != QEL_FORMAT_GRAY || dst->format != QEL_FORMAT_GRAY)
    return QEL_UNSUPPORTED_FORMAT;
  // One growing axis is enough, even if the other shrinks.
  if (dst->width > src->width || dst->height > src->height) return interpolate(*src, *dst);
  if (src->width % dst->width != 0 || src->height % dst->height != 0)
    return reduce_by_tables(*src, *dst);
  reduce_by_boxes(*src, *dst);
  return QEL_OK;
}
