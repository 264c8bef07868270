// The dispatchers, on fake kernels.
#include <chrono>
#include <functional>
#include <stdexcept>
#include <thread>

#include "tests/mrax/mrax_test.h"

namespace MRAX {
namespace {

using enum OpType;

constexpr int32_t kKernelError = make_error(Module::kCopt, Reason::kNullArgument);

// Lets one fake serve both the ops that take a tensor and those that take a list, where the last
// entry is the one used.
_vtensor_* last_of(_vtensor_* tensor) { return tensor; }
_vtensor_* last_of(const TensorList* list) { return list->back(); }

// Spoils its input, fills its output with kValue and returns kResult.
template <int kValue, int32_t kResult = 0>
constexpr auto kFake = [](const char*, _workspace_*, auto in, auto out, auto...) -> int32_t {
  *f32(last_of(in), LAYOUT_NHWC) = -1;
  // The output is filled even when kResult is an error, so a value left behind by a failed kernel
  // can be recognized.
  std::fill_n(f32(last_of(out), LAYOUT_NHWC, kOverwrite), tensor_count(last_of(out)), kValue);
  return kResult;
};

class Dispatch : public testing::Test {
 protected:
  int32_t relu(const char* name = "layer") { return ops_relu(name, &ws_, in_, out_); }
  const layer_profile& profile() { return registry_.layer_profiles["layer"]; }

