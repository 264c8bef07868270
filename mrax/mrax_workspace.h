// The workspace, the engine's handle of one loaded network, and its life:
//
//   _workspace_ ws(backends);
//   impl_init(&ws, bind_weights, run_graph, release, "QOPT|COPT", 1, nullptr, 0);
//   init(&ws);
//   forward(&ws);  // once per frame; then look at ws.status
//   uninit(&ws);
//   impl_uninit(&ws);
//
// A workspace belongs to one thread at a time. Tensors point back at it, so it never moves.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mrax/libmrax_common.h"
#include "mrax/mrax_tensor.h"

namespace MRAX {

struct backend_registry;

// The backends that impl_init may register, by filter token. The engine links none of them: whoever
// creates a workspace names the ones it has. An entry may be null.
struct backend_set {
  void (*copt_nchw_init)(_workspace_*) = nullptr;  // "copt"
  void (*copt_nhwc_init)(_workspace_*) = nullptr;  // "COPT"
  void (*qopt_nhwc_init)(_workspace_*) = nullptr;  // "QOPT"
  void (*qopt_nhwc_uninit)(_workspace_*) = nullptr;
};

// A network's three functions. The engine ignores their results.
using init_callback = int32_t (*)(_workspace_* ws);                   // the weight binder
using forward_callback = int32_t (*)(_workspace_* ws, void* unused);  // the graph function
using uninit_callback = int32_t (*)(_workspace_* ws);                 // the release function

struct RegistryDeleter {
  void operator()(backend_registry* registry) const;
};

struct _workspace_ {
  // When memory is exhausted, `registry` stays null and `status` is kErrException.
  explicit _workspace_(const backend_set& available);
  // Releases whatever impl_uninit has not.
  ~_workspace_();
  _workspace_(const _workspace_&) = delete;
  _workspace_& operator=(const _workspace_&) = delete;

  uint32_t magic = MRAX_MAGIC;
  std::vector<std::unique_ptr<_vtensor_>> weights;
  std::vector<_vtensor_> blobs;
  std::vector<tensor_shape> input_shapes;  // optional; they replace the network's defaults
  std::vector<_vtensor_> inputs;
  std::vector<_vtensor_> outputs;
  std::unique_ptr<backend_registry, RegistryDeleter> registry;
  int32_t nthread = 0;       // tasks per parallel kernel; at least 1 after impl_init
  uint32_t profile_all = 0;  // exactly 1: every layer runs on every backend that serves it
  bool dry_run = false;      // kernels prepare their weights and compute nothing
  bool record_sums = false;  // record each layer's output sum and, in a dry run, its counts
  init_callback init_cb = nullptr;
  uninit_callback uninit_cb = nullptr;
  forward_callback forward_cb = nullptr;
  bool use_gpu = false;
  uint32_t kernel_calls = 0;
  int32_t status = 0;  // negative from the first failure on
  backend_set backends;
};

int32_t mrax_init(int32_t nthread, int32_t enable_hvx, int32_t enable_gpu);
std::string mrax_version();
const char* get_gpu_name();

// Stores the network's functions and registers the backends that `filter` names ("QOPT|COPT"); its
// first supported token becomes the default. A non-null `pool_buffer` serves all later allocations.
// Returns 0 or a negative code; most of these are not stored in `status`, so check the result.
int32_t impl_init(_workspace_* ws, init_callback init_cb, forward_callback forward_cb,
                  uninit_callback uninit_cb, const std::string& filter, int32_t nthread,
                  void* pool_buffer, int32_t pool_size);

// Releases the backends' state, every tensor and the memory pool, and empties the registry.
void impl_uninit(_workspace_* ws);

// Call the weight binder and the release function. Failures go to `status`.
void init(_workspace_* ws);
void uninit(_workspace_* ws);

// Runs the graph. Returns 1 when it ran, even if a layer failed, else 0; `status` tells the rest.
int32_t forward(_workspace_* ws);

// Runs the graph for a weight binder, which sets `dry_run` around the call. Catches nothing.
int32_t warmup(_workspace_* ws);

inline int32_t get_status(const _workspace_* ws) { return ws->status; }

// `shape` is (n, c, h, w).
void set_input_shape(_workspace_* ws, int32_t index, const uint32_t shape[4]);

// Binds the engine's workers to the CPUs whose byte is non-zero. Call it before impl_init.
int32_t mrax_binding_cores_by_mask(_workspace_* ws, const uint8_t* mask, uint32_t length);

// The allocator of tensor buffers. Null for a size of 0 and on failure.
void* alloc_memory(_workspace_* ws, uint64_t size);
void free_memory(_workspace_* ws, void* block);

// Points in a network's life at which an accelerator would synchronise. The CPU needs none.
inline void impl_start_hook(_workspace_* /*ws*/) {}
inline void binder_end_hook(_workspace_* /*ws*/) {}
inline void graph_begin_hook(_workspace_* /*ws*/) {}
inline void graph_end_hook(_workspace_* /*ws*/) {}

}  // namespace MRAX
