#include "outline/geometry/crop.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <utility>

#include "outline/geometry/layout.h"
#include "outline/geometry/reorient.h"
#include "outline/geometry/resample.h"
#include "outline/geometry/sampling.h"
#include "platform/saturate.h"

namespace outline {
namespace {

using platform::trunc_to;

constexpr uint8_t kBeyondFrame = 128;

// Nothing for a square without pixels or one that leaves the range of int32_t.
std::optional<FoFaceBox> make_square(int64_t x, int64_t y, int64_t side) {
  const auto fits = [side](int64_t start) {
    return std::in_range<int32_t>(start) && std::in_range<int32_t>(start + side);
  };
  if (side < 1 || !std::in_range<int32_t>(side) || !fits(x) || !fits(y)) return std::nullopt;
  const auto length = static_cast<int32_t>(side);
  return FoFaceBox{static_cast<int32_t>(x), static_cast<int32_t>(y), length, length};
}

// The square around the centre of a width x height box at the corner of `box`.
std::optional<FoFaceBox> centred_square(FoFaceBox box, int64_t width, int64_t height,
                                        int64_t side) {
  return make_square(box.x + width / 2 - side / 2, box.y + height / 2 - side / 2, side);
}

int64_t mean_side(FoFaceBox box) { return (int64_t{box.width} + box.height) / 2; }

bool is_margin_mode(int32_t mode) { return mode == kMarginSixth || mode == kMarginCentred; }

std::optional<FoFaceBox> expand_box(FoFaceBox box, int32_t mode, bool keep_box, FoOrientation code,
                                    float factor) {
  // How many margins the square starts before the box, by orientation code.
  struct Shares {
    double left;
    double top;
  };
  constexpr Shares kShares[] = {{1, 0.9}, {0.9, 1}, {1.1, 1}, {1, 1.1}};

  const int64_t s = mean_side(box);
  if (keep_box || code < kUpright || code > kTurnHalf) return make_square(box.x, box.y, s);
  const int64_t quarter = s / 4;
  const double margin =
      std::trunc(mode == kMarginSixth ? static_cast<float>(quarter) * factor / 1.5
                                      : (factor - 1) * static_cast<float>(s) / 2.0);
  const Shares shares = kShares[code - kUpright];
  return make_square(trunc_to<int64_t>(box.x - shares.left * margin),
                     trunc_to<int64_t>(box.y - shares.top * margin),
                     trunc_to<int64_t>(static_cast<float>(s) * factor));
}

void publish(FoFaceBox window, int32_t plane_width, FoFaceBox* square, float* scale) {
  *square = window;
  *scale = static_cast<float>(plane_width) / static_cast<float>(window.width);
}

void fill(const MutablePlane& plane, uint8_t value, int32_t row_bytes) {
  for (int32_t r = 0; r < plane.height && row_bytes > 0; ++r) {
    std::memset(plane.row(r), value, row_bytes);
  }
}

int32_t sample_window(const MutablePlane& dst, const std::optional<FrameView>& frame,
                      FoFaceBox window, LumaRule rule) {
  fill(dst, frame ? kBeyondFrame : 0, dst.width);
  if (!frame) return FO_STATUS_UNSUPPORTED;
  if (dst.empty()) return FO_STATUS_OK;
  resample_gray(dst, *frame, {window.x, window.width, dst.width},
                {window.y, window.height, dst.height}, rule);
  return FO_STATUS_OK;
}

int32_t crop_expanded_box(LumaRule rule, const FoGrayPlane& dst, const qelImage* src,
                          const std::optional<FoFaceBox>& window, FoFaceBox* square, float* scale) {
  if (!window) return FO_STATUS_INVALID_ARGUMENT;
  publish(*window, dst.width, square, scale);
  return sample_window(pixels_of(dst), view_frame(src), *window, rule);
}

// The part of one axis of the plane that the frame covers.
struct Covered {
  Covered(int32_t start, int32_t side, float scale, int32_t frame_side, int32_t plane_side)
      : first(trunc_to(scale * static_cast<float>(std::max<int64_t>(0, -int64_t{start})))),
        end(std::min(plane_side, trunc_to(scale * static_cast<float>(std::min<int64_t>(
                                                      side, int64_t{frame_side} - start)) +
                                          0.5))),
        missed(first >= plane_side || end < 0),
        source(std::max(0, start), side, plane_side) {}

  // The last pixel is left out.
  int32_t computed() const { return missed ? 0 : std::max(0, end - 1 - first); }

