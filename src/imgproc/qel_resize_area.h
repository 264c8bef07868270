// Resizes a gray image by averaging the source pixels that each destination pixel covers, so that
// a reduction does not alias. An enlargement along either axis interpolates instead.
#pragma once

#include <cstdint>

#include "src/qel_image.h"

// A sliver of a source pixel narrower than this does not count.
inline constexpr double QEL_AREA_EPS = 0.001;

// What one source pixel gives to one destination pixel along an axis.
struct qelAreaEntry {
  uint32_t source;
  uint32_t destination;
  float weight;
};

// For a reduction by `scale`. Writes at most 2 * source_size entries, in order of destination and
// with both indices times `step`, and returns their number.
int32_t qelComputeAreaTab(int32_t source_size, int32_t destination_size, uint32_t step,
                          double scale, qelAreaEntry* entries);

qelStatus qelResizeArea(const qelImage* src, qelImage* dst);
