/*
 * Compares the fast routines that turn an image into a matrix of kernel windows, and back, with a
 * slow reference. sources_of() works out for each matrix element which image element it stands
 * for, or that it lies in the padding. The gathering check reads the image through that map, and
 * the scattering check adds through the same map in storage order. Both run over all of
 * kGeometries, for planar and interleaved layouts.
 */
#include "mrax/mrax_im2col.h"
#include "tests/mrax/mrax_test.h"

namespace MRAX {
namespace {

// channels, height, width; kernel; dilation; pads top, left, bottom, right; stride
constexpr ColumnGeometry kGeometries[] = {
    {3, 4, 5, 1, 1, 1, 1, 0, 0, 0, 0, 1, 1},   // the image itself
    {9, 5, 19, 3, 3, 1, 1, 1, 1, 1, 1, 1, 1},  // vectors and a tail in both layouts
    {2, 7, 19, 3, 2, 2, 3, 0, 2, 1, 0, 2, 2},  // dilated, lopsided
    {1, 3, 24, 2, 3, 1, 1, 0, 0, 0, 0, 1, 3},  // eight columns that end with the image
    {2, 3, 40, 1, 5, 1, 1, 0, 2, 0, 2, 3, 4},  // the widest stride with a vector step
    {1, 2, 44, 2, 6, 1, 1, 1, 0, 0, 3, 1, 5},  // a stride without one
    {2, 1, 1, 2, 2, 1, 1, 3, 3, 3, 3, 1, 1},   // windows wholly in the padding
};

constexpr int32_t kOutside = -1;
// Not zero, so that padding with this code can be told from padding with 0.
constexpr uint8_t kZero = 100;

// For each element of the column matrix, the image element that it stands for.
std::vector<int32_t> sources_of(const ColumnGeometry& g, bool nhwc) {
  const int32_t taps = g.kernel_h * g.kernel_w, pixels = g.out_h() * g.out_w();
  std::vector<int32_t> sources(g.channels * taps * pixels);
  for (int32_t i = 0; i < std::ssize(sources); ++i) {
    // Planar order is channel, tap, pixel; interleaved order is pixel, tap, channel. In the second
    // geometry, with 9 taps and 95 pixels, planar element 380 is tap 4 of pixel 0. Its y is 0 - 1
    // + 1 = 0 and its x likewise, which makes it image element 0.
    const int32_t c = nhwc ? i % g.channels : i / pixels / taps;
    const int32_t tap = i / (nhwc ? g.channels : pixels) % taps;
    const int32_t pixel = nhwc ? i / g.channels / taps : i % pixels;
    const int32_t y = pixel / g.out_w() * g.stride_h - g.pad_top + tap / g.kernel_w * g.dilation_h;
    const int32_t x = pixel % g.out_w() * g.stride_w - g.pad_left + tap % g.kernel_w * g.dilation_w;
    sources[i] = nhwc ? (y * g.width + x) * g.channels + c : (c * g.height + y) * g.width + x;
    // The test is on y and x because the index alone can mislead: at width 19, y = 1 and x = -1
    // give 18 in channel 0, which is a valid index but the wrong pixel.
    if (y < 0 || y >= g.height || x < 0 || x >= g.width) sources[i] = kOutside;
  }
  return sources;
}

template <typename T, typename... Pad>
void check_im2col(void (*im2col)(const T*, const ColumnGeometry&, T*, Pad...), bool nhwc,
                  Pad... pad) {
  for (const ColumnGeometry& g : kGeometries) {
    const std::vector<T> image = noise<T>(g.channels * g.height * g.width);
    std::vector<T> expected;
    for (const int32_t from : sources_of(g, nhwc))
      expected.push_back(from == kOutside ? T{pad...} : image[from]);
    std::vector<T> col(expected.size(), 1);
    im2col(image.data(), g, col.data(), pad...);
    EXPECT_EQ(col, expected) << "geometry " << &g - kGeometries;
  }
}

template <typename T, typename... Zero>
void check_col2im(void (*col2im)(const T*, const ColumnGeometry&, T*, Zero...), bool nhwc,
                  Zero... zero) {
  constexpr bool kCodes = sizeof...(zero) > 0;
  for (const ColumnGeometry& g : kGeometries) {
    const std::vector<int32_t> targets = sources_of(g, nhwc);
    std::vector<T> col = noise<T>(targets.size());
    if constexpr (!kCodes) {
      for (T& value : col) value /= 7;  // inexact, so that the order of the sums shows
    }
    std::vector<T> expected(g.channels * g.height * g.width, T{zero...});
    for (size_t i = 0; i < col.size(); ++i) {
      if (targets[i] == kOutside) continue;
      T& sum = expected[targets[i]];
      // Clamped after each addition, not once at the end. If the sum is 250, adding code 200 gives
      // 255 and then code 50 gives 205, where a single late clamp would give 255.
      sum = kCodes ? std::clamp<float>(sum - kZero + col[i], 0, 255) : sum + col[i];
    }
    std::vector<T> image(expected.size(), 1);
    col2im(col.data(), g, image.data(), zero...);
    EXPECT_EQ(image, expected) << "geometry " << &g - kGeometries;
  }
}

TEST(Im2col, GathersEveryTap) {
  check_im2col(im2col_f32_nchw, false);
  check_im2col(im2col_u8_nchw, false, kZero);
  check_im2col(im2col_u16_nchw, false, uint16_t{999});
  check_im2col(im2col_f32_nhwc, true);
  check_im2col(im2col_u8_nhwc, true, kZero);
}

TEST(Im2col, WritesOnlyTheRowsAskedFor) {
  const ColumnGeometry& g = kGeometries[1];
  const Bytes image = noise<uint8_t>(g.channels * g.height * g.width);
  Bytes expected(sources_of(g, true).size()), col(expected.size());
  im2col_u8_nhwc(image.data(), g, expected.data(), kZero);
  const size_t row = expected.size() / g.out_h();
  // Rows 1 and 2 are asked for, as 3 is the end. The routine gets the start of the whole matrix
  // and must leave the other rows at zero.
  std::fill_n(expected.begin(), row, 0);
  std::fill(expected.begin() + 3 * row, expected.end(), 0);
  im2col_u8_nhwc_rows(image.data(), g, 1, 3, col.data(), kZero);
  EXPECT_EQ(col, expected);
}

TEST(Col2im, AddsInStorageOrder) {
  check_col2im(col2im_f32_nchw, false);
  check_col2im(col2im_u8_nchw, false, kZero);
  check_col2im(col2im_f32_nhwc, true);
  check_col2im(col2im_u8_nhwc, true, kZero);
}

}  // namespace
}  // namespace MRAX
