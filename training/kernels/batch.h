// The element of every training tensor: one value of each of 32 samples, as bfloat16.
// With the samples in the lanes, a layer of three channels fills the vector unit as well as a
// layer of a hundred, and at 16 bits the largest maps cost half the memory traffic.
#pragma once

#include <bit>
#include <cstdint>

#ifdef __AVX512BF16__
#include <immintrin.h>
#endif

namespace kernels {

inline constexpr int kBatchSize = 32;
inline constexpr int kLanes = kBatchSize / 2;
inline constexpr uint32_t kUpperHalf = 0xFFFF0000U;
inline constexpr uint32_t kRounding = 0x8000U;

using Floats = float __attribute__((vector_size(4 * kLanes)));
using Ints = int32_t __attribute__((vector_size(4 * kLanes)));

// Two bfloat16 to a lane: an even sample in the lower half and the next odd one in the upper.
using Batch = uint32_t __attribute__((vector_size(4 * kLanes)));

inline Floats even(Batch batch) { return reinterpret_cast<Floats>(batch << 16); }
inline Floats odd(Batch batch) { return reinterpret_cast<Floats>(batch & kUpperHalf); }

inline Batch narrow(Floats evens, Floats odds) {
  return ((reinterpret_cast<Batch>(evens) + kRounding) >> 16) |
         ((reinterpret_cast<Batch>(odds) + kRounding) & kUpperHalf);
}

inline uint16_t narrow(float value) {
  return static_cast<uint16_t>((std::bit_cast<uint32_t>(value) + kRounding) >> 16);
}

inline Batch add(Batch a, Batch b) { return narrow(even(a) + even(b), odd(a) + odd(b)); }

// Adds, lane by lane, the product of the lower halves and the product of the upper halves.
inline Floats dot(Floats sum, Batch a, Batch b) {
#ifdef __AVX512BF16__
  return _mm512_dpbf16_ps(sum, reinterpret_cast<__m512bh>(a), reinterpret_cast<__m512bh>(b));
#else
  return sum + even(a) * even(b) + odd(a) * odd(b);
#endif
}

inline float total(Floats v) {
  const auto eight = __builtin_shufflevector(v, v, 0, 1, 2, 3, 4, 5, 6, 7) +
                     __builtin_shufflevector(v, v, 8, 9, 10, 11, 12, 13, 14, 15);
  const auto four = __builtin_shufflevector(eight, eight, 0, 1, 2, 3) +
                    __builtin_shufflevector(eight, eight, 4, 5, 6, 7);
  const auto two =
      __builtin_shufflevector(four, four, 0, 1) + __builtin_shufflevector(four, four, 2, 3);
  return two[0] + two[1];
}

// A map of `pixels` x `channels` batches. Pixel number `pixels` exists too and is zero: it stands
// for every position outside the map.
struct Map {
  Batch* data = nullptr;
  int pixels = 0;
  int channels = 0;

  [[nodiscard]] Batch* at(int pixel) const { return data + int64_t{pixel} * channels; }
};

}  // namespace kernels
