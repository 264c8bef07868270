// Everything that a backend's kernels need of the engine. A kernel reads:
//
//   if (!enter_kernel(ws)) return 0;
//   const float* src = f32(in, LAYOUT_NHWC, kRead);
//   if (src == nullptr) return report_error(kNullArgument);
//   Scratch<float> rows(ws, count);
//   ...
//   execute_tasks(ws, split_range(ws->nthread, count, some_task{src, rows.data(), dst}));
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>

#include "mrax/libmrax_common.h"   // IWYU pragma: export
#include "mrax/mrax_access.h"      // IWYU pragma: export
#include "mrax/mrax_error.h"       // IWYU pragma: export
#include "mrax/mrax_log.h"         // IWYU pragma: export
#include "mrax/mrax_params.h"      // IWYU pragma: export
#include "mrax/mrax_registry.h"    // IWYU pragma: export
#include "mrax/mrax_task.h"        // IWYU pragma: export
#include "mrax/mrax_tensor.h"      // IWYU pragma: export
#include "mrax/mrax_threadpool.h"  // IWYU pragma: export
#include "mrax/mrax_transfer.h"    // IWYU pragma: export
#include "mrax/mrax_workspace.h"   // IWYU pragma: export

namespace MRAX {

// The kernel prologue: counts the call, and tells whether to compute (false in a dry run).
[[nodiscard]] inline bool enter_kernel(_workspace_* ws) {
  ++ws->kernel_calls;
  return !ws->dry_run;
}

// `count` uninitialised elements of a workspace's scratch memory, only 8-byte aligned. It is
// false when the memory could not be had, and for a count of 0.
template <typename T>
class Scratch {
  static_assert(std::is_trivially_copyable_v<T> && alignof(T) <= kPayloadAlignment);

 public:
  Scratch() = default;
  Scratch(_workspace_* ws, size_t count)
      : block_(static_cast<T*>(mem_alloc(ws->registry.get(), size_in_bytes(count))),
               Release{ws->registry.get()}) {}

  explicit operator bool() const { return block_ != nullptr; }
  [[nodiscard]] T* data() const { return block_.get(); }
  T& operator[](size_t i) const { return block_[i]; }

 private:
  struct Release {
    backend_registry* registry;
    void operator()(T* block) const { mem_free(registry, block); }
  };

  static int32_t size_in_bytes(size_t count) {
    return count <= INT32_MAX / sizeof(T) ? static_cast<int32_t>(count * sizeof(T)) : -1;
  }

  std::unique_ptr<T[], Release> block_;
};

}  // namespace MRAX
