#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "mrax/libmrax.h"
#include "mrax/mrax_registry.h"
#include "outline/models/capture_models.h"
#include "outline/models/normface_model.h"
#include "outline/models/part_classifiers.h"
#include "outline/models/preview_models.h"
#include "outline/models/runtime.h"
#include "tests/support/fault_injection.h"
#include "tests/support/log_capture.h"

namespace outline {
namespace {

using support::InjectedFault;
using support::Resource;

enum class Set { kClassifiers, kCapture, kPreview };

struct Entry {
  Set set;
  int32_t index;
  const char* network;  // A telling part of its name.
  int32_t side;
  size_t outputs;
  bool warms_up = false;
  const char* first_float_layer = nullptr;

  ModelPtr load() const {
    if (set == Set::kClassifiers) return ModelPtr(load_part_classifier(index));
    return ModelPtr(set == Set::kCapture ? load_capture_model(index) : load_preview_model(index));
  }

  int32_t run(FoModel* model, const uint8_t* pixels, int32_t width, int32_t stride,
              const float** result) const {
    if (set == Set::kClassifiers)
      return run_part_classifier(model, pixels, width, side, stride, result);
    if (set == Set::kCapture)
      return run_capture_model(model, index, pixels, width, side, stride, result);
    return run_preview_model(model, index, pixels, width, side, stride, result);
  }

  // A fixed picture with `padding` spare bytes between its rows.
  std::vector<uint8_t> picture(int32_t padding = 0) const {
    const int32_t stride = 3 * side + padding;
    std::vector<uint8_t> pixels(stride * side - padding);
    for (int32_t i = 0; i < std::ssize(pixels); ++i) pixels[i] = i / stride * 5 + i % stride;
    return pixels;
  }

