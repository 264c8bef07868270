// How each image format lies in memory. Creating and copying know different sets of formats.
#pragma once

#include <cstdint>

#include "qel_outline.h"

// Formats that the base library resizes but that no caller's frame has.
inline constexpr uint32_t QEL_FORMAT_BGRX = 7;  // bytes 2, 1, 0 of four are B, G, R
inline constexpr uint32_t QEL_FORMAT_YUV444P = 19;
inline constexpr uint32_t QEL_FORMAT_S16 = 22;
inline constexpr uint32_t QEL_FORMAT_U16 = 24;
inline constexpr uint32_t QEL_FORMAT_TWO_CHANNELS = 41;

namespace qel {

// The planes after the first, measured against it.
struct ChromaPlanes {
  int count;
  int pitch_divisor;
  int row_divisor;
  int width_multiple;  // of the image; its height must be a multiple of `row_divisor`
};

struct FormatLayout {
  uint32_t format;
  int channels;  // of the first plane
  int channel_bytes;
  ChromaPlanes chroma;
  bool creatable;
  bool copyable;

  constexpr int pixel_bytes() const { return channels * channel_bytes; }
};

// Null for a code that is no format.
const FormatLayout* find_format(uint32_t format);

}  // namespace qel
