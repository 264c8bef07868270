// Resizes one image into another that already has the wanted size and format. Equal sizes are a
// copy, whatever the mode. Between gray and a YUV format only the luma plane takes part.
#pragma once

#include <cstdint>

#include "src/qel_image.h"

// Any other value means bilinear.
enum qelResizeMode : uint32_t {
  QEL_RESIZE_BILINEAR = 2,
  QEL_RESIZE_NEAREST = 3,       // gray only
  QEL_RESIZE_BILINEAR_Q12 = 4,  // gray only
  QEL_RESIZE_AREA = 5,          // gray only, whole images on the calling thread
};

// One band of destination rows, `first` to `end` - 1.
struct qelResizeJob {
  const qelImage* src;
  qelImage* dst;
  uint32_t mode;
  int32_t first;
  int32_t end;
};

// Uses four threads on the MediaTek chips that gain from it, else only the caller's.
qelStatus qelResize(const qelImage* src, qelImage* dst, uint32_t mode);
// `threads` is clamped to 1..8.
qelStatus qelResizeWithThreads(const qelImage* src, qelImage* dst, uint32_t mode, int32_t threads);
// For callers that split the work themselves, at even rows.
qelStatus qelResizeRows(const qelImage* src, qelImage* dst, uint32_t mode, int32_t first,
                        int32_t end);
qelStatus qelResizeBand(const qelResizeJob* job);

// A second entry for gray and NV21 images at least 17 wide, in QEL_RESIZE_BILINEAR only. Its
// general path truncates where the first one's rounds.
qelStatus qelResizeBilinear(const qelImage* src, qelImage* dst, uint32_t mode);
qelStatus qelResizeBilinearRows(const qelImage* src, qelImage* dst, uint32_t mode, int32_t first,
                                int32_t end);
qelStatus qelResizeBilinearBand(const qelResizeJob* job);
