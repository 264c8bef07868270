// The vector helpers against their element-by-element definitions.
#include <bit>
#include <cmath>

#include "mrax/mrax_neon.h"
#include "tests/mrax/mrax_test.h"

namespace MRAX {
namespace {

// Checks the vector helpers against scalar formulas written out here, so that block loops and
// tails have to agree with one definition. The counts lie around multiples of 8 and 16 for that
// reason, and 0 must touch nothing. reference_half supplies the expected bits for conversions to
// half floats, while widening is checked with ldexp. The strided and padding tests use small
// hand-written results in which untouched or zeroed elements are visible. The bias test works on
// workspace tensors and also checks the status left behind.
constexpr int32_t kAwkwardCounts[] = {0, 1, 7, 8, 9, 15, 16, 17, 47, 256, 257};

// Works on the bits of the float: sign s already moved to bit 15, exponent e, fraction m. Ties
// round away from zero, unlike the usual ties-to-even.
uint16_t reference_half(float value) {
  const auto bits = std::bit_cast<uint32_t>(value);
  const uint32_t s = bits >> 16 & 0x8000, e = bits >> 23 & 0xFF, m = bits & 0x7FFFFF;
  // Magnitudes below 2^-24, the smallest half, become a signed zero, even those more than halfway
  // up to it.
  if (e < 103) return s;
  if (e < 113) {
    // Subnormal results: the implicit one is made explicit and shifted down, and the last bit
    // shifted out is added back. For e = 112 and m = 0 this gives 0x800 >> 2 = 512, which is 2^-15
    // in steps of 2^-24.
    const uint32_t whole = 0x800 | m >> 12;
    return s | ((whole >> (114 - e)) + (whole >> (113 - e) & 1));
  }
  // The rounding bit is added to the assembled number so that a carry can run into the exponent.
  // With e = 142 and a full fraction it yields 0x7C00, infinity.
  if (e < 143) return (s | (e - 112) << 10 | m >> 13) + (m >> 12 & 1);
  // Too large values become infinity, and any NaN becomes 0x7C01 plus its sign.
  return s | 0x7C00 | (e == 255 && m != 0 ? 1 : 0);
}

TEST(Quantize, MultipliesInBlocksAndDividesInTheTail) {
  constexpr float kScale = 0.37F;
  int32_t disagreements = 0;
  // Before clamping, the codes run from about -16.5 to 272.5, so both ends saturate.
  for (int32_t step = -20; step < 270; ++step) {
    const float x = (static_cast<float>(step) + 0.5F) * kScale;  // at a tie, or next to one
    // The form used in blocks: multiply by the rounded reciprocal, add a half, cut off. Near a tie
    // it can land on another code than the division below.
    const auto by_product =
        static_cast<uint8_t>(std::clamp(3 + x * (1 / kScale), 0.F, 255.F) + 0.5F);
    const auto by_quotient =
        static_cast<uint8_t>(std::round(std::clamp(x / kScale + 3, 0.F, 255.F)));
    Bytes expected(16, by_product);
    // Of 27 values the first 16 make a full block; resize fills only the 11 behind them with the
    // tail's result.
    expected.resize(27, by_quotient);
    Bytes codes(27);
    quantize_f32_to_u8(Floats(27, x).data(), 3, codes.data(), 27, kScale);
    ASSERT_EQ(codes, expected) << x;
    disagreements += by_product != by_quotient;
  }
  EXPECT_GT(disagreements, 0) << "these inputs cannot tell the two forms apart";
}

TEST(ByteMaps, MatchTheirDefinitionsAtEveryLength) {
  for (const int32_t count : kAwkwardCounts) {
    const Bytes codes = noise<uint8_t>(count);
    Floats reals(count);
    std::vector<uint16_t> halves(count);
    // clamped and rescaled start as copies because these two helpers are run in place.
    Bytes round_trip(count), clamped = codes, rescaled = codes;
    dequantize_u8_to_f32(codes.data(), 100, reals.data(), count, 0.3F);
    dequantize_u8_to_f16(halves.data(), codes.data(), 100, count, 0.3F);
    quantize_f32_to_u8(reals.data(), 100, round_trip.data(), count, 0.3F);
    clamp_u8(clamped.data(), count, 40, 200);
    requantize_u8(rescaled.data(), rescaled.data(), count, 3000, -90000, 11);

    // Same scale and zero point in both directions, so each code must come back exactly.
    EXPECT_EQ(round_trip, codes);
    for (int32_t i = 0; i < count; ++i) {
      ASSERT_EQ(reals[i], 0.3F * static_cast<float>(codes[i] - 100));
      ASSERT_EQ(halves[i], reference_half(reals[i]));
      ASSERT_EQ(clamped[i], std::clamp<int>(codes[i], 40, 200));
      // Code 100 gives (300000 - 90000) >> 11 = 102; code 10 goes negative and is clamped to 0,
      // code 255 reaches 329 and is clamped to 255.
      ASSERT_EQ(rescaled[i], std::clamp((3000 * codes[i] - 90000) >> 11, 0, 255));
    }
  }
}

TEST(Half, RoundsTiesAwayAtEveryExponent) {
  Floats values;
  // top holds the sign and all eight exponent bits. A normal half drops 13 fraction bits, so
  // 0x1000 and 0x3000 are exact ties above an even and an odd result, 0xFFF lies just below a tie,
  // and 0x7FF000 carries into the exponent.
  for (uint32_t top = 0; top < 512; ++top) {
    for (const uint32_t fraction :
         {0, 1, 0xFFF, 0x1000, 0x3000, 0x200000, 0x400000, 0x7FEFFF, 0x7FF000}) {
      values.push_back(std::bit_cast<float>(top << 23 | fraction));
    }
  }
  // Makes 4609 values, so one is left over after the blocks. It also allows a check that does not
  // rely on reference_half.
  values.push_back(1);
  std::vector<uint16_t> halves(values.size());
  f32_to_f16(halves.data(), values.data(), values.size());
  for (size_t i = 0; i < values.size(); ++i)
    ASSERT_EQ(halves[i], reference_half(values[i])) << values[i];
  EXPECT_EQ(halves.back(), 0x3C00);
}

TEST(Half, WidensEveryValueExactly) {
  const std::vector<uint16_t> halves = ramp<uint16_t>(0xFFFF);
  Floats values(halves.size());
  f16_to_f32(values.data(), halves.data(), halves.size());
  for (size_t i = 0; i < halves.size(); ++i) {
    const int e = halves[i] >> 10 & 31, m = halves[i] & 1023;
    // A normal half is (m + 1024) * 2^(e - 25). A subnormal one has no implicit 1024 and shares
    // the exponent of e = 1, hence the max.
    float expected =
        e == 31 ? INFINITY
                : std::ldexp(static_cast<float>(e > 0 ? m + 1024 : m), std::max(e, 1) - 25);
    if (halves[i] >= 0x8000) expected = -expected;
    // Set after the sign, so NaNs of both signs are expected as the same positive one.
    if (e == 31 && m != 0) expected = NAN;
    // Comparing bits makes NaN comparable and tells -0 from 0.
    ASSERT_EQ(std::bit_cast<uint32_t>(values[i]), std::bit_cast<uint32_t>(expected)) << halves[i];
  }
}

TEST(Strided, TouchOnlyTheirColumns) {
  std::vector<uint16_t> halves(8), copy(6);
  Floats values(5);
  // The strides come last, destination before source: rows start 4 apart in halves and 3 apart in
  // the floats, so the 9 is skipped. The result points behind the last full destination row.
  EXPECT_EQ(f32_to_f16_strided(halves.data(), Floats{1, 2, 9, 3, 4}.data(), 2, 2, 4, 3),
            halves.data() + 8);
  copy_block_u16(copy.data(), halves.data(), 2, 2, 3, 4);
  EXPECT_THAT(copy, ElementsAre(0x3C00, 0x4000, 0, 0x4200, 0x4400, 0));
  // values has only 5 elements, so nothing may be written behind the last row's two columns.
  f16_to_f32_strided(values.data(), halves.data(), 2, 2, 3, 4);
  EXPECT_THAT(values, ElementsAre(1, 2, 0, 3, 4));
}

TEST(PadImage, FramesWithZeroPixels) {
  // Prefilled with 9, so a padding pixel that is not written shows up.
  Floats padded(3 * 3 * 2, 9);
  pad_image_nhwc_f32(ramp<float>(4).data(), padded.data(), 1, 2, 2, /*pad_left=*/2, 0,
                     /*pad_top=*/0, 1);
  // Two rows of one two-channel pixel get two pixels on the left and one row below, giving 3 by 3
  // pixels.
  EXPECT_THAT(padded, ElementsAre(0, 0, 0, 0, 1, 2, 0, 0, 0, 0, 3, 4, 0, 0, 0, 0, 0, 0));
}

TEST(BiasAdd, SaturatesAroundThePendingZeroPoint) {
  TestWorkspace ws;
  // 19 channels make a block of 16 and a tail of 3.
  const tensor_shape shape{2, 19, 3, 3};
  const Bytes codes = noise<uint8_t>(tensor_count(&shape));
  const Bytes bias = noise<uint8_t>(19, 2);
  Bytes expected = codes;
  for (size_t i = 0; i < codes.size(); ++i)
    expected[i] = std::clamp(codes[i] + bias[i % 19] - 120, 0, 255);

  for (const auto add : {bias_add_u8_nhwc, bias_add_u8}) {
    _vtensor_* out = ws.tensor(shape, codes);
    // The zero point subtracted is the one in next_quant: code 200 with bias 255 gives 335, which
    // is clamped to 255.
    out->next_quant.zep = 120;
    add(out, ws.tensor({1, 1, 1, 19}, bias));
    EXPECT_EQ(values_of<uint8_t>(out), expected);

    const LogCapture log;
    // No bias at all is allowed and changes nothing, whereas the empty tensor below is an error.
    add(out, nullptr);
    EXPECT_EQ(ws.status, 0);
    add(out, ws.output({}));
    // Resets the status too, so the second function starts without an old error.
    EXPECT_EQ(std::exchange(ws.status, 0), kErrInvalidPointer);
    EXPECT_TRUE(log.contains("error code -268435437"));
    EXPECT_EQ(values_of<uint8_t>(out), expected);
  }
}

}  // namespace
}  // namespace MRAX
