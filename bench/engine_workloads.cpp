/*
 * Builds the runs for a single convolution layer and for a whole compiled network. Either set-up
 * function selects the kernels through a threshold in the workspace's registry, fills the input
 * with repeatable noise and returns a closure that owns the state its calls use. Runs reuse the
 * same tensors and pixels, so only the first can differ in the work it does. A set-up that fails
 * returns an empty Run, which must be tested before it is called.
 */
#include "bench/engine_workloads.h"

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "mrax/mrax_kernel.h"
#include "mrax/mrax_ops.h"
#include "outline/models/runtime.h"

namespace bench {
namespace {

using namespace MRAX;

constexpr int32_t kCortexA76Threshold = 8;

void choose_path(_workspace_* ws, ConvPath path) {
  ws->registry->qopt_xzp_thresdhold.fill(path == ConvPath::kXzp ? kCortexA76Threshold : kXzpNever);
}

// The default-constructed generator has a fixed seed, so equal sizes give equal bytes on each
// call. A value is narrowed to its low eight bits: the first, 48271, is stored as 143.
std::vector<uint8_t> noise(size_t size) {
  std::vector<uint8_t> bytes(size);
  std::ranges::generate(bytes, std::minstd_rand());
  return bytes;
}

class Layer {
 public:
  bool set_up(const LayerShape& shape, ConvPath path) {
    // One generic lambda fits all three callbacks, whatever their signatures, and answers 0.
    const auto nothing = [](auto...) { return 0; };
    if (impl_init(&ws_, nothing, nothing, nothing, "QOPT", 1, nullptr, 0) < 0) return false;
    choose_path(&ws_, path);
    // At stride 1 without padding, the output side is the input side - kernel + 1. An output of 50
    // with a kernel of 3 thus needs an input of 52.
    const uint32_t in_side = shape.out_side + shape.kernel - 1;
    param_ = {.num_output = shape.out_c, .kernel_h = shape.kernel, .kernel_w = shape.kernel};
    in_ = vtensor_ctor_dims(&ws_, 1, shape.in_c, in_side, in_side);
    out_ = vtensor_ctor_dims(&ws_, 1, shape.out_c, shape.out_side, shape.out_side);
    weight_ = vtensor_ctor_dims(&ws_, shape.out_c, shape.in_c, shape.kernel, shape.kernel);
    bias_ = vtensor_ctor_dims(&ws_, 1, 1, 1, shape.out_c);
    set_next_quant(&out_, 128, 0, 0, 0.1F);
    int32_t* bias = i32(&bias_, LAYOUT_NCHW, kOverwrite);
    if (bias) std::fill_n(bias, shape.out_c, 1);
    return bias && fill(&in_) && fill(&weight_);
  }

  bool run() { return ops_conv("conv", &ws_, &in_, &out_, &weight_, &bias_, &param_) == 0; }

 private:
  static bool fill(_vtensor_* tensor) {
    set_current_quant(tensor, 120, 0, 0, 0.01F);
    uint8_t* codes = u8(tensor, LAYOUT_NHWC, kOverwrite);
    if (codes) std::ranges::copy(noise(tensor_count(tensor)), codes);
    return codes != nullptr;
  }

  _workspace_ ws_{outline::engine_backends()};
  _vtensor_ in_, out_, weight_, bias_;
  conv_param param_;
};

}  // namespace

Run set_up_layer(const LayerShape& shape, ConvPath path) {
  // std::function needs a copyable target, so the layer is held by shared pointer; copies of the
  // Run work on the same tensors, and the last one frees them.
  const auto layer = std::make_shared<Layer>();
  if (!layer->set_up(shape, path)) return {};
  return [layer] { return layer->run(); };
}

Run set_up_network(const outline::CompiledNetwork& network, ConvPath path) {
  const std::shared_ptr model = outline::ModelPtr(outline::load_model(&network));
  if (!model) return {};
  choose_path(&model->workspace, path);
  const tensor_shape& input = model->workspace.inputs.front();
  const auto width = static_cast<int32_t>(input.w), height = static_cast<int32_t>(input.h);
  // The noise is moved into the closure and lives as long as the Run; its rows are packed, as the
  // stride of width * kBgrChannels says.
  return [model, width, height, pixels = noise(tensor_count(&input))] {
    const float* result = nullptr;
    return outline::run_model(model.get(), pixels.data(), width, height,
                              width * outline::kBgrChannels, &result) == outline::kRunOk;
  };
}

}  // namespace bench
