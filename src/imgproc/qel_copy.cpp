/*
 * Copies rows between two images plane by plane and row by row, because the pitches may differ.
 * The entries check sizes, formats and bounds first, and the shared copy loop then looks up the
 * layout and scales the row numbers down for chroma planes. NV21 goes through the aligned entry,
 * whose even bounds keep luma rows together with their chroma rows.
 */
#include "src/imgproc/qel_copy.h"

#include <algorithm>
#include <cstring>

#include "src/qel_log.h"

namespace {

const qel::FormatLayout* find_copyable(uint32_t format) {
  const qel::FormatLayout* layout = qel::find_format(format);
  return layout && layout->copyable ? layout : nullptr;
}

// Looks at plane 0 only, since the number of chroma planes is not known until copy_planes has the
// layout. `first` may equal or exceed `end`, and then nothing is copied.
bool can_copy(const qelImage* dst, const qelImage* src, int32_t first, int32_t end) {
  return dst && src && dst->data[0] && src->data[0] && first >= 0 && end <= src->height &&
         dst->width == src->width && dst->height == src->height && dst->format == src->format &&
         src->width >= 1 && src->height >= 1;
}

// Works in 64 bits, so that raising INT32_MAX cannot overflow. 5 becomes 6 and 4 stays 4.
int64_t raise_to_even(int64_t row) { return row + (row & 1); }

qelStatus copy_planes(qelImage& dst, const qelImage& src, int64_t first, int64_t end) {
  const qel::FormatLayout* layout = find_copyable(src.format);
  if (!layout) return QEL_UNSUPPORTED_FORMAT;
  // Checks all chroma pointers before the first row is written, so a refused call leaves `dst`
  // untouched.
  for (int plane = 1; plane <= layout->chroma.count; ++plane) {
    if (!dst.data[plane] || !src.data[plane]) return QEL_INVALID_ARGUMENT;
  }
  // Raising can put `end` one past an odd height: with 5 rows, 5 becomes 6 and is cut back to 5.
  end = std::min<int64_t>(end, src.height);
  const size_t row_bytes = static_cast<size_t>(src.width) * layout->pixel_bytes();
  for (int plane = 0; plane <= layout->chroma.count; ++plane) {
    const int divisor = plane == 0 ? 1 : layout->chroma.row_divisor;
    for (int64_t y = first / divisor; y < end / divisor; ++y) {
      // Unlike memcpy, memmove allows a source and destination row to overlap.
      std::memmove(qel::image_row(dst, y, plane), qel::image_row(src, y, plane), row_bytes);
    }
  }
  return QEL_OK;
}

}  // namespace

qelStatus qelGetFormatInfo(const qelImage* image, uint32_t* planes, uint32_t* channels,
                           uint32_t* bytes) {
  *planes = *channels = *bytes = 1;
  const qel::FormatLayout* layout = find_copyable(image->format);
  if (!layout) return QEL_UNSUPPORTED_FORMAT;
  if (image->format != QEL_FORMAT_NV21) *planes += layout->chroma.count;
  *channels = layout->channels;
  *bytes = layout->channel_bytes;
  return QEL_OK;
}

qelStatus qelCopyRows(qelImage* dst, const qelImage* src, int32_t first, int32_t end) {
  if (!can_copy(dst, src, first, end)) return QEL_INVALID_ARGUMENT;
  // Must come before copy_planes, which takes the bounds as they are.
  if (src->format == QEL_FORMAT_NV21) return qelCopyRowsAligned(dst, src, first, end);
  const qelStatus status = copy_planes(*dst, *src, first, end);
  if (status == QEL_UNSUPPORTED_FORMAT) {
    QEL_LOG_ERROR("%s %d ret=%d\n", "src/imgproc/qel_copy", __LINE__, status);
  }
  return status;
}

qelStatus qelCopyImage(qelImage* dst, const qelImage* src) {
  return dst ? qelCopyRows(dst, src, 0, dst->height) : QEL_INVALID_ARGUMENT;
}

qelStatus qelCopyRowsAligned(qelImage* dst, const qelImage* src, int32_t first, int32_t end) {
  if (!can_copy(dst, src, first, end)) return QEL_INVALID_ARGUMENT;
  if (src->format == QEL_FORMAT_TWO_CHANNELS) return QEL_UNSUPPORTED_FORMAT;
  return copy_planes(*dst, *src, raise_to_even(first), raise_to_even(end));
}
