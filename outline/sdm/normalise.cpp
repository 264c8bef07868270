/*
 * Brings histograms to a fixed length along two separate paths with the same steps: divide by a
 * truncated norm, cap, then scale by the norm of the capped entries. The float path reads a
 * histogram and fills a separate i16 descriptor, four entries at a time. The integer path
 * overwrites its i32 array in place and divides entry by entry.
 */
#include "outline/sdm/normalise.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>

#include "platform/neon.h"

namespace outline {
namespace {

constexpr float kCap = 0.2f;
// 0.2 in units of 2^-20, truncated from 209715.2.
constexpr int64_t kCapQ20 = 209715;
constexpr int kDescriptorBits = 15;

int64_t truncated_root(uint64_t sum_of_squares) {
  return static_cast<int64_t>(std::sqrt(static_cast<double>(sum_of_squares)));
}

// The sum of squares is unsigned because strong stripes take it past 2^63.
int64_t truncated_norm(std::span<const int32_t> values) {
  uint64_t sum = 0;
  for (const int64_t value : values) sum += static_cast<uint64_t>(value * value);
  return truncated_root(sum);
}

// Each step loads four entries, so `length` must be a multiple of 4 to stay inside the histogram.
// Products are widened to 64 bits before they are added.
[[gnu::always_inline]] inline int64_t truncated_norm(const uint32_t* histogram, int32_t length) {
  uint64x2_t sums = vdupq_n_u64(0);
#pragma GCC unroll 32
  for (int32_t i = 0; i < length; i += 4) {
    const uint32x4_t entries = vld1q_u32(histogram + i);
    sums = vmlal_u32(sums, vget_low_u32(entries), vget_low_u32(entries));
    sums = vmlal_high_u32(sums, entries, entries);
  }
  return truncated_root(vaddvq_u64(sums));
}

// The order of the float operations is part of the result: four lane sums, added from lane 0 up,
// and no fused multiply-add.
[[gnu::always_inline]] inline void normalise(int16_t* descriptor, const uint32_t* histogram,
                                             int32_t length) {
  const int64_t norm = truncated_norm(histogram, length);
  // Keeps the division below away from zero. Past this point `total` is positive too, so its root
  // can be a divisor.
  if (norm == 0) {
    std::fill_n(descriptor, length, 0);
    return;
  }

  const float inverse = 1.0f / static_cast<float>(norm);
  std::array<float, kMaxDescriptorLength> capped;
  float32x4_t sums = vdupq_n_f32(0.0f);
#pragma GCC unroll 32
  for (int32_t i = 0; i < length; i += 4) {
    const float32x4_t unit = vmulq_n_f32(vcvtq_f32_u32(vld1q_u32(histogram + i)), inverse);
    const float32x4_t values = vminq_f32(unit, vdupq_n_f32(kCap));
    vst1q_f32(&capped[i], values);
    sums = vaddq_f32(sums, vmulq_f32(values, values));
  }

  const float total = vgetq_lane_f32(sums, 0) + vgetq_lane_f32(sums, 1) + vgetq_lane_f32(sums, 2) +
                      vgetq_lane_f32(sums, 3);
  const float scale = float{1 << kDescriptorBits} / std::sqrt(total);
#pragma GCC unroll 32
  for (int32_t i = 0; i < length; i += 4) {
    const float32x4_t scaled = vmulq_n_f32(vld1q_f32(&capped[i]), scale);
    // Adding 0.5 before the truncating conversion rounds these non-negative values to nearest. The
    // narrowing saturates: a lone nonzero entry is capped to 0.2, scaled to 32768 and stored as
    // 32767.
    vst1_s16(descriptor + i, vqmovn_s32(vcvtq_s32_f32(vaddq_f32(scaled, vdupq_n_f32(0.5f)))));
  }
}

}  // namespace

int32_t normalise_descriptor(int16_t* descriptor, const uint32_t* histogram, int32_t length) {
  // With a constant length the loops unroll, and the values stay in registers.
  switch (length) {
    case 72: normalise(descriptor, histogram, 72); break;
    case 128: normalise(descriptor, histogram, 128); break;
    default:
      // `capped` in normalise() has room for no more entries than this.
      if (length > kMaxDescriptorLength) return 2;
      normalise(descriptor, histogram, length);
  }
  return 0;
}

int32_t normalise_descriptor_72(int16_t* descriptor, const uint32_t* histogram, int32_t length) {
  return length == 72 ? normalise_descriptor(descriptor, histogram, length) : 2;
}

int32_t normalise_hog_descriptor(int32_t* descriptor, int32_t length) {
  if (descriptor == nullptr || length < 1) return -1;
  const std::span values(descriptor, length);
  const int64_t norm = truncated_norm(values);
  if (norm == 0) return -1;
  for (int32_t& value : values) {
    // The shift needs 64 bits. A lone entry of 1000 has norm 1000, becomes 2^20, is cut to 209715
    // and ends as 32768 below.
    value = static_cast<int32_t>(std::min((int64_t{value} << 20) / norm, kCapQ20));
  }
  // This cannot be zero: the largest entry is at least norm / sqrt(length), which stays above zero
  // in units of 2^-20.
  const int64_t capped_norm = truncated_norm(values);
  for (int32_t& value : values) {
    value = static_cast<int32_t>((int64_t{value} << kDescriptorBits) / capped_norm);
  }
  return 0;
}

}  // namespace outline
