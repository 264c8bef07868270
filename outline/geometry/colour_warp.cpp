#include "outline/geometry/colour_warp.h"

#include <algorithm>
#include <numbers>

#include "outline/geometry/colour.h"
#include "outline/geometry/fused_warp.h"
#include "outline/geometry/normface_map.h"
#include "outline/geometry/sampling.h"
#include "outline/geometry/similarity_source.h"
#include "src/qel_image.h"

namespace outline {
namespace {

constexpr int32_t kChannels = 3;
constexpr uint8_t kMidGray = 128;

// The angle that undoes a turn.
float backward_angle(FoOrientation code) {
  constexpr double kPi = std::numbers::pi_v<float>;
  switch (code) {
    case kTurnClockwise: return static_cast<float>(-kPi / 2);
    case kTurnCounterClockwise: return static_cast<float>(-3 * kPi / 2);
    case kTurnHalf: return static_cast<float>(-kPi);
    default: return 0;
  }
}

std::optional<FrameView> view_colour_frame(const qelImage* image) {
  const std::optional<FrameView> frame = view_frame(image);
  return frame && frame->layout != FrameLayout::kLumaOnly ? frame : std::nullopt;
}

// Whether p lies in the frame and at least `margin` pixels before its last column and row.
template <typename Point>
bool lies_within(const FrameView& frame, Point p, int32_t margin) {
  return p.x >= 0 && p.x <= frame.width() - 1 - margin && p.y >= 0 &&
         p.y <= frame.height() - 1 - margin;
}

template <typename Point>
FoPointF to_floats(Point p) {
  return {static_cast<float>(p.x), static_cast<float>(p.y)};
}

uint8_t sample_byte(const PlaneView& plane, FoPointF p) {
  return static_cast<uint8_t>(sample_bilinear(plane, 1, 0, p.x, p.y));
}

// `pixel(column, row, bgr)` writes one output pixel.
template <typename Pixel>
int32_t fill_bgr(const MutablePlane output, Pixel pixel) {
  for (int32_t r = 0; r < output.height; ++r) {
    for (int32_t c = 0; c < output.width; ++c) pixel(c, r, output.row(r) + kChannels * c);
  }
  return FO_STATUS_OK;
}

int32_t warp_packed(const qelImage& output, const FrameView frame, const NormfaceMap map) {
  return fill_bgr(pixels_of(output), [&](int32_t c, int32_t r, uint8_t* bgr) {
    const FoPointF p = map(c, r);
    if (!lies_within(frame, p, 0)) {
      std::fill_n(bgr, kChannels, 0);
      return;
    }
    const auto sample = [&](int32_t channel) {
      return static_cast<uint8_t>(sample_bilinear(frame.pixels, kChannels, channel, p.x, p.y));
    };
    std::ranges::copy(std::array{sample(0), sample(1), sample(2)}, bgr);
  });
}

int32_t warp_packed(const qelImage& output, const PlaneView src, const SimilaritySource source,
                    uint8_t outside) {
  return fill_bgr(pixels_of(output), [&](int32_t c, int32_t r, uint8_t* bgr) {
    const PointD p = source(c, r);
    if (!has_four_neighbours(src, p)) {
      std::fill_n(bgr, kChannels, outside);
      return;
    }
    const auto x = static_cast<int32_t>(p.x);
    const auto y = static_cast<int32_t>(p.y);
    const double fx = p.x - x;
    const double fy = p.y - y;
    const uint8_t* top = src.row(y) + kChannels * x;
    const uint8_t* bottom = top + src.stride;
    for (int32_t k = 0; k < kChannels; ++k) {
      bgr[k] =
          static_cast<uint8_t>((1 - fy) * (1 - fx) * top[k] + fx * (1 - fy) * top[k + kChannels] +
                               fy * (1 - fx) * bottom[k] + fx * fy * bottom[k + kChannels]);
    }
  });
}

// Samples the frame into `yuv`, an image of its own format. A block's chroma comes from its top
// left pixel in YV12. In NV12 and NV21 it comes from the top right, and is neutral when that pixel
// or one below it lies outside.
template <typename Source>
void sample_yuv(const qelImage yuv, const FrameView frame, const Source source) {
  const MutablePlane luma = pixels_of(yuv);
  for (int32_t r = 0; r < luma.height; ++r) {
    const bool top_row = r % 2 == 0;
    const auto chroma_row = [&](int plane) {
      return yuv.data[plane] + ptrdiff_t{r / 2} * yuv.pitch[plane];
    };
    for (int32_t c = 0; c < luma.width; ++c) {
      const auto position = source(c, r);
      const bool inside = lies_within(frame, position, 1);
      const FoPointF p = to_floats(position);
      luma.row(r)[c] = inside ? sample_byte(frame.pixels, p) : 0;
      if (!frame.is_semi_planar()) {
        for (int k = 0; k < 2 && top_row && c % 2 == 0; ++k) {
          chroma_row(1 + k)[c / 2] = inside ? sample_byte(frame.chroma[k], p / 2) : kNeutralChroma;
        }
      } else if (!inside) {
        std::fill_n(chroma_row(1) + (c & ~1), 2, kNeutralChroma);
      } else if (top_row && c % 2 == 1) {
        const auto first = sample_bilinear_chroma(frame.chroma[0], 0, p.x, p.y);
        const auto second = sample_bilinear_chroma(frame.chroma[0], 1, p.x, p.y);
        chroma_row(1)[c - 1] = static_cast<uint8_t>(first);
        chroma_row(1)[c] = static_cast<uint8_t>(second);
      }
    }
  }
}

template <typename Source>
int32_t warp_through_yuv(qelImage* output, const FrameView& frame, uint32_t format,
                         const Source& source) {
  const qel::Image yuv(output->width, output->height, format);
  if (!yuv) return FO_STATUS_FAILED;
  sample_yuv(*yuv, frame, source);
  switch (frame.layout) {
    case FrameLayout::kNv12: return nv12_to_bgr(yuv.get(), output);
    case FrameLayout::kNv21: return nv21_to_bgr(yuv.get(), output);
    default: return yv12_to_bgr(yuv.get(), output);
  }
}

template <typename Position>
int32_t warp_fused(const qelImage& output, const FrameView& frame, FusedBorder border,
                   Position position) {
  if (output.width % 2 != 0 || output.height % 2 != 0) return FO_STATUS_UNSUPPORTED;
  warp_semi_planar(pixels_of(output), frame, position(0, 0), position(1, 0), position(0, 1),
                   border);
  return FO_STATUS_OK;
}

enum class Form { kVector, kScalar };

int32_t warp_normface(Form form, const qelImage* image, const float* theta, const int32_t* crop,
                      FoOrientation code, qelImage* output) {
  const std::optional<FrameView> frame = view_colour_frame(image);
  if (!frame) return FO_STATUS_UNSUPPORTED;
  const NormfaceMap map(theta, crop, backward_angle(code), output->width, output->height);
  if (frame->layout == FrameLayout::kBgr) return warp_packed(*output, *frame, map);
  if (form == Form::kScalar || !frame->is_semi_planar()) {
    return warp_through_yuv(output, *frame, image->format, map);
  }
  return warp_fused(*output, *frame, FusedBorder::kContinueEdge,
                    [&](float c, float r) { return map.direct(c, r); });
}

int32_t warp_patch(Form form, qelImage* output, const qelImage* image,
                   const std::optional<SimilaritySource>& source) {
  const std::optional<FrameView> frame = view_colour_frame(image);
  if (!source || !frame) return FO_STATUS_UNSUPPORTED;
  if (frame->layout == FrameLayout::kBgr) {
    return warp_packed(*output, frame->pixels, *source, form == Form::kScalar ? kMidGray : 0);
  }
  if (form == Form::kScalar || !frame->is_semi_planar()) {
    return warp_through_yuv(output, *frame, image->format, *source);
  }
  return warp_fused(*output, *frame, FusedBorder::kBlack,
                    [&](double c, double r) { return to_floats((*source)(c, r)); });
}

}  // namespace

int32_t get_normface_bili(const qelImage* frame, const float* theta, const int32_t* crop,
                          FoOrientation code, qelImage* output) {
  return warp_normface(Form::kVector, frame, theta, crop, code, output);
}

int32_t get_normface_bili_scalar(const qelImage* frame, const float* theta, const int32_t* crop,
                                 FoOrientation code, qelImage* output) {
  return warp_normface(Form::kScalar, frame, theta, crop, code, output);
}

int32_t warp_bgr_by_similarity(qelImage* output, const qelImage* frame,
                               const FoPointF* image_points, const FoPointF* reference_points,
                               int32_t n, FoSimilarity* similarity) {
  return warp_patch(Form::kVector, output, frame,
                    fit_similarity_source(image_points, reference_points, n, similarity));
}

int32_t warp_bgr_by_similarity_scalar(qelImage* output, const qelImage* frame,
                                      const FoPointF* image_points,
                                      const FoPointF* reference_points, int32_t n,
                                      FoSimilarity* similarity) {
  return warp_patch(Form::kScalar, output, frame,
                    fit_similarity_source(image_points, reference_points, n, similarity));
}

}  // namespace outline
