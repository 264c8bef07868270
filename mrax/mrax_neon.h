// Vectorised helpers on plain buffers: conversions between element types, and the small steps
// that kernels of both backends share. They trust their arguments, allocate nothing, and do nothing
// for a count below 1. The column helpers (im2col, col2im) are in mrax_im2col.h.
#pragma once

#include <cstdint>

namespace MRAX {

struct _vtensor_;

// q = clamp(x / scale + zep, 0, 255), ties away from zero. Whole blocks of 16 multiply by the
// reciprocal of `scale` while the rest divides, so the two may differ by one code at a tie.
void quantize_f32_to_u8(const float* src, int32_t zep, uint8_t* dst, uint32_t count, float scale);

// x = scale * (q - zep)
void dequantize_u8_to_f32(const uint8_t* src, int32_t zep, float* dst, int32_t count, float scale);
void dequantize_u8_to_f16(uint16_t* dst, const uint8_t* src, int32_t zep, int32_t count,
                          float scale);

// IEEE half precision. Unlike the hardware's conversion, this one rounds ties away from zero and
// flushes everything below 2^-24 to zero.
void f32_to_f16(uint16_t* dst, const float* src, uint32_t count);
void f16_to_f32(float* dst, const uint16_t* src, int32_t count);

// The same row by row; strides are in elements. The first returns `dst` past its last row.
uint16_t* f32_to_f16_strided(uint16_t* dst, const float* src, int32_t rows, int32_t cols,
                             int32_t dst_stride, int32_t src_stride);
void f16_to_f32_strided(float* dst, const uint16_t* src, int32_t rows, int32_t cols,
                        int32_t dst_stride, int32_t src_stride);

// In place; lo <= hi.
void clamp_u8(uint8_t* buf, int32_t count, uint8_t lo, uint8_t hi);

// dst = clamp((multiplier * src + offset) >> shift, 0, 255) in wrapping 32-bit arithmetic. The
// caller folds the rounding half into `offset`. `src` may be `dst`.
void requantize_u8(const uint8_t* src, uint8_t* dst, int32_t count, int32_t multiplier,
                   int32_t offset, int32_t shift);

// output = clamp(output + bias[channel] - zero point, 0, 255), both in the terms of the output's
// pending record; in NHWC and in NCHW order. Missing data leaves kErrInvalidPointer in the status.
void bias_add_u8_nhwc(_vtensor_* output, _vtensor_* bias);
void bias_add_u8(_vtensor_* output, _vtensor_* bias);

// Copy one row, or one NHWC image, into a frame of zero pixels.
void pad_row_f32(const float* src, float* dst, int32_t width, int32_t channels, int32_t pad_left,
                 int32_t pad_right);
void pad_image_nhwc_f32(const float* src, float* dst, int32_t width, int32_t height,
                        int32_t channels, int32_t pad_left, int32_t pad_right, int32_t pad_top,
                        int32_t pad_bottom);

// Strides are in elements.
void copy_block_u16(uint16_t* dst, const uint16_t* src, int32_t rows, int32_t cols,
                    int32_t dst_stride, int32_t src_stride);

}  // namespace MRAX
