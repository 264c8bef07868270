/*
 * Presets a layer bench with the two float initialisers; unless a test passes other arguments it
 * runs NHWC on one thread with foreign storage.
 */
#pragma once

#include "impl_copt/copt_init.h"
#include "tests/support/layer_bench.h"

namespace MRAX {

inline constexpr backend_set kFloatBackends{impl_copt_nchw_init, impl_copt_nhwc_init};

struct FloatBench : support::LayerBench {
  explicit FloatBench(int32_t backend = kBackendCoptNhwc, int32_t threads = 1,
                      support::Storage storage = support::Storage::kForeign)
      : LayerBench(kFloatBackends, backend, threads, storage) {}
};

}  // namespace MRAX
