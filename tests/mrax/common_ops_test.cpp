#include <cmath>
#include <functional>

#include "mrax/mrax_common_ops.h"
#include "tests/mrax/mrax_test.h"

namespace MRAX {
namespace {

using Kernel = std::function<int32_t(_vtensor_* in, _vtensor_* out)>;

class CommonOps : public testing::Test {
 protected:
  // Binds a kernel's own arguments.
  template <typename Function, typename... Args>
  Kernel with(Function function, Args... args) {
    return [=, this](_vtensor_* in, _vtensor_* out) {
      return function("layer", &ws_, in, out, args...);
    };
  }

  // Runs `kernel` on NHWC `values`, after checking its dry run and its failure without data.
  template <typename T>
  std::vector<T> run(const Kernel& kernel, const tensor_shape& in_shape,
                     const std::vector<T>& values, const tensor_shape& out_shape) {
    _vtensor_* in = ws_.tensor(in_shape, values);
    _vtensor_* out = ws_.output(out_shape);
    ws_.kernel_calls = 0;
    ws_.dry_run = true;
    EXPECT_EQ(kernel(in, out), 0);
    EXPECT_EQ(out->dtype, 0);
    ws_.dry_run = false;
    EXPECT_EQ(kernel(nullptr, out), kErrNullArgument);
    EXPECT_EQ(kernel(in, nullptr), kErrNullArgument);
    EXPECT_EQ(kernel(in, out), 0);
    EXPECT_EQ(ws_.kernel_calls, 4);
    return values_of<T>(out);
  }

