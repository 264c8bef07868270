// The one dispatcher behind the ops_* functions of mrax_ops.h. Its normal path runs for every layer
// of every frame: it builds no string, takes no lock, and allocates only on a layer's first call.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <type_traits>
#include <vector>

#include "mrax/mrax_error.h"
#include "mrax/mrax_helpers.h"
#include "mrax/mrax_registry.h"
#include "mrax/mrax_workspace.h"

namespace MRAX {

inline constexpr const char* kDispatchTimerName = "recorder";

// What a dry run with `record_sums` notes for a layer.
struct LayerCounts {
  int64_t parameters = 0;
  int64_t macs = 0;
};

// A layer keeps the counts it got first.
void record_counts(_workspace_* ws, const char* name, const LayerCounts& counts);

inline bool wants_sums(const _workspace_* ws) { return ws->record_sums && !ws->use_gpu; }

// The sum of a layer's output values, which leaves `output` as it is; 0 when it has none.
double output_sum(const _vtensor_* output);

// A dispatcher's input or output, be it one tensor or a list.
using Operands = std::span<_vtensor_* const>;
inline Operands operands_of(_vtensor_* const& tensor) { return {&tensor, 1}; }
inline Operands operands_of(const TensorList* list) {
  return list != nullptr ? Operands(*list) : Operands();
}

// Stand-ins for a layer's operands, on which one backend is profiled. Null entries stay null.
class Clones {
 public:
  Clones(Operands originals, bool keep_names);

  // The clones in the form of the argument that they replace.
  [[nodiscard]] _vtensor_* in_place_of(_vtensor_* /*tensor*/) const { return list_.front(); }
  [[nodiscard]] const TensorList* in_place_of(const TensorList* /*list*/) const { return &list_; }

  [[nodiscard]] double sum_of_last() const {
    return list_.empty() ? 0.0 : output_sum(list_.back());
  }
  void copy_to(Operands originals) const;

 private:
  std::vector<std::unique_ptr<_vtensor_>> tensors_;
  TensorList list_;
};

// The normal mode: one backend, the caller's own tensors.
template <typename Kernel, typename In, typename Out, typename... Args>
void run_selected_backend(const LogSite& site, const timeProfier& outer,
                          const std::map<int32_t, Kernel>& kernels, const char* name,
                          _workspace_* ws, In in, Out out, Args... args) {
  const timeProfier timer(kDispatchTimerName, outer);
  backend_registry& registry = *ws->registry;
  const int32_t* selected = registry.layer_backends.find(name);
  const int32_t backend = selected != nullptr ? *selected : registry.ops_spec;

  const auto entry = kernels.find(backend);
  if (entry == kernels.end() || entry->second == nullptr) {
    ws->status = kErrNotSupported;
    MRAX_LOG_AT(site, kLogError, "%d not support errorcode = %d", backend, ws->status);
    return;
  }
  const int32_t result = entry->second(name, ws, in, out, args...);
  if (result < 0 && ws->status >= 0) ws->status = result;
  if (ws->status < 0) return;

  const float seconds = timer.elapsed_seconds();
  layer_profile& profile = registry.layer_profiles[name];
  profile.times[backend] = seconds;
  if (wants_sums(ws)) {
    const Operands outputs = operands_of(out);
    profile.sums[backend] = outputs.empty() ? 0.0 : output_sum(outputs.front());
  }
}

// The profiling mode: every backend, each on its own clones. A backend that fails loses its
// records and does not stop the pass; the output is that of the last one that succeeded.
template <typename Kernel, typename In, typename Out, typename... Args>
[[gnu::cold, gnu::noinline]] void profile_every_backend(const LogSite& site,
                                                        const std::map<int32_t, Kernel>& kernels,
                                                        const char* name, _workspace_* ws, In in,
                                                        Out out, Args... args) {
  constexpr bool kIsSplit = std::is_same_v<In, _vtensor_*> && !std::is_same_v<In, Out>;
  std::optional<Clones> last_good;
  for (const auto& [backend, kernel] : kernels) {
    const Clones inputs(operands_of(in), /*keep_names=*/!kIsSplit);
    Clones outputs(operands_of(out), /*keep_names=*/false);
    if (ws->status < 0) return;

    layer_profile& profile = ws->registry->layer_profiles[name];
    int32_t result = 0;
    {
      const timeProfier timer(kDispatchTimerName);
      if (kernel != nullptr) {
        result = kernel(name, ws, inputs.in_place_of(in), outputs.in_place_of(out), args...);
      } else {
        MRAX_LOG_AT(site, kLogWarning, "%s cannot init", name);
      }
      profile.times[backend] = timer.elapsed_seconds();
    }

    profile.sums.erase(backend);
    if (result == 0) {
      if (kernel != nullptr && wants_sums(ws)) profile.sums[backend] = outputs.sum_of_last();
      last_good = std::move(outputs);
    } else {
      profile.times.erase(backend);
    }
    if (result < 0) {
      MRAX_LOG_AT(site, kLogWarning, "%s process error", name);
      ws->status = 0;
    }
  }
  if (last_good) last_good->copy_to(operands_of(out));
}

// `site` names the dispatcher, `cost` is its slot of the op cost table, and `count()` gives the
// layer's LayerCounts; it is called only when they are wanted.
template <OpType kOp, typename Count, typename... Args>
int32_t dispatch_layer(const LogSite& site, std::atomic<float>* cost, Count count, const char* name,
                       _workspace_* ws, Args... args) {
  if (ws->status < 0) return ws->status;
  const timeProfier timer(kDispatchTimerName, cost);
  const auto& kernels = ws->registry->kernels.of<kOp>();
  if (ws->profile_all == 1) {
    profile_every_backend(site, kernels, name, ws, args...);
  } else {
    run_selected_backend(site, timer, kernels, name, ws, args...);
  }
  if (ws->status < 0) return ws->status;
  if (ws->record_sums && ws->dry_run) record_counts(ws, name, count());
  return 0;
}

}  // namespace MRAX
