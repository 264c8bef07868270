// Resize kernels for packed colour, 16-bit samples, and the nearest and Q12 modes of gray. Each
// writes destination rows `first` to `end` - 1 and keeps no state, so bands can run side by side.
#pragma once

#include <cstdint>

#include "src/qel_image.h"

qelStatus qelResizeBgr(const qelImage* src, qelImage* dst, uint32_t first, uint32_t end);
qelStatus qelResizeBgrxToBgr(const qelImage* src, qelImage* dst, uint32_t first, uint32_t end);
qelStatus qelResizeU16(const qelImage* src, qelImage* dst, uint32_t first, uint32_t end);
// An exact 4x enlargement lowers both bounds to multiples of 4.
qelStatus qelResizeS16(const qelImage* src, qelImage* dst, uint32_t first, uint32_t end);
qelStatus qelResizeGrayNearest(const qelImage* src, qelImage* dst, uint32_t first, uint32_t end);
// Its rows, unlike its columns, are placed without half-pixel centres.
qelStatus qelResizeGrayQ12(const qelImage* src, qelImage* dst, uint32_t first, uint32_t end);
