// Hands one frame of any format, size and pitch to the frame check and to one crop, warp, colour
// conversion, copy or resize, with boxes, points and matrices of the input's choosing. Every plane
// is an allocation of its own that ends with its last byte, so an overread is seen. What must hold:
// a frame that a camera could hand over has a view, a view describes only bytes that may be read,
// each operation ends in one of its documented results, and the forms that promise the same
// bytes, or bytes within one level, keep that promise.
//
// The input is read from its front, field by field, and missing bytes read as 0:
//
//   u8 operation: index into kOperations, modulo its size
//   u8 format: index into kFormats, or past its end a raw u32 follows
//   u8, u8 width and height, 1 + each modulo 100
//   u8 padding: bits 0-4 bytes added to each row (times the plane's number), bits 5-6 the plane
//      whose pitch a raw i32 that follows replaces (3: none), bit 7 that plane is null
//   u32 seed of the pixels
//   then what the operation reads: sizes of its output, a face box, numbers and points
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "outline/geometry/colour.h"
#include "outline/geometry/colour_warp.h"
#include "outline/geometry/crop.h"
#include "outline/geometry/frame.h"
#include "outline/geometry/gray_warp.h"
#include "outline/geometry/reorient.h"
#include "src/imgproc/qel_copy.h"
#include "src/imgproc/qel_resize.h"
#include "src/qel_image.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/src/imgproc/resize_reference.h"
#include "tests/support/test_frame.h"

namespace {

using namespace outline;
using support::TestFrame;

constexpr std::array<uint32_t, 6> kFormats = {QEL_FORMAT_BGR,  QEL_FORMAT_NV21, QEL_FORMAT_NV12,
                                              QEL_FORMAT_GRAY, QEL_FORMAT_YV12, QEL_FORMAT_YUV420P};
constexpr int32_t kMostSide = 100;
constexpr int32_t kMostOutputSide = 40;
constexpr int32_t kPoints = 41;

bool is_known(uint32_t format) {
  for (const uint32_t known : kFormats) {
    if (known == format) return true;
  }
  return false;
}

// The frame and what the check made of it.
struct Case {
  fuzz::Reader& in;
  TestFrame frame;
  int32_t padding;  // after each row of the first plane, as it was laid out
  std::optional<FrameView> view;

  qelImage* image() { return frame.get(); }
  bool is(FrameLayout layout) const { return view && view->layout == layout; }

