/*
 * Turns rows of 8-bit input codes into 16-bit values centred on zero, borders included. stage_rows
 * writes the borders as zeros and hands the real pixels between them to stage_codes. The output
 * pointer runs on, so staged rows lie end to end.
 */
#include "impl_qopt/qopt_staging.h"

#include "impl_qopt/qopt_tile.h"

namespace MRAX {

void stage_codes(const uint8_t* codes, ptrdiff_t count, uint8_t zero, int16_t* staged) {
  // The overlapping last step reaches back 16 codes from the end, which would start before a
  // shorter array.
  if (count < 16) {
    for (ptrdiff_t i = 0; i < count; ++i) staged[i] = static_cast<int16_t>(codes[i] - zero);
    return;
  }
  const uint8x16_t zeros = vdupq_n_u8(zero);
  const auto stage = [zeros](uint8x16_t sixteen, int16_t* to) {
    vst1q_s16(to, centred_low(sixteen, zeros));
    vst1q_s16(to + 8, centred_high(sixteen, zeros));
  };
  for (; count >= 64; count -= 64, codes += 64, staged += 64) {
    const uint8x16_t loaded[] = {vld1q_u8(codes), vld1q_u8(codes + 16), vld1q_u8(codes + 32),
                                 vld1q_u8(codes + 48)};
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) stage(loaded[i], staged + 16 * i);
  }
  for (; count >= 16; count -= 16, codes += 16, staged += 16) stage(vld1q_u8(codes), staged);
  // The last step overlaps the one before it.
  if (count > 0) stage(vld1q_u8(codes + count - 16), staged + count - 16);
}

void stage_rows(const ConvLayer& layer, int first, int count, int16_t* staged) {
  const PaddedRow pixels(layer);
  const ptrdiff_t channels = layer.in_c;
  for (int y = first; y < first + count; ++y) {
    const uint8_t* row = layer.padded_row(y);
    // A null row is all padding, which is 0 once the zero point is gone.
    if (!row) {
      staged = std::fill_n(staged, layer.padded_row_size(), int16_t{0});
      continue;
    }
    staged = std::fill_n(staged, pixels.left * channels, int16_t{0});
    stage_codes(row, pixels.real * channels, layer.input_zero, staged);
    staged = std::fill_n(staged + pixels.real * channels, pixels.right * channels, int16_t{0});
  }
}

}  // namespace MRAX
