// Reports on the registry's profiling records. They are debug lines of the engine log, so they
// appear only after mrax_set_log(kLogDebug, ...). Layers are listed by name. A workspace whose
// registry could not be made prints nothing.
#pragma once

#include <cstdint>
#include <set>

namespace MRAX {

struct _workspace_;

// Each layer's fastest backend, in the form of a selection text.
void export_selection(_workspace_* ws);

// The sum of every layer's best time.
void print_min_cost(_workspace_* ws);

// All the tables below, if the workspace is in profiling mode.
void print_profile(_workspace_* ws);

// A column per backend, of output sums (mode 0) or times (any other mode).
void print_profile_X(_workspace_* ws, const std::set<int32_t>& backends, int32_t mode);

// Parameter counts (mode 0) or multiply-accumulates (any other mode), printed doubled.
void print_profile_Y(_workspace_* ws, int32_t mode);

}  // namespace MRAX
