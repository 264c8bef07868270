/*
 * Creates images as one guarded block with the planes one after another, sized from the format's
 * layout, and frees them through data[0].
 */
#include "src/qel_image.h"

#include "src/qel_memory.h"

qelImage qelCreateImage(int32_t width, int32_t height, uint32_t format) {
  const qel::FormatLayout* layout = qel::find_format(format);
  if (!layout || !layout->creatable || width < 1 || height < 1) return {};

  qelImage image{.format = format, .width = width, .height = height};
  const qel::ChromaPlanes& chroma = layout->chroma;
  if (width % chroma.width_multiple != 0 || height % chroma.row_divisor != 0) return image;

  const int64_t pitch = int64_t{width} * layout->pixel_bytes();
  // Dividing the limit avoids a large product, and a pitch that passes also fits the int32_t it is
  // stored in.
  if (pitch > QEL_PAYLOAD_LIMIT / height) return {};
  const int64_t first_bytes = pitch * height;
  const int64_t chroma_pitch = pitch / chroma.pitch_divisor;
  const int64_t chroma_bytes = chroma_pitch * (height / chroma.row_divisor);

  // The record takes over the block here. For a 6x4 YUV420P image the first plane has 24 bytes and
  // each chroma plane 3 * 2 = 6, so the planes start at 0, 24 and 30 of 36 bytes.
  image.data[0] = qel::make_buffer<uint8_t>(first_bytes + chroma.count * chroma_bytes).release();
  if (!image.data[0]) return {};
  image.pitch[0] = static_cast<int32_t>(pitch);
  for (int plane = 1; plane <= chroma.count; ++plane) {
    image.data[plane] = image.data[0] + first_bytes + (plane - 1) * chroma_bytes;
    image.pitch[plane] = static_cast<int32_t>(chroma_pitch);
  }
  return image;
}

qelStatus qelReleaseImage(qelImage* image) {
  if (!image || !image->data[0]) return QEL_INVALID_ARGUMENT;
  qelFree(image->data[0]);
  return QEL_OK;
}

qelStatus qelFreeImage(qelImage* image) {
  const qelStatus status = qelReleaseImage(image);
  // With data[0] cleared, a second call returns QEL_INVALID_ARGUMENT instead of freeing twice;
  // qelReleaseImage alone gives no such protection.
  if (status == QEL_OK) image->data[0] = nullptr;
  return status;
}
