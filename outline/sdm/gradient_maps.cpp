#include "outline/sdm/gradient_maps.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <numbers>

#include "platform/neon.h"

namespace outline {
namespace {

constexpr int kLevels = 256;
constexpr int kLanes = 16;

// gradient_magnitude_table and gradient_angle_table in one, so that a pixel costs a single load.
// It covers one quadrant, by |dx| + 256 |dy|. No angle lies half-way between two degrees, so
// reflecting a rounded angle into another quadrant is exact.
class GradientTable {
 public:
  struct alignas(4) Entry {
    uint16_t magnitude;
    uint16_t angle;
  };

  static const GradientTable& instance() {
    static const GradientTable table;
    return table;
  }

  const Entry& operator[](size_t index) const { return entries_[index]; }

 private:
  GradientTable() {
    for (int dy = 0; dy < kLevels; ++dy) {
      for (int dx = dy; dx < kLevels; ++dx) {
        const auto magnitude = static_cast<uint16_t>(std::lround(4 * std::sqrt(dx * dx + dy * dy)));
        const auto angle =
            static_cast<uint16_t>(std::lround(std::atan2(dy, dx) * 180 / std::numbers::pi));
        entries_[dy + kLevels * dx] = {magnitude, static_cast<uint16_t>(90 - angle)};
        entries_[dx + kLevels * dy] = {magnitude, angle};
      }
    }
  }

  std::array<Entry, size_t{kLevels} * kLevels> entries_;
};

// One row inside the border, from its second sample on.
struct Row {
  const uint8_t* pixels;
  ptrdiff_t stride;
  uint16_t* magnitudes;
  uint16_t* orientations;
};

void convert_pixel(const GradientTable& table, Row row, ptrdiff_t x) {
  const int dx = row.pixels[x + 1] - row.pixels[x - 1];
  const int dy = row.pixels[x + row.stride] - row.pixels[x - row.stride];
  const auto [magnitude, quadrant_angle] = table[std::abs(dx) + kLevels * std::abs(dy)];
  const int angle = dx < 0 ? 180 - quadrant_angle : quadrant_angle;
  row.magnitudes[x] = magnitude;
  row.orientations[x] = static_cast<uint16_t>(dy >= 0 || angle == 0 ? angle : 360 - angle);
}

// Widens angles of 0 to 180; those of the `upwards` lanes become 360 - angle.
uint16x8_t unfold(uint8x8_t angles, uint8x8_t upwards) {
  const uint16x8_t mask = vreinterpretq_u16_s16(vmovl_s8(vreinterpret_s8_u8(upwards)));
  return vabdq_u16(vandq_u16(mask, vdupq_n_u16(360)), vmovl_u8(angles));
}

struct Neighbours {
  uint8x16_t left, right, above, below;

  Neighbours(Row row, ptrdiff_t x)
      : left(vld1q_u8(row.pixels + x - 1)),
        right(vld1q_u8(row.pixels + x + 1)),
        above(vld1q_u8(row.pixels + x - row.stride)),
        below(vld1q_u8(row.pixels + x + row.stride)) {}
};

// NEON cannot gather, so the indices wait in the magnitude row for a scalar pass.
[[gnu::always_inline]] inline void write_indices(Row row, ptrdiff_t x) {
  const Neighbours n(row, x);
  const uint8x16_t dx = vabdq_u8(n.right, n.left);
  const uint8x16_t dy = vabdq_u8(n.below, n.above);
  vst1q_u16(row.magnitudes + x, vreinterpretq_u16_u8(vzip1q_u8(dx, dy)));
  vst1q_u16(row.magnitudes + x + kLanes / 2, vreinterpretq_u16_u8(vzip2q_u8(dx, dy)));
}

[[gnu::always_inline]] inline void write_gradients(Row row, ptrdiff_t x,
                                                   const GradientTable::Entry* entries) {
  const uint16x8x2_t low = vld2q_u16(&entries[x].magnitude);
  const uint16x8x2_t high = vld2q_u16(&entries[x + kLanes / 2].magnitude);
  vst1q_u16(row.magnitudes + x, low.val[0]);
  vst1q_u16(row.magnitudes + x + kLanes / 2, high.val[0]);

  const Neighbours n(row, x);
  const uint8x16_t quadrant_angles =
      vuzp1q_u8(vreinterpretq_u8_u16(low.val[1]), vreinterpretq_u8_u16(high.val[1]));
  const uint8x16_t angles =
      vabdq_u8(vandq_u8(vcgtq_u8(n.left, n.right), vdupq_n_u8(180)), quadrant_angles);
  const uint8x16_t upwards = vandq_u8(vcgtq_u8(n.above, n.below), vtstq_u8(angles, angles));
  vst1q_u16(row.orientations + x, unfold(vget_low_u8(angles), vget_low_u8(upwards)));
  vst1q_u16(row.orientations + x + kLanes / 2, unfold(vget_high_u8(angles), vget_high_u8(upwards)));
}

// Covers count >= kLanes samples with whole vectors; the last may overlap the one before.
template <typename Body>
void for_each_vector(ptrdiff_t count, const Body& body) {
#pragma GCC unroll 1
  for (ptrdiff_t x = 0; x < count - kLanes; x += kLanes) body(x);
  body(count - kLanes);
}

void convert_row(const GradientTable& table, Row row, ptrdiff_t count) {
  constexpr ptrdiff_t kRun = 256;
  std::array<GradientTable::Entry, kRun> entries;
  while (count >= kLanes) {
    const ptrdiff_t run = std::min(count, kRun);
    for_each_vector(run, [&](ptrdiff_t x) { write_indices(row, x); });
    for_each_vector(run, [&](ptrdiff_t x) {
#pragma GCC unroll 16
      for (ptrdiff_t i = 0; i < kLanes; ++i) entries[x + i] = table[row.magnitudes[x + i]];
    });
    for_each_vector(run, [&](ptrdiff_t x) { write_gradients(row, x, entries.data()); });
    row = {row.pixels + run, row.stride, row.magnitudes + run, row.orientations + run};
    count -= run;
  }
  for (ptrdiff_t x = 0; x < count; ++x) convert_pixel(table, row, x);
}

}  // namespace

void compute_gradient_maps(const FoGrayPlane& source, const FoGradientPlane& magnitude,
                           const FoGradientPlane& orientation) {
  const GradientTable& table = GradientTable::instance();
  const int32_t width = source.width;
  for (int32_t y = 0; y < source.height; ++y) {
    uint16_t* magnitudes = magnitude.row(y);
    uint16_t* orientations = orientation.row(y);
    if (y == 0 || y == source.height - 1 || width < 3) {
      std::fill_n(magnitudes, width, 0);
      std::fill_n(orientations, width, 0);
    } else {
      magnitudes[0] = magnitudes[width - 1] = 0;
      orientations[0] = orientations[width - 1] = 0;
      convert_row(table, {source.row(y) + 1, width, magnitudes + 1, orientations + 1}, width - 2);
    }
  }
}

}  // namespace outline
