#include "outline/geometry/resample.h"

#include <array>
#include <span>

#include "outline/geometry/colour_lanes.h"
#include "outline/geometry/gather.h"
#include "platform/neon.h"

namespace outline {
namespace {

// A wider destination is done in strips of this many columns.
constexpr int32_t kTableColumns = 256;
constexpr size_t kLanes = kGroupColumns;

// In bytes from the start of a row, to the left edge of each destination column's window.
using Offsets = std::span<const uint32_t>;

// Writes one destination row from the windows whose top row is `top`.
struct RowSampler {
  int32_t reach;  // of the window, from its centre
  int32_t pixel_bytes;
  void (*sample)(const PlaneView& src, const uint8_t* top, Offsets offsets, uint8_t* out);
};

void sample_nearest(const PlaneView& /*src*/, const uint8_t* top, Offsets offsets, uint8_t* out) {
  size_t i = 0;
  for (; i + 2 * kLanes <= offsets.size(); i += 2 * kLanes) {
    vst1q_u8(out + i, gather_bytes(top, &offsets[i]));
  }
  for (; i < offsets.size(); ++i) out[i] = top[offsets[i]];
}

// Adds one row of eight windows to their sums.
template <int kPixelBytes>
uint16x8_t add_window_row(uint16x8_t sums, const uint8_t* row, const uint32_t* offsets) {
  if constexpr (kPixelBytes == 1) {
    for (const uint8x8_t luma : gather_triples(row, offsets).val) sums = vaddw_u8(sums, luma);
  } else {
    for (int i = 0; i < 3; ++i) {
      sums = vaddw_u8(sums, gray_of_eight(gather_triples(row + i * kPixelBytes, offsets)));
    }
  }
  return sums;
}

template <int kPixelBytes>
void sample_mean(const PlaneView& src, const uint8_t* top, Offsets offsets, uint8_t* out) {
  constexpr int16_t kNinthQ15 = 3641;  // divides every sum of nine bytes exactly
  const ptrdiff_t stride = src.stride;
  // The vector loads take one byte more than a window, so the row's last window is done alone.
  const auto last_window = static_cast<uint32_t>((src.width - 3) * kPixelBytes);
  size_t i = 0;
  for (; i + kLanes <= offsets.size() && offsets[i + kLanes - 1] < last_window; i += kLanes) {
    uint16x8_t sums = vdupq_n_u16(0);
    for (int r = 0; r < 3; ++r)
      sums = add_window_row<kPixelBytes>(sums, top + r * stride, &offsets[i]);
    vst1_u8(out + i,
            vqmovun_s16(vqdmulhq_s16(vreinterpretq_s16_u16(sums), vdupq_n_s16(kNinthQ15))));
  }
  for (; i < offsets.size(); ++i) {
    out[i] = mean_3x3([corner = top + offsets[i], stride](int x, int y) {
      const uint8_t* pixel = corner + y * stride + x * kPixelBytes;
      return kPixelBytes == 1 ? *pixel : gray_of_bgr(pixel);
    });
  }
}

RowSampler choose_sampler(FrameLayout layout, LumaRule rule) {
  if (layout == FrameLayout::kBgr) return {1, 3, sample_mean<3>};
  if (rule == LumaRule::kMean3x3) return {1, 1, sample_mean<1>};
  return {0, 1, sample_nearest};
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
      table[count++] = static_cast<uint32_t>(columns[next++] - reach) * sampler.pixel_bytes;
    }
    for (int32_t r = 0; r < dst.height; ++r) {
      if (!inside(rows[r], frame.height())) continue;
      sampler.sample(frame.pixels, frame.pixels.row(static_cast<int32_t>(rows[r] - reach)),
                     {table.data(), count}, dst.row(r) + first);
    }
  }
}

}  // namespace outline
