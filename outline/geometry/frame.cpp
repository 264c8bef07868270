#include "outline/geometry/frame.h"

namespace outline {
namespace {

struct FrameFormat {
  uint32_t code;
  FrameLayout layout;
  int32_t pixel_bytes;
  int32_t chroma_planes;
  int32_t chroma_bytes;
};

constexpr FrameFormat kFrameFormats[] = {
    {QEL_FORMAT_NV21, FrameLayout::kNv21, 1, 1, 2},
    {QEL_FORMAT_NV12, FrameLayout::kNv12, 1, 1, 2},
    {QEL_FORMAT_YV12, FrameLayout::kYv12, 1, 2, 1},
    {QEL_FORMAT_BGR, FrameLayout::kBgr, 3, 0, 0},
    {QEL_FORMAT_GRAY, FrameLayout::kLumaOnly, 1, 0, 0},
    {QEL_FORMAT_YUV420P, FrameLayout::kLumaOnly, 1, 0, 0},
};

const FrameFormat* find_format(uint32_t code) {
  for (const FrameFormat& format : kFrameFormats) {
    if (format.code == code) return &format;
  }
  return nullptr;
}

bool has_pixels(const qelImage* image) {
  return image != nullptr && image->data[0] != nullptr && is_frame_side(image->width) &&
         is_frame_side(image->height);
}

bool is_readable(const PlaneView& plane, int32_t pixel_bytes) {
  return plane.data != nullptr && plane.stride >= plane.width * pixel_bytes &&
         plane.stride <= kMaxFrameSide;
}

}  // namespace

std::optional<FrameView> view_frame(const qelImage* image) {
  if (!has_pixels(image)) return std::nullopt;
  const FrameFormat* format = find_format(image->format);
  if (format == nullptr) return std::nullopt;

  FrameView frame{format->layout, view_of(*image), {}};
  if (!is_readable(frame.pixels, format->pixel_bytes)) return std::nullopt;
  for (int32_t i = 0; i < format->chroma_planes; ++i) {
    PlaneView& plane = frame.chroma[i];
    plane = {image->data[i + 1], image->width / 2, image->height / 2, image->pitch[i + 1]};
    if (plane.stride == 0 && frame.is_semi_planar()) plane.stride = frame.pixels.stride;
    if (!is_readable(plane, format->chroma_bytes)) return std::nullopt;
  }
  return frame;
}

bool is_frame_well_formed(const qelImage* image) {
  return has_pixels(image) && (find_format(image->format) == nullptr || view_frame(image));
}

}  // namespace outline