  // Declared first because the members below take their initial values from it, in order of
  // declaration.
  TestWorkspace ws_;
  backend_registry& registry_ = *ws_.registry;
  KernelTable& kernels_ = registry_.kernels;
  _vtensor_* in_ = ws_.tensor({1, 2, 1, 1}, ramp<float>(2));
  _vtensor_* out_ = ws_.output({1, 2, 1, 1});
};

TEST_F(Dispatch, TheSelectionOverridesTheDefaultBackend) {
  // A positive result such as 5 counts as success, so relu() still returns 0.
  kernels_.set<kRelu>(28, kFake<28, /*kResult=*/5>);
  kernels_.set<kRelu>(30, kFake<30>);
  registry_.ops_spec = 30;
  import_selection(&ws_, "layer:28\nodd:27");
  // Going back to "other" after "layer" shows that a selection holds for its own layer and doesn't
  // change the default of 30.
  for (const auto& [name, backend] : {std::pair{"other", 30}, {"layer", 28}, {"other", 30}}) {
    EXPECT_EQ(relu(name), 0);
    EXPECT_EQ(values_of<float>(out_)[0], backend);
  }
  EXPECT_THAT(profile().times, ElementsAre(Key(28)));
  EXPECT_THAT(profile().sums, IsEmpty());
  {
    const InjectedFault counter(Resource::kAllocation, InjectedFault::kNever);
    relu();
    EXPECT_EQ(counter.requests(), 0) << "a layer that has run before allocates nothing";
  }

  const LogCapture log;
  // The selection sends this layer to 27, where no kernel is set, and there is no fallback to the
  // default 30. The number in the log is 0xf0000004 read as a signed value.
  EXPECT_EQ(relu("odd"), kErrNotSupported);
  EXPECT_TRUE(log.contains("27 not support errorcode = -268435452[mrax_ops.cpp|ops_relu|613]"));
}

TEST_F(Dispatch, TheFirstFailureSticks) {
  kernels_.set<kRelu>(0, kFake<1, kKernelError>);
  EXPECT_EQ(relu(), kKernelError);
  EXPECT_THAT(registry_.layer_profiles.entries(), IsEmpty());

  kernels_.set<kRelu>(0, [](const char*, _workspace_* ws, _vtensor_*, _vtensor_*) {
    ws->status = kErrOutOfMemory;
    return kKernelError;
  });
  // The status of the first failure is still set, so the new kernel's kErrOutOfMemory doesn't
  // show. Once the status is cleared, what the kernel writes there wins over the code it returns.
  EXPECT_EQ(relu(), kKernelError);
  ws_.status = 0;
  EXPECT_EQ(relu(), kErrOutOfMemory);
}

TEST_F(Dispatch, AThrowingKernelIsStillTimed) {
  kernels_.set<kPrelu>(0, [](const char*, _workspace_*, auto...) -> int32_t {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    throw std::runtime_error("kernel");
  });
  for (const uint32_t profile_all : {0, 1}) {
    ws_.profile_all = profile_all;
    const float before = ops_type_cost(3);
    EXPECT_THROW(ops_prelu("layer", &ws_, in_, out_, nullptr), std::runtime_error);
    // The 2 ms sleep adds at least 2000 to the total, and 1900 leaves room for rounding in the
    // float. Only the difference counts, because the total doesn't belong to one workspace.
    EXPECT_GE(ops_type_cost(3) - before, 1900);
  }
  EXPECT_EQ(ops_type_count(), 36);
}

TEST_F(Dispatch, SumsLeaveUncommittedCodesAlone) {
  kernels_.set<kRelu>(0, [](const char*, _workspace_* ws, _vtensor_*, _vtensor_* out) {
    if (enter_kernel(ws)) std::fill_n(u8(out, LAYOUT_NHWC, kOverwrite), 2, 14);
    return 0;
  });
  // Code 14 stands for (14 - 10) * 0.5 = 2, so two of them sum to 4.0. Taking the sum must leave
  // the tensor holding its U8 codes. In a dry run the kernel writes nothing and the sum is 0.0.
  out_->next_quant = quant_of(0.5F, 10);
  ws_.record_sums = true;
  for (const uint32_t profile_all : {0, 1}) {
    ws_.profile_all = profile_all;
    EXPECT_EQ(relu(), 0);
    EXPECT_THAT(profile().sums, ElementsAre(Pair(0, 4.0)));
    EXPECT_EQ(out_->dtype, ON_DATA_CPU_U8);
    EXPECT_THAT(values_of<uint8_t>(out_), ElementsAre(14, 14));

    ws_.dry_run = true;
    EXPECT_EQ(relu(), 0);
    EXPECT_THAT(profile().sums, ElementsAre(Pair(0, 0.0)));
    ws_.dry_run = false;
  }
}

template <OpType kOp>
void register_three(KernelTable& kernels) {
  kernels.set<kOp>(27, kFake<27>);
  kernels.set<kOp>(28, kFake<28>);
  // This one fills the output with 30 before it fails, so the dispatcher has to bring the 28 back.
  kernels.set<kOp>(30, kFake<30, kKernelError>);
}

// Profiling tries backends 27, 28 and 30 on the same input and leaves the output of the last one
// that succeeded. Each fake spoils in_, so the dispatcher has to restore it. The error from 30
// must reach neither the result nor ws_.status.
TEST_F(Dispatch, ProfilingKeepsTheLastBackendThatSucceeds) {
  register_three<kRelu>(kernels_);
  register_three<kEsum>(kernels_);
  register_three<kTensorflowSplit>(kernels_);
  register_three<kRcnnProposal>(kernels_);
  const TensorList inputs{in_, in_}, outputs{ws_.output({}), out_};
  const std::function<int32_t()> layers[] = {
      [&] { return relu(); },
      [&] { return ops_esum("layer", &ws_, &inputs, out_); },
      [&] { return ops_tensorflow_split("layer", &ws_, in_, &outputs, 1); },
      [&] { return ops_rcnn_proposal("layer", &ws_, &inputs, &outputs, nullptr); },
  };
  ws_.profile_all = 1;
  ws_.record_sums = true;
  const LogThreshold threshold(kLogWarning);
  for (const auto& layer : layers) {
    const LogCapture log;
    dispose(out_);
    // The old entries for 30 must vanish, since it fails this time. What remains is 27 and 28,
    // with the sums 2 * 27 = 54 and 2 * 28 = 56.
    registry_.layer_profiles["layer"] = {{{30, 1.0F}}, {{30, 1.0}}};
    EXPECT_EQ(layer(), 0);
    EXPECT_EQ(ws_.status, 0);
    EXPECT_EQ(values_of<float>(in_), ramp<float>(2));
    EXPECT_THAT(values_of<float>(out_), ElementsAre(28, 28));
    EXPECT_THAT(profile().times, ElementsAre(Key(27), Key(28)));
    EXPECT_THAT(profile().sums, ElementsAre(Pair(27, 54.0), Pair(28, 56.0)));
    EXPECT_TRUE(log.contains("layer process error"));
  }
}

// With profile_all a missing kernel is no error, unlike in a plain run. A backend where nothing
// was set is passed over in silence, while one set to null is logged; the result is 0 both times
// and the output stays untouched.
TEST_F(Dispatch, ProfilingSkipsMissingKernels) {
  const LogThreshold threshold(kLogWarning);
  const LogCapture log;
  ws_.profile_all = 1;
  ws_.record_sums = true;
  EXPECT_EQ(ops_reorg("layer", &ws_, in_, out_, 1, 2), 0);
  EXPECT_THAT(log.lines(), IsEmpty());
  kernels_.set<kRelu>(27, nullptr);
  EXPECT_EQ(relu(), 0);
  EXPECT_TRUE(log.contains("layer cannot init"));
  EXPECT_THAT(profile().sums, IsEmpty());
  EXPECT_EQ(out_->dtype, 0);
}

// Checks that `dispatcher` is the one of kOp, hands its arguments on as they are, and records the
// expected counts on the first dry run only.
template <OpType kOp, typename... Args>
void check_op(const char* name, int64_t parameters, int64_t macs,
              int32_t (*dispatcher)(const char*, _workspace_*, Args...),
              std::type_identity_t<Args>... args) {
  SCOPED_TRACE(name);
  TestWorkspace ws;
  ws.dry_run = ws.record_sums = true;
  const LogCapture log;
  EXPECT_EQ(dispatcher(name, &ws, args...), kErrNotSupported);
  EXPECT_TRUE(log.contains(std::string("|ops_") + name + "|"));
  // The failed call has left its error in the status, which would stand in the way of the next
  // one.
  ws.status = 0;

  // Static, so that the lambda can reach it without a capture and still convert to a plain
  // function pointer.
  static std::tuple<Args...> received;
  ws.registry->kernels.set<kOp>(0, [](const char*, _workspace_*, Args... given) {
    received = {given...};
    return 0;
  });
  EXPECT_EQ(dispatcher(name, &ws, args...), 0);
  EXPECT_TRUE(received == std::tuple(args...));
  EXPECT_EQ(ws.registry->layer_param_counts.at(name), parameters);
  // The -1 takes the place of the recorded count, so a second recording by the next call would
  // show.
  EXPECT_EQ(std::exchange(ws.registry->layer_macs.at(name), -1), macs);
  dispatcher(name, &ws, args...);
  EXPECT_EQ(ws.registry->layer_macs.at(name), -1);
}

TEST_F(Dispatch, EveryOpReachesItsKernelAndCountsItsWork) {
  _vtensor_* in = ws_.output({2, 4, 5, 5});      // 200 elements
  _vtensor_* out = ws_.output({2, 6, 3, 3});     // 108
  _vtensor_* weight = ws_.output({6, 4, 3, 2});  // 144, 6 taps
  _vtensor_* bias = ws_.output({1, 1, 1, 6});
  // The null entry must be passed over when elements are counted: esum, emul and mul come to 200 +
  // 6 = 206.
  const TensorList ins{in, nullptr, bias}, outs{out};
  const conv_param dense, depthwise{.group = 4};
  pool_param pool{.kernel_h = 2, .kernel_w = 3};

  // The count is input channels / group * output elements * taps, plus output elements / group.
  // Dense gives 4 * 108 * 6 + 108 = 2700, depthwise 1 * 108 * 6 + 108 / 4 = 675. The last term is
  // there even when the bias is null.
  check_op<kConv>("conv", 150, 4 * 108 * 6 + 108, ops_conv, in, out, weight, bias, &dense);
  check_op<kConv>("conv", 144, 108 * 6 + 27, ops_conv, in, out, weight, nullptr, &depthwise);
  // Deconv counts from the input side: 6 output channels for each of the 200 input elements and 6
  // taps, plus 200, make 7400.
  check_op<kDeconv>("deconv", 150, 6 * 200 * 6 + 200, ops_deconv, in, out, weight, bias, &dense);
  check_op<kInnerproduct>("innerproduct", 150, 2 * 144 + 6, ops_innerproduct, in, out, weight,
                          bias);
  check_op<kData>("data", 7, 400, ops_data, in, out, bias, 0.5F);
  check_op<kBatchnorm>("batchnorm", 150, 400, ops_batchnorm, in, out, bias, weight);
  check_op<kScale>("scale", 6, 400, ops_scale, in, out, bias, nullptr);
  check_op<kLrn>("lrn", 0, 108, ops_lrn, in, out, nullptr);
  check_op<kRelu>("relu", 0, 200, ops_relu, in, out);
  check_op<kReluma>("reluma", 0, 200, ops_reluma, in, out, 6);
  check_op<kPrelu>("prelu", 0, 200, ops_prelu, in, out, bias);
  check_op<kLeakyRelu>("leaky_relu", 0, 200, ops_leaky_relu, in, out, 0.1F);
  check_op<kElu>("elu", 0, 200, ops_elu, in, out, 1);
  check_op<kSwish>("swish", 0, 0, ops_swish, in, out);
  check_op<kMaxpooling>("maxpooling", 0, 108 * 6, ops_maxpooling, in, out, bias, &pool);
  check_op<kAvgpooling>("avgpooling", 0, 108 * 6, ops_avgpooling, in, out, &pool);
  check_op<kInterp>("interp", 0, 108 * 9, ops_interp, in, out, nullptr);
  check_op<kUpsampling>("upsampling", 0, 0, ops_upsampling, in, out, bias);
  check_op<kEsum>("esum", 0, 206, ops_esum, &ins, out);
  check_op<kEmul>("emul", 0, 206, ops_emul, &ins, out);
  check_op<kMul>("mul", 0, 206, ops_mul, &ins, out);
  check_op<kConcat>("concat", 0, 0, ops_concat, &ins, out);
  check_op<kDepth2space>("depth2space", 0, 0, ops_depth2space, in, out, nullptr);
  check_op<kSpace2depth>("space2depth", 0, 0, ops_space2depth, in, out, nullptr);
  check_op<kShufflechannel>("shufflechannel", 0, 0, ops_shufflechannel, in, out, 2);
  check_op<kTensorflowSplit>("tensorflow_split", 0, 0, ops_tensorflow_split, in, &outs, 3);
  check_op<kRcnnProposal>("rcnn_proposal", 0, 0, ops_rcnn_proposal, &ins, &outs, nullptr);
  check_op<kMaskPostprocessor>("mask_postprocessor", 0, 0, ops_mask_postprocessor, &ins, &outs,
                               nullptr);
  check_op<kSoftmax>("softmax", 0, 108, ops_softmax, in, out);
  check_op<kPower>("power", 0, 400, ops_power, in, out, nullptr);
  check_op<kNolinearMap>("nolinear_map", 144, 0, ops_nolinear_map, in, out, "tanh", weight);
  check_op<kPadding>("padding", 0, 0, ops_padding, in, out);
  check_op<kPad>("pad", 0, 0, ops_pad, in, out, nullptr);
  check_op<kReshape>("reshape", 0, 0, ops_reshape, in, out);
  check_op<kReorg>("reorg", 0, 0, ops_reorg, in, out, 1, 2);
}

}  // namespace
}  // namespace MRAX
