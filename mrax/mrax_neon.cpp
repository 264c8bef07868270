/*
 * Converts buffers between 8-bit codes, floats and halves, and clamps, rescales, pads, copies and
 * adds biases. The arithmetic sits in small lane functions and lambdas, which map_blocks applies
 * to blocks of 4, 8 or 16 elements. Strided conversions run the flat ones row by row. The two bias
 * functions take tensors instead of plain pointers: both get their data from fetch_bias_operands,
 * stop when its output pointer is null, and write over the codes they read.
 */
#include "mrax/mrax_neon.h"

#include <algorithm>
#include <array>
#include <numeric>

#include "mrax/mrax_access.h"
#include "mrax/mrax_error.h"
#include "mrax/mrax_lanes.h"
#include "mrax/mrax_storage.h"
#include "platform/neon.h"

namespace MRAX {
namespace {

constexpr uint32_t kHalfInfinity = 0x7C00;
constexpr uint32_t kFloatInfinity = 0x7F800000;
constexpr uint32_t kFloatQuietNan = 0x7FC00000;
constexpr uint32_t kExponentBiasGap = (127 - 15) << 23;  // between float and half, in float bits

// Saturates twice, to signed 16 bits and then to 0..255: 70000 becomes 32767 and then 255, and -5
// becomes 0.
uint8x8_t narrow_to_codes(int32x4_t low, int32x4_t high) {
  return vqmovun_s16(vcombine_s16(vqmovn_s32(low), vqmovn_s32(high)));
}

float32x4_t clamp_to_codes(float32x4_t v) {
  return vmaxq_f32(vminq_f32(v, vdupq_n_f32(255.0F)), vdupq_n_f32(0.0F));
}

// The subtraction wraps in unsigned lanes and is read back as signed, so code 3 with zep 5 gives
// 0xFFFFFFFE, which is -2 steps.
float32x4_t dequantize_lanes(uint16x4_t codes, int32_t zep, float scale) {
  const uint32x4_t steps = vsubq_u32(vmovl_u16(codes), vdupq_n_u32(zep));
  return vmulq_n_f32(vcvtq_f32_s32(vreinterpretq_s32_u32(steps)), scale);
}

// Both ranges are first cut to one bit more than a half has; adding 1 then rounds on that bit.
uint16x4_t to_halves(float32x4_t v) {
  const uint32x4_t bits = vreinterpretq_u32_f32(v);
  const uint32x4_t magnitude = vandq_u32(bits, vdupq_n_u32(0x7FFFFFFF));
  const uint32x4_t exponent = vshrq_n_u32(magnitude, 23);
  const auto exponent_below = [=](uint32_t limit) {
    return vcltq_u32(exponent, vdupq_n_u32(limit));
  };

  // Shifting by 12 instead of 13 keeps the spare bit. For 1.0, 0x3F800000 - 0x38000000 =
  // 0x07800000 is cut to 0x7800 and later rounds to 0x3C00. Small magnitudes wrap here, but the
  // select below drops them.
  const uint32x4_t normal = vshrq_n_u32(vsubq_u32(magnitude, vdupq_n_u32(kExponentBiasGap)), 12);
  const uint32x4_t significand =
      vorrq_u32(vandq_u32(vshrq_n_u32(bits, 12), vdupq_n_u32(0x7FF)), vdupq_n_u32(0x800));
  // vshlq_u32 shifts right when the count is negative. 2^-15 has exponent 112, so 0x800 moves
  // right by 1 to 0x400 and rounds to 0x200, the subnormal half for 2^-15. Capping at 113 keeps
  // the count at or below zero.
  const int32x4_t shift =
      vsubq_s32(vreinterpretq_s32_u32(vminq_u32(exponent, vdupq_n_u32(113))), vdupq_n_s32(113));
  const uint32x4_t cut = vbslq_u32(exponent_below(113), vshlq_u32(significand, shift), normal);
  // A carry from rounding may run into the exponent and is still right: 65520 is cut to 0xF7FF and
  // becomes 0x7C00, infinity. Exponents below 103 are cleared, or 2^-25 would round up to 2^-24.
  const uint32x4_t finite =
      vbicq_u32(vshrq_n_u32(vaddq_u32(cut, vdupq_n_u32(1)), 1), exponent_below(103));

  const uint32x4_t is_nan = vcgtq_u32(magnitude, vdupq_n_u32(kFloatInfinity));
  // A NaN lane of is_nan is all ones, so the shift leaves a 1 and the result is 0x7C01, still a
  // NaN rather than infinity.
  const uint32x4_t overflow = vorrq_u32(vdupq_n_u32(kHalfInfinity), vshrq_n_u32(is_nan, 31));
  const uint32x4_t sign = vandq_u32(vshrq_n_u32(bits, 16), vdupq_n_u32(0x8000));
  return vmovn_u32(vorrq_u32(sign, vbslq_u32(exponent_below(143), finite, overflow)));
}

float32x4_t from_halves(uint16x4_t halves) {
  const uint32x4_t bits = vmovl_u16(halves);
  const uint32x4_t magnitude = vandq_u32(bits, vdupq_n_u32(0x7FFF));
  const uint32x4_t sign = vshlq_n_u32(veorq_u32(bits, magnitude), 16);
  const uint32x4_t infinity = vdupq_n_u32(kHalfInfinity);

  const uint32x4_t normal = vaddq_u32(vshlq_n_u32(magnitude, 13), vdupq_n_u32(kExponentBiasGap));
  // A subnormal half is a plain multiple of 2^-24, so converting the integer and scaling it is
  // exact: 0x200 becomes 2^-15. Zero takes this path too.
  const uint32x4_t subnormal =
      vreinterpretq_u32_f32(vmulq_n_f32(vcvtq_f32_s32(vreinterpretq_s32_u32(magnitude)), 0x1p-24F));
  uint32x4_t result = vbslq_u32(vcltq_u32(magnitude, vdupq_n_u32(0x400)), subnormal, normal);
  // The normal path would turn 0x7C00 into 65536, so infinity needs its own case.
  result = vbslq_u32(vceqq_u32(magnitude, infinity), vdupq_n_u32(kFloatInfinity), result);
  result = vbslq_u32(vcgtq_u32(magnitude, infinity), vdupq_n_u32(kFloatQuietNan),
                     vorrq_u32(result, sign));
  return vreinterpretq_f32_u32(result);
}

struct BiasOperands {
  uint8_t* output = nullptr;  // null when there is nothing to do
  const uint8_t* bias = nullptr;
  int16_t zero_point = 0;
};

// Reads the bias first and does not fetch the output if the bias has no data. The output is
// fetched with kRead because its present codes are one term of the sum.
BiasOperands fetch_bias_operands(_vtensor_* output, _vtensor_* bias, uint32_t layout,
                                 LogSite site = LogSite::here()) {
  if (output == nullptr || bias == nullptr) {
    MRAX_LOG_AT(site, kLogError, "error code output = %p bias = %p", static_cast<void*>(output),
                static_cast<void*>(bias));
    return {};
  }
  const uint8_t* bias_codes = u8(bias, LAYOUT_NCHW, kRead);
  uint8_t* output_codes = bias_codes != nullptr ? u8(output, layout, kRead) : nullptr;
  if (output_codes == nullptr) {
    set_status(bias_codes == nullptr ? bias->ws : output->ws, kErrInvalidPointer);
    MRAX_LOG_AT(site, kLogError, "error code %d", kErrInvalidPointer);
    return {};
  }
  // Beyond these bounds every sum saturates alike.
  const int32_t zero_point = std::clamp(static_cast<int32_t>(output->next_quant.zep), -255, 510);
  // Two codes add up to 0..510, so a zero point of 510 already brings every sum to 0 or less, and
  // -255 brings it to 255 or more. The bounded value fits int16_t.
  return {output_codes, bias_codes, static_cast<int16_t>(zero_point)};
}

}  // namespace

void quantize_f32_to_u8(const float* src, int32_t zep, uint8_t* dst, uint32_t count, float scale) {
  const float32x4_t zero = vdupq_n_f32(static_cast<float>(zep));
  const float reciprocal = 1.0F / scale;
  const auto by_product = [=](const float* x) {
    const float32x4_t v = clamp_to_codes(vaddq_f32(zero, vmulq_n_f32(vld1q_f32(x), reciprocal)));
    // Truncating after adding 0.5 rounds to nearest only because the value is already clamped to 0
    // or more: 2.5 becomes 3, and 255.5 becomes 255.
    return vcvtq_s32_f32(vaddq_f32(v, vdupq_n_f32(0.5F)));
  };
  const auto by_quotient = [=](const float* x) {
    return vcvtaq_s32_f32(
        clamp_to_codes(vaddq_f32(vdivq_f32(vld1q_f32(x), vdupq_n_f32(scale)), zero)));
  };

  const uint32_t blocks = count / 16 * 16;
  map_blocks<16>(src, dst, blocks, [=](const float* x, uint8_t* q) {
    vst1q_u8(q, vcombine_u8(narrow_to_codes(by_product(x), by_product(x + 4)),
                            narrow_to_codes(by_product(x + 8), by_product(x + 12))));
  });
  map_blocks<8>(src + blocks, dst + blocks, count - blocks, [=](const float* x, uint8_t* q) {
    vst1_u8(q, narrow_to_codes(by_quotient(x), by_quotient(x + 4)));
  });
}

void dequantize_u8_to_f32(const uint8_t* src, int32_t zep, float* dst, int32_t count, float scale) {
  map_blocks<16>(src, dst, count, [=](const uint8_t* q, float* x) {
    const uint8x16_t codes = vld1q_u8(q);
    const uint16x8_t low = vmovl_u8(vget_low_u8(codes));
    const uint16x8_t high = vmovl_u8(vget_high_u8(codes));
    vst1q_f32(x, dequantize_lanes(vget_low_u16(low), zep, scale));
    vst1q_f32(x + 4, dequantize_lanes(vget_high_u16(low), zep, scale));
    vst1q_f32(x + 8, dequantize_lanes(vget_low_u16(high), zep, scale));
    vst1q_f32(x + 12, dequantize_lanes(vget_high_u16(high), zep, scale));
  });
}

void dequantize_u8_to_f16(uint16_t* dst, const uint8_t* src, int32_t zep, int32_t count,
                          float scale) {
  const auto convert = [=](const uint8_t* q, uint16_t* halves) {
    const uint16x8_t codes = vmovl_u8(vld1_u8(q));
    vst1_u16(halves, to_halves(dequantize_lanes(vget_low_u16(codes), zep, scale)));
    vst1_u16(halves + 4, to_halves(dequantize_lanes(vget_high_u16(codes), zep, scale)));
  };
  constexpr int32_t kCodes = 256;
  // Up to 256 elements, a table would take at least as many conversions as the data. Both paths
  // use the same lambda, so they give the same halves.
  if (count <= kCodes) return map_blocks<8>(src, dst, count, convert);

  std::array<uint8_t, kCodes> codes;
  std::array<uint16_t, kCodes> table;
  std::iota(codes.begin(), codes.end(), 0);
  map_blocks<8>(codes.data(), table.data(), kCodes, convert);
  std::transform(src, src + count, dst, [&table](uint8_t q) { return table[q]; });
}

void f32_to_f16(uint16_t* dst, const float* src, uint32_t count) {
  map_blocks<4>(src, dst, count,
                [](const float* x, uint16_t* h) { vst1_u16(h, to_halves(vld1q_f32(x))); });
}

void f16_to_f32(float* dst, const uint16_t* src, int32_t count) {
  map_blocks<4>(src, dst, count,
                [](const uint16_t* h, float* x) { vst1q_f32(x, from_halves(vld1_u16(h))); });
}

uint16_t* f32_to_f16_strided(uint16_t* dst, const float* src, int32_t rows, int32_t cols,
                             int32_t dst_stride, int32_t src_stride) {
  for (ptrdiff_t row = 0; row < rows; ++row, dst += dst_stride) {
    // f32_to_f16 takes an unsigned count, so a negative cols must become 0 here; -1 would turn
    // into 4294967295.
    f32_to_f16(dst, src + row * src_stride, std::max(cols, 0));
  }
  return dst;
}

void f16_to_f32_strided(float* dst, const uint16_t* src, int32_t rows, int32_t cols,
                        int32_t dst_stride, int32_t src_stride) {
  for (ptrdiff_t row = 0; row < rows; ++row)
    f16_to_f32(dst + row * dst_stride, src + row * src_stride, cols);
}

void clamp_u8(uint8_t* buf, int32_t count, uint8_t lo, uint8_t hi) {
  map_blocks<16>(buf, buf, count, [=](const uint8_t* in, uint8_t* out) {
    vst1q_u8(out, vminq_u8(vmaxq_u8(vld1q_u8(in), vdupq_n_u8(lo)), vdupq_n_u8(hi)));
  });
}

void requantize_u8(const uint8_t* src, uint8_t* dst, int32_t count, int32_t multiplier,
                   int32_t offset, int32_t shift) {
  const auto rescale = [=](uint16x4_t codes) {
    const uint32x4_t sum =
        vmlaq_u32(vdupq_n_u32(offset), vmovl_u16(codes), vdupq_n_u32(multiplier));
    // A left shift by a negative count is an arithmetic right shift, so negative sums stay
    // negative and narrow to 0. With multiplier 3, offset 2 and shift 2, code 101 gives 305 >> 2 =
    // 76.
    return vshlq_s32(vreinterpretq_s32_u32(sum), vdupq_n_s32(-shift));
  };
  const auto rescale8 = [=](uint8x8_t codes) {
    const uint16x8_t wide = vmovl_u8(codes);
    return narrow_to_codes(rescale(vget_low_u16(wide)), rescale(vget_high_u16(wide)));
  };
  map_blocks<16>(src, dst, count, [=](const uint8_t* in, uint8_t* out) {
    const uint8x16_t codes = vld1q_u8(in);
    vst1q_u8(out, vcombine_u8(rescale8(vget_low_u8(codes)), rescale8(vget_high_u8(codes))));
  });
}

// Each step covers one pixel and uses the channel biases from the start again, so the bias needs
// at least output->c codes.
void bias_add_u8_nhwc(_vtensor_* output, _vtensor_* bias) {
  const BiasOperands operands = fetch_bias_operands(output, bias, LAYOUT_NHWC);
  if (operands.output == nullptr) return;
  for (size_t pixel = 0; pixel < tensor_count(output); pixel += output->c) {
    accumulate_codes(operands.output + pixel, operands.bias, output->c, operands.zero_point);
  }
}

// A channel's codes lie together in this layout, so one bias code is spread over all eight lanes
// and serves the whole plane, which is updated in place.
void bias_add_u8(_vtensor_* output, _vtensor_* bias) {
  const BiasOperands operands = fetch_bias_operands(output, bias, LAYOUT_NCHW);
  if (operands.output == nullptr) return;
  const int16x8_t zero_point = vdupq_n_s16(operands.zero_point);
  for (uint32_t n = 0; n < output->n; ++n) {
    for (uint32_t c = 0; c < output->c; ++c) {
      uint8_t* plane = operands.output + offset_nchw_nc(output, n, c);
      const uint8x8_t term = vdup_n_u8(operands.bias[c]);
      map_blocks<8>(plane, plane, tensor_plane_size(output), [=](const uint8_t* in, uint8_t* out) {
        vst1_u8(out, add_codes(vld1_u8(in), term, zero_point));
      });
    }
  }
}

// `src` must lie apart from `dst`, because the left zeros are written before the row is read.
void pad_row_f32(const float* src, float* dst, int32_t width, int32_t channels, int32_t pad_left,
                 int32_t pad_right) {
  dst = std::fill_n(dst, pad_left * channels, 0.0F);
  dst = std::copy_n(src, width * channels, dst);
  std::fill_n(dst, pad_right * channels, 0.0F);
}

void pad_image_nhwc_f32(const float* src, float* dst, int32_t width, int32_t height,
                        int32_t channels, int32_t pad_left, int32_t pad_right, int32_t pad_top,
                        int32_t pad_bottom) {
  // With width 2, three channels and one pixel of padding on each side, this is 4 * 3 = 12 floats,
  // exactly what pad_row_f32 writes, so no gap remains between rows.
  const ptrdiff_t padded_row = ptrdiff_t{pad_left + width + pad_right} * channels;
  dst = std::fill_n(dst, pad_top * padded_row, 0.0F);
  for (int32_t y = 0; y < height; ++y, src += width * channels, dst += padded_row) {
    pad_row_f32(src, dst, width, channels, pad_left, pad_right);
  }
  std::fill_n(dst, pad_bottom * padded_row, 0.0F);
}

void copy_block_u16(uint16_t* dst, const uint16_t* src, int32_t rows, int32_t cols,
                    int32_t dst_stride, int32_t src_stride) {
  for (ptrdiff_t row = 0; row < rows; ++row)
    std::copy_n(src + row * src_stride, std::max(cols, 0), dst + row * dst_stride);
}

}  // namespace MRAX
