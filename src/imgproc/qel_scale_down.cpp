/*
 * Shrinks rows of single bytes or of interleaved byte pairs by 2 or 4 in both directions, giving
 * each output value the rounded mean of its block. The public functions only choose template
 * arguments for reduce, which takes blocks eight at a time through eight_means and the rest of a
 * row through block_mean. Both routes halve step by step and round at every step, so they give the
 * same bytes wherever the row is divided between them.
 */
#include <cstddef>

#include "platform/neon.h"
#include "src/imgproc/qel_scale.h"

namespace {

constexpr int kLanes = 8;

// One channel of the mean of a kFactor x kFactor block.
template <int kFactor, int kChannels>
uint8_t block_mean(const uint8_t* block, ptrdiff_t pitch) {
  if constexpr (kFactor == 1) {
    return *block;
  } else {
    constexpr int kHalf = kFactor / 2;
    const auto quadrant = [&](int row, int column) {
      return block_mean<kHalf, kChannels>(block + kHalf * (row * pitch + column * kChannels),
                                          pitch);
    };
    // Rounding at each level differs from rounding once. A 4x4 block whose quadrants sum to 2, 2,
    // 0 and 0 has quadrant means 1, 1, 0 and 0, so the result is (2 + 2) >> 2 = 1, while (4 + 8)
    // >> 4 would be 0.
    return (quadrant(0, 0) + quadrant(0, 1) + quadrant(1, 0) + quadrant(1, 1) + 2) >> 2;
  }
}

// Declared ahead because it and sixteen_means call each other, halving kFactor until plain pixels
// are loaded.
template <int kFactor, int kChannels>
uint8x8x2_t eight_means(const uint8_t* block, ptrdiff_t pitch);

// The means of sixteen blocks side by side, one vector to a channel.
template <int kFactor, int kChannels>
uint8x16x2_t sixteen_means(const uint8_t* block, ptrdiff_t pitch) {
  if constexpr (kFactor > 1) {
    const uint8x8x2_t left = eight_means<kFactor, kChannels>(block, pitch);
    const uint8x8x2_t right =
        eight_means<kFactor, kChannels>(block + kLanes * kFactor * kChannels, pitch);
    return {{vcombine_u8(left.val[0], right.val[0]), vcombine_u8(left.val[1], right.val[1])}};
  } else if constexpr (kChannels == 2) {
    return vld2q_u8(block);
  } else {
    return {{vld1q_u8(block)}};
  }
}

template <int kFactor, int kChannels>
uint8x8x2_t eight_means(const uint8_t* block, ptrdiff_t pitch) {
  constexpr int kHalf = kFactor / 2;
  const uint8x16x2_t upper = sixteen_means<kHalf, kChannels>(block, pitch);
  const uint8x16x2_t lower = sixteen_means<kHalf, kChannels>(block + kHalf * pitch, pitch);
  uint8x8x2_t means{};
  for (int c = 0; c < kChannels; ++c) {
    // Neighbours are summed in 16 bits, where four bytes reach at most 1020, and the rounding
    // shift matches block_mean.
    means.val[c] = vrshrn_n_u16(vpadalq_u8(vpaddlq_u8(upper.val[c]), lower.val[c]), 2);
  }
  return means;
}

template <int kFactor, int kChannels>
void reduce(uint8_t* dst, const uint8_t* src, int32_t row_bytes, int32_t rows, ptrdiff_t src_pitch,
            ptrdiff_t dst_pitch) {
  // The width arrives in bytes, also for pairs: 64 bytes at factor 4 give 64 / 8 = 8 output pairs.
  // Columns and rows that do not fill a block are dropped.
  const int32_t pixels = row_bytes / (kFactor * kChannels);
  for (int32_t y = 0; y < rows / kFactor; ++y) {
    const uint8_t* in = src + kFactor * src_pitch * y;
    uint8_t* out = dst + dst_pitch * y;
    int32_t x = 0;
    for (; x + kLanes <= pixels; x += kLanes) {
      const uint8x8x2_t means =
          eight_means<kFactor, kChannels>(in + x * kFactor * kChannels, src_pitch);
      if constexpr (kChannels == 2) {
        vst2_u8(out + 2 * x, means);
      } else {
        vst1_u8(out + x, means.val[0]);
      }
    }
    for (; x < pixels; ++x) {
      for (int c = 0; c < kChannels; ++c) {
        out[x * kChannels + c] =
            block_mean<kFactor, kChannels>(in + x * kFactor * kChannels + c, src_pitch);
      }
    }
  }
}

}  // namespace

void qelScaleDown2x(uint8_t* dst, const uint8_t* src, int32_t width, int32_t rows,
                    int32_t src_pitch, int32_t dst_pitch) {
  reduce</*kFactor=*/2, /*kChannels=*/1>(dst, src, width, rows, src_pitch, dst_pitch);
}

void qelScaleDown4x(uint8_t* dst, const uint8_t* src, int32_t width, int32_t rows,
                    int32_t src_pitch, int32_t dst_pitch) {
  reduce</*kFactor=*/4, /*kChannels=*/1>(dst, src, width, rows, src_pitch, dst_pitch);
}

void qelChromaDown2x(uint8_t* dst, const uint8_t* src, int32_t width, int32_t rows,
                     int32_t src_pitch, int32_t dst_pitch) {
  reduce</*kFactor=*/2, /*kChannels=*/2>(dst, src, width, rows, src_pitch, dst_pitch);
}

void qelChromaDown4x(uint8_t* dst, const uint8_t* src, int32_t width, int32_t rows,
                     int32_t src_pitch, int32_t dst_pitch) {
  reduce</*kFactor=*/4, /*kChannels=*/2>(dst, src, width, rows, src_pitch, dst_pitch);
}
