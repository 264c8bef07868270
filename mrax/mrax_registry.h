// The per-workspace registry: which kernel serves each op on each backend, which backend runs each
// layer, and the state that backends and the profiler keep between calls.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "mrax/mrax_cpuinfo.h"
#include "mrax/mrax_layer_map.h"
#include "mrax/mrax_op_types.h"

namespace gemmlowp {
class GemmContext;
}  // namespace gemmlowp

namespace MRAX {

class mrax_memp;
class ThreadPool;
struct threadpool_holder;

// The backend ids that have kernels.
inline constexpr int32_t kBackendCopt = 27;      // float, NCHW
inline constexpr int32_t kBackendCoptNhwc = 28;  // float, NHWC
inline constexpr int32_t kBackendQoptNhwc = 30;  // uint8, NHWC

// The width of u16 codes made from floats, unless a registry says otherwise.
inline constexpr uint32_t kDefaultU16Bits = 8;

// "null" for an unknown id.
const char* get_backend_name(int32_t backend);

namespace detail {

template <OpType kOp>
struct KernelMap {
  std::map<int32_t, kernel_fn<kOp>> by_backend;
};

template <typename Ops>
struct KernelMaps;
template <size_t... kOps>
struct KernelMaps<std::index_sequence<kOps...>> : KernelMap<static_cast<OpType>(kOps)>... {};

}  // namespace detail

// One map from backend id to kernel per op type, each of its op's own signature.
class KernelTable : detail::KernelMaps<std::make_index_sequence<kOpTypeCount>> {
 public:
  template <OpType kOp>
  std::map<int32_t, kernel_fn<kOp>>& of() {
    return detail::KernelMap<kOp>::by_backend;
  }

  // Inserts or replaces: `kernels.set<OpType::kRelu>(kBackendCopt, copt_ops_relu_nchw)`.
  template <OpType kOp>
  void set(int32_t backend, kernel_fn<kOp> kernel) {
    of<kOp>()[backend] = kernel;
  }
};

// What one layer last measured, by backend id.
struct layer_profile {
  std::map<int32_t, float> times;  // seconds
  std::map<int32_t, double> sums;  // of the output's values
};

struct backend_registry {
  backend_registry();
  ~backend_registry();

  KernelTable kernels;

  LayerMap<int32_t> layer_backends;      // the selection
  LayerMap<int32_t> layer_backends_alt;  // a second selection, which no dispatcher reads
  int32_t ops_spec = 0;                  // the backend of layers outside the selection

  LayerMap<layer_profile> layer_profiles;
  std::map<std::string, int64_t> layer_param_counts;
  std::map<std::string, int64_t> layer_macs;

  // Serves every allocation of the workspace when set, so it is declared before its users.
  std::unique_ptr<mrax_memp> mem_pool;

  // The float backends' state.
  std::unique_ptr<threadpool_holder> holder;

  // The quantized backend's state. A shared_ptr carries its deleter, which lets the engine own
  // the GEMM contexts (by thread group) without knowing their type.
  std::unique_ptr<ThreadPool> qopt_pool;
  std::map<std::string, int32_t, std::less<>> qopt_layer_groups;
  std::map<int32_t, std::shared_ptr<gemmlowp::GemmContext>> qopt_gemm_contexts;
  XzpThresholds qopt_xzp_thresdhold{};

  // The CPUs that the workers of pools created from now on are bound to.
  std::array<uint8_t, kMaxMaskCpus> core_mask{};
  uint32_t imask_len = 0;
  uint32_t bindcores = 0;

  uint32_t u16_bits = kDefaultU16Bits;  // the width of the codes that the u16 accessor makes
};

// Scratch memory, from the registry's pool or else a guarded block; null on failure. Both are
// safe on any thread. Kernels hold their blocks in a Scratch (mrax_kernel.h).
void* mem_alloc(backend_registry* registry, int32_t size);
void mem_free(backend_registry* registry, void* block);

// Gives `ws` a fresh registry, and takes one apart.
backend_registry* registry_init(_workspace_* ws);
void registry_destroy(backend_registry* registry);

}  // namespace MRAX
