/*
 * Gives each op its public entry point and holds the table of cost figures. An entry point packs
 * its size estimate into a callable and passes it with its arguments to dispatch, which finds the
 * op's row in kOps at compile time and hands everything to dispatch_layer together with a log site
 * and a cost slot. The estimates are not computed on the way there. The cost table is the state
 * that all entry points share, and callers read it through ops_type_count and ops_type_cost.
 */
#include "mrax/mrax_ops.h"

#include <algorithm>
#include <array>
#include <atomic>

#include "mrax/mrax_dispatch.h"

namespace MRAX {
namespace {

using enum OpType;

// Rows are found by the numeric value of OpType, so a new op needs its row at the same position as
// its enumerator. Too few rows would still compile and leave zeroed ones at the end, with a null
// name and slot 0. `log_line` is a fixed number, so moving a function does not change its log
// site.
struct OpRow {
  const char* dispatcher;
  int32_t cost_slot;
  int32_t log_line;
};

// By op type. The two slope ReLUs share a cost slot; slots 1, 6 and 8 are nobody's.
constexpr OpRow kOps[kOpTypeCount] = {
    {"ops_data", 26, 461},
    {"ops_conv", 0, 492},
    {"ops_batchnorm", 9, 564},
    {"ops_scale", 10, 585},
    {"ops_relu", 2, 613},
    {"ops_maxpooling", 5, 670},
    {"ops_esum", 11, 698},
    {"ops_interp", 12, 754},
    {"ops_softmax", 4, 774},
    {"ops_concat", 13, 802},
    {"ops_prelu", 3, 830},
    {"ops_power", 14, 850},
    {"ops_padding", 15, 870},
    {"ops_deconv", 7, 523},
    {"ops_upsampling", 16, 890},
    {"ops_avgpooling", 17, 911},
    {"ops_leaky_relu", 3, 931},
    {"ops_elu", 34, 951},
    {"ops_reorg", 18, 971},
    {"ops_innerproduct", 33, 992},
    {"ops_nolinear_map", 19, 1018},
    {"ops_emul", 20, 722},
    {"ops_reshape", 21, 1040},
    {"ops_mul", 22, 1060},
    {"ops_rcnn_proposal", 23, 1083},
    {"ops_mask_postprocessor", 24, 1111},
    {"ops_reluma", 25, 641},
    {"ops_depth2space", 27, 1131},
    {"ops_tensorflow_split", 28, 1171},
    {"ops_pad", 29, 1191},
    {"ops_shufflechannel", 30, 1211},
    {"ops_space2depth", 31, 1151},
    {"ops_swish", 32, 1230},
    {"ops_lrn", 35, 544},
};

// Indexed by cost slot, not by op type: kRelu is op 4 but uses slot 2. The size must exceed the
// largest slot in kOps, which is 35. All figures start at 0.
std::array<std::atomic<float>, 36> op_cost_table{};

template <OpType kOp, typename Count, typename... Args>
int32_t dispatch(Count count, const char* name, _workspace_* ws, Args... args) {
  constexpr OpRow kRow = kOps[static_cast<size_t>(kOp)];
  static constexpr LogSite kSite{__FILE__, kRow.dispatcher, kRow.log_line};
  return dispatch_layer<kOp>(kSite, &op_cost_table[kRow.cost_slot], count, name, ws, args...);
}

// A null tensor counts as 0, so an absent bias or mean needs no check in the estimates. The 64-bit
// result keeps products such as 9 * count(out) in 64 bits.
int64_t count(const _vtensor_* t) {
  return t != nullptr ? static_cast<int32_t>(tensor_count(t)) : 0;
}

// Adds up the elements of the listed tensors, so inputs of 1000 and 500 elements give 1500.
int64_t count(const TensorList* list) {
  int64_t total = 0;
  for (const _vtensor_* t : operands_of(list)) total += count(t);
  return total;
}

// Height times width of the weight, 9 for a 3x3 one; the first factor is widened before
// multiplying.
int64_t taps(const _vtensor_* weight) {
  return weight != nullptr ? int64_t{weight->h} * weight->w : 0;
}

LayerCounts no_counts() { return {}; }
// The first figure holds the elements of weights and other constant operands, the second the
// operations; here the first stays 0.
LayerCounts only_macs(int64_t macs) { return {0, macs}; }

LayerCounts conv_counts(const _vtensor_* in, const _vtensor_* out, const _vtensor_* weight,
                        const _vtensor_* bias, int64_t group) {
  // A group of 0 or less would break the divisions below. With 16 input channels, 3200 output
  // elements and a 3x3 weight, group 1 gives 460800 + 3200 = 464000 operations, and group 16 gives
  // 28800 + 200 = 29000.
  group = std::max<int64_t>(group, 1);
  return {count(weight) + count(bias),
          in->c * count(out) * taps(weight) / group + count(out) / group};
}

}  // namespace

int32_t ops_conv(const char* name, _workspace_* ws, _vtensor_* in, _vtensor_* out,
                 _vtensor_* weight, _vtensor_* bias, const conv_param* param) {
  const auto counts = [=] { return conv_counts(in, out, weight, bias, param->group); };
  return dispatch<kConv>(counts, name, ws, in, out, weight, bias, param);
}

int32_t ops_deconv(const char* name, _workspace_* ws, _vtensor_* in, _vtensor_* out,
                   _vtensor_* weight, _vtensor_* bias, const conv_param* param) {
  // Counted from the input, the reverse of ops_conv: each input element meets the weight once for
  // each output channel. 800 input elements, 4 output channels and a 3x3 weight give 28800 + 800 =
  // 29600.
  const auto counts = [=] {
    return LayerCounts{count(weight) + count(bias), out->c * count(in) * taps(weight) + count(in)};
  };
  return dispatch<kDeconv>(counts, name, ws, in, out, weight, bias, param);
}

int32_t ops_innerproduct(const char* name, _workspace_* ws, _vtensor_* in, _vtensor_* out,
                         _vtensor_* weight, _vtensor_* bias) {
  // Each batch item passes through the whole weight once: 2 items, 1000 weights and 10 output
  // channels give 2 * 1000 + 10 = 2010.
  const auto counts = [=] {
    return LayerCounts{count(weight) + count(bias), in->n * count(weight) + out->c};
  };
  return dispatch<kInnerproduct>(counts, name, ws, in, out, weight, bias);
}

int32_t ops_data(const char* name, _workspace_* ws, _vtensor_* in, _vtensor_* out, _vtensor_* mean,
                 float scale) {
  // The extra 1 stands for the scalar `scale`, so without a mean the first figure is 1.
  const auto counts = [=] { return LayerCounts{count(mean) + 1, 2 * count(in)}; };
  return dispatch<kData>(counts, name, ws, in, out, mean, scale);
}

int32_t ops_batchnorm(const char* name, _workspace_* ws, _vtensor_* in, _vtensor_* out,
                      _vtensor_* mean, _vtensor_* deviation) {
  const auto counts = [=] { return LayerCounts{count(mean) + count(deviation), 2 * count(in)}; };
  return dispatch<kBatchnorm>(counts, name, ws, in, out, mean, deviation);
}

int32_t ops_scale(const char* name, _workspace_* ws, _vtensor_* in, _vtensor_* out,
                  _vtensor_* scale, _vtensor_* bias) {
  const auto counts = [=] { return LayerCounts{count(scale) + count(bias), 2 * count(in)}; };
  return dispatch<kScale>(counts, name, ws, in, out, scale, bias);
}

int32_t ops_lrn(const char* name, _workspace_* ws, _vtensor_* in, _vtensor_* out,
                const lrn_param* param) {
  const auto counts = [=] { return only_macs(count(out)); };
  return dispatch<kLrn>(counts, name, ws, in, out, param);
}

int32_t ops_relu(const char* name, _workspace_* ws, _vtensor_* in, _vtensor_* out) {
  const auto counts = [=] { return only_macs(count(in)); };
  return dispatch<kRelu>(counts, name, ws, in, out);
}

int32_t ops_reluma(const char* name, _workspace_* ws, _vtensor_* in, _vtensor_* out, float clip) {
  const auto counts = [=] { return only_macs(count(in)); };
  return dispatch<kReluma>(counts, name, ws, in, out, clip);
}

int32_t ops_prelu(const char* name, _workspace_* ws, _vtensor_* in, _vtensor_* out,
                  _vtensor_* slopes) {
  const auto counts = [=] { return only_macs(count(in)); };
  return dispatch<kPrelu>(counts, name, ws, in, out, slopes);
}

int32_t ops_leaky_relu(const char* name, _workspace_* ws, _vtensor_* in, _vtensor_* out,
                       float slope) {
  // The cost slot is the same atomic that ops_prelu uses, so a figure read from slot 3 does not
  // tell which of the two ops it belongs to.
  const auto counts = [=] { return only_macs(count(in)); };
  return dispatch<kLeakyRelu>(counts, name, ws, in, out, slope);
}

int32_t ops_elu(const char* name, _workspace_* ws, _vtensor_* in, _vtensor_* out, float alpha) {
  const auto counts = [=] { return only_macs(count(in)); };
  return dispatch<kElu>(counts, name, ws, in, out, alpha);
}

int32_t ops_swish(const char* name, _workspace_* ws, _vtensor_* in, _vtensor_* out) {
  return dispatch<kSwish>(no_counts, name, ws, in, out);
}

int32_t ops_maxpooling(const char* name, _workspace_* ws, _vtensor_* in, _vtensor_* out,
                       _vtensor_* index, const pool_param* param) {
  // One operation for each window position of each output element: 1000 outputs with a 2x2 kernel
  // give 4000. `param` is read only when the callable runs.
  const auto counts = [=] { return only_macs(count(out) * param->kernel_h * param->kernel_w); };
  return dispatch<kMaxpooling>(counts, name, ws, in, out, index, param);
}

// The kernel signature takes `param` without const, so a kernel may write to it; keep that in mind
// before sharing one pool_param between layers or threads.
int32_t ops_avgpooling(const char* name, _workspace_* ws, _vtensor_* in, _vtensor_* out,
                       pool_param* param) {
  const auto counts = [=] { return only_macs(count(out) * param->kernel_h * param->kernel_w); };
  return dispatch<kAvgpooling>(counts, name, ws, in, out, param);
}

int32_t ops_interp(const char* name, _workspace_* ws, _vtensor_* in, _vtensor_* out,
                   const interp_param* param) {
  const auto counts = [=] { return only_macs(9 * count(out)); };
  return dispatch<kInterp>(counts, name, ws, in, out, param);
}

int32_t ops_upsampling(const char* name, _workspace_* ws, _vtensor_* in, _vtensor_* out,
                       _vtensor_* index) {
  return dispatch<kUpsampling>(no_counts, name, ws, in, out, index);
}

int32_t ops_esum(const char* name, _workspace_* ws, const TensorList* in, _vtensor_* out) {
  // Picks the list overload of count, so the estimate grows with the number of inputs: two of 1000
  // elements give 2000.
  const auto counts = [=] { return only_macs(count(in)); };
  return dispatch<kEsum>(counts, name, ws, in, out);
}

int32_t ops_emul(const char* name, _workspace_* ws, const TensorList* in, _vtensor_* out) {
  const auto counts = [=] { return only_macs(count(in)); };
  return dispatch<kEmul>(counts, name, ws, in, out);
}

int32_t ops_mul(const char* name, _workspace_* ws, const TensorList* in, _vtensor_* out) {
  const auto counts = [=] { return only_macs(count(in)); };
  return dispatch<kMul>(counts, name, ws, in, out);
}

int32_t ops_concat(const char* name, _workspace_* ws, const TensorList* in, _vtensor_* out) {
  return dispatch<kConcat>(no_counts, name, ws, in, out);
}

int32_t ops_depth2space(const char* name, _workspace_* ws, _vtensor_* in, _vtensor_* out,
                        const depth2space_param* param) {
  return dispatch<kDepth2space>(no_counts, name, ws, in, out, param);
}

int32_t ops_space2depth(const char* name, _workspace_* ws, _vtensor_* in, _vtensor_* out,
                        const space2depth_param* param) {
  return dispatch<kSpace2depth>(no_counts, name, ws, in, out, param);
}

int32_t ops_shufflechannel(const char* name, _workspace_* ws, _vtensor_* in, _vtensor_* out,
                           int32_t group) {
  return dispatch<kShufflechannel>(no_counts, name, ws, in, out, group);
}

int32_t ops_tensorflow_split(const char* name, _workspace_* ws, _vtensor_* in,
                             const TensorList* out, int32_t axis) {
  return dispatch<kTensorflowSplit>(no_counts, name, ws, in, out, axis);
}

int32_t ops_rcnn_proposal(const char* name, _workspace_* ws, const TensorList* in,
                          const TensorList* out, const rcnn_proposal_param* param) {
  return dispatch<kRcnnProposal>(no_counts, name, ws, in, out, param);
}

int32_t ops_mask_postprocessor(const char* name, _workspace_* ws, const TensorList* in,
                               const TensorList* out, const mask_postprocessor_param* param) {
  return dispatch<kMaskPostprocessor>(no_counts, name, ws, in, out, param);
}

int32_t ops_softmax(const char* name, _workspace_* ws, _vtensor_* in, _vtensor_* out) {
  const auto counts = [=] { return only_macs(count(out)); };
  return dispatch<kSoftmax>(counts, name, ws, in, out);
}

int32_t ops_power(const char* name, _workspace_* ws, _vtensor_* in, _vtensor_* out,
                  const power_param* param) {
  const auto counts = [=] { return only_macs(2 * count(in)); };
  return dispatch<kPower>(counts, name, ws, in, out, param);
}

int32_t ops_nolinear_map(const char* name, _workspace_* ws, _vtensor_* in, _vtensor_* out,
                         const char* function, _vtensor_* table) {
  // The table's elements go into the first figure, and the operations are put at 0 whatever the
  // input size.
  const auto counts = [=] { return LayerCounts{count(table), 0}; };
  return dispatch<kNolinearMap>(counts, name, ws, in, out, function, table);
}

int32_t ops_padding(const char* name, _workspace_* ws, _vtensor_* in, _vtensor_* out) {
  return dispatch<kPadding>(no_counts, name, ws, in, out);
}

int32_t ops_pad(const char* name, _workspace_* ws, _vtensor_* in, _vtensor_* out,
                const pad_param* param) {
  return dispatch<kPad>(no_counts, name, ws, in, out, param);
}

int32_t ops_reshape(const char* name, _workspace_* ws, _vtensor_* in, _vtensor_* out) {
  return dispatch<kReshape>(no_counts, name, ws, in, out);
}

int32_t ops_reorg(const char* name, _workspace_* ws, _vtensor_* in, _vtensor_* out, int32_t first,
                  int32_t second) {
  return dispatch<kReorg>(no_counts, name, ws, in, out, first, second);
}

// Returns the number of cost slots, 36, not the 34 op types; it is the upper bound for the
// argument of ops_type_cost.
int32_t ops_type_count() { return static_cast<int32_t>(op_cost_table.size()); }

// `slot` must be from 0 to ops_type_count() - 1, as the index is not checked. A relaxed load
// yields a whole float but orders nothing else, so figures read one after another may come from
// different moments.
float ops_type_cost(int32_t slot) { return op_cost_table[slot].load(std::memory_order_relaxed); }

}  // namespace MRAX