  int32_t side() { return 1 + in.next<uint8_t>() % kMostOutputSide; }
  // Mostly small and finite; now and then any float at all.
  float number() {
    return in.next<uint8_t>() % 8 == 0 ? in.next<float>() : in.next<int16_t>() / 16.0F;
  }
  FoFaceBox box() {
    const auto v = in.next<std::array<int16_t, 4>>();
    return {v[0], v[1], v[2], v[3]};
  }
  FoOrientation code() { return static_cast<FoOrientation>(in.next<uint8_t>() % 6); }
  std::vector<FoPointF> points(size_t count) {
    std::vector<FoPointF> points(count);
    for (FoPointF& p : points) p = {number(), number()};
    return points;
  }
};

// Gives a plane the pitch that the input names, where that reads no byte beyond the plane: a pitch
// above the true one is kept only when no frame may have it.
void set_pitch(qelImage& image, int plane, int32_t pitch) {
  const int32_t true_pitch = image.pitch[plane];
  const bool semi_planar = image.format == QEL_FORMAT_NV12 || image.format == QEL_FORMAT_NV21;
  // A semi-planar chroma pitch of 0 names the luma's.
  const int32_t read_with = pitch == 0 && semi_planar && plane == 1 ? image.pitch[0] : pitch;
  if (read_with <= true_pitch || read_with > kMaxFrameSide) image.pitch[plane] = pitch;
}

// Reads every byte that the view describes.
void touch(const FrameView& view) {
  const auto read = [](const PlaneView& plane, int32_t pixel_bytes) {
    uint32_t sum = 0;
    for (int32_t y = 0; y < plane.height; ++y) {
      const uint8_t* row = plane.row(y);
      for (int32_t x = 0; x < plane.width * pixel_bytes; ++x) sum += row[x];
    }
    return sum;
  };
  volatile uint32_t sink = read(view.pixels, view.layout == FrameLayout::kBgr ? 3 : 1);
  for (const PlaneView& chroma : view.chroma)
    sink = sink + read(chroma, view.is_semi_planar() ? 2 : 1);
}

void check_frame(Case& c, bool as_a_camera_lays_it) {
  const qelImage* image = c.image();
  const bool formed = is_frame_well_formed(image);
  if (is_known(image->format)) FUZZ_CHECK(formed == c.view.has_value());
  if (as_a_camera_lays_it && is_known(image->format) && is_frame_side(image->width) &&
      is_frame_side(image->height)) {
    FUZZ_CHECK(c.view.has_value());
  }
  if (!c.view) return;
  FUZZ_CHECK(c.view->width() == image->width && c.view->height() == image->height);
  touch(*c.view);
}

// The first plane, packed: the gray planes that the warps take.
OwnedGrayPlane luma_of(Case& c) {
  const qelImage& image = *c.image();
  OwnedGrayPlane plane(image.width, image.height);
  if (!c.view) return plane;
  const int32_t bytes = c.is(FrameLayout::kBgr) ? 3 : 1;
  for (int32_t y = 0; y < plane.height; ++y) {
    for (int32_t x = 0; x < plane.width; ++x) plane.row(y)[x] = c.view->pixels.row(y)[x * bytes];
  }
  return plane;
}

void crop_box(Case& c) {
  using Crop = decltype(crop_face_box_gray);
  static constexpr std::array<Crop*, 3> kForms = {crop_face_box_gray, crop_face_box_gray_smooth,
                                                  crop_face_box_mean_gray};
  Crop* const crop = kForms[c.in.next<uint8_t>() % kForms.size()];
  OwnedGrayPlane dst(c.side(), c.side());
  const FoFaceBox box = c.box();
  const int32_t mode = c.in.next<uint8_t>() % 3, keep = c.in.next<uint8_t>() % 4;
  const FoOrientation code = c.code();
  const float factor = c.number();
  FoFaceBox square{};
  float scale = 0;
  const int32_t result = crop(&dst, c.image(), box, mode, &square, &scale, keep, code, factor);
  FUZZ_CHECK(result == FO_STATUS_INVALID_ARGUMENT || result == (c.view ? 0 : 3));
}

void crop_square(Case& c) {
  const bool scalar = c.in.next<uint8_t>() % 2 == 1;
  OwnedGrayPlane dst(c.side(), c.side());
  const FoFaceBox box = c.box();
  const int32_t unmirrored = c.in.next<uint8_t>() % 2;
  std::vector<FoPointF> points = c.points(kPoints);
  FoFaceBox square{};
  float scale = 0;
  const int32_t result = (scalar ? crop_face_square_gray_scalar : crop_face_square_gray)(
      &dst, c.image(), box, points.data(), &square, &scale, unmirrored);
  // A window that misses the frame gives 0 before the frame is looked at.
  FUZZ_CHECK(result == 0 || result == 2 || result == 3);
}

void crop_square_rgb(Case& c) {
  qel::Image dst(c.side(), c.side(), QEL_FORMAT_BGR);
  FUZZ_CHECK(dst);
  const FoFaceBox box = c.box();
  FoFaceBox square{};
  float scale = 0;
  const int32_t result = crop_face_square_rgb(dst.get(), c.image(), box, &square, &scale);
  FUZZ_CHECK(result == FO_STATUS_INVALID_ARGUMENT ||
             result == (c.is(FrameLayout::kBgr) ? 0 : FO_STATUS_UNSUPPORTED));
}

void resize_to_gray(Case& c) {
  if (c.in.next<uint8_t>() % 2 == 0) {
    qel::Image dst(c.side(), c.side(), QEL_FORMAT_GRAY);
    FUZZ_CHECK(dst);
    const int32_t result = resize_image_to_gray(c.image(), dst.get());
    FUZZ_CHECK(result == (c.view ? 0 : 3));
    return;
  }
  std::vector<uint8_t> pixels(240 * 240);
  qelImage dst{.data = {pixels.data()}};
  const int32_t result = resize_luma_to_240(c.image(), &dst);
  FUZZ_CHECK(result == 0 || result == 3);
  FUZZ_CHECK(int64_t{dst.width} * dst.height <= 240 * 240);
}

void warp_gray(Case& c) {
  const bool scalar = c.in.next<uint8_t>() % 2 == 1;
  OwnedGrayPlane dst(c.side(), c.side());
  const int32_t n = c.in.next<uint8_t>() % 6;
  const std::vector<FoPointF> image_points = c.points(n), reference_points = c.points(n);
  FoSimilarity similarity{};
  const int32_t result = (scalar ? warp_gray_by_similarity_scalar : warp_gray_by_similarity)(
      &dst, c.image(), image_points.data(), reference_points.data(), n, &similarity);
  FUZZ_CHECK(result == 0 || result == 3);
  if (!c.view) FUZZ_CHECK(result == 3);
}

void warp_colour(Case& c) {
  const bool scalar = c.in.next<uint8_t>() % 2 == 1;
  TestFrame out(QEL_FORMAT_BGR, c.side(), c.side(), c.padding);
  int32_t result = 0;
  if (c.in.next<uint8_t>() % 2 == 0) {
    const int32_t n = c.in.next<uint8_t>() % 6;
    const std::vector<FoPointF> image_points = c.points(n), reference_points = c.points(n);
    FoSimilarity similarity{};
    result = (scalar ? warp_bgr_by_similarity_scalar : warp_bgr_by_similarity)(
        out.get(), c.image(), image_points.data(), reference_points.data(), n, &similarity);
  } else {
    std::array<float, 6> theta{};
    for (float& t : theta) t = c.number();
    const FoFaceBox box = c.box();
    const int32_t crop[4] = {box.x, box.y, box.width, box.height};
    const FoOrientation code = c.code();
    result = (scalar ? get_normface_bili_scalar : get_normface_bili)(c.image(), theta.data(), crop,
                                                                     code, out.get());
  }
  FUZZ_CHECK(result == 0 || result == 1 || result == 3);
  if (!c.view) FUZZ_CHECK(result != 0);
}

// The conversions trust their images, so they see only frames with a view, of their format.
void convert_colour(Case& c) {
  if (!c.view) return;
  const qelImage* src = c.image();
  if (c.is(FrameLayout::kBgr)) {
    OwnedGrayPlane plain(src->width, src->height), vector(src->width, src->height);
    FUZZ_CHECK(bgr_to_gray(&plain, src) == 0 && bgr_to_gray_neon(&vector, src) == 0);
    FUZZ_CHECK(std::memcmp(plain.data, vector.data, plain.size()) == 0);
    return;
  }
  if (src->width < 2 || src->height < 2 || c.is(FrameLayout::kLumaOnly)) return;
  const auto out = [&] { return TestFrame(QEL_FORMAT_BGR, src->width & ~1, src->height & ~1, 0); };
  TestFrame plain = out();
  if (c.is(FrameLayout::kNv12)) {
    FUZZ_CHECK(nv12_to_bgr(src, plain.get()) == 0);
  } else if (c.is(FrameLayout::kYv12)) {
    FUZZ_CHECK(yv12_to_bgr(src, plain.get()) == 0);
  } else {
    TestFrame q20 = out(), q13 = out();
    FUZZ_CHECK(nv21_to_bgr(src, plain.get()) == 0 && nv21_to_bgr_q20_neon(src, q20.get()) == 0 &&
               nv21_to_bgr_neon(src, q13.get()) == 0);
    const std::vector<uint8_t> reference = plain.packed(), same = q20.packed(), near = q13.packed();
    FUZZ_CHECK(same == reference);
    for (size_t i = 0; i < reference.size(); ++i) {
      FUZZ_CHECK(std::abs(int{near[i]} - int{reference[i]}) <= 1);
    }
  }
}

// A copy is exact, row by row, whatever the two pitches. It serves the library's own images, so
// an NV21 frame has even sides, as one that the library made would.
void copy(Case& c) {
  const qelImage* src = c.image();
  if (!c.view || (c.is(FrameLayout::kNv21) && (src->width % 2 != 0 || src->height % 2 != 0))) {
    return;
  }
  TestFrame dst(src->format, src->width, src->height, c.in.next<uint8_t>() % 32);
  const int32_t first = c.in.next<int16_t>(), end = c.in.next<int16_t>();
  const bool whole = c.in.next<uint8_t>() % 2 == 0;
  const qelStatus status =
      whole ? qelCopyImage(dst.get(), src) : qelCopyRowsAligned(dst.get(), src, first, end);
  FUZZ_CHECK(status == QEL_OK || status == QEL_INVALID_ARGUMENT ||
             status == QEL_UNSUPPORTED_FORMAT);
  if (status != QEL_OK || !whole) return;
  for (int plane = 0; plane < 3; ++plane) {
    const auto [row_bytes, rows] =
        TestFrame::extent_of(src->format, src->width, src->height, plane);
    for (int32_t y = 0; y < rows; ++y) {
      FUZZ_CHECK(std::memcmp(qel::image_row(*dst.get(), y, plane), qel::image_row(*src, y, plane),
                             row_bytes) == 0);
    }
  }
}

// The gray modes that have one kernel follow their rules: nearest and Q12 exactly, and a reduction
// by area to within one code; an area enlargement along either axis interpolates instead. Equal
// sizes are a copy.
void check_gray_resize(const qelImage& src, const qelImage& dst, uint32_t mode) {
  using reference::Rule;
  const bool same = src.width == dst.width && src.height == dst.height;
  const bool reduced = src.width >= dst.width && src.height >= dst.height;
  const Rule rule = mode == QEL_RESIZE_NEAREST                 ? reference::nearest
                    : mode == QEL_RESIZE_BILINEAR_Q12 && !same ? reference::q12
                    : mode == QEL_RESIZE_AREA && reduced       ? reference::area
                                                               : nullptr;
  if (rule == nullptr) return;
  const int64_t tolerance = mode == QEL_RESIZE_AREA ? 1 : 0;
  const reference::Channel in{[&](int x, int y) { return qel::image_row(src, y)[x]; }, src.width,
                              src.height};
  // An area pixel costs the whole source, so some 30 of them are checked.
  const int pixels = dst.width * dst.height;
  const int step = mode == QEL_RESIZE_AREA ? std::max(1, pixels / 30) : 1;
  for (int i = 0; i < pixels; i += step) {
    const int x = i % dst.width, y = i / dst.width;
    const int64_t wanted = rule(in, x, y, dst.width, dst.height);
    FUZZ_CHECK(std::abs(qel::image_row(dst, y)[x] - wanted) <= tolerance);
  }
}

void resize(Case& c) {
  const qelImage* src = c.image();
  if (!c.view) return;
  const uint32_t format = c.in.next<uint8_t>() % 2 == 0 ? src->format : QEL_FORMAT_GRAY;
  qel::Image dst(c.side(), c.side(), format);
  const uint32_t mode = 1 + c.in.next<uint8_t>() % 5;
  if (!dst) return;  // a size that the format cannot have
  const bool first_entry = c.in.next<uint8_t>() % 2 == 0;
  const qelStatus status =
      first_entry ? qelResize(src, dst.get(), mode) : qelResizeBilinear(src, dst.get(), mode);
  FUZZ_CHECK(status == QEL_OK || status == QEL_INVALID_ARGUMENT ||
             status == QEL_UNSUPPORTED_FORMAT || status == QEL_OUT_OF_MEMORY);
  if (status == QEL_OK && first_entry && src->format == QEL_FORMAT_GRAY &&
      format == QEL_FORMAT_GRAY) {
    check_gray_resize(*src, *dst, mode);
  }
}

// The warps and turns of gray working planes, from the frame's first plane.
void warp_plane(Case& c) {
  const OwnedGrayPlane src = luma_of(c);
  const int32_t side = c.side();
  OwnedGrayPlane dst(side, c.in.next<uint8_t>() % 2 == 0 ? side : c.side());
  FoAffine matrix{};
  for (float& m : matrix.m) m = c.number();
  const int32_t cx = c.in.next<int16_t>(), cy = c.in.next<int16_t>();
  int32_t result = 0;
  switch (c.in.next<uint8_t>() % 7) {
    case 0: result = warp_affine_gray(&dst, &src, &matrix); break;
    case 1: result = warp_affine_gray_q16(&dst, &src, &matrix); break;
    case 2: {
      const int32_t pad = c.in.next<uint8_t>() % 8;
      const FoGrayPlane bounds{src.width - 2 * pad, src.height - 2 * pad, nullptr};
      result = warp_affine_gray_padded(&dst, &bounds, &src, pad, &matrix);
      FUZZ_CHECK(result == 0 || result == 2);
      return;
    }
    case 3: result = rotate_gray_image(&dst, &src, cx, cy, cx & 1, matrix.m[0]); break;
    case 4: result = rotate_gray_image_scalar(&dst, &src, cx, cy, cx & 1, matrix.m[0]); break;
    case 5: {
      OwnedGrayPlane turned(src.height, src.width);
      result = rotate_gray_90(&turned, &src, c.code());
      FUZZ_CHECK(result == 0 || result == 2);
      return;
    }
    default: {
      // Only a turn that keeps the sides, into another image.
      const FoOrientation code = c.code();
      if (!c.is(FrameLayout::kBgr) || (src.width != src.height && code != kTurnHalf)) return;
      qel::Image image(src.width, src.height, QEL_FORMAT_BGR);
      qel::Image turned(src.width, src.height, QEL_FORMAT_BGR);
      FUZZ_CHECK(image && turned);
      for (int32_t y = 0; y < src.height; ++y) {
        std::memcpy(qel::image_row(*image, y), c.view->pixels.row(y), 3 * size_t(src.width));
      }
      FUZZ_CHECK(rotate_bgr_90(turned.get(), image.get(), code) == 0);
      return;
    }
  }
  FUZZ_CHECK(result == 0 || result == -1 || result == 3);
}

struct Operation {
  const char* name;
  void (*run)(Case&);
};

constexpr Operation kOperations[] = {
    {"frame check", [](Case&) {}},
    {"crop a face box", crop_box},
    {"crop a face square", crop_square},
    {"crop a colour square", crop_square_rgb},
    {"resize to gray", resize_to_gray},
    {"warp to gray", warp_gray},
    {"warp to colour", warp_colour},
    {"convert colour", convert_colour},
    {"copy", copy},
    {"resize", resize},
    {"warp a gray plane", warp_plane},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Reader in(data, size);
  const Operation& operation = kOperations[in.next<uint8_t>() % std::size(kOperations)];
  const uint8_t format_choice = in.next<uint8_t>();
  const uint32_t format =
      format_choice < kFormats.size() ? kFormats[format_choice] : in.next<uint32_t>();
  const int32_t width = 1 + in.next<uint8_t>() % kMostSide;
  const int32_t height = 1 + in.next<uint8_t>() % kMostSide;
  const uint8_t padding = in.next<uint8_t>();
  const uint32_t seed = in.next<uint32_t>();

  Case c{in, TestFrame::noise(format, width, height, seed, padding & 31), padding & 31,
         std::nullopt};
  const int plane = (padding >> 5) & 3;
  const bool as_laid = plane == 3;
  if (!as_laid) {
    set_pitch(*c.image(), plane, in.next<int32_t>());
    if ((padding & 128) != 0) c.image()->data[plane] = nullptr;
  }
  c.view = view_frame(c.image());
  check_frame(c, as_laid);
  operation.run(c);
  return 0;
}
