/*
 * Connects the uint8 NHWC kernels to the engine and runs their work on a thread pool kept in the
 * registry. Initialisation sets the thresholds and the kernel table, then creates the pool and one
 * gemmlowp context per thread group where they do not exist yet. Kernels reach all of these
 * through their workspace, and hand their split work to the pool as a task list. Initialisation
 * therefore has to come before any kernel that splits its work.
 */
#include "impl_qopt/qopt_init.h"

#include <gemmlowp/public/gemmlowp.h>

#include <algorithm>

#include "impl_qopt/qopt_conv.h"
#include "impl_qopt/qopt_kernel.h"
#include "impl_qopt/qopt_ops.h"

namespace MRAX {
namespace {

// Group 0 may use every engine thread, the others half of them.
constexpr int32_t kThreadGroups = 4;

void register_kernels(KernelTable& kernels) {
  using enum OpType;
  kernels.set<kData>(kBackendQoptNhwc, qopt_ops_data_nhwc);
  kernels.set<kConv>(kBackendQoptNhwc, qopt_ops_conv_nhwc);
  kernels.set<kBatchnorm>(kBackendQoptNhwc, qopt_ops_batchnorm_nhwc);
  kernels.set<kScale>(kBackendQoptNhwc, qopt_ops_scale_nhwc);
  kernels.set<kRelu>(kBackendQoptNhwc, qopt_ops_relu_nhwc);
  kernels.set<kMaxpooling>(kBackendQoptNhwc, qopt_ops_maxpooling_nhwc);
  kernels.set<kEsum>(kBackendQoptNhwc, qopt_ops_esum_nhwc);
  kernels.set<kInterp>(kBackendQoptNhwc, qopt_ops_interp_nhwc);
  kernels.set<kSoftmax>(kBackendQoptNhwc, qopt_ops_softmax_nhwc);
  kernels.set<kConcat>(kBackendQoptNhwc, qopt_ops_concat_nhwc);
  kernels.set<kPrelu>(kBackendQoptNhwc, qopt_ops_prelu_nhwc);
  kernels.set<kPower>(kBackendQoptNhwc, qopt_ops_power_nhwc);
  kernels.set<kPadding>(kBackendQoptNhwc, qopt_ops_padding_nhwc);
  kernels.set<kUpsampling>(kBackendQoptNhwc, qopt_ops_upsampling_nhwc);
  kernels.set<kAvgpooling>(kBackendQoptNhwc, qopt_ops_avgpooling_nhwc);
  kernels.set<kLeakyRelu>(kBackendQoptNhwc, qopt_ops_leaky_relu_nhwc);
  kernels.set<kInnerproduct>(kBackendQoptNhwc, qopt_ops_innerproduct_nhwc);
  kernels.set<kNolinearMap>(kBackendQoptNhwc, qopt_ops_nolinear_map_nhwc);
  kernels.set<kEmul>(kBackendQoptNhwc, qopt_ops_emul_nhwc);
  kernels.set<kReshape>(kBackendQoptNhwc, qopt_ops_reshape_nhwc);
  kernels.set<kMul>(kBackendQoptNhwc, qopt_ops_mul_nhwc);
  kernels.set<kRcnnProposal>(kBackendQoptNhwc, qopt_ops_rcnn_proposal_nhwc_f32);
  kernels.set<kMaskPostprocessor>(kBackendQoptNhwc, qopt_ops_mask_postprocessor_nhwc_f32);
  kernels.set<kReluma>(kBackendQoptNhwc, qopt_ops_reluma_nhwc);
  kernels.set<kDepth2space>(kBackendQoptNhwc, qopt_ops_depth2space_nhwc);
  kernels.set<kTensorflowSplit>(kBackendQoptNhwc, qopt_ops_tf_split_nhwc);
  kernels.set<kPad>(kBackendQoptNhwc, qopt_ops_pad_nhwc);
  kernels.set<kSpace2depth>(kBackendQoptNhwc, qopt_ops_space2depth_nhwc);
}

}  // namespace

void impl_qopt_nhwc_init(_workspace_* ws) {
  backend_registry& registry = *ws->registry;
  infer_qopt_xzp_from_cpu_info(&registry.qopt_xzp_thresdhold);
  register_kernels(registry.kernels);
  // An existing pool is kept, whereas the thresholds and kernels above are set again on every
  // call.
  if (!registry.qopt_pool) registry.qopt_pool = threadpool_create(registry);

  for (int32_t group = 0; group < kThreadGroups; ++group) {
    // A context that exists keeps the thread count of the call that created it, even if this
    // workspace has another.
    if (registry.qopt_gemm_contexts.contains(group)) continue;
    // With 8 engine threads, group 0 gets 8 and the others 4. With one thread the half would be 0,
    // so it is raised to 1.
    const int32_t threads = group == 0 ? ws->nthread : std::max(1, ws->nthread / 2);
    auto context = std::make_shared<gemmlowp::GemmContext>();
    context->set_max_num_threads(threads);
    MRAX_LOG(kLogInfo, "set group %d GEMMLOWP thread num = %d", group, threads);
    registry.qopt_gemm_contexts.emplace(group, std::move(context));
  }
}

// The kernel table and thresholds stay in place. A later initialisation finds the pool and
// contexts gone and creates them anew.
void impl_qopt_nhwc_uninit(_workspace_* ws) {
  if (!ws || !ws->registry) return;
  ws->registry->qopt_pool.reset();
  ws->registry->qopt_gemm_contexts.clear();
}

// There is no return value, so a missing registry or pool is recorded in ws->status and none of
// the tasks runs. A null workspace has nowhere to record it and the list is dropped.
void qopt_work_process(_workspace_* ws, TaskList tasks) {
  if (!ws) return;
  if (!ws->registry || !ws->registry->qopt_pool) {
    ws->status = make_error(Module::kQoptRunner, Reason::kInvalidPointer);
    MRAX_LOG(kLogError, "qopt_work_process errorcode %d", ws->status);
    return;
  }
  ws->registry->qopt_pool->Execute(std::move(tasks));
}

}  // namespace MRAX
