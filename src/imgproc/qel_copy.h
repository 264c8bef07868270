// Copies pixels between two images of one format and size, each with its own pitches. Of the
// 4:2:0 formats only NV21 is served.
#pragma once

#include <cstdint>

#include "src/qel_image.h"

// NV21 counts as one plane. A format that cannot be copied leaves 1 in all three.
qelStatus qelGetFormatInfo(const qelImage* image, uint32_t* planes, uint32_t* channels,
                           uint32_t* bytes);

// Rows `first` to `end` - 1 of every plane. For NV21 both bounds are raised to even numbers.
qelStatus qelCopyRows(qelImage* dst, const qelImage* src, int32_t first, int32_t end);
qelStatus qelCopyImage(qelImage* dst, const qelImage* src);

// Raises both bounds for every format, refuses QEL_FORMAT_TWO_CHANNELS, and logs nothing.
qelStatus qelCopyRowsAligned(qelImage* dst, const qelImage* src, int32_t first, int32_t end);
