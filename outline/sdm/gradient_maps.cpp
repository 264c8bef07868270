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
constexpr int kAngleRow = 2 * kLevels - 1;
constexpr int kLanes = 8;

struct GradientTables {
  std::array<uint16_t, size_t{kLevels} * kLevels> gradient_magnitude_table;  // [|dy|][|dx|]
  std::array<uint16_t, size_t{kLevels} * kAngleRow> gradient_angle_table;    // [|dy|][dx + 255]

  GradientTables() {
    for (int dy = 0; dy < kLevels; ++dy) {
      uint16_t* angles = &gradient_angle_table[dy * kAngleRow + kLevels - 1];
      for (int dx = 0; dx < kLevels; ++dx) {
        gradient_magnitude_table[dy * kLevels + dx] =
            static_cast<uint16_t>(std::lround(4.0 * std::sqrt(dx * dx + dy * dy)));
        const auto angle = std::lround(std::atan2(dy, dx) * 180.0 / std::numbers::pi);
        angles[-dx] = static_cast<uint16_t>(180 - angle);
        angles[dx] = static_cast<uint16_t>(angle);
      }
    }
  }
};

const GradientTables& gradient_tables() {
  static const GradientTables tables;
  return tables;
}

void convert_pixel(const GradientTables& tables, const uint8_t* pixel, ptrdiff_t stride,
                   uint16_t* magnitude, uint16_t* orientation) {
  const int dx = pixel[1] - pixel[-1];
  const int dy = pixel[stride] - pixel[-stride];
  const int angle = tables.gradient_angle_table[dx + kLevels - 1 + kAngleRow * std::abs(dy)];
  *magnitude = tables.gradient_magnitude_table[std::abs(dx) + kLevels * std::abs(dy)];
  *orientation = static_cast<uint16_t>(dy >= 0 || angle == 0 ? angle : 360 - angle);
}

template <typename Index>
uint16x8_t gather(const uint16_t* table, const std::array<Index, kLanes>& indices) {
  std::array<uint16_t, kLanes> values;
  for (int lane = 0; lane < kLanes; ++lane) values[lane] = table[indices[lane]];
  return vld1q_u16(values.data());
}

void convert_eight_pixels(const GradientTables& tables, const uint8_t* pixel, ptrdiff_t stride,
                          uint16_t* magnitude, uint16_t* orientation) {
  const uint8x8_t left = vld1_u8(pixel - 1);
  const uint8x8_t right = vld1_u8(pixel + 1);
  const uint8x8_t above = vld1_u8(pixel - stride);
  const uint8x8_t below = vld1_u8(pixel + stride);
  const uint16x8_t abs_dy = vabdl_u8(below, above);

  std::array<uint16_t, kLanes> magnitude_indices;
  vst1q_u16(magnitude_indices.data(), vmlaq_n_u16(vabdl_u8(right, left), abs_dy, kLevels));
  vst1q_u16(magnitude, gather(tables.gradient_magnitude_table.data(), magnitude_indices));

  const uint16x8_t column = vaddl_u8(right, vmvn_u8(left));  // dx + 255
  std::array<uint32_t, kLanes> angle_indices;
  vst1q_u32(angle_indices.data(),
            vmlal_n_u16(vmovl_u16(vget_low_u16(column)), vget_low_u16(abs_dy), kAngleRow));
  vst1q_u32(angle_indices.data() + 4,
            vmlal_n_u16(vmovl_u16(vget_high_u16(column)), vget_high_u16(abs_dy), kAngleRow));
  const uint16x8_t angle = gather(tables.gradient_angle_table.data(), angle_indices);

  const uint16x8_t upwards = vcgtq_u16(vmovl_u8(above), vmovl_u8(below));
  const uint16x8_t fold = vandq_u16(upwards, vtstq_u16(angle, angle));
  vst1q_u16(orientation, vbslq_u16(fold, vsubq_u16(vdupq_n_u16(360), angle), angle));
}

}  // namespace

void compute_gradient_maps(const FoGrayPlane& source, const FoGradientPlane& magnitude,
                           const FoGradientPlane& orientation) {
  const GradientTables& tables = gradient_tables();
  const ptrdiff_t width = source.width;
  for (ptrdiff_t y = 0; y < source.height; ++y) {
    const uint8_t* row = source.data + y * width;
    uint16_t* magnitudes = magnitude.data + y * width;
    uint16_t* orientations = orientation.data + y * width;
    if (y == 0 || y == source.height - 1 || width < 3) {
      std::fill_n(magnitudes, width, 0);
      std::fill_n(orientations, width, 0);
      continue;
    }
    magnitudes[0] = magnitudes[width - 1] = 0;
    orientations[0] = orientations[width - 1] = 0;
    ptrdiff_t x = 1;
    for (; x + kLanes < width; x += kLanes) {
      convert_eight_pixels(tables, row + x, width, magnitudes + x, orientations + x);
    }
    for (; x < width - 1; ++x) {
      convert_pixel(tables, row + x, width, magnitudes + x, orientations + x);
    }
  }
}

}  // namespace outline
