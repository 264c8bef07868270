#pragma once

#include "impl_qopt/qopt_init.h"
#include "tests/support/engine_fixture.h"

namespace MRAX {

inline constexpr backend_set kQoptBackend{.qopt_nhwc_init = impl_qopt_nhwc_init,
                                          .qopt_nhwc_uninit = impl_qopt_nhwc_uninit};

// A workspace without a network, on which the uint8 backend is registered.
struct QoptWorkspace : support::TestWorkspace {
  explicit QoptWorkspace(int32_t threads = 1) : TestWorkspace(kQoptBackend, "QOPT", threads) {}
};

}  // namespace MRAX
