/*
 * Fills a workspace's kernel table for the two float backends from one constant table of function
 * pointers. Each row pairs the NCHW and NHWC kernels of an op type; registration walks all rows,
 * takes the column that matches the backend id and enters it unless it is null. The thread pool is
 * requested after that. A workspace without a registry is left as it was and gets no pool either.
 */
#include "impl_copt/copt_init.h"

#include <tuple>

#include "impl_copt/copt_kernel.h"

namespace MRAX {
namespace {

// One op type's kernels; null where a backend does not serve it.
template <OpType kOp>
struct Row {
  // The pointer type depends on kOp, so a kernel with another op's signature in this row does not
  // compile.
  kernel_fn<kOp> nchw;
  kernel_fn<kOp> nhwc;

  void enter(KernelTable& table, int32_t backend) const {
    // Any id other than kBackendCopt selects the NHWC column, so a third backend would need its
    // own case here.
    const kernel_fn<kOp> kernel = backend == kBackendCopt ? nchw : nhwc;
    // Skipping null leaves the table's entry as it was: the NCHW backend enters nothing for
    // kDeconv, the NHWC backend nothing for kPadding.
    if (kernel != nullptr) table.set<kOp>(backend, kernel);
  }
};

// A tuple because each row is a type of its own. Row order does not matter as long as an op type
// appears once.
constexpr std::tuple kKernels = {
    Row<OpType::kData>{copt_ops_data_nchw, copt_ops_data_nhwc},
    Row<OpType::kConv>{copt_ops_conv_nchw, copt_ops_conv_nhwc},
    Row<OpType::kBatchnorm>{copt_ops_batchnorm_tensor, copt_ops_batchnorm_nhwc},
    Row<OpType::kScale>{copt_ops_scale_nchw, copt_ops_scale_nhwc},
    Row<OpType::kRelu>{copt_ops_relu_nchw, copt_ops_relu_nhwc},
    Row<OpType::kMaxpooling>{copt_ops_maxpooling_nchw, copt_ops_maxpooling_nhwc},
    Row<OpType::kEsum>{copt_ops_esum_nchw, copt_ops_esum_nhwc},
    Row<OpType::kInterp>{copt_ops_interp_nchw, copt_ops_interp_nhwc},
    Row<OpType::kSoftmax>{copt_ops_softmax_nchw, copt_ops_softmax_nhwc},
    Row<OpType::kConcat>{copt_ops_concat_tensor, copt_ops_concat_nhwc},
    Row<OpType::kPrelu>{copt_ops_prelu_nchw, copt_ops_prelu_nhwc},
    Row<OpType::kPower>{copt_ops_power_nchw, copt_ops_power_nhwc},
    Row<OpType::kPadding>{copt_ops_padding_nchw, nullptr},
    Row<OpType::kDeconv>{nullptr, copt_ops_deconv_nhwc},
    Row<OpType::kUpsampling>{copt_ops_upsampling_nchw, nullptr},
    Row<OpType::kAvgpooling>{copt_ops_avgpooling_nchw, copt_ops_avgpooling_nhwc},
    Row<OpType::kLeakyRelu>{copt_ops_leaky_relu_nchw, copt_ops_leaky_relu_nhwc},
    Row<OpType::kInnerproduct>{copt_ops_innerproduct_nchw, copt_ops_innerproduct_nhwc},
    Row<OpType::kNolinearMap>{copt_ops_nolinear_map_nchw, copt_ops_nolinear_map_nhwc},
    Row<OpType::kEmul>{nullptr, copt_ops_emul_nhwc},
    Row<OpType::kReshape>{copt_ops_reshape_nchw, copt_ops_reshape_nhwc},
    Row<OpType::kMul>{nullptr, copt_ops_mul_nhwc},
    Row<OpType::kReluma>{nullptr, copt_ops_reluma_nhwc},
    Row<OpType::kDepth2space>{nullptr, copt_ops_depth2space_nhwc},
    Row<OpType::kTensorflowSplit>{copt_ops_tf_split_nchw, copt_ops_tf_split_nhwc},
    Row<OpType::kPad>{copt_ops_pad_nchw, copt_ops_pad_nhwc},
    Row<OpType::kShufflechannel>{copt_ops_shufflechannel_nchw, copt_ops_shufflechannel_nhwc},
    Row<OpType::kSpace2depth>{nullptr, copt_ops_space2depth_nhwc},
    Row<OpType::kSwish>{copt_ops_swish_nchw, copt_ops_swish_nhwc},
    Row<OpType::kLrn>{copt_ops_lrn_nchw, copt_ops_lrn_nhwc},
};

void register_backend(_workspace_* ws, int32_t backend) {
  if (ws->registry == nullptr) return;
  std::apply([&](const auto&... row) { (row.enter(ws->registry->kernels, backend), ...); },
             kKernels);
  // Both backends' registrations reach this call; the second one shares the pool that the first
  // created.
  threadpool_holder_create(ws);
}

}  // namespace

void impl_copt_nchw_init(_workspace_* ws) { register_backend(ws, kBackendCopt); }
void impl_copt_nhwc_init(_workspace_* ws) { register_backend(ws, kBackendCoptNhwc); }

}  // namespace MRAX
