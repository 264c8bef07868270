// The vector form of the rescale step (qopt_rescale.h), sixteen codes at a time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/neon.h"

namespace MRAX {

inline constexpr size_t kCodesPerVector = 16;

// Sixteen 32-bit lanes. They are unsigned because sums wrap around; narrowing reads them as signed.
struct WideLanes {
  std::array<uint32x4_t, 4> part;

  static WideLanes all(int32_t value) {
    const uint32x4_t lanes = vdupq_n_u32(static_cast<uint32_t>(value));
    return {{lanes, lanes, lanes, lanes}};
  }

  static WideLanes load(const uint32_t* values) {
    return {
        {vld1q_u32(values), vld1q_u32(values + 4), vld1q_u32(values + 8), vld1q_u32(values + 12)}};
  }

  // One lookup a part, where widening by halves takes six instructions. Indices out of range give
  // 0.
  static WideLanes widen(uint8x16_t codes) {
    const auto spread = [codes](uint32_t first) {
      constexpr uint32_t kZeros = 0xFFFFFF00;
      const uint32x4_t indices = {kZeros + first, kZeros + first + 1, kZeros + first + 2,
                                  kZeros + first + 3};
      return vreinterpretq_u32_u8(vqtbl1q_u8(codes, vreinterpretq_u8_u32(indices)));
    };
    return {{spread(0), spread(4), spread(8), spread(12)}};
  }

  template <typename Operation>
  WideLanes zip(const WideLanes& other, Operation operation) const {
    return {{operation(part[0], other.part[0]), operation(part[1], other.part[1]),
             operation(part[2], other.part[2]), operation(part[3], other.part[3])}};
  }

  WideLanes operator+(const WideLanes& other) const {
    return zip(other, [](uint32x4_t a, uint32x4_t b) { return vaddq_u32(a, b); });
  }
  WideLanes operator-(const WideLanes& other) const {
    return zip(other, [](uint32x4_t a, uint32x4_t b) { return vsubq_u32(a, b); });
  }
  WideLanes operator*(const WideLanes& other) const {
    return zip(other, [](uint32x4_t a, uint32x4_t b) { return vmulq_u32(a, b); });
  }
  WideLanes min(const WideLanes& other) const {
    return zip(other, [](uint32x4_t a, uint32x4_t b) { return vminq_u32(a, b); });
  }
};

// Gives clamp((sum + offset) >> shift, 0, 255) for any shift, which may differ from lane to lane.
struct LaneNarrower {
  WideLanes negated_shifts;

  uint8x16_t operator()(const WideLanes& sum, const WideLanes& offset) const {
    const WideLanes total = sum + offset;
    const auto quarter = [&](int i) {
      return vqmovn_s32(vshlq_s32(vreinterpretq_s32_u32(total.part[i]),
                                  vreinterpretq_s32_u32(negated_shifts.part[i])));
    };
    return vqmovun_high_s16(vqmovun_s16(vcombine_s16(quarter(0), quarter(1))),
                            vcombine_s16(quarter(2), quarter(3)));
  }
};

// The same for one shift above 16, in 6 instructions for 14: the addition itself drops 16 bits.
template <int kShift>
struct FixedNarrower {
  uint8x16_t operator()(const WideLanes& sum, const WideLanes& offset) const {
    const auto half = [&](int i) {
      const uint16x4_t low = vaddhn_u32(sum.part[i], offset.part[i]);
      return vreinterpretq_s16_u16(vaddhn_high_u32(low, sum.part[i + 1], offset.part[i + 1]));
    };
    return vqshrun_high_n_s16(vqshrun_n_s16(half(0), kShift - 16), half(2), kShift - 16);
  }
};

// Calls `loop` with the fastest narrower for `shift`. The search gives 19 to 22 whenever the input
// and output ranges are within a factor of about four of each other.
template <typename Loop>
void with_narrower(int32_t shift, Loop loop) {
  switch (shift) {
    case 19: return loop(FixedNarrower<19>{});
    case 20: return loop(FixedNarrower<20>{});
    case 21: return loop(FixedNarrower<21>{});
    case 22: return loop(FixedNarrower<22>{});
    default: return loop(LaneNarrower{WideLanes::all(-shift)});
  }
}

// The first `count` (below 16) codes of a vector, without touching memory beyond them.
inline uint8x16_t load_partial(const uint8_t* source, size_t count) {
  uint8_t codes[kCodesPerVector] = {};
  std::memcpy(codes, source, count);
  return vld1q_u8(codes);
}

inline void store_partial(uint8_t* target, uint8x16_t value, size_t count) {
  uint8_t codes[kCodesPerVector];
  vst1q_u8(codes, value);
  std::memcpy(target, codes, count);
}

// Fills output[0, count) with step(load), where load(input) is the vector of an input array at the
// position being written. The output may be one of the inputs.
template <typename Step>
[[gnu::flatten]] void transform_codes(uint8_t* output, size_t count, Step step) {
  const size_t rest = count % kCodesPerVector;
  const size_t whole = count - rest;
#pragma GCC unroll 4
  for (size_t i = 0; i < whole; i += kCodesPerVector) {
    vst1q_u8(output + i, step([i](const uint8_t* input) { return vld1q_u8(input + i); }));
  }
  if (rest == 0) return;
  const auto load = [=](const uint8_t* input) { return load_partial(input + whole, rest); };
  store_partial(output + whole, step(load), rest);
}

}  // namespace MRAX
