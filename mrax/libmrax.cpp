// The workspace's life and its allocators.
#include "mrax/libmrax.h"

#include <algorithm>
#include <exception>
#include <string_view>

#include "mrax/mrax_mem_pool.h"
#include "mrax/mrax_registry.h"
#include "mrax/mrax_text.h"
#include "mrax/mrax_threadpool.h"

namespace MRAX {
namespace {

constexpr std::string_view kSupportedFilter = "QOPT|copt|COPT";

// Ties a filter token to the field of backend_set that holds its registration function. The row
// names the field and not the function, so one table serves whatever set a workspace was built
// with.
struct BackendRow {
  const char* token;
  int32_t id;
  void (*backend_set::*register_kernels)(_workspace_*);
};

// In the order of registration.
constexpr BackendRow kBackends[] = {
    {"copt", kBackendCopt, &backend_set::copt_nchw_init},
    {"COPT", kBackendCoptNhwc, &backend_set::copt_nhwc_init},
    {"QOPT", kBackendQoptNhwc, &backend_set::qopt_nhwc_init},
};

int32_t report_exception(const std::exception& error, LogSite site = LogSite::here()) {
  MRAX_LOG_AT(site, kLogError, "Errorcode = 0x%x catchinfo = %s", kErrException, error.what());
  return kErrException;
}

// Needs a non-null workspace. A mismatch is also recorded in ws->status, which makes it outlast
// the call.
bool check_magic(_workspace_* ws, LogSite site = LogSite::here()) {
  if (ws->magic == MRAX_MAGIC) return true;
  ws->status = kErrBadWorkspace;
  MRAX_LOG_AT(site, kLogError, "Errorcode = 0x%x", ws->status);
  return false;
}

// False when the network has no such function.
template <typename Callback, typename... Args>
bool call_network(LogSite site, Callback callback, _workspace_* ws, Args... args) {
  // A missing callback is an error in ws->status and not a crash. Exceptions pass through here;
  // call_network_catching is the variant that stops them.
  if (callback == nullptr) {
    ws->status = report_error(kErrNullArgument, site);
    return false;
  }
  callback(ws, args...);
  return true;
}

// True means that the callback ran and returned, not that it left ws->status at a good value. An
// exception becomes a status and false.
template <typename Callback, typename... Args>
bool call_network_catching(LogSite site, Callback callback, _workspace_* ws, Args... args) {
  try {
    return call_network(site, callback, ws, args...);
  } catch (const std::exception& error) {
    ws->status = report_exception(error, site);
    return false;
  }
}

// The first token that occurs in the supported list; empty when none does.
std::string_view select_token(std::string_view filter) {
  // The caller's order decides, not that of kBackends: "QOPT|copt" selects QOPT although copt is
  // registered first.
  for (const std::string_view token : split(filter, '|')) {
    if (kSupportedFilter.find(token) != std::string_view::npos) return token;
  }
  return {};
}

// Registers each available backend that the filter names, but only the selected one sets ops_spec
// and turns the result into 0. If the selected backend has no function in ws->backends, the others
// are still registered and kErrInvalidArgument is returned.
int32_t register_backends(_workspace_* ws, std::string_view filter, std::string_view selected,
                          LogSite site = LogSite::here()) {
  int32_t result = kErrInvalidArgument;
  for (const BackendRow& backend : kBackends) {
    const auto register_kernels = ws->backends.*backend.register_kernels;
    // The search is case-sensitive, which is what keeps "copt" and "COPT" apart.
    if (register_kernels == nullptr || filter.find(backend.token) == std::string_view::npos)
      continue;
    if (selected == backend.token) {
      ws->registry->ops_spec = backend.id;
      result = 0;
    }
    register_kernels(ws);
    // A registration function reports failure through ws->status; the backends after it are then
    // not tried.
    if (ws->status < 0) return ws->status;
    MRAX_LOG_AT(site, kLogInfo, "set %s success", backend.token);
  }

  if (result < 0) MRAX_LOG_AT(site, kLogError, "default ops_spc not init Errorcode = 0x%x", result);
  if (ws->status >= 0) {
    MRAX_LOG_AT(site, kLogInfo, "Leave Status = 0x%x Success ops_spec %d", result,
                ws->registry->ops_spec);
  } else {
    MRAX_LOG_AT(site, kLogInfo, "Leave Status = 0x%x failed ops_spec %d", ws->status,
                ws->registry->ops_spec);
  }
  return result;
}

// Users go before what they use: backends, tensors, then the memory pool under both.
void release_resources(_workspace_* ws) {
  // Runs again in the destructor after impl_uninit, so each step must bear being repeated. The
  // registry may be null if the constructor failed to set it up.
  backend_registry* registry = ws->registry.get();
  threadpool_holder_destroy(ws);
  if (registry != nullptr && ws->backends.qopt_nhwc_uninit != nullptr)
    ws->backends.qopt_nhwc_uninit(ws);

  ws->weights.clear();
  ws->blobs.clear();
  ws->inputs.clear();
  ws->outputs.clear();

  if (registry == nullptr) return;
  // Once the pool is gone, release_block would take any of its blocks for a heap block and look
  // for a guard header in front of it. Everything that may still free pool memory has to be
  // finished by now.
  registry->mem_pool.reset();
  registry->kernels = {};
  registry->layer_profiles.clear();
  registry->layer_backends.clear();
  registry->layer_backends_alt.clear();
  registry->layer_param_counts.clear();
  registry->layer_macs.clear();
  registry->qopt_layer_groups.clear();
}

// Null without a registry or an installed pool; the allocators below then turn to the guarded
// heap.
mrax_memp* pool_of(backend_registry* registry) {
  return registry != nullptr ? registry->mem_pool.get() : nullptr;
}

// A block may be older than the pool, so its address decides where it goes back to.
void release_block(backend_registry* registry, void* block, const char* function) {
  mrax_memp* pool = pool_of(registry);
  if (pool != nullptr && pool->contains(block)) return pool->just_free(block);
  // Clears only this function's copy of the pointer, so the caller's own still holds the old
  // address. A null block is ignored there.
  mrax_free_default(&block, __FILE__, function, __LINE__);
}

}  // namespace

// A std::exception does not leave the constructor: it ends up in status, and impl_init refuses a
// workspace that has no registry.
_workspace_::_workspace_(const backend_set& available) : backends(available) {
  try {
    registry_init(this);
  } catch (const std::exception& error) {
    status = report_exception(error);
  }
}

_workspace_::~_workspace_() {
  // The result is ignored on purpose of cleanup: a bad magic is logged, and the resources are
  // released all the same.
  check_magic(this);
  release_resources(this);
}

// Only logs its arguments. The thread count that takes effect is the one given to impl_init.
int32_t mrax_init(int32_t nthread, int32_t enable_hvx, int32_t enable_gpu) {
  MRAX_LOG(kLogInfo, "Enter nthread = %d, enable_hvx = %d, enable_gpu = %d", nthread, enable_hvx,
           enable_gpu);
  MRAX_LOG(kLogInfo, "Leave");
  return 0;
}

std::string mrax_version() { return "libmrax_0.12.0_Feb 29 2020_17:13:13"; }

const char* get_gpu_name() { return "Unkown"; }

// Checks the workspace, picks a backend, stores the callbacks and registers kernels. No callback
// runs here: init, forward and uninit call them later, so this has to come first. Failures are
// returned as negative codes, and not all of them are copied to ws->status.
int32_t impl_init(_workspace_* ws, init_callback init_cb, forward_callback forward_cb,
                  uninit_callback uninit_cb, const std::string& filter, int32_t nthread,
                  void* pool_buffer, int32_t pool_size) try {
  if (ws == nullptr || init_cb == nullptr || forward_cb == nullptr || uninit_cb == nullptr) {
    return report_error(kErrNullArgument);
  }
  if (ws->magic != MRAX_MAGIC) {
    ws->status = kErrBadWorkspace;
    MRAX_LOG(kLogError, "Errorcode = 0x%x please reboot proceeding", ws->status);
    return ws->status;
  }
  if (!ws->registry) return kErrException;
  impl_start_hook(ws);
  MRAX_LOG(kLogInfo, "Enter filter = %s, nthread = %d", filter.c_str(), nthread);

  const std::string_view selected = select_token(filter);
  // Rejected before the callbacks, thread count or pool are stored, so a bad filter leaves those
  // as they were.
  if (selected.empty()) {
    MRAX_LOG(kLogError, "filter %s not support, Errorcode = 0x%x support: %s", filter.c_str(),
             kErrInvalidArgument, kSupportedFilter.data());
    return kErrInvalidArgument;
  }

  ws->dry_run = false;
  ws->init_cb = init_cb;
  ws->forward_cb = forward_cb;
  ws->uninit_cb = uninit_cb;
  // Zero or a negative count means one thread.
  ws->nthread = std::max(nthread, 1);
  // A pool that is installed may hold live blocks, so it is never replaced.
  if (pool_buffer != nullptr && !ws->registry->mem_pool) {
    ws->registry->mem_pool = std::make_unique<mrax_memp>(pool_buffer, std::max(pool_size, 0));
  }
  return register_backends(ws, filter, selected);
} catch (const std::exception& error) {
  return report_exception(error);
}

void impl_uninit(_workspace_* ws) try {
  MRAX_LOG(kLogInfo, "Enter %p", static_cast<void*>(ws));
  if (ws == nullptr) return;
  // Unlike in init and forward, a damaged magic does not stop the work here; it is logged and the
  // release goes on.
  if (ws->magic != MRAX_MAGIC)
    MRAX_LOG(kLogError, "Error: memory out of bounds in function of impl_uninit");
  release_resources(ws);
  MRAX_LOG(kLogInfo, "Leave");
} catch (const std::exception& error) {
  ws->status = report_exception(error);
}

void init(_workspace_* ws) {
  if (check_magic(ws)) call_network_catching(LogSite::here(), ws->init_cb, ws);
}

// Runs only the network's own callback. The engine's resources stay until impl_uninit or the
// destructor.
void uninit(_workspace_* ws) {
  if (check_magic(ws)) call_network_catching(LogSite::here(), ws->uninit_cb, ws);
}

// Returns 1 for success and 0 for failure, the reverse of impl_init's convention; the reason for a
// failure is in ws->status.
int32_t forward(_workspace_* ws) {
  if (!check_magic(ws)) return 0;
  // An earlier error, such as one from init, blocks every later run, as nothing here resets the
  // status.
  if (ws->status < 0) {
    MRAX_LOG(kLogError, "Error code %d, Please Check", ws->status);
    return 0;
  }
  if (!call_network_catching(LogSite::here(), ws->forward_cb, ws, nullptr)) return 0;
  // Checked again because the network's own writes may have run over the workspace.
  if (ws->magic != MRAX_MAGIC) {
    ws->status = kErrBadWorkspace;
    MRAX_LOG(kLogError, "Error: memory out of bounds in function of forward");
    return 0;
  }
  return 1;
}

// On the GPU path nothing is run and the result is 1. Otherwise this is one forward pass, without
// forward's check of an earlier status and without its catch.
int32_t warmup(_workspace_* ws) {
  if (!check_magic(ws)) return 0;
  return ws->use_gpu || call_network(LogSite::here(), ws->forward_cb, ws, nullptr) ? 1 : 0;
}

void set_input_shape(_workspace_* ws, int32_t index, const uint32_t shape[4]) {
  const auto position = static_cast<size_t>(index);
  // Inputs may be set in any order: index 2 on an empty list makes three entries, and 0 and 1 hold
  // defaults until they are set.
  if (position >= ws->input_shapes.size()) ws->input_shapes.resize(position + 1);
  ws->input_shapes[position] = {shape[0], shape[1], shape[2], shape[3]};
}

// Records the mask in the registry and binds no thread itself. A mask that is too long changes
// nothing, yet returns 0 as success does; only the log tells them apart.
int32_t mrax_binding_cores_by_mask(_workspace_* ws, const uint8_t* mask, uint32_t length) {
  if (ws == nullptr || mask == nullptr || !ws->registry) return report_error(kErrNullArgument);
  if (length > kMaxMaskCpus) {
    MRAX_LOG(kLogWarning, "imask_len = %d, __NCPUBITS = %d", length, kMaxMaskCpus);
    return 0;
  }
  backend_registry& registry = *ws->registry;
  registry.imask_len = length;
  registry.bindcores = 1;
  // Bytes beyond `length` keep their old values, so imask_len has to be read along with the mask.
  std::copy_n(mask, length, registry.core_mask.begin());
  MRAX_LOG(kLogInfo, "set cpu mask success bindcores = %d", registry.bindcores);
  return 0;
}

void* alloc_memory(_workspace_* ws, uint64_t size) {
  constexpr uint64_t kGranule = 32;
  if (ws == nullptr) return nullptr;
  if (size == 0) {
    MRAX_LOG(kLogError, "mem_required = %d", 0);
    return nullptr;
  }
  // The pool gets the size as it is; only heap requests are rounded up to 32 bytes, so 100 becomes
  // 128. A size so large that the rounding wraps comes out as 0, which mrax_malloc_default
  // refuses.
  if (mrax_memp* pool = pool_of(ws->registry.get())) return pool->just_alloc(size);
  return mrax_malloc_default((size + kGranule - 1) / kGranule * kGranule, __FILE__, __func__,
                             __LINE__);
}

// A null workspace is accepted, but the block must then come from the heap, as no pool can be
// asked about it.
void free_memory(_workspace_* ws, void* block) {
  release_block(ws != nullptr ? ws->registry.get() : nullptr, block, __func__);
}

void* mem_alloc(backend_registry* registry, int32_t size) {
  // -1 becomes 2^64 - 1, which the heap path turns into a null result.
  const auto bytes = static_cast<uint64_t>(int64_t{size});  // a negative size is too large to serve
  if (mrax_memp* pool = pool_of(registry)) return pool->just_alloc(bytes);
  return mrax_malloc_default(bytes, __FILE__, __func__, __LINE__);
}

void mem_free(backend_registry* registry, void* block) { release_block(registry, block, __func__); }

}  // namespace MRAX
