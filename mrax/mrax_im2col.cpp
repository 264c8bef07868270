/*
 * Copies the sliding windows of an image into a matrix, and adds such a matrix back into an image.
 * Two traversals compute the offsets: the NCHW one clips to the image beforehand and yields whole
 * runs, while the NHWC one tests tap by tap and marks those in padding. The im2col functions copy
 * from image to matrix through them; the col2im functions swap the roles of the two offsets and
 * add. Both traversals follow the matrix's storage order, on which the clamped uint8 sums depend.
 */
#include "mrax/mrax_im2col.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

#include "mrax/mrax_lanes.h"

namespace MRAX {
namespace {

// A half-open range [begin, end) of output positions along one axis.
struct Outputs {
  ptrdiff_t begin;
  ptrdiff_t end;
};

// The outputs o < `outputs` along one axis whose tap o * stride + shift lies in [0, extent).
Outputs outputs_inside(int32_t outputs, int32_t stride, int32_t shift, int32_t extent) {
  // The smallest output whose tap is at or past `position`, by a division that rounds up. For 3
  // outputs, stride 2, shift -1 and extent 5, position 0 gives 1 and position 5 gives 3, so
  // outputs 1 and 2 read pixels 1 and 3. The max keeps the dividend from going negative, and the
  // min keeps the range within the matrix.
  const auto first_reaching = [=](int32_t position) {
    return std::min((std::max(position - shift, 0) + stride - 1) / stride, outputs);
  };
  return {first_reaching(0), first_reaching(extent)};
}

// Calls visit(matrix offset, image offset, count), in the matrix's order, for each stretch of an
// NCHW matrix that lies inside the image. Its image elements are stride_w apart.
template <typename Visit>
void for_each_nchw_run(const ColumnGeometry& g, Visit visit) {
  const int32_t out_h = g.out_h();
  const int32_t out_w = g.out_w();
  ptrdiff_t row = 0;
  for (ptrdiff_t c = 0; c < g.channels; ++c) {
    for (int32_t ki = 0; ki < g.kernel_h; ++ki) {
      // The image row that this tap reads for output row 0; it is negative while the tap starts in
      // the top padding.
      const int32_t top = ki * g.dilation_h - g.pad_top;
      const Outputs ys = outputs_inside(out_h, g.stride_h, top, g.height);
      for (int32_t kj = 0; kj < g.kernel_w; ++kj, ++row) {
        const int32_t left = kj * g.dilation_w - g.pad_left;
        const Outputs xs = outputs_inside(out_w, g.stride_w, left, g.width);
        // With wide padding or dilation a tap can miss the image for every column. The loop header
        // still advances row, so later taps keep their place in the matrix.
        if (xs.begin == xs.end) continue;
        for (ptrdiff_t y = ys.begin; y < ys.end; ++y) {
          // row, c, y and xs.begin are ptrdiff_t, so these products are not computed in int32_t.
          visit((row * out_h + y) * out_w + xs.begin,
                (c * g.height + y * g.stride_h + top) * g.width + xs.begin * g.stride_w + left,
                xs.end - xs.begin);
        }
      }
    }
  }
}

// Cannot clash with a real offset, since those inside the image are never negative.
constexpr ptrdiff_t kInPadding = -1;

// Calls visit(matrix offset, image offset or kInPadding), in the matrix's order, for each tap of
// the output rows `ys` of an NHWC matrix.
template <typename Visit>
void for_each_nhwc_tap(const ColumnGeometry& g, Outputs ys, Visit visit) {
  const int32_t out_w = g.out_w();
  // Starting at the place of the first requested row lets a partial range write straight into the
  // full matrix.
  ptrdiff_t offset = ys.begin * out_w * g.kernel_h * g.kernel_w * g.channels;
  for (ptrdiff_t oy = ys.begin; oy < ys.end; ++oy) {
    for (ptrdiff_t ox = 0; ox < out_w; ++ox) {
      for (int32_t ki = 0; ki < g.kernel_h; ++ki) {
        const ptrdiff_t y = oy * g.stride_h - g.pad_top + ki * g.dilation_h;
        // offset moves on for padding taps too, because each tap owns `channels` elements whether
        // or not it hits the image.
        for (int32_t kj = 0; kj < g.kernel_w; ++kj, offset += g.channels) {
          const ptrdiff_t x = ox * g.stride_w - g.pad_left + kj * g.dilation_w;
          const bool inside = y >= 0 && y < g.height && x >= 0 && x < g.width;
          visit(offset, inside ? (y * g.width + x) * g.channels : kInPadding);
        }
      }
    }
  }
}

ptrdiff_t image_size(const ColumnGeometry& g) { return ptrdiff_t{g.channels} * g.height * g.width; }

template <typename T>
void im2col_nchw(const T* image, const ColumnGeometry& g, T* col, T pad_value) {
  // Two negative sizes would otherwise multiply to a positive fill count.
  if (g.out_h() < 1 || g.out_w() < 1) return;
  // The runs visit only taps inside the image, so the padding value goes everywhere first and the
  // runs overwrite the rest. Without padding the runs cover the whole matrix and the fill is not
  // needed.
  if ((g.pad_top | g.pad_left | g.pad_bottom | g.pad_right) != 0) {
    std::fill_n(col, ptrdiff_t{g.channels} * g.kernel_h * g.kernel_w * g.out_h() * g.out_w(),
                pad_value);
  }
  const ptrdiff_t stride = g.stride_w;
  for_each_nchw_run(g, [=](ptrdiff_t to, ptrdiff_t from, ptrdiff_t count) {
    // At stride 1 a run is contiguous in the image as well as in the matrix, so it can be copied
    // as one block.
    if (stride == 1) {
      std::copy_n(image + from, count, col + to);
    } else {
      for (ptrdiff_t i = 0; i < count; ++i) col[to + i] = image[from + i * stride];
    }
  });
}

template <typename T>
void im2col_nhwc(const T* image, const ColumnGeometry& g, Outputs ys, T* col, T pad_value) {
  // The channel is fastest in both the image and the matrix, so each tap is one contiguous copy or
  // fill.
  for_each_nhwc_tap(g, ys, [=, channels = g.channels](ptrdiff_t to, ptrdiff_t from) {
    if (from == kInPadding) {
      std::fill_n(col + to, channels, pad_value);
    } else {
      std::copy_n(image + from, channels, col + to);
    }
  });
}

// Gathers eight codes that lie kStride apart, adds them as one vector and scatters them back.
// Going through `lanes` leaves the bytes between them untouched.
template <int kStride>
void accumulate8(uint8_t* image, const uint8_t* col, int16x8_t zero_point) {
  uint8_t lanes[8];
  for (int i = 0; i < 8; ++i) lanes[i] = image[i * kStride];
  vst1_u8(lanes, add_codes(vld1_u8(lanes), vld1_u8(col), zero_point));
  for (int i = 0; i < 8; ++i) image[i * kStride] = lanes[i];
}

}  // namespace

void im2col_f32_nchw(const float* image, const ColumnGeometry& g, float* col) {
  im2col_nchw(image, g, col, 0.0F);
}

void im2col_u8_nchw(const uint8_t* image, const ColumnGeometry& g, uint8_t* col,
                    uint8_t pad_value) {
  im2col_nchw(image, g, col, pad_value);
}

void im2col_u16_nchw(const uint16_t* image, const ColumnGeometry& g, uint16_t* col,
                     uint16_t pad_value) {
  im2col_nchw(image, g, col, pad_value);
}

void im2col_f32_nhwc(const float* image, const ColumnGeometry& g, float* col) {
  im2col_nhwc(image, g, {0, g.out_h()}, col, 0.0F);
}

void im2col_u8_nhwc(const uint8_t* image, const ColumnGeometry& g, uint8_t* col,
                    uint8_t pad_value) {
  im2col_nhwc(image, g, {0, g.out_h()}, col, pad_value);
}

// Disjoint row ranges write disjoint parts of `col`.
void im2col_u8_nhwc_rows(const uint8_t* image, const ColumnGeometry& g, int32_t row_begin,
                         int32_t row_end, uint8_t* col, uint8_t pad_value) {
  im2col_nhwc(image, g, {row_begin, row_end}, col, pad_value);
}

void col2im_f32_nchw(const float* col, const ColumnGeometry& g, float* image) {
  std::fill_n(image, image_size(g), 0.0F);
  const ptrdiff_t stride = g.stride_w;
  // Here the matrix offset is the source and the image offset the target. Matrix elements that
  // stand for padding are never visited, so they drop out of the sum.
  for_each_nchw_run(g, [=](ptrdiff_t from, ptrdiff_t to, ptrdiff_t count) {
    if (stride == 1) {
      accumulate_floats(image + to, col + from, count);
    } else {
      for (ptrdiff_t i = 0; i < count; ++i) image[to + i * stride] += col[from + i];
    }
  });
}

void col2im_f32_nhwc(const float* col, const ColumnGeometry& g, float* image) {
  std::fill_n(image, image_size(g), 0.0F);
  for_each_nhwc_tap(g, {0, g.out_h()}, [&](ptrdiff_t from, ptrdiff_t to) {
    if (to != kInPadding) accumulate_floats(image + to, col + from, g.channels);
  });
}

void col2im_u8_nchw(const uint8_t* col, const ColumnGeometry& g, uint8_t* image,
                    uint8_t zero_point) {
  constexpr decltype(&col2im_acc8_u8_s1) kByStride[] = {col2im_acc8_u8_s1, col2im_acc8_u8_s2,
                                                        col2im_acc8_u8_s3, col2im_acc8_u8_s4};
  const ptrdiff_t stride = g.stride_w;
  // stride must be at least 1, as it indexes the table from stride - 1. Above 4 there is no vector
  // routine and the scalar loop does the whole run.
  const auto accumulate = stride <= std::ssize(kByStride) ? kByStride[stride - 1] : nullptr;

  // Starting from zero_point makes the first addition yield the matrix code itself. With zero
  // point 128, adding 200, 250 and 100 gives 200, 255 (clamped from 322) and 227; in the order
  // 200, 100, 250 the result is 255.
  std::fill_n(image, image_size(g), zero_point);
  for_each_nchw_run(g, [=](ptrdiff_t from, ptrdiff_t to, ptrdiff_t count) {
    ptrdiff_t i = 0;
    // The pixels of one run are distinct, so adding eight at a time does not change the order in
    // which any single pixel receives its terms.
    for (; accumulate != nullptr && i + 8 <= count; i += 8) {
      accumulate(image + to + i * stride, col + from + i, vdupq_n_s16(zero_point));
    }
    for (; i < count; ++i) {
      uint8_t& code = image[to + i * stride];
      code = add_codes(code, col[from + i], zero_point);
    }
  });
}

void col2im_u8_nhwc(const uint8_t* col, const ColumnGeometry& g, uint8_t* image,
                    uint8_t zero_point) {
  std::fill_n(image, image_size(g), zero_point);
  for_each_nhwc_tap(g, {0, g.out_h()}, [&](ptrdiff_t from, ptrdiff_t to) {
    // All channels of a tap are adjacent, so no strided routine is needed here, whatever stride_w
    // is.
    if (to != kInPadding) accumulate_codes(image + to, col + from, g.channels, zero_point);
  });
}

// The four fixed strides share one signature, which lets col2im_u8_nchw pick among them by table.
void col2im_acc8_u8_s1(uint8_t* image, const uint8_t* col, int16x8_t zero_point) {
  accumulate8<1>(image, col, zero_point);
}
void col2im_acc8_u8_s2(uint8_t* image, const uint8_t* col, int16x8_t zero_point) {
  accumulate8<2>(image, col, zero_point);
}
void col2im_acc8_u8_s3(uint8_t* image, const uint8_t* col, int16x8_t zero_point) {
  accumulate8<3>(image, col, zero_point);
}
void col2im_acc8_u8_s4(uint8_t* image, const uint8_t* col, int16x8_t zero_point) {
  accumulate8<4>(image, col, zero_point);
}

}  // namespace MRAX
