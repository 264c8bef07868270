/*
 * Fills a small B, G, R image from the window around a face by walking the destination pixels and
 * looking up a source for each. One axis for columns and one for rows settle beforehand which
 * pixels the frame can fill. B, G, R frames are averaged straight into the output, while YUV
 * frames are sampled into a small image of their own format that is then converted whole. Both
 * ways skip pixels without a source, so the target has to be cleared first.
 */
#include "outline/models/normface_crop.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "outline/geometry/colour.h"
#include "outline/geometry/frame.h"
#include "outline/geometry/points.h"
#include "outline/geometry/resample.h"
#include "outline/geometry/sampling.h"
#include "platform/saturate.h"
#include "src/qel_image.h"

namespace outline {
namespace {

using platform::trunc_to;

// Which destination pixels are filled along one axis, and from where.
class Axis {
 public:
  Axis(int32_t origin, int32_t side, int32_t frame_size, int32_t dst_size, float scale)
      : sources_(std::max(origin, 0), side, dst_size) {
    // 64 bits keep the negation and the subtraction below from overflowing for an origin near the
    // limits of int32.
    const int64_t before_frame = std::max<int64_t>(-int64_t{origin}, 0);
    const int64_t to_frame_end = std::min<int64_t>(side, int64_t{frame_size} - origin);
    first_ = trunc_to(scale * static_cast<float>(before_frame));
    const int32_t reach = trunc_to(double{scale * static_cast<float>(to_frame_end)} + 0.5);
    // With 64 pixels for a side of 200, the scale is 0.32. An origin of -10 skips 3.2 pixels, so 3
    // to 62 are filled; an origin of 540 in a frame of 640 reaches 32, so 0 to 30 are. A window
    // wholly past the frame gives -1, and the loops do not run.
    end_ = std::clamp(reach, 0, dst_size) - 1;  // The last one within reach stays empty.
  }

  int32_t first() const { return first_; }
  int32_t end() const { return end_; }
  // The nearest frame pixel: never negative, but possibly beyond the frame.
  int64_t source(int32_t index) const { return sources_[index - first_]; }

