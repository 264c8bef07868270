#include "outline/models/interpreter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "mrax/libmrax.h"
#include "mrax/mrax_registry.h"
#include "outline/models/catalog.h"
#include "outline/models/runtime.h"
#include "tests/outline/models/reference_network.h"
#include "tests/support/log_capture.h"

namespace outline::net {
namespace {

// A workspace that runs a definition on a pack of the test's own.
struct NetworkOnPack : MRAX::_workspace_ {
  NetworkOnPack(const Plan& network_plan, model_param_pack parameters)
      : _workspace_(engine_backends()), plan(network_plan), pack(parameters) {}

  bool start() {
    const auto bind = [](_workspace_* ws) {
      bind_weights(ws, self(ws).plan, self(ws).pack);
      return 0;
    };
    const auto graph = [](_workspace_* ws, void*) {
      run_graph(ws, self(ws).plan, self(ws).pack);
      return 0;
    };
    return start_network(this, {plan.network(), bind, graph, [](_workspace_*) { return 0; }});
  }

  // Empty after a failure.
  std::vector<float> run(const std::vector<uint8_t>& pixels, int32_t side) {
    feed_pixels(this, pixels.data(), side, side, kBgrChannels * side);
    const float* values = infer(this) ? output_values(this) : nullptr;
    if (values == nullptr) return {};
    return {values, values + MRAX::tensor_count(&outputs.front())};
  }

  static NetworkOnPack& self(_workspace_* ws) { return *static_cast<NetworkOnPack*>(ws); }

  const Plan& plan;
  model_param_pack pack;
};

// Noise at two sizes, so that the picture survives pooling.
std::vector<uint8_t> textured_image(size_t side) {
  std::mt19937 random(2);
  std::vector<uint8_t> blocks(3 * side * side);
  for (uint8_t& block : blocks) block = random() % 192;
  std::vector<uint8_t> pixels(blocks.size());
  for (size_t i = 0; i < pixels.size(); ++i) {
    const size_t block = i / 3 / side / 7 * side + i / 3 % side / 7;
    pixels[i] = blocks[3 * block + i % 3] + random() % 64;
  }
  return pixels;
}

double rms_difference(const std::vector<float>& a, const std::vector<float>& b) {
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) sum += std::pow(a[i] - b[i], 2);
  return std::sqrt(sum / static_cast<double>(a.size()));
}

uint32_t checksum(const std::vector<float>& values, float scale) {
  uint32_t sum = 0;
  for (const float value : values) sum = sum * 31 + std::lround(value / scale);
  return sum;
}

struct ArchitectureCase {
  const Network* network;
  // Of the output codes, which are the same on every machine; 0 where the head runs in float.
  uint32_t checksum;
};

class EachArchitecture : public testing::TestWithParam<ArchitectureCase> {};

TEST_P(EachArchitecture, AgreesWithTheNaiveInterpreterOnEveryKernelPath) {
  const Plan plan(*GetParam().network);
  const auto side = static_cast<int32_t>(plan.architecture().input_side);
  const std::vector<uint8_t> pixels = textured_image(side);
  const RandomNetwork expected = make_random_network(plan, pixels);

  const auto run_with_threshold = [&](int32_t xzp_threshold) {
    NetworkOnPack ws(plan, expected.pack.data());
    EXPECT_TRUE(ws.start());
    ws.registry->qopt_xzp_thresdhold.fill(xzp_threshold);
    const std::vector<float> first = ws.run(pixels, side);
    EXPECT_EQ(ws.run(pixels, side), first);
    for (const MRAX::_vtensor_& blob : ws.blobs) EXPECT_EQ(blob.dtype, 0u);
    return first;
  };
  const std::vector<float> output = run_with_threshold(MRAX::kXzpNever);
  ASSERT_EQ(output.size(), expected.output.size());
  EXPECT_EQ(run_with_threshold(1), output);

  // Roundings that fall the other way add up along the layers; a wrong layer costs tens of codes.
  const Record& record = plan.steps().back().record.fixed;
  const std::vector<float> flat(output.size(), (record.min + record.max) / 2);
  EXPECT_GT(rms_difference(expected.output, flat) / record.scale, 15);
  EXPECT_LT(rms_difference(output, expected.output) / record.scale, 3);
  if (GetParam().checksum != 0) {
    EXPECT_EQ(checksum(output, record.scale), GetParam().checksum);
  }
}

constexpr ArchitectureCase kArchitectures[] = {
    {&kEyeClassifier, 0},         {&kLandmark51, 0},          {&kPreviewDetection, 0},
    {&kEyeSmallPose, 2843427856}, {&kNormfaceV5, 4075224644}, {&kNormfaceV6, 1847186433},
    {&kTrackingFt, 869119033},    {&kTrackingPd, 163690202},  {&kLipsFt, 313719975},
};

INSTANTIATE_TEST_SUITE_P(, EachArchitecture, testing::ValuesIn(kArchitectures),
                         [](const auto& test) { return std::string(test.param.network->name); });

TEST(Interpreter, SizesFollowAStoredInputShape) {
  const Plan plan(kEyeClassifier);
  const std::vector<uint8_t> pack(plan.pack_bytes());
  NetworkOnPack ws(plan, pack.data());
  const uint32_t shape[] = {1, 3, 64, 64};
  MRAX::set_input_shape(&ws, 0, shape);
  ASSERT_TRUE(ws.start());
  EXPECT_FALSE(ws.run(textured_image(64), 64).empty());
  EXPECT_EQ(ws.outputs.front().shape(), (MRAX::tensor_shape{1, 2, 3, 3}));
}

TEST(Interpreter, AStoredRecordWithoutAScaleFailsTheRun) {
  const Plan plan(kLipsPd);
  std::vector<uint8_t> pack(plan.pack_bytes());
  const Record damaged{.min = -1, .max = 1, .scale = 0, .zero_point = 128};
  std::memcpy(&pack[plan.steps()[1].record.pack_offset], &damaged, sizeof damaged);
  const support::LogCapture log;
  NetworkOnPack ws(plan, pack.data());
  ASSERT_TRUE(ws.start());
  EXPECT_TRUE(ws.run(textured_image(112), 112).empty());
}

}  // namespace
}  // namespace outline::net