  // Empty after a failure.
  std::vector<float> run(FoModel* model, int32_t padding = 0) const {
    const std::vector<uint8_t> pixels = picture(padding);
    const float* result = nullptr;
    if (run(model, pixels.data(), side, 3 * side + padding, &result) != kRunOk) return {};
    return {result, result + outputs};
  }
};

constexpr Entry kEyeClassifier{
    Set::kClassifiers, 3, "outline_eye_detection", 32, 2, false, "Dense"};
constexpr Entry kEye{Set::kCapture, 6, "eye_smallpose", 112, 30, true};
constexpr Entry kLips{Set::kPreview, 7, "lips_pd", 112, 40};
constexpr Entry kEntries[] = {
    {Set::kClassifiers, 0, "outline_mouth_detection", 32, 2, false, "Dense"},
    {Set::kClassifiers, 1, "wq_mouth_detection", 32, 2, false, "Dense"},
    {Set::kClassifiers, 2, "outline_eyebrow_detection", 32, 2, false, "Dense"},
    kEyeClassifier,
    {Set::kCapture, 0, "51_pnts", 200, 102, false, "conv5_1x1"},
    {Set::kCapture, 2, "lips_ft", 112, 40, true},
    {Set::kCapture, 3, "lips_pd", 112, 40},
    {Set::kCapture, 4, "lips_yl", 112, 40},
    {Set::kCapture, 5, "lips_yr", 112, 40},
    kEye,
    {Set::kCapture, 7, "eye_midpose", 112, 30, true},
    {Set::kCapture, 8, "eye_bigpose", 112, 30, true},
    {Set::kPreview, 0, "preview_det", 112, 82, false, "concat_feature"},
    {Set::kPreview, 1, "tracking_112_ft", 112, 82, true},
    {Set::kPreview, 3, "tracking_112_pd", 112, 82},
    {Set::kPreview, 4, "tracking_112_yl", 112, 82},
    {Set::kPreview, 5, "tracking_112_yr", 112, 82},
    {Set::kPreview, 6, "lips_ft", 112, 40, true},
    kLips,
    {Set::kPreview, 8, "lips_yl", 112, 40},
    {Set::kPreview, 9, "lips_yr", 112, 40},
};

TEST(ModelSets, EachIndexLoadsItsNetwork) {
  for (const Entry& entry : kEntries) {
    SCOPED_TRACE(entry.network);
    const ModelPtr model = entry.load();
    ASSERT_TRUE(model);
    const MRAX::_workspace_& ws = model->workspace;
    EXPECT_THAT(ws.weights.front()->name, testing::HasSubstr(entry.network));
    EXPECT_EQ(ws.kernel_calls > 0, entry.warms_up);
    EXPECT_EQ(ws.registry->ops_spec, MRAX::kBackendQoptNhwc);
    const auto& selection = ws.registry->layer_backends.entries();
    if (entry.first_float_layer == nullptr) {
      EXPECT_TRUE(selection.empty());
    } else {
      EXPECT_EQ(selection.at(entry.first_float_layer), MRAX::kBackendCoptNhwc);
    }
  }
}

// Of the 68 lines, the one with two colons is skipped, so its layer runs on the default backend.
TEST(ModelSets, TheDetectionTextPinsTheHeadAndSkipsTheLineWithTwoColons) {
  const ModelPtr model(load_preview_model(kPreviewDetection));
  ASSERT_TRUE(model);
  const auto& selection = model->workspace.registry->layer_backends.entries();
  EXPECT_EQ(selection.size(), 67);
  EXPECT_FALSE(selection.contains("conv3_dwise_PReLU"));
  EXPECT_EQ(selection.at("net1_conv1_bn"), MRAX::kBackendQoptNhwc);
  for (const char* layer : {"concat_feature", "Conv5_Dense", "Conv5_Dense_PReLU", "fc_landmark"})
    EXPECT_EQ(selection.at(layer), MRAX::kBackendCoptNhwc) << layer;
}

TEST(ModelSets, AnIndexWithoutANetworkGivesNull) {
  for (const int32_t index : {-1, 4}) EXPECT_EQ(load_part_classifier(index), nullptr);
  for (const int32_t index : {-1, 1, 9}) EXPECT_EQ(load_capture_model(index), nullptr);
  for (const uint32_t index : {2, 10}) EXPECT_EQ(load_preview_model(index), nullptr);
  EXPECT_EQ(unload_part_classifier(nullptr), 0);
  EXPECT_EQ(unload_capture_model(nullptr), 0);
  EXPECT_EQ(unload_preview_model(nullptr), 0);
}

TEST(ModelSets, AllNetworksRunOnFiveThreadsAtOnce) {
  const auto run_all = [](std::vector<std::vector<float>>* outputs, int32_t padding) {
    for (const Entry& entry : kEntries) {
      const ModelPtr model = entry.load();
      ASSERT_TRUE(model) << entry.network;
      outputs->push_back(entry.run(model.get(), padding));
      EXPECT_EQ(outputs->back().size(), entry.outputs) << entry.network;
    }
    for (const int32_t kind : {kNormfaceKind5, kNormfaceKind6}) {
      const NormfacePtr model(normface_load(kind));
      ASSERT_TRUE(model);
      std::fill_n(model->input->data[0], model->input->pitch[0] * model->input->height, 90);
      float* theta = outputs->emplace_back(6).data();
      EXPECT_EQ(normface_forward_face(model.get(), model->input.get(), theta), 0);
    }
  };
  const support::LogCapture log;
  std::vector<std::vector<float>> outputs[5];
  std::vector<std::thread> threads;
  for (int32_t i = 0; i < 5; ++i) threads.emplace_back(run_all, &outputs[i], /*padding=*/i);
  for (std::thread& thread : threads) thread.join();
  for (const auto& of_thread : outputs) EXPECT_TRUE(of_thread == outputs[0]);
  EXPECT_THAT(log.lines(), testing::IsEmpty());
}

TEST(ModelSets, AFailedRunCostsThatRunAlone) {
  const support::LogCapture log;
  for (const Entry& entry : {kEyeClassifier, kEye, kLips}) {
    const ModelPtr model = entry.load();
    const std::vector<float> expected = entry.run(entry.load().get());
    const int32_t too_wide = entry.side + 1;
    const std::vector<uint8_t> pixels(size_t{3} * too_wide * entry.side);
    const float* result = nullptr;
    EXPECT_EQ(entry.run(model.get(), pixels.data(), too_wide, 3 * too_wide, &result), kRunFailed);
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(entry.run(model.get()), expected) << entry.network;
  }
}

// After each refusal the same handle, with memory again, gives what a fresh one gives.
TEST(ModelSets, AFailedAllocationNeitherLeaksNorPassesForSuccess) {
  for (const Entry& entry : {kEntries[0], kEyeClassifier, kLips, kEye}) {
    const std::vector<float> expected = entry.run(entry.load().get());
    const std::vector<uint8_t> pixels = entry.picture();
    bool refused = true;
    for (int64_t index = 0; refused; ++index) {
      const int64_t live = support::live_allocations();
      {
        const support::LogCapture log;
        std::optional<InjectedFault> fault(std::in_place, Resource::kAllocation, index);
        const ModelPtr model = entry.load();
        const float* result = nullptr;
        if (model &&
            entry.run(model.get(), pixels.data(), entry.side, 3 * entry.side, &result) == kRunOk) {
          ASSERT_TRUE(result != nullptr && std::equal(expected.begin(), expected.end(), result))
              << entry.network << " " << index;
        }
        refused = fault->happened();
        fault.reset();
        if (model) {
          EXPECT_EQ(entry.run(model.get()), expected) << entry.network << " " << index;
        }
      }
      ASSERT_EQ(support::live_allocations(), live) << entry.network << " " << index;
    }
  }
}

TEST(ModelSets, TheGpuInputPathLetsGoOfTheCallersPixels) {
  const support::LogCapture log;
  const ModelPtr model = kEye.load();
  const std::vector<float> expected = kEye.run(model.get());
  const std::vector<uint8_t> lent(size_t{3} * 112 * 112, 7);
  const float* result = nullptr;
  EXPECT_EQ(run_capture_model(model.get(), kCaptureGpuInput, lent.data(), 112, 112, 0, &result),
            kRunOk);
  EXPECT_EQ(kEye.run(model.get()), expected);
  EXPECT_THAT(lent, testing::Each(7));
  EXPECT_FALSE(is_gpu_adreno_615_616() || is_gpu_adreno_640());
}

}  // namespace
}  // namespace outline