 private:
  // Its index 0 belongs to pixel first_, not to pixel 0, and starts at the window's origin or at
  // the frame's edge, whichever is further in.
  Q16Stepper sources_;
  int32_t first_;
  // Exclusive: the loops stop before it.
  int32_t end_;
};

// The width sets the margin on all four sides. With margin 0.5, a box at x = 10 and 25 wide has
// 12.5 added on each side and becomes 50 wide.
std::optional<FoFaceBox> widen(FoFaceBox box, float margin) {
  const float extra = static_cast<float>(box.width) * margin;
  const int64_t window[] = {trunc_to<int64_t>(static_cast<float>(box.x) - extra),
                            trunc_to<int64_t>(static_cast<float>(box.y) - extra),
                            trunc_to<int64_t>(2 * extra + static_cast<float>(box.width)),
                            trunc_to<int64_t>(2 * extra + static_cast<float>(box.height))};
  const auto fits = [](int64_t value) { return std::in_range<int32_t>(value); };
  // The range is tested while the values are still 64 bits wide, since the casts below would hide
  // an overflow.
  if (!std::ranges::all_of(window, fits) || window[2] < 1 || window[3] < 1) return std::nullopt;
  return FoFaceBox{static_cast<int32_t>(window[0]), static_cast<int32_t>(window[1]),
                   static_cast<int32_t>(window[2]), static_cast<int32_t>(window[3])};
}

void sample_bgr(const PlaneView& frame, const Axis& columns, const Axis& rows,
                const MutablePlane& dst) {
  for (int32_t r = rows.first(); r < rows.end(); ++r) {
    const int64_t y = rows.source(r);
    // The mean reads one row and one column on each side, so a source on the frame's border, or
    // beyond it, leaves the pixel black.
    if (y < 1 || y >= frame.height - 1) continue;
    const uint8_t* above = frame.row(static_cast<int32_t>(y) - 1);
    uint8_t* out = dst.row(r);
    for (int32_t c = columns.first(); c < columns.end(); ++c) {
      const int64_t x = columns.source(c);
      if (x < 1 || x >= frame.width - 1) continue;
      for (int32_t channel = 0; channel < 3; ++channel) {
        const uint8_t* corner = above + 3 * (x - 1) + channel;
        out[3 * c + channel] = mean_3x3(
            [corner, &frame](int i, int j) { return corner[ptrdiff_t{j} * frame.stride + 3 * i]; });
      }
    }
  }
}

// The two chroma bytes of a 2 x 2 block, in the order of the image's format.
template <typename Byte>
std::pair<Byte&, Byte&> chroma_at(const StridedPlane<Byte> (&planes)[2], bool semi_planar,
                                  int32_t x, int32_t y) {
  if (!semi_planar) return {planes[0].row(y / 2)[x / 2], planes[1].row(y / 2)[x / 2]};
  // Both bytes of a pair sit in the first plane, and clearing the low bit finds its start: x = 4
  // and x = 5 both give byte 4.
  Byte* pair = planes[0].row(y / 2) + (x & ~1);
  return {pair[0], pair[1]};
}

// `dst` has the frame's format. Positions are whole, where a bilinear sample is the pixel itself.
void sample_yuv(const FrameView& frame, const Axis& columns, const Axis& rows,
                const qelImage& dst) {
  const bool semi_planar = frame.is_semi_planar();
  const MutablePlane luma = pixels_of(dst);
  const MutablePlane chroma[] = {{dst.data[1], dst.width / 2, dst.height / 2, dst.pitch[1]},
                                 {dst.data[2], dst.width / 2, dst.height / 2, dst.pitch[2]}};
  for (int32_t r = rows.first(); r < rows.end(); ++r) {
    const int64_t y = rows.source(r);
    for (int32_t c = columns.first(); c < columns.end(); ++c) {
      const int64_t x = columns.source(c);
      // No lower bound is needed, because an axis never yields a negative source.
      const bool inside = x < frame.width() - 1 && y < frame.height() - 1;
      if (inside) luma.row(r)[c] = frame.pixels.row(static_cast<int32_t>(y))[x];
      if (r % 2 != 0) continue;
      // A block's chroma comes from its top row: from the right pixel in NV12 and NV21, which
      // overwrites the left one's, and from the left pixel in YV12.
      if (inside && (semi_planar || c % 2 == 0)) {
        chroma_at(chroma, semi_planar, c, r) =
            chroma_at(frame.chroma, semi_planar, static_cast<int32_t>(x), static_cast<int32_t>(y));
      } else if (!inside && c % 2 == 0) {
        // Luma stays 0 here, and neutral chroma keeps the block free of colour, unlike pixels
        // outside the axes' range, whose chroma stays 0. A right pixel that falls outside keeps
        // what the left one wrote.
        chroma_at(chroma, semi_planar, c, r) = std::pair(kNeutralChroma, kNeutralChroma);
      }
    }
  }
}

int32_t crop_yuv(const FrameView& frame, uint32_t format, const Axis& columns, const Axis& rows,
                 qelImage* dst) {
  const qel::Image yuv(dst->width, dst->height, format);
  if (!yuv) return FO_STATUS_FAILED;
  std::fill_n(yuv->data[0], yuv->pitch[0] * yuv->height * 3 / 2, 0);  // One block holds all planes.
  sample_yuv(frame, columns, rows, *yuv);
  const auto convert = frame.layout == FrameLayout::kNv12   ? nv12_to_bgr
                       : frame.layout == FrameLayout::kNv21 ? nv21_to_bgr_neon
                                                            : yv12_to_bgr;
  return convert(yuv.get(), dst) == 0 ? FO_STATUS_OK : FO_STATUS_INVALID_ARGUMENT;
}

}  // namespace

int32_t normface_crop_resize(qelImage* dst, const qelImage* frame, int32_t x, int32_t y,
                             int32_t width, int32_t height, int32_t* crop, float margin) {
  const MutablePlane pixels = pixels_of(*dst);
  for (int32_t r = 0; r < pixels.height; ++r) std::fill_n(pixels.row(r), 3 * pixels.width, 0);

  const std::optional<FoFaceBox> window = widen({x, y, width, height}, margin);
  if (!window || !is_frame_well_formed(frame)) return FO_STATUS_INVALID_ARGUMENT;
  // Stored before the format is looked at, so a caller still gets the window with
  // FO_STATUS_UNSUPPORTED.
  std::ranges::copy(std::array{window->x, window->y, window->width, window->height}, crop);

  const std::optional<FrameView> view = view_frame(frame);
  if (!view || view->layout == FrameLayout::kLumaOnly) return FO_STATUS_UNSUPPORTED;

  // The widths alone give the scale for both axes, which suits a square window and a square `dst`.
  const float scale = static_cast<float>(dst->width) / static_cast<float>(window->width);
  const Axis columns(window->x, window->width, view->width(), dst->width, scale);
  const Axis rows(window->y, window->height, view->height(), dst->height, scale);
  if (view->layout != FrameLayout::kBgr) return crop_yuv(*view, frame->format, columns, rows, dst);
  sample_bgr(view->pixels, columns, rows, pixels);
  return FO_STATUS_OK;
}

}  // namespace outline
