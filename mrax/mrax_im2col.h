// im2col, which lays out the windows of one image as a matrix so that a convolution becomes a
// product, and col2im, which sums such a matrix back into an image.
//
// An NCHW matrix has one row per (channel, tap) and a column per output pixel. An NHWC matrix has
// one row per output pixel, holding its taps with the channel fastest.
#pragma once

#include <cstdint>

#include "platform/neon.h"

namespace MRAX {

struct ColumnGeometry {
  int32_t channels = 0;
  int32_t height = 0;
  int32_t width = 0;
  int32_t kernel_h = 1;
  int32_t kernel_w = 1;
  int32_t dilation_h = 1;
  int32_t dilation_w = 1;
  int32_t pad_top = 0;
  int32_t pad_left = 0;
  int32_t pad_bottom = 0;
  int32_t pad_right = 0;
  int32_t stride_h = 1;
  int32_t stride_w = 1;

  [[nodiscard]] constexpr int32_t out_h() const {
    return (height + pad_top + pad_bottom - (dilation_h * (kernel_h - 1) + 1)) / stride_h + 1;
  }
  [[nodiscard]] constexpr int32_t out_w() const {
    return (width + pad_left + pad_right - (dilation_w * (kernel_w - 1) + 1)) / stride_w + 1;
  }
};

// Taps outside the image give 0.0 or `pad_value`.
void im2col_f32_nchw(const float* image, const ColumnGeometry& g, float* col);
void im2col_u8_nchw(const uint8_t* image, const ColumnGeometry& g, uint8_t* col, uint8_t pad_value);
void im2col_u16_nchw(const uint16_t* image, const ColumnGeometry& g, uint16_t* col,
                     uint16_t pad_value);
void im2col_f32_nhwc(const float* image, const ColumnGeometry& g, float* col);
void im2col_u8_nhwc(const uint8_t* image, const ColumnGeometry& g, uint8_t* col, uint8_t pad_value);

// Writes only the output rows [row_begin, row_end), at their place in the full matrix `col`.
void im2col_u8_nhwc_rows(const uint8_t* image, const ColumnGeometry& g, int32_t row_begin,
                         int32_t row_end, uint8_t* col, uint8_t pad_value);

// These clear the image first, then add the matrix in its storage order. The uint8 forms clamp
// after every addition, so their result depends on that order.
void col2im_f32_nchw(const float* col, const ColumnGeometry& g, float* image);
void col2im_f32_nhwc(const float* col, const ColumnGeometry& g, float* image);
void col2im_u8_nchw(const uint8_t* col, const ColumnGeometry& g, uint8_t* image,
                    uint8_t zero_point);
void col2im_u8_nhwc(const uint8_t* col, const ColumnGeometry& g, uint8_t* image,
                    uint8_t zero_point);

// image[j * s] = clamp(image[j * s] - zero_point + col[j], 0, 255) for j < 8. No byte beyond
// image[7 * s] is touched.
void col2im_acc8_u8_s1(uint8_t* image, const uint8_t* col, int16x8_t zero_point);
void col2im_acc8_u8_s2(uint8_t* image, const uint8_t* col, int16x8_t zero_point);
void col2im_acc8_u8_s3(uint8_t* image, const uint8_t* col, int16x8_t zero_point);
void col2im_acc8_u8_s4(uint8_t* image, const uint8_t* col, int16x8_t zero_point);

}  // namespace MRAX
