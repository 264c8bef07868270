// The search gives known integers, and every vector path gives the bytes of the plain formula.

#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <set>

#include "impl_qopt/qopt_channel_map.h"
#include "tests/impl_qopt/code_bench.h"
#include "tests/support/log_capture.h"

namespace MRAX {
namespace {

using support::quant_of;
using testing::FieldsAre;
using testing::Optional;

uint8_t rescaled(int64_t sum, int32_t shift) {
  return std::clamp(static_cast<int32_t>(sum) >> shift, 0, 255);
}

TEST(RescaleSearch, KnownTriples) {
  constexpr float kStep = 1.0f / 128;
  EXPECT_THAT(data_rescale({1, 0}, {kStep, 128}, 128, kStep),
              Optional(FieldsAre(524288, 262144, 19)));
  EXPECT_THAT(data_rescale({1, 0}, {kStep, 128}, 127.5f, kStep),
              Optional(FieldsAre(524288, 524288, 19)));
  EXPECT_THAT(requantize_rescale({0.05f, 128}, {0.1f, 0}),
              Optional(FieldsAre(1 << 20, testing::_, 21)));
  // A tiny input range: only the rows without a cap go beyond 21 bits.
  EXPECT_EQ(requantize_rescale({1e-5f, 0}, {0.25f, 0}).value().shift, 21);
  EXPECT_EQ(PreluRescales({1e-5f, 0}, {0.25f, 0})(0.5f).value().shift, 27);
}

TEST(AverageDivision, EverySumOfEveryWindowRoundsToTheNearestAndTiesUpward) {
  std::vector<int32_t> counts(600);
  std::iota(counts.begin(), counts.end(), 1);
  counts.insert(counts.end(), {4095, 65535, 65536, 999'999, kMaxAverageCount - 1, kMaxAverageCount});
  for (const int32_t count : counts) {
    const Rescale divide = average_rescale(count);
    const int64_t top = int64_t{255} * count;
    const int64_t stride = count <= 600 ? 1 : 9973;  // every sum of the small windows
    for (int64_t sum = 0; sum <= top; sum += sum + stride > top && sum < top ? top - sum : stride) {
      const uint64_t product = uint64_t(sum + divide.offset) * uint32_t(divide.multiplier);
      ASSERT_EQ(int64_t(product >> divide.shift), (2 * sum + count) / (2 * count))
          << sum << " / " << count;
    }
  }
  EXPECT_EQ(qopt_avgpool_div_multipliers()[9], uint32_t(average_rescale(10).multiplier));
  EXPECT_EQ(qopt_avgpool_div_offsets()[9], 5U);
}

TEST(RescaleSearch, DegenerateScales) {
  for (const float scale : {0.0f, -0.1f, NAN, INFINITY, 1e-30f}) {
    EXPECT_FALSE(requantize_rescale({0.1f, 3}, {scale, 0})) << scale;
    EXPECT_FALSE(PreluRescales({0.1f, 3}, {scale, 0})(0.5f)) << scale;
  }
  EXPECT_FALSE(PreluRescales({INFINITY, 0}, {1, 0})(0.5f));

  const support::LogCapture log;
  EXPECT_EQ(product_rescale({256, 0}, {256, 0}, {1, 0}, /*broadcast=*/false).value().shift, 0);
  EXPECT_THAT(log.lines(), testing::IsEmpty());
  EXPECT_TRUE(product_rescale({256, 0}, {256, 0}, {1, 0}, /*broadcast=*/true));
  EXPECT_TRUE(log.contains("1(1) is biger than -2(multiper_bit)"));
  EXPECT_TRUE(log.contains("1(e32a) is biger than 1(e32)"));
}

TEST(RescaleSearch, PreluChannelsDoNotDependOnThoseBeforeThem) {
  // The reference value is 8 but for rounding, so it falls on both sides of the octave's end.
  const Quant x{0.031f, 117}, y{(8 - 0.031f * (256 - 117)) / 100.5f, 100};
  PreluRescales in_turn(x, y);
  std::set<int32_t> shifts;
  for (int i = 0; i < 200; ++i) {
    const float slope = 0.037f * float(i) - 2;
    const auto [above, below, offset, shift] = PreluRescales(x, y)(slope).value();
    EXPECT_THAT(in_turn(slope), Optional(FieldsAre(above, below, offset, shift)));
    shifts.insert(shift);
  }
  EXPECT_EQ(shifts.size(), 2U);
}

TEST(CodeTable, EveryCodeAboveEveryPageOfFloors) {
  std::vector<uint8_t> codes(256 + 7);
  for (size_t i = 0; i < codes.size(); ++i) codes[i] = i * 77;
  for (const Rescale rescale :
       {Rescale{1'500'001, -90'000'000, 20}, Rescale{-3, 700, 1}, Rescale{1 << 24, 5, 23}}) {
    for (const uint8_t floor : {0, 63, 64, 127, 128, 191, 192, 255}) {
      std::vector<uint8_t> actual = codes, expected;
      CodeTable(rescale, floor).apply(actual.data(), actual.data(), actual.size());
      for (const uint8_t x : codes)
        expected.push_back(rescaled(
            int64_t{rescale.multiplier} * std::max(x, floor) + rescale.offset, rescale.shift));
      EXPECT_EQ(actual, expected) << rescale.multiplier << " above " << int{floor};
    }
  }
}

// Maps pixels [1, pixels) in exact-size buffers; shift 0 stands for one that differs by channel.
void check_channel_map(uint32_t channels, uint32_t src_channels, int32_t pixels, int32_t shift,
                       bool bent) {
  constexpr uint8_t kPivot = 97;
  const auto rescale_of = [=](size_t c) {
    const int32_t t = shift != 0 ? shift : 15 + int32_t(c % 8);
    const int32_t above = (1 << t) + 1013 * int32_t(c % 5),
                  below = bent ? above / 3 - 7919 * int32_t(c % 11) : above;
    return TwoSlopeRescale{
        above, below, bent ? -(above + below) * kPivot + (70 << t) : -(9 << t) + int32_t(c), t};
  };
  ChannelMap map(channels, bent ? std::optional(kPivot) : std::nullopt);
  ASSERT_EQ(map.fill([&](size_t c) { return std::optional(rescale_of(c)); }), 0);

  std::vector<uint8_t> src(size_t{src_channels} * pixels), actual(size_t{channels} * pixels),
      expected(channels);
  std::generate(src.begin(), src.end(), std::minstd_rand(channels));
  map.apply(src.data(), src_channels, actual.data(), {1, pixels});
  for (size_t i = channels; i < actual.size(); ++i) {
    const TwoSlopeRescale r = rescale_of(i % channels);
    const uint8_t x = src[i / channels * src_channels + i % channels], pivot = bent ? kPivot : 0;
    expected.push_back(rescaled(
        int64_t{r.above} * std::max(x, pivot) + int64_t{r.below} * std::min(x, pivot) + r.offset,
        r.shift));
  }
  EXPECT_TRUE(actual == expected) << channels << " of " << src_channels << " channels, shift "
                                  << shift << (bent ? ", bent" : "");
}

TEST(ChannelMap, EveryChannelCountAndShiftGivesThePlainFormula) {
  for (const bool bent : {false, true}) {
    for (const uint32_t channels : {1, 3, 15, 16, 17, 36, 504}) {
      for (const int32_t shift : {0, 18, 19, 20, 21, 22})
        check_channel_map(channels, channels, 86, shift, bent);
      check_channel_map(channels, channels + 2, 3, 20, bent);
    }
    check_channel_map(6, 6, 6001, 20, bent);  // more than two cache-sized pieces
  }
}

TEST(ExactBytes, SumOfTwoForEveryWayOfNarrowing) {
  CodeBench bench(3);
  const tensor_shape shape{1, 7, 9, 5};
  const std::vector<uint8_t> a = bench.random_codes(tensor_count(&shape)),
                             b = bench.random_codes(a.size());
  const TensorList inputs{bench.codes(shape, a, quant_of(0.031f, 99)),
                          bench.codes(shape, b, quant_of(0.017f, 140))};
  const Quant records[] = {inputs[0]->quant, inputs[1]->quant};
  for (float scale = 0.004f; scale < 1; scale *= 2) {
    _vtensor_* out = bench.output(shape, quant_of(scale, 40));
    ASSERT_EQ(ops_esum("sum", bench.ws(), &inputs, out), 0);
    const SumRescale r = sum_rescale(records, out->quant).value();
    std::vector<uint8_t> expected;
    for (size_t i = 0; i < a.size(); ++i) {
      expected.push_back(rescaled(
          int64_t{r.multipliers[0]} * a[i] + int64_t{r.multipliers[1]} * b[i] + r.offset, r.shift));
    }
    EXPECT_EQ(support::codes_of(out), expected) << "shift " << r.shift;
  }
}

}  // namespace
}  // namespace MRAX