  int32_t first;
  int32_t end;
  bool missed;
  Q16Stepper source;
};

// What the crops that compute only the covered region answer when there is nothing to compute.
struct RegionStatuses {
  int32_t frame_missed;
  int32_t no_luma_column;
};

int32_t sample_covered_region(const FoGrayPlane& dst, const qelImage* src, FoFaceBox window,
                              float scale, bool mirrored, RegionStatuses statuses) {
  if (dst.empty()) return FO_STATUS_OK;
  fill(pixels_of(dst), 0, dst.width);
  if (src == nullptr) return FO_STATUS_UNSUPPORTED;
  const Covered x(window.x, window.width, scale, src->width, dst.width);
  const Covered y(window.y, window.height, scale, src->height, dst.height);
  if (x.missed || y.missed) return statuses.frame_missed;
  const std::optional<FrameView> frame = view_frame(src);
  if (!frame) return FO_STATUS_UNSUPPORTED;
  if (x.computed() == 0 || x.source[x.computed() - 1] < 1) {
    return frame->layout == FrameLayout::kBgr ? FO_STATUS_OK : statuses.no_luma_column;
  }

  uint8_t* top = dst.row(y.first);
  resample_gray({top + x.first, x.computed(), y.computed(), dst.width}, *frame, x.source, y.source,
                LumaRule::kMean3x3);
  if (mirrored) {
    mirror_image_horizontal(nullptr, top, dst.width, top, dst.width, y.computed(), x.end, 1);
  }
  return FO_STATUS_OK;
}

int32_t crop_double_square(FoGrayPlane* dst, const qelImage* src, FoFaceBox box, FoPointF* points,
                           FoFaceBox* square, float* scale, bool mirrored, int32_t no_luma_column) {
  const auto side = static_cast<int64_t>(2 * static_cast<float>(std::max(box.width, box.height)));
  const auto window =
      make_square(box.x - (side - box.width) / 2, box.y - (side - box.height) / 2, side);
  if (!window) return FO_STATUS_INVALID_ARGUMENT;
  publish(*window, dst->width, square, scale);
  shift_scale_points(points, points, kLayoutShape41, window->x, window->y, *scale);
  return sample_covered_region(*dst, src, *window, *scale, mirrored,
                               {FO_STATUS_OK, no_luma_column});
}

// The three columns or rows of a 3 x 3 window around a position, on an axis of `side` pixels.
using Window = std::array<int32_t, 3>;
using WindowRule = Window (*)(int64_t centre, int32_t side);

Window reflected_window(int64_t centre, int32_t side) {
  return {reflect101(centre - 1, side), reflect101(centre, side), reflect101(centre + 1, side)};
}

Window shifted_window(int64_t centre, int32_t side) {
  const int32_t middle = std::clamp(reflect101(centre, side), 1, side - 2);
  return {middle - 1, middle, middle + 1};
}

// Byte k of each destination pixel is the 3 x 3 mean of byte source_bytes[k] of the source's.
template <size_t kBytes>
void sample_reflected(const MutablePlane& dst, const PlaneView& src, FoFaceBox box,
                      WindowRule column_rule, int32_t pixel_bytes,
                      std::array<int32_t, kBytes> source_bytes) {
  if (dst.empty()) return;
  const Q16Stepper xs(box.x, box.width, dst.width);
  const Q16Stepper ys(box.y, box.height, dst.height);
  for (int32_t r = 0; r < dst.height; ++r) {
    const Window rows = reflected_window(ys[r], src.height);
    uint8_t* out = dst.row(r);
    for (int32_t c = 0; c < dst.width; ++c) {
      const Window columns = column_rule(xs[c], src.width);
      for (const int32_t byte : source_bytes) {
        *out++ = mean_3x3(
            [&](int i, int j) { return src.row(rows[j])[pixel_bytes * columns[i] + byte]; });
      }
    }
  }
}

template <size_t kBytes>
int32_t crop_plane(const MutablePlane& dst, const FoGrayPlane& src, FoFaceBox box,
                   WindowRule column_rule, FoFaceBox* square, float* scale) {
  const int32_t min_width = column_rule == shifted_window ? 3 : 1;
  if (src.empty() || src.width < min_width || box.width < 1 || box.height < 1) {
    return FO_STATUS_INVALID_ARGUMENT;
  }
  publish(box, dst.width, square, scale);
  sample_reflected<kBytes>(dst, view_of(src), box, column_rule, 1, {});
  return FO_STATUS_OK;
}

}  // namespace

int32_t crop_face_box_gray(FoGrayPlane* dst, const qelImage* src, FoFaceBox box, int32_t mode,
                           FoFaceBox* square, float* scale, int32_t keep_box, FoOrientation code,
                           float factor) {
  if (!is_margin_mode(mode)) return FO_STATUS_INVALID_ARGUMENT;
  return crop_expanded_box(LumaRule::kNearest, *dst, src,
                           expand_box(box, mode, keep_box != 0, code, factor), square, scale);
}

int32_t crop_face_box_gray_smooth(FoGrayPlane* dst, const qelImage* src, FoFaceBox box,
                                  int32_t mode, FoFaceBox* square, float* scale, int32_t keep_box,
                                  FoOrientation code, float factor) {
  if (!is_margin_mode(mode)) return FO_STATUS_INVALID_ARGUMENT;
  return crop_expanded_box(LumaRule::kMean3x3, *dst, src,
                           expand_box(box, mode, keep_box != 0, code, factor), square, scale);
}

int32_t crop_face_square_gray(FoGrayPlane* dst, const qelImage* src, FoFaceBox box,
                              FoPointF* points, FoFaceBox* square, float* scale,
                              int32_t unmirrored) {
  return crop_double_square(dst, src, box, points, square, scale, unmirrored == 0,
                            FO_STATUS_INVALID_ARGUMENT);
}

int32_t crop_face_square_gray_scalar(FoGrayPlane* dst, const qelImage* src, FoFaceBox box,
                                     FoPointF* points, FoFaceBox* square, float* scale,
                                     int32_t unmirrored) {
  return crop_double_square(dst, src, box, points, square, scale, unmirrored == 0, FO_STATUS_OK);
}

int32_t crop_face_box_mean_gray(FoGrayPlane* dst, const qelImage* src, FoFaceBox box, int32_t mode,
                                FoFaceBox* square, float* scale, int32_t expansion,
                                FoOrientation code, float factor) {
  if (box.width < 2 || box.height < 2 || !is_margin_mode(mode)) return FO_STATUS_INVALID_ARGUMENT;
  const int64_t s = mean_side(box);
  const auto window =
      expansion == kExpandByTenth
          ? centred_square(box, s, s, static_cast<int64_t>(static_cast<float>(s) * 1.1F))
          : expand_box(box, mode, expansion != kExpandByFactor, code, factor);
  if (!window) return FO_STATUS_INVALID_ARGUMENT;
  publish(*window, dst->width, square, scale);
  return sample_covered_region(*dst, src, *window, *scale, /*mirrored=*/false,
                               {FO_STATUS_INVALID_ARGUMENT, FO_STATUS_INVALID_ARGUMENT});
}

int32_t crop_face_square_rgb(qelImage* dst, const qelImage* src, FoFaceBox box, FoFaceBox* square,
                             float* scale) {
  const auto side = static_cast<int64_t>(std::max(box.width, box.height) * 1.9);
  const auto window = centred_square(box, box.width, box.height, side);
  if (!window) return FO_STATUS_INVALID_ARGUMENT;
  publish(*window, dst->width, square, scale);
  fill(pixels_of(*dst), 0, dst->pitch[0]);
  const std::optional<FrameView> frame = view_frame(src);
  if (!frame || frame->layout != FrameLayout::kBgr) return FO_STATUS_UNSUPPORTED;
  sample_reflected<3>(pixels_of(*dst), frame->pixels, *window, reflected_window, 3, {2, 1, 0});
  return FO_STATUS_OK;
}

int32_t crop_box_mean_gray(FoGrayPlane* dst, const FoGrayPlane* src, FoFaceBox box,
                           FoFaceBox* square, float* scale) {
  return crop_plane<1>(pixels_of(*dst), *src, box, shifted_window, square, scale);
}

int32_t crop_box_mean_gray_to_bgr(qelImage* dst, const FoGrayPlane* src, FoFaceBox box,
                                  FoFaceBox* square, float* scale) {
  const MutablePlane packed{dst->data[0], dst->width, dst->height, 3 * dst->width};
  return crop_plane<3>(packed, *src, box, shifted_window, square, scale);
}

int32_t crop_box_mean_gray_scalar(FoGrayPlane* dst, const FoGrayPlane* src, FoFaceBox box,
                                  FoFaceBox* square, float* scale) {
  return crop_plane<1>(pixels_of(*dst), *src, box, reflected_window, square, scale);
}

int32_t resize_image_to_gray(const qelImage* src, qelImage* dst) {
  fill(pixels_of(*dst), 0, dst->pitch[0]);
  return sample_window(pixels_of(*dst), view_frame(src), {0, 0, src->width, src->height},
                       LumaRule::kNearest);
}

int32_t resize_luma_to_240(const qelImage* src, qelImage* dst) {
  constexpr int32_t kLongSide = 240;
  const auto [shorter, longer] = std::minmax(src->width, src->height);
  const float ratio = static_cast<float>(shorter) / static_cast<float>(longer);
  const int32_t short_side = std::clamp(trunc_to(ratio * kLongSide), 0, kLongSide) & ~3;
  const bool upright = src->width <= src->height;
  dst->format = QEL_FORMAT_GRAY;
  dst->width = dst->pitch[0] = upright ? short_side : kLongSide;
  dst->height = upright ? kLongSide : short_side;

  qelImage luma = *src;
  luma.format = QEL_FORMAT_GRAY;
  return resize_image_to_gray(&luma, dst);
}

}  // namespace outline
