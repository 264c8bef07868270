#include "impl_qopt/qopt_init.h"

#include <gemmlowp/public/gemmlowp.h>

#include <algorithm>

#include "impl_qopt/qopt_conv.h"
#include "impl_qopt/qopt_kernel.h"

namespace MRAX {
namespace {

// Group 0 may use every engine thread, the others half of them.
constexpr int32_t kThreadGroups = 4;

void register_kernels(KernelTable& kernels) {
  using enum OpType;
  kernels.set<kConv>(kBackendQoptNhwc, qopt_ops_conv_nhwc);
}

}  // namespace

void impl_qopt_nhwc_init(_workspace_* ws) {
  backend_registry& registry = *ws->registry;
  infer_qopt_xzp_from_cpu_info(&registry.qopt_xzp_thresdhold);
  register_kernels(registry.kernels);
  if (!registry.qopt_pool) registry.qopt_pool = threadpool_create(registry);

  for (int32_t group = 0; group < kThreadGroups; ++group) {
    if (registry.qopt_gemm_contexts.contains(group)) continue;
    const int32_t threads = group == 0 ? ws->nthread : std::max(1, ws->nthread / 2);
    auto context = std::make_shared<gemmlowp::GemmContext>();
    context->set_max_num_threads(threads);
    MRAX_LOG(kLogInfo, "set group %d GEMMLOWP thread num = %d", group, threads);
    registry.qopt_gemm_contexts.emplace(group, std::move(context));
  }
}

void impl_qopt_nhwc_uninit(_workspace_* ws) {
  if (!ws || !ws->registry) return;
  ws->registry->qopt_pool.reset();
  ws->registry->qopt_gemm_contexts.clear();
}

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
