#include "outline/geometry/resample.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <utility>

#include "outline/geometry/colour.h"
#include "platform/neon.h"

namespace outline {
namespace {

// A wider destination is done in strips of this many columns.
constexpr int32_t kTableColumns = 256;
constexpr size_t kLanes = 8;

using Columns = std::span<const uint32_t>;

// A sampler writes one output row from the windows whose top left pixels are row[columns[i]].
struct RowSampler {
  int32_t reach;  // of the window, from its centre
  void (*sample)(const uint8_t* row, ptrdiff_t stride, Columns columns, uint8_t* out);
};

void sample_nearest(const uint8_t* row, ptrdiff_t /*stride*/, Columns columns, uint8_t* out) {
  size_t i = 0;
  for (; i + kLanes <= columns.size(); i += kLanes) {
    uint32_t at[kLanes];
    std::memcpy(at, &columns[i], sizeof at);
#pragma GCC unroll 8
    for (size_t lane = 0; lane < kLanes; ++lane) out[i + lane] = row[at[lane]];
  }
  for (; i < columns.size(); ++i) out[i] = row[columns[i]];
}

void sample_bgr_mean(const uint8_t* row, ptrdiff_t stride, Columns columns, uint8_t* out) {
  for (const uint32_t column : columns) {
    const uint8_t* corner = row + 3 * column;
    *out++ = mean_3x3([=](int i, int j) { return gray_of_bgr(corner + j * stride + 3 * i); });
  }
}

// The sums of three neighbouring bytes at eight columns.
template <int... kLane>
uint16x8_t sum_triples(const uint8_t* row, const uint32_t* columns,
                       std::integer_sequence<int, kLane...> /*lanes*/) {
  uint8x8x3_t bytes{};
  ((bytes = vld3_lane_u8(row + columns[kLane], bytes, kLane)), ...);
  return vaddw_u8(vaddl_u8(bytes.val[0], bytes.val[1]), bytes.val[2]);
}

void sample_luma_mean(const uint8_t* row, ptrdiff_t stride, Columns columns, uint8_t* out) {
  constexpr int16_t kNinthQ15 = 3641;  // divides every sum of nine bytes exactly
  size_t i = 0;
  for (; i + kLanes <= columns.size(); i += kLanes) {
    uint16x8_t sum = vdupq_n_u16(0);
    for (int r = 0; r < 3; ++r) {
      sum = vaddq_u16(sum, sum_triples(row + r * stride, &columns[i],
                                       std::make_integer_sequence<int, kLanes>()));
    }
    vst1_u8(out + i, vqmovun_s16(vqdmulhq_s16(vreinterpretq_s16_u16(sum), vdupq_n_s16(kNinthQ15))));
  }
  for (; i < columns.size(); ++i) {
    out[i] = mean_3x3(
        [corner = row + columns[i], stride](int x, int y) { return corner[y * stride + x]; });
  }
}

RowSampler choose_sampler(FrameLayout layout, LumaRule rule) {
  if (layout == FrameLayout::kBgr) return {1, sample_bgr_mean};
  return rule == LumaRule::kNearest ? RowSampler{0, sample_nearest}
                                    : RowSampler{1, sample_luma_mean};
}

}  // namespace

void resample_gray(const MutablePlane& dst, const FrameView& frame, Q16Stepper columns,
                   Q16Stepper rows, LumaRule rule) {
  const RowSampler sampler = choose_sampler(frame.layout, rule);
  const int32_t reach = sampler.reach;
  const auto inside = [reach](int64_t i, int32_t side) { return i >= reach && i < side - reach; };

  int32_t next = 0;
  while (next < dst.width && columns[next] < reach) ++next;
  while (next < dst.width && inside(columns[next], frame.width())) {
    const int32_t first = next;
    std::array<uint32_t, kTableColumns> table;
    size_t count = 0;
    while (count < table.size() && next < dst.width && inside(columns[next], frame.width())) {
      table[count++] = static_cast<uint32_t>(columns[next++] - reach);
    }
    for (int32_t r = 0; r < dst.height; ++r) {
      if (!inside(rows[r], frame.height())) continue;
      sampler.sample(frame.pixels.row(static_cast<int32_t>(rows[r] - reach)), frame.pixels.stride,
                     {table.data(), count}, dst.row(r) + first);
    }
  }
}

}  // namespace outline
