// The search gives known integers, and every vector path gives the bytes of the plain formula.

#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>
#include <random>
#include <set>
#include <variant>

#include "impl_qopt/qopt_channel_map.h"
#include "impl_qopt/qopt_ops.h"
#include "platform/saturate.h"
#include "tests/impl_qopt/code_bench.h"
#include "tests/support/log_capture.h"

namespace MRAX {
namespace {

using support::quant_of;
using support::Values;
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
  counts.insert(counts.end(),
                {4095, 65535, 65536, 999'999, kMaxAverageCount - 1, kMaxAverageCount});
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
  // The search's shift is 0 and leaves products of codes beyond 32 bits, so the 64-bit step is
  // fitted.
  EXPECT_THAT(product_rescale({256, 0}, {256, 0}, {1, 0}, /*broadcast=*/false),
              Optional(testing::VariantWith<WideProductRescale>(testing::_)));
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

// Records whose sums a triple gives at every output scale: scales in round ratios, such as 0.031,
// 0.017 and 0.004, put real sums on halves, which only double precision tells apart.
TEST(ExactBytes, SumOfTwoForEveryWayOfNarrowing) {
  CodeBench bench(3);
  const tensor_shape shape{1, 7, 9, 5};
  const std::vector<uint8_t> a = bench.random_codes(tensor_count(&shape)),
                             b = bench.random_codes(a.size());
  const TensorList inputs{bench.codes(shape, a, quant_of(0.0313f, 99)),
                          bench.codes(shape, b, quant_of(0.0171f, 140))};
  const Quant records[] = {inputs[0]->quant, inputs[1]->quant};
  for (float scale = 0.0043f; scale < 1; scale *= 2) {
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

// Codes by input code; -1 where the step's sum does not fit 32 bits.
using CodeMap = std::array<int, 256>;

int stepped(int64_t sum, int32_t shift) { return sum == int32_t(sum) ? rescaled(sum, shift) : -1; }

// A pair of records with scales from 1/1000 to 1000 times each other, and two coefficients of the
// op: a mean, scale, bias, shift, slope or divisor, each about the size of the input's range.
struct RecordCase {
  Quant x, y;
  float first, second;
};

std::vector<RecordCase> random_cases(int count, uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> zero(0, 255);
  std::uniform_real_distribution<double> unit(-1, 1);
  std::vector<RecordCase> cases;
  for (int i = 0; i < count; ++i) {
    const auto sx = float(std::pow(10.0, 1.5 * unit(random) - 1.5));
    const auto sy = float(sx * std::pow(10.0, 3 * unit(random)));
    const float range = sx * 255;
    cases.push_back({{sx, float(zero(random))},
                     {sy, float(zero(random))},
                     float(range * unit(random)),
                     float(2 * unit(random))});
  }
  return cases;
}

std::ostream& operator<<(std::ostream& out, const RecordCase& c) {
  return out << "x {" << c.x.scale << ", " << c.x.zero << "} y {" << c.y.scale << ", " << c.y.zero
             << "} " << c.first << ", " << c.second;
}

// The nearest code to a real value, halves upward.
uint8_t nearest(double value, Quant y) {
  return uint8_t(std::clamp(std::floor(value / y.scale + y.zero + 0.5), 0.0, 255.0));
}

CodeMap real_codes(const RecordCase& c, const std::function<double(double)>& f) {
  CodeMap codes{};
  for (int x = 0; x < 256; ++x) codes[x] = nearest(f(double{c.x.scale} * (x - c.x.zero)), c.y);
  return codes;
}

CodeMap codes_of(const Rescale& r) {
  CodeMap codes{};
  for (int x = 0; x < 256; ++x) codes[x] = stepped(int64_t{r.multiplier} * x + r.offset, r.shift);
  return codes;
}

// In 32-bit wrap-around arithmetic, as the step: the offset that a triple stands for may lie beyond
// 32 bits, for only its sums must fit, and a sum that does not fit wraps around as it does there.
CodeMap codes_of(const TwoSlopeRescale& r, int pivot) {
  CodeMap codes{};
  for (int x = 0; x < 256; ++x) {
    const int64_t sum =
        int64_t{r.above} * std::max(x, pivot) + int64_t{r.below} * std::min(x, pivot) + r.offset;
    codes[x] = rescaled(int32_t(sum), r.shift);
  }
  return codes;
}

// One op of one input: its rescale, as codes, and its real function.
struct OneInputOp {
  const char* name;
  std::function<CodeMap(const RecordCase&)> codes;
  std::function<double(const RecordCase&, double)> real;
};

const OneInputOp kOneInputOps[] = {
    {"change of record",
     [](const RecordCase& c) { return codes_of(*requantize_rescale(c.x, c.y)); },
     [](const RecordCase&, double v) { return v; }},
    {"resize", [](const RecordCase& c) { return codes_of(*resize_rescale(c.x, c.y)); },
     [](const RecordCase&, double v) { return v; }},
    {"input layer",
     [](const RecordCase& c) { return codes_of(*data_rescale(c.x, c.y, c.first, c.second)); },
     [](const RecordCase& c, double v) { return (v - c.first) * c.second; }},
    {"scale",
     [](const RecordCase& c) { return codes_of(*scale_rescale(c.x, c.y, c.second, c.first)); },
     [](const RecordCase& c, double v) { return v * c.second + c.first; }},
    {"power",
     [](const RecordCase& c) { return codes_of(*power_rescale(c.x, c.y, c.second, c.first)); },
     [](const RecordCase& c, double v) { return v * c.second + c.first; }},
    {"batch normalisation",
     [](const RecordCase& c) {
       return codes_of(*batchnorm_rescale(c.x, c.y, c.first, std::abs(c.second)));
     },
     [](const RecordCase& c, double v) { return (v - c.first) / std::abs(double{c.second}); }},
    {"PReLU",
     [](const RecordCase& c) {
       return codes_of(*PreluRescales(c.x, c.y)(c.second), int(c.x.zero));
     },
     [](const RecordCase& c, double v) { return std::max(v, 0.0) + c.second * std::min(v, 0.0); }},
};

TEST(RescaleExactness, EveryOneInputOpGivesTheNearestCodeForEveryCode) {
  const std::vector<RecordCase> cases = random_cases(300, 13);
  for (const OneInputOp& op : kOneInputOps) {
    int wrong = 0;
    for (const RecordCase& c : cases) {
      const CodeMap wanted = real_codes(c, [&](double v) { return op.real(c, v); });
      if (op.codes(c) != wanted && ++wrong == 1) ADD_FAILURE() << op.name << ": " << c;
    }
    EXPECT_EQ(wrong, 0) << op.name;
  }
}

// PReLU layers as the layer suite makes them, run whole: every code in every channel of 1 to 40,
// each channel's triple made after those before it, input scales from 1/1000 to 1 and output
// scales from 1/1000 to 1000 times the input's, every zero point, each of the three often near its
// ends, and slopes from -0.5 to 1.5, half of them near 0, where the codes below the zero point are
// nearly flat.
TEST(RescaleExactness, EveryPreluLayerGivesTheNearestCodeForEveryCode) {
  constexpr int kLayers = 1500;
  CodeBench bench;
  std::mt19937 random(41);
  std::uniform_real_distribution<double> unit(0, 1);
  std::uniform_int_distribution<uint32_t> zero(0, 255), channels(1, 40);
  // A power of ten from `low` to `high`, a third within a fiftieth of the way from each end.
  const auto power = [&](double low, double high) {
    const double u = unit(random), end = unit(random) / 50;
    return std::pow(10.0, low + (high - low) * (u < 1.0 / 3 ? end : u > 2.0 / 3 ? 1 - end : u));
  };
  // Every zero point, a sixth of them within 16 of each end.
  const auto zero_point = [&] {
    const double u = unit(random);
    const uint32_t z = zero(random);
    return u < 1.0 / 6 ? z / 16 : u > 5.0 / 6 ? 255 - z / 16 : z;
  };
  int wrong = 0;
  for (int layer = 0; layer < kLayers; ++layer) {
    bench.redraw({});
    const auto sx = float(power(-3, 0));
    const Quant x{sx, float(zero_point())}, y{float(sx * power(-3, 3)), float(zero_point())};
    const uint32_t c = channels(random);
    Values slopes{{1, 1, 1, c}};
    for (uint32_t i = 0; i < c; ++i) {
      const double near_zero = unit(random) < 0.5 ? power(-5, 0) : -power(-5, std::log10(0.5));
      slopes.data.push_back(float(layer % 2 == 0 ? near_zero : unit(random) * 2 - 0.5));
    }
    const tensor_shape shape{1, c, 16, 16};
    std::vector<uint8_t> codes, expected;
    for (uint32_t i = 0; i < tensor_count(&shape); ++i) {
      codes.push_back(uint8_t(i / c));
      const double v = double{x.scale} * (codes.back() - x.zero);
      expected.push_back(nearest(std::max(v, 0.0) + slopes.data[i % c] * std::min(v, 0.0), y));
    }
    _vtensor_* out = bench.output(shape, quant_of(y.scale, uint32_t(y.zero)));
    ASSERT_EQ(
        ops_prelu("prelu", bench.ws(), bench.codes(shape, codes, quant_of(sx, uint32_t(x.zero))),
                  out, bench.floats(slopes).tensor),
        0);
    const std::vector<uint8_t> actual = support::codes_of(out);
    const auto [first, ignored] = std::ranges::mismatch(actual, expected);
    if (first != actual.end() && ++wrong <= 3) {
      const size_t i = first - actual.begin();
      ADD_FAILURE() << "x {" << x.scale << ", " << x.zero << "} y {" << y.scale << ", " << y.zero
                    << "} slope " << slopes.data[i % c] << ", code " << i / c << " gives "
                    << int{*first} << ", not " << int{expected[i]};
    }
  }
  EXPECT_EQ(wrong, 0);
}

// The codes of a sum of two inputs for every pair of codes.
template <typename Step>
int pairs_wrong(const RecordCase& c, Quant second, Step step,
                const std::function<double(double, double)>& real) {
  int wrong = 0;
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) {
      const double va = double{c.x.scale} * (a - c.x.zero);
      const double vb = double{second.scale} * (b - second.zero);
      wrong += std::abs(int{step(a, b)} - int{nearest(real(va, vb), c.y)});
    }
  }
  return wrong;
}

// No 32-bit triple gives every pair of these records' codes to the nearest: a sum of them is
// worked in double precision, as the real sum is defined.
TEST(ExactBytes, SumOfTwoThatNoTripleGivesIsWorkedInDoublePrecision) {
  CodeBench bench(3);
  const tensor_shape shape{1, 256, 16, 16};
  std::vector<uint8_t> a, b;
  for (int i = 0; i < 256 * 256; ++i) {
    a.push_back(uint8_t(i / 256));
    b.push_back(uint8_t(i % 256));
  }
  const TensorList inputs{bench.codes(shape, a, quant_of(0.0142213618f, 98)),
                          bench.codes(shape, b, quant_of(0.00105600688f, 98))};
  const Quant records[] = {inputs[0]->quant, inputs[1]->quant};
  const quant_param y = quant_of(0.00287622958f, 98);
  ASSERT_FALSE(sum_rescale(records, y).value().exact);
  _vtensor_* out = bench.output(shape, y);
  ASSERT_EQ(ops_esum("sum", bench.ws(), &inputs, out), 0);
  std::vector<uint8_t> expected;
  for (size_t i = 0; i < a.size(); ++i) {
    const double real =
        double{records[0].scale} * (a[i] - 98) + double{records[1].scale} * (b[i] - 98);
    expected.push_back(nearest(real, y));
  }
  EXPECT_EQ(support::codes_of(out), expected);
}

TEST(RescaleExactness, ASumOfTwoGivesTheNearestCodeForEveryPairOfCodes) {
  const std::vector<RecordCase> cases = random_cases(60, 17);
  for (size_t i = 0; i + 1 < cases.size(); i += 2) {
    const RecordCase& c = cases[i];
    const Quant second{cases[i + 1].x};
    const Quant records[] = {c.x, second};
    const SumRescale r = sum_rescale(records, c.y).value();
    const auto step = [&](int a, int b) {
      return rescaled(int64_t{r.multipliers[0]} * a + int64_t{r.multipliers[1]} * b + r.offset,
                      r.shift);
    };
    EXPECT_EQ(pairs_wrong(c, second, step, std::plus<>()), 0) << c << " + " << second.scale;
  }
}

// The step's code for a pair of codes, of either width; -1 where a 32-bit sum does not fit.
int product_step(const AnyProductRescale& any, int a, int b) {
  if (const auto* r = std::get_if<ProductRescale>(&any)) {
    return stepped(r->offset + int64_t{r->multiplier} * a * b - int64_t{r->zero_a} * b -
                       int64_t{r->zero_b} * a,
                   r->shift);
  }
  const auto& r = std::get<WideProductRescale>(any);
  const int64_t sum = r.offset + int64_t{r.multiplier} * (a - r.zero_a) * (b - r.zero_b);
  return int(std::clamp<int64_t>(sum >> r.shift, 0, 255));
}

// Products of pairs of random records; where 32 bits are too few for the nearest code, the
// product takes the 64-bit step.
std::vector<std::pair<RecordCase, Quant>> product_cases() {
  const std::vector<RecordCase> cases = random_cases(40, 19);
  std::vector<std::pair<RecordCase, Quant>> pairs;
  for (size_t i = 0; i + 1 < cases.size(); i += 2) pairs.emplace_back(cases[i], cases[i + 1].x);
  return pairs;
}

TEST(RescaleExactness, AProductGivesTheNearestCodeForEveryPairOfCodes) {
  int wide = 0;
  for (const auto& [c, second] : product_cases()) {
    const AnyProductRescale r = product_rescale(c.x, second, c.y, false).value();
    wide += std::holds_alternative<WideProductRescale>(r) ? 1 : 0;
    const auto step = [&](int a, int b) { return product_step(r, a, b); };
    EXPECT_EQ(pairs_wrong(c, second, step, std::multiplies<>()), 0) << c << " * " << second.scale;
  }
  EXPECT_GT(wide, 0);
}

TEST(ExactBytes, AProductOfEitherWidthForEveryPairOfCodes) {
  CodeBench bench;
  const tensor_shape shape{1, 1, 256, 256};
  std::vector<uint8_t> a, b;
  for (int i = 0; i < 256 * 256; ++i) {
    a.push_back(uint8_t(i / 256));
    b.push_back(uint8_t(i % 256));
  }
  std::set<size_t> widths;
  for (const auto& [c, second] : product_cases()) {
    const AnyProductRescale r = product_rescale(c.x, second, c.y, false).value();
    if (!widths.insert(r.index()).second) continue;
    const TensorList inputs{bench.codes(shape, a, quant_of(c.x.scale, uint32_t(c.x.zero))),
                            bench.codes(shape, b, quant_of(second.scale, uint32_t(second.zero)))};
    _vtensor_* out = bench.output(shape, quant_of(c.y.scale, uint32_t(c.y.zero)));
    ASSERT_EQ(ops_emul("product", bench.ws(), &inputs, out), 0);
    std::vector<uint8_t> expected;
    for (size_t i = 0; i < a.size(); ++i) expected.push_back(uint8_t(product_step(r, a[i], b[i])));
    EXPECT_EQ(support::codes_of(out), expected) << c << " * " << second.scale;
  }
  EXPECT_EQ(widths.size(), 2U);
}

// Sums of more than two inputs are worked in double precision, so that every element gives the
// nearest code whatever the records.
TEST(ExactBytes, ASumOfThreeGivesTheNearestCodeForAnyRecords) {
  CodeBench bench;
  const tensor_shape shape{1, 4, 32, 32};
  const std::vector<RecordCase> cases = random_cases(30, 31);
  for (size_t i = 0; i + 2 < cases.size(); i += 3) {
    const Quant records[] = {cases[i].x, cases[i + 1].x, cases[i + 2].x};
    TensorList inputs;
    std::vector<std::vector<uint8_t>> codes;
    for (const Quant& r : records) {
      codes.push_back(bench.random_codes(tensor_count(&shape)));
      inputs.push_back(bench.codes(shape, codes.back(), quant_of(r.scale, uint32_t(r.zero))));
    }
    _vtensor_* out = bench.output(shape, quant_of(cases[i].y.scale, uint32_t(cases[i].y.zero)));
    ASSERT_EQ(ops_esum("sum", bench.ws(), &inputs, out), 0);
    std::vector<uint8_t> expected;
    for (size_t e = 0; e < codes[0].size(); ++e) {
      double value = 0;
      for (size_t k = 0; k < 3; ++k)
        value += double{records[k].scale} * (codes[k][e] - records[k].zero);
      expected.push_back(nearest(value, cases[i].y));
    }
    EXPECT_EQ(support::codes_of(out), expected) << cases[i];
  }
}

// The rescale search step by step, in the precision `Real`, from a reference value, a floor, a
// divisor, the start bits and the cap of the shift.
template <typename Real>
struct StatedSearch {
  Real power;
  Real factor;
  int32_t shift;

  StatedSearch(Real v, Real floor, Real divisor, int32_t start, int32_t cap) {
    if (v < floor) v = floor;
    int32_t s = start;
    if (v > Real{0.5}) {
      do {
        v = v * Real{0.5};
        --s;
      } while (v > Real{0.5});
    }
    power = static_cast<Real>(1 << std::max(s, 0));
    const auto d = static_cast<int32_t>(std::round(divisor * power));
    int32_t e = 1;
    while ((int64_t{1} << e) < d) ++e;
    shift = d <= 1 ? 0 : std::min(e - 1, cap);
    factor = static_cast<Real>(1 << shift) / static_cast<Real>(d);
  }
  // A coefficient beyond 32 bits saturates, as in the search itself; a plain cast is undefined.
  int32_t operator()(Real coefficient) const {
    return platform::round_to(coefficient * power * factor);
  }
};

using F64 = StatedSearch<double>;
using F32 = StatedSearch<float>;

// Terms in f32, search in f64, shift at most 21.
Rescale capped(float a, float b, float floor, float divisor) {
  const F64 search(double{a} * 256 + b, floor, divisor, 30, 21);
  return {search(a), search(b), search.shift};
}

// Records whose reference value is 8 but for rounding, the end of an octave, which another order
// of the same operations moves some of them across. For the PReLU row, over a sweep of slopes:
std::vector<RecordCase> prelu_octave_edges() {
  const Quant x{0.031f, 117}, y{(8 - 0.031f * (256 - 117)) / 100.5f, 100};
  std::vector<RecordCase> cases;
  for (int i = 0; i < 200; ++i) cases.push_back({x, y, 0, 0.037f * float(i) - 2});
  return cases;
}

// Every row of the table of variants, in its own order and precision, wherever the stated triple
// already gives every code (elsewhere another is fitted).
TEST(RescaleTable, EachRowFollowsItsOrderAndPrecision) {
  int compared = 0;
  const auto expect_row = [&](const char* row, const RecordCase& c, const auto& stated,
                              const auto& actual, const CodeMap& stated_codes,
                              const std::function<double(double)>& real) {
    if (stated_codes != real_codes(c, real)) return;
    ++compared;
    EXPECT_EQ(testing::PrintToString(actual), testing::PrintToString(stated)) << row << ": " << c;
  };
  std::vector<RecordCase> cases = random_cases(300, 23);
  std::ranges::copy(prelu_octave_edges(), std::back_inserter(cases));
  for (const RecordCase& c : cases) {
    const float sx = c.x.scale, zx = c.x.zero, sy = c.y.scale, zy = c.y.zero;
    const float mean = c.first, factor = c.second;
    {
      const float a = sx * factor;
      const Rescale r =
          capped(a, ((sy * 0.5f + sy * zy) - mean * factor) - (sx * zx) * factor, std::abs(sy), sy);
      expect_row("input layer", c, r, *data_rescale(c.x, c.y, mean, factor), codes_of(r),
                 [&](double v) { return (v - mean) * factor; });
    }
    {
      const float below = factor * sx;
      const float b = (sx * -zx - sx * (factor * zx)) + sy * (zy + 0.5f);
      const F32 search((sx * 256.0f + below * zx) + b, std::abs(sy), sy, 30, 30);
      const TwoSlopeRescale r{search(sx), search(below), search(b), search.shift};
      expect_row("PReLU", c, r, *PreluRescales(c.x, c.y)(factor), codes_of(r, int(zx)),
                 [&](double v) { return std::max(v, 0.0) + factor * std::min(v, 0.0); });
    }
    {
      const float a = factor * sx;
      const Rescale r = capped(a, (mean - a * zx) + sy * (zy + 0.5f), std::abs(sy), sy);
      expect_row("scale", c, r, *scale_rescale(c.x, c.y, factor, mean), codes_of(r),
                 [&](double v) { return v * factor + mean; });
    }
    {
      const float divisor = std::abs(factor), g = divisor * sy;
      const float b = ((sx * -zx - mean) + g * 0.5f) + sy * (divisor * zy);
      const F64 search(double{sx} * 256 + b, std::abs(g), g, 30, 21);
      const Rescale r{search(sx), search(b), search.shift};
      expect_row("batch normalisation", c, r, *batchnorm_rescale(c.x, c.y, mean, divisor),
                 codes_of(r), [&](double v) { return (v - mean) / divisor; });
    }
    {
      const float a = factor * sx;
      const Rescale r = capped(a, (sy * 0.5f + (mean - a * zx)) + sy * zy, std::abs(sy), sy);
      expect_row("power", c, r, *power_rescale(c.x, c.y, factor, mean), codes_of(r),
                 [&](double v) { return v * factor + mean; });
    }
    {
      const Rescale r = capped(sx, (sy * 0.5f - sx * zx) + sy * zy, std::abs(sy), sy);
      expect_row("max pooling and concat", c, r, *requantize_rescale(c.x, c.y), codes_of(r),
                 [](double v) { return v; });
    }
    {
      const Rescale r = capped(sx, (sy * 0.5f + sy * zy) - sx * zx, std::abs(sy), sy);
      expect_row("resize", c, r, *resize_rescale(c.x, c.y), codes_of(r),
                 [](double v) { return v; });
    }
  }
  EXPECT_GT(compared, 7 * 250);
}

// The rows of two inputs, where the stated triple gives every pair of codes.
TEST(RescaleTable, SumAndProductRowsFollowTheirOrderAndPrecision) {
  int compared = 0;
  const std::vector<RecordCase> cases = random_cases(80, 29);
  for (size_t i = 0; i + 1 < cases.size(); i += 2) {
    const RecordCase& c = cases[i];
    const float s1 = c.x.scale, z1 = c.x.zero, s2 = cases[i + 1].x.scale, z2 = cases[i + 1].x.zero,
                sy = c.y.scale, zy = c.y.zero;
    const Quant second{s2, z2};
    {
      const float bottom = (0.0f + -s1 * z1) + -s2 * z2;
      const float top = (0.0f + (s1 * 256.0f - s1 * z1)) + (s2 * 256.0f - s2 * z2);
      const F32 search(((top) + sy * 0.5f) + sy * zy, sy, sy, 30, 30);
      const int32_t m1 = search(s1), m2 = search(s2),
                    offset = search((bottom + sy * 0.5f) + sy * zy);
      const auto step = [&](int a, int b) {
        return stepped(int64_t{m1} * a + int64_t{m2} * b + offset, search.shift);
      };
      const Quant records[] = {c.x, second};
      if (pairs_wrong(c, second, step, std::plus<>()) == 0) {
        ++compared;
        EXPECT_THAT(
            sum_rescale(records, c.y).value(),
            FieldsAre(testing::ElementsAre(m1, m2, 0, 0, 0, 0, 0, 0), offset, search.shift, true))
            << c;
      }
    }
    {
      const float s = s1 * s2, zero_1 = s * z1, zero_2 = s * z2;
      const float constant = (zero_1 * z2 + sy * 0.5f) + sy * zy;
      const F32 search(((s * 256.0f * 256.0f - zero_1 * z2) - zero_2 * z1) + constant, sy, sy, 30,
                       30);
      const ProductRescale r{search(s), search(zero_1), search(zero_2), search(constant),
                             search.shift};
      const auto step = [&](int a, int b) {
        return stepped(r.offset + int64_t{r.multiplier} * a * b - int64_t{r.zero_a} * b -
                           int64_t{r.zero_b} * a,
                       r.shift);
      };
      if (pairs_wrong(c, second, step, std::multiplies<>()) == 0) {
        ++compared;
        EXPECT_THAT(std::get<ProductRescale>(product_rescale(c.x, second, c.y, false).value()),
                    FieldsAre(r.multiplier, r.zero_a, r.zero_b, r.offset, r.shift))
            << c;
      }
    }
  }
  EXPECT_GT(compared, 8);
}

}  // namespace
}  // namespace MRAX
