/*
 * A layer bench fixed to the qopt NHWC backend, leaving the thread count to the test.
 */
#pragma once

#include "tests/impl_qopt/qopt_workspace.h"
#include "tests/support/layer_bench.h"

namespace MRAX {

struct CodeBench : support::LayerBench {
  explicit CodeBench(int32_t threads = 1) : LayerBench(kQoptBackend, kBackendQoptNhwc, threads) {}
};

}  // namespace MRAX
