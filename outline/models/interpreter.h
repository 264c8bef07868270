// The weight binder and the graph function behind every network, driven by its plan. They keep no
// state: everything lives in the workspace, and failures are left in its status.
#pragma once

#include <cstdint>

#include "mrax/mrax_workspace.h"
#include "outline/models/plan.h"

namespace outline::net {

// The plan.pack_bytes() bytes of a network's parameters, aligned to 4. Tensors borrow them, so they
// must outlive every workspace that is bound to them.
using model_param_pack = const uint8_t*;

// A stored record of sixteen zero bytes is read as kDataRecord.
Record read_record(const RecordSource& source, model_param_pack pack);

// Both may throw std::bad_alloc, which the engine's `init` and `forward` turn into a status.
void bind_weights(MRAX::_workspace_* ws, const Plan& plan, model_param_pack pack);
void run_graph(MRAX::_workspace_* ws, const Plan& plan, model_param_pack pack);

}  // namespace outline::net