  TestWorkspace ws_;
  LogCapture log_;
};

TEST_F(CommonOps, ActivationsRoundAsDefined) {
  static constexpr power_param kPower{1.0000005F, 9, 1.5F};
  const auto named = [this](const char* name) {
    return with(common_ops_nolinear_map_tensor_f, name, nullptr, LAYOUT_NHWC, kOverwrite);
  };
  const std::pair<Kernel, float (*)(float)> cases[] = {
      {named("tanh"), [](float x) { return std::tanh(x); }},
      {named("sigmoid"), [](float x) -> float { return 1.0 / (std::exp(-x) + 1.0); }},
      {named("swish"), [](float x) -> float { return x / (std::exp(-x) + 1.0); }},
      {named("elu"), [](float x) -> float { return x > 0 ? x : std::exp(x) - 1.0; }},
      {with(common_ops_swish_f, LAYOUT_NCHW, kRead),
       [](float x) { return x / (std::exp(-x) + 1.0F); }},
      {with(common_ops_leaky_relu_f, LAYOUT_NHWC, 0.1F),
       [](float x) { return x > 0 ? x : x * 0.1F; }},
      {with(common_ops_elu_f, LAYOUT_NCHW, 0.3F),
       [](float x) -> float { return x > 0 ? x : (std::exp(x) - 1.0) * 0.3F; }},
      {with(common_ops_power_f, &kPower, LAYOUT_NHWC),
       [](float x) { return std::pow(9 + x, 1.5F); }},
  };
  Floats values = noise<float>(63);
  for (float& x : values) x = (x - 128) / 23;
  for (const auto& [kernel, definition] : cases) {
    Floats expected = values;
    std::ranges::transform(values, expected.begin(), definition);
    EXPECT_EQ(run(kernel, {1, 7, 3, 3}, values, {1, 7, 3, 3}), expected)
        << &kernel - &cases[0].first;
  }
  EXPECT_TRUE(log_.contains("moudle 0[mrax_common_ops.cpp|common_ops_swish_f|600]"));
}

TEST_F(CommonOps, LookupTableCommitsThePendingRecord) {
  const Bytes table = noise<uint8_t>(256);
  const Kernel map = with(common_ops_nolinear_map_q, "", ws_.tensor({1, 1, 1, 256}, table),
                          LAYOUT_NHWC, kOverwrite);
  EXPECT_THAT(run<uint8_t>(map, {1, 2, 1, 1}, {255, 0}, {1, 2, 1, 1}),
              ElementsAre(table[255], table[0]));
  _vtensor_* out = ws_.output({1, 1, 1, 1}, quant_of(2, 3));
  map(ws_.tensor({1, 1, 1, 1}, Bytes{0}), out);
  EXPECT_EQ(out->quant, quant_of(2, 3));
}

TEST_F(CommonOps, AveragePoolingLeavesPaddingOut) {
  const pool_param param{2, 3, 2, 1, /*pad_top=*/1, /*pad_left=*/2};
  const tensor_shape in{2, 11, 4, 3}, out{2, 11, 3, 4};
  const Floats values = noise<float>(tensor_count(&in));
  Floats quotients(tensor_count(&out)), products = quotients;
  for_each_element(out, [&](uint32_t n, uint32_t c, int32_t oy, int32_t ox) {
    float sum = 0, count = 0;
    for (int32_t y = std::max(2 * oy - 1, 0); y < std::min(2 * oy + 1, 4); ++y) {
      for (int32_t x = std::max(ox - 2, 0); x < std::min(ox + 1, 3); ++x, ++count)
        sum += values[offset_nhwc_nhwc(&in, n, y, x, c)];
    }
    quotients[offset_nhwc_nhwc(&out, n, oy, ox, c)] = sum / count;
    products[offset_nhwc_nhwc(&out, n, oy, ox, c)] = sum * (1 / count);
  });
  EXPECT_EQ(run(with(common_ops_avgpooling_f_nchw, &param), in, values, out), quotients);
  EXPECT_EQ(run(with(common_ops_avgpooling_f_nhwc, &param), in, values, out), products);
}

TEST_F(CommonOps, NearestResizeTruncates) {
  const auto resize = [this](uint32_t height, uint32_t width, uint32_t align_corners) {
    const interp_param param{align_corners};
    _vtensor_* out = ws_.output({1, 1, height, width});
    EXPECT_EQ(with(common_ops_resize_nearest_f_nhwc, &param)(
                  ws_.tensor({1, 1, 2, 4}, ramp<float>(8)), out),
              0);
    return values_of<float>(out);
  };
  EXPECT_THAT(resize(3, 2, 0), ElementsAre(1, 3, 1, 3, 5, 7));
  EXPECT_THAT(resize(1, 3, 1), ElementsAre(1, 2, 4));
  EXPECT_EQ(resize(2, 4, 1), ramp<float>(8));
  EXPECT_EQ(ws_.kernel_calls, 0);
}

TEST_F(CommonOps, DepthAndSpaceUndoEachOther) {
  const depth2space_param spread{2};
  const space2depth_param gather{2};
  const tensor_shape deep{2, 12, 2, 3}, wide{2, 3, 4, 6};
  const Bytes codes = ramp<uint8_t>(tensor_count(&deep));
  Bytes expected(codes.size());
  for_each_element(wide, [&](uint32_t n, uint32_t c, uint32_t y, uint32_t x) {
    expected[offset_nhwc_nhwc(&wide, n, y, x, c)] =
        codes[offset_nhwc_nhwc(&deep, n, y / 2, x / 2, (y % 2 * 2 + x % 2) * 3 + c)];
  });
  EXPECT_EQ(run(with(common_ops_depth2space_q_nhwc, &spread), deep, codes, wide), expected);
  EXPECT_EQ(run(with(common_ops_space2depth_q_nhwc, &gather), wide, expected, deep), codes);
}

TEST_F(CommonOps, PadFillsWithCodeZero) {
  const pad_param param{1, 2, 0, 1, 0, 1, 2, 3};
  const tensor_shape in{2, 3, 2, 2}, out{3, 6, 4, 6};
  const Bytes codes = ramp<uint8_t>(tensor_count(&in));
  Bytes expected(tensor_count(&out));
  for_each_element(in, [&](uint32_t n, uint32_t c, uint32_t y, uint32_t x) {
    expected[offset_nhwc_nhwc(&out, n + 1, y, x + 1, c + 2)] =
        codes[offset_nhwc_nhwc(&in, n, y, x, c)];
  });
  for (const auto pad : {common_ops_pad_q_nchw, common_ops_pad_q_nhwc}) {
    EXPECT_EQ(run(with(pad, &param), in, codes, out), expected);
    const pad_param none;
    _vtensor_* in_place = ws_.tensor(in, codes);
    with(pad, &none)(in_place, in_place);
    EXPECT_EQ(values_of<uint8_t>(in_place), codes);
  }
}

TEST_F(CommonOps, ShuffleTransposesTheGroups) {
  for (const auto shuffle : {common_ops_shufflechannel_q_nchw, common_ops_shufflechannel_q_nhwc}) {
    Bytes expected;
    for (int pixel = 0; pixel < 4; ++pixel) {
      for (const int channel : {0, 3, 1, 4, 2, 5}) expected.push_back(6 * pixel + channel + 1);
    }
    EXPECT_EQ(run(with(shuffle, 2), {2, 6, 1, 2}, ramp<uint8_t>(24), {2, 6, 1, 2}), expected);
  }
}

TEST_F(CommonOps, SplitCutsAlongEveryAxis) {
  const tensor_shape in{3, 4, 3, 5};
  const Bytes codes = ramp<uint8_t>(tensor_count(&in));
  const std::pair<tensor_shape, tensor_shape> halves[] = {{{1, 4, 3, 5}, {2, 4, 3, 5}},
                                                          {{3, 1, 3, 5}, {3, 3, 3, 5}},
                                                          {{3, 4, 1, 5}, {3, 4, 2, 5}},
                                                          {{3, 4, 3, 1}, {3, 4, 3, 4}}};
  for (const auto split : {common_ops_tf_split_q_nchw, common_ops_tf_split_q_nhwc}) {
    for (int32_t axis = 0; axis < 4; ++axis) {
      const TensorList outputs{ws_.output(halves[axis].first), ws_.output(halves[axis].second)};
      ASSERT_EQ(split("layer", &ws_, ws_.tensor(in, codes), &outputs, axis), 0);
      for (const uint32_t start : {0, 1}) {
        _vtensor_* out = outputs[start];
        const Bytes got = values_of<uint8_t>(out);
        const auto along = [=](int32_t which) { return which == axis ? start : 0; };
        for_each_element(*out, [&](uint32_t n, uint32_t c, uint32_t y, uint32_t x) {
          ASSERT_EQ(
              got[offset_nhwc_nhwc(out, n, y, x, c)],
              codes[offset_nhwc_nhwc(&in, n + along(0), y + along(2), x + along(3), c + along(1))]);
        });
      }
    }
  }
}

TEST_F(CommonOps, RefusalsLeaveTheOutputUntouched) {
  const std::tuple<Kernel, int32_t, const char*> cases[] = {
      {with(common_ops_nolinear_map_tensor_f, "Tanh", nullptr, LAYOUT_NHWC, kOverwrite),
       kErrNotSupported, "This ops Tanh not support"},
      {with(common_ops_shufflechannel_q_nhwc, 4), kErrInvalidArgument,
       "group_column = 1, group_row = 4, chs = 6"},
      {with(common_ops_shufflechannel_q_nchw, 0), kErrInvalidArgument,
       "group_column = 0, group_row = 0, chs = 6"},
      {with(common_ops_depth2space_q_nchw, nullptr), kErrNotSupported, "Please implement function"},
      {with(common_ops_space2depth_q_nchw, nullptr), kErrNotSupported, "space2depth_q_nchw|404]"},
  };
  for (const auto& [kernel, code, line] : cases) {
    _vtensor_* out = ws_.output({1, 6, 1, 1});
    EXPECT_EQ(kernel(ws_.tensor({1, 6, 1, 1}, ramp<uint8_t>(6)), out), code) << line;
    EXPECT_TRUE(log_.contains(line)) << line;
    EXPECT_EQ(out->dtype, 0);
  }
}

}  // namespace
}  // namespace MRAX
