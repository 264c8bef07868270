// The float convolution tile over packed filters: four pixels of a row by four or eight filters.
// Every sum starts from the bias and takes its products one at a time, in the order of the packing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "impl_copt/copt_activation.h"
#include "impl_copt/copt_lanes.h"

namespace MRAX {

inline constexpr int32_t kTilePixels = 4;

// Appends `taps` consecutive weights of kFilters filters, which lie `filter_size` apart, tap by tap
// with the filter fastest. Returns the end of what it wrote.
template <int kFilters>
float* pack_filter_taps(const float* weights, ptrdiff_t filter_size, ptrdiff_t taps,
                        float* packed) {
  ptrdiff_t tap = 0;
  for (; tap + kFloatLanes <= taps; tap += kFloatLanes) {
    for (ptrdiff_t f = 0; f < kFilters; f += kFloatLanes) {
      const auto row = [&](ptrdiff_t i) {
        return vld1q_f32(weights + (f + i) * filter_size + tap);
      };
      const float32x4x2_t even = vzipq_f32(row(0), row(2));
      const float32x4x2_t odd = vzipq_f32(row(1), row(3));
      for (ptrdiff_t half = 0; half < 2; ++half) {
        float* target = packed + (tap + 2 * half) * kFilters + f;
        vst1q_f32(target, vzip1q_f32(even.val[half], odd.val[half]));
        vst1q_f32(target + kFilters, vzip2q_f32(even.val[half], odd.val[half]));
      }
    }
  }
  for (; tap < taps; ++tap) {
    for (ptrdiff_t f = 0; f < kFilters; ++f)
      packed[tap * kFilters + f] = weights[f * filter_size + tap];
  }
  return packed + taps * kFilters;
}

// Packs whole filters in blocks of kFilters; the block of filter f starts at f * filter_size.
template <int kFilters>
void pack_filters(const float* weights, ptrdiff_t filter_size, int32_t filters, float* packed) {
  for (ptrdiff_t f = 0; f < filters; f += kFilters) {
    packed =
        pack_filter_taps<kFilters>(weights + f * filter_size, filter_size, filter_size, packed);
  }
}

template <int kFilters>
class PackedTile {
 public:
  // `packed` is the block's weights, which `accumulate` consumes from the front.
  PackedTile(const float* packed, const float* bias) : packed_(packed) {
    for (auto& pixel : sums_) {
      for (ptrdiff_t v = 0; v < kVectors; ++v) pixel[v] = vld1q_f32(bias + v * kFloatLanes);
    }
  }

  // Takes `taps` consecutive input values of each pixel; the pixels lie `pixel_step` apart.
  void accumulate(const float* input, ptrdiff_t pixel_step, ptrdiff_t taps) {
    float32x4_t values[kTilePixels];
    const float* end = input + taps;
    for (; end - input >= kFloatLanes; input += kFloatLanes) {
      for (int p = 0; p < kTilePixels; ++p) values[p] = vld1q_f32(input + p * pixel_step);
      add_tap<0>(values);
      add_tap<1>(values);
      add_tap<2>(values);
      add_tap<3>(values);
    }
    for (; input < end; ++input) {
      for (int p = 0; p < kTilePixels; ++p) values[p] = vld1q_dup_f32(input + p * pixel_step);
      add_tap<0>(values);
    }
  }

  void store(float* output, ptrdiff_t pixel_step, Activation activation) const {
#pragma GCC unroll 4
    for (int p = 0; p < kTilePixels; ++p) {
      for (ptrdiff_t v = 0; v < kVectors; ++v) {
        vst1q_f32(output + p * pixel_step + v * kFloatLanes, activation(sums_[p][v]));
      }
    }
  }

 private:
  static constexpr int kVectors = kFilters / kFloatLanes;

  template <int kLane>
  void add_tap(const float32x4_t (&values)[kTilePixels]) {
    for (int v = 0; v < kVectors; ++v, packed_ += kFloatLanes) {
      const float32x4_t weights = vld1q_f32(packed_);
      for (int p = 0; p < kTilePixels; ++p) {
        sums_[p][v] = vaddq_f32(sums_[p][v], vmulq_laneq_f32(weights, values[p], kLane));
      }
    }
  }

  const float* packed_;
  float32x4_t sums_[kTilePixels][kVectors];
};

}  // namespace MRAX
