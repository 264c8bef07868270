// Fetching the neighbours of eight unrelated positions, the dearest step of every warp and crop.
// Those in one row lie side by side, so one wide lane load brings them all.
#pragma once

#include <cstddef>
#include <cstdint>

#include "outline/geometry/plane.h"
#include "platform/neon.h"

namespace outline {

inline constexpr int32_t kGroupColumns = 8;

// The low halves hold the upper row's eight bytes, the high halves the lower row's.
struct Neighbours {
  uint8x16_t left;
  uint8x16_t right;
};

// Byte offsets of eight positions. Columns, rows and the stride are in 0..32767.
struct GroupOffsets {
  GroupOffsets(int16x8_t columns, int16x8_t rows, int32_t stride) {
    const uint16x8_t x = vreinterpretq_u16_s16(columns);
    const uint16x8_t y = vreinterpretq_u16_s16(rows);
    const auto pitch = static_cast<uint16_t>(stride);
    vst1q_u32(bytes, vmlal_n_u16(vmovl_u16(vget_low_u16(x)), vget_low_u16(y), pitch));
    vst1q_u32(bytes + 4, vmlal_n_u16(vmovl_u16(vget_high_u16(x)), vget_high_u16(y), pitch));
  }

  uint32_t bytes[kGroupColumns];
};

// Unlike memcpy, a read through a packed record compiles to a load straight into a lane.
template <typename Value>
Value load_unaligned(const uint8_t* bytes) {
  struct [[gnu::packed, gnu::may_alias]] Unaligned {
    Value value;
  };
  return reinterpret_cast<const Unaligned*>(bytes)->value;
}

// In the three gathers, lane i takes the bytes from base + offsets[i] on.

template <int kLane = 15>
uint8x16_t gather_bytes(const uint8_t* base, const uint32_t* offsets) {
  uint8x16_t lanes = vdupq_n_u8(0);
  if constexpr (kLane > 0) lanes = gather_bytes<kLane - 1>(base, offsets);
  return vsetq_lane_u8(base[offsets[kLane]], lanes, kLane);
}

template <int kLane = 7>
uint16x8_t gather_pairs(const uint8_t* base, const GroupOffsets& offsets) {
  uint16x8_t lanes = vdupq_n_u16(0);
  if constexpr (kLane > 0) lanes = gather_pairs<kLane - 1>(base, offsets);
  return vsetq_lane_u16(load_unaligned<uint16_t>(base + offsets.bytes[kLane]), lanes, kLane);
}

template <int kLane = 3>
uint32x4_t gather_words(const uint8_t* base, const uint32_t* offsets) {
  uint32x4_t lanes = vdupq_n_u32(0);
  if constexpr (kLane > 0) lanes = gather_words<kLane - 1>(base, offsets);
  return vsetq_lane_u32(load_unaligned<uint32_t>(base + offsets[kLane]), lanes, kLane);
}

// The first, second and third byte at each of eight offsets. The fourth is read too.
inline uint8x8x3_t gather_triples(const uint8_t* base, const uint32_t* offsets) {
  const uint16x8_t low = vreinterpretq_u16_u32(gather_words(base, offsets));
  const uint16x8_t high = vreinterpretq_u16_u32(gather_words(base, offsets + 4));
  const uint16x8_t first_two = vuzp1q_u16(low, high);
  return {{vmovn_u16(first_two), vshrn_n_u16(first_two, 8), vmovn_u16(vuzp2q_u16(low, high))}};
}

// Columns are in 0..width - 2 and rows in 0..height - 2.
inline Neighbours gather_neighbours(const PlaneView& plane, int16x8_t columns, int16x8_t rows) {
  const GroupOffsets offsets(columns, rows, plane.stride);
  const uint8x16_t top = vreinterpretq_u8_u16(gather_pairs(plane.row(0), offsets));
  const uint8x16_t bottom = vreinterpretq_u8_u16(gather_pairs(plane.row(1), offsets));
  return {vuzp1q_u8(top, bottom), vuzp2q_u8(top, bottom)};
}

// Into 0..side - 2, so that the next pixel exists too.
inline int16x8_t clamp_to_cell(int16x8_t index, int32_t side) {
  return vminq_s16(vmaxq_s16(index, vdupq_n_s16(0)), vdupq_n_s16(static_cast<int16_t>(side - 2)));
}

}  // namespace outline
