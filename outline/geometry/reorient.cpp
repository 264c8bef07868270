/*
 * Turns packed planes by a quarter or a half and mirrors images left to right. A turn is reduced
 * to a first source pixel and two steps, after which one loop serves the three directions; code
 * and sizes are checked before the first write. Mirroring goes row by row: blocks of eight pixels
 * are swapped from both ends while eight or more remain, and single pixels finish the middle. Both
 * blocks are loaded before either is stored, which lets source and destination be one buffer.
 */
#include "outline/geometry/reorient.h"

#include <cstring>

#include "platform/neon.h"

namespace outline {
namespace {

// A turn is a walk through the packed source: a first pixel, and a step for each destination column
// and row.
template <int kChannels>
int32_t turn(const MutablePlane& dst, const PlaneView& src, FoOrientation code) {
  const ptrdiff_t n = dst.width;
  const ptrdiff_t count = n * dst.height;
  ptrdiff_t first = count - 1;
  ptrdiff_t across = -1;
  ptrdiff_t down = -n;
  switch (code) {
    // With n = 3 the walk starts at pixel 6, the bottom left, and reads 6, 3, 0 for the first row,
    // then 7, 4, 1 for the second.
    case kTurnClockwise: first = count - n, across = -n, down = 1; break;
    case kTurnCounterClockwise: first = n - 1, across = n, down = -1; break;
    case kTurnHalf: break;
    default: return FO_STATUS_INVALID_ARGUMENT;
  }
  if (dst.empty()) return FO_STATUS_OK;
  const bool squares = dst.height == n && src.width == n;
  if (ptrdiff_t{src.width} * src.height != count || (code != kTurnHalf && !squares)) {
    return FO_STATUS_INVALID_ARGUMENT;
  }

  uint8_t* out = dst.data;
  const uint8_t* in = src.data;
  // Strides are not used here, so the rows of both planes must follow each other without padding.
  for (ptrdiff_t row = 0, rows = dst.height; row < rows; ++row, first += down) {
#pragma GCC unroll 8
    for (ptrdiff_t column = 0; column < n; ++column, out += kChannels) {
      std::memcpy(out, in + (first + column * across) * kChannels, kChannels);
    }
  }
  return FO_STATUS_OK;
}

constexpr int32_t kLanes = 8;

// Exchanges the eight pixels from `left` with the eight from `right`, reversing both.
template <int kChannels>
void swap_reversed(const uint8_t* src, uint8_t* dst, int32_t left, int32_t right) {
  if constexpr (kChannels == 1) {
    const uint8x8_t from_left = vld1_u8(src + left);
    vst1_u8(dst + left, vrev64_u8(vld1_u8(src + right)));
    vst1_u8(dst + right, vrev64_u8(from_left));
  } else {
    const auto reversed = [src](int32_t column) {
      uint8x8x3_t pixels = vld3_u8(src + kChannels * column);
      for (uint8x8_t& channel : pixels.val) channel = vrev64_u8(channel);
      return pixels;
    };
    const uint8x8x3_t from_left = reversed(left);
    vst3_u8(dst + kChannels * left, reversed(right));
    vst3_u8(dst + kChannels * right, from_left);
  }
}

// Works inward from both ends, so the row may be mirrored in place.
void mirror_row(const uint8_t* src, uint8_t* dst, int32_t columns, int32_t channels) {
  int32_t left = 0;
  int32_t end = columns;
  // With 12 columns the two blocks start at 0 and 4 and overlap; both write the same mirrored
  // bytes to the shared columns, and left = 8, end = 4 then skips the loop below.
  for (; (channels == 1 || channels == 3) && end - left >= kLanes; left += kLanes, end -= kLanes) {
    if (channels == 1) {
      swap_reversed<1>(src, dst, left, end - kLanes);
    } else {
      swap_reversed<3>(src, dst, left, end - kLanes);
    }
  }
  // An odd middle pixel is swapped with itself, which still copies it to a separate dst.
  for (; left < end; ++left, --end) {
    for (int32_t channel = 0; channel < channels; ++channel) {
      const int32_t i = left * channels + channel;
      const int32_t j = (end - 1) * channels + channel;
      const uint8_t from_left = src[i];
      dst[i] = src[j];
      dst[j] = from_left;
    }
  }
}

}  // namespace

int32_t rotate_gray_90(FoGrayPlane* dst, const FoGrayPlane* src, FoOrientation code) {
  return turn<1>(pixels_of(*dst), view_of(*src), code);
}

int32_t rotate_bgr_90(qelImage* dst, const qelImage* src, FoOrientation code) {
  turn<3>(pixels_of(*dst), view_of(*src), code);
  return FO_STATUS_OK;
}

void mirror_image_horizontal(int32_t* index_map, const uint8_t* src, int32_t src_stride,
                             uint8_t* dst, int32_t dst_stride, int32_t rows, int32_t columns,
                             int32_t channels) {
  for (int32_t i = 0; index_map != nullptr && i < columns * channels; ++i) {
    // For 4 columns of 3 channels, i = 1 gives (4 - 1 - 0) * 3 + 1 = 10.
    index_map[i] = (columns - 1 - i / channels) * channels + i % channels;
  }
  for (ptrdiff_t row = 0; row < rows; ++row) {
    mirror_row(src + row * src_stride, dst + row * dst_stride, columns, channels);
  }
}

}  // namespace outline
