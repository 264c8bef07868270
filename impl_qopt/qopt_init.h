// The uint8 NHWC backend, as the engine sees it: put these two in a workspace's backend_set.
#pragma once

namespace MRAX {

struct _workspace_;

// Registers the kernels and probes the CPU for the xzp thresholds. The first call on a registry
// also creates the thread pool and the GEMM contexts.
void impl_qopt_nhwc_init(_workspace_* ws);

// Destroys the pool and the contexts. Accepts a null workspace, and one without a registry.
void impl_qopt_nhwc_uninit(_workspace_* ws);

}  // namespace MRAX
