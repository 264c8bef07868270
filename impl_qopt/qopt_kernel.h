// What every kernel of the uint8 backend shares. A kernel reads:
//
//   if (!enter_kernel(ws)) return 0;
//   const uint8_t* src = u8(in, LAYOUT_NHWC, kRead);
//   uint8_t* dst = u8(out, LAYOUT_NHWC, kOverwrite);
//   if (!src || !dst) return report_error(kQoptNoData);
//   qopt_work_process(ws, split_range(ws->nthread, count, some_task{src, dst}));
//   commit_next_quant(out);
//
// A kernel that fails or refuses its arguments writes nothing and commits no record.
#pragma once

#include "mrax/mrax_kernel.h"  // IWYU pragma: export

namespace MRAX {

// A tensor's data or a scratch block cannot be had.
inline constexpr int32_t kQoptNoData = make_error(Module::kQopt, Reason::kNullArgument);
// A scratch block that the log names cannot be had.
inline constexpr int32_t kQoptOutOfMemory = make_error(Module::kQopt, Reason::kOutOfMemory);
// The two refusals.
inline constexpr int32_t kQoptInvalidArgument = make_error(Module::kQopt, Reason::kInvalidArgument);
inline constexpr int32_t kQoptNotSupported = make_error(Module::kQopt, Reason::kNotSupported);

// Runs the tasks on the backend's pool, the last on the calling thread, and returns when all are
// done. Without a pool none runs, and only the workspace's status tells.
void qopt_work_process(_workspace_* ws, TaskList tasks);

}  // namespace MRAX
