// Runs a network on the real engine with a pack of the caller's, in place of the compiled-in one.
#include <algorithm>
#include <cstdint>

#include "outline/models/catalog.h"
#include "outline/models/interpreter.h"
#include "outline/models/runtime.h"
#include "training/shim/export.h"

namespace {

using namespace outline;

// The engine's callbacks carry no context.
thread_local const net::Plan* current_plan = nullptr;
thread_local net::model_param_pack current_pack = nullptr;

int32_t bind(MRAX::_workspace_* ws) {
  net::bind_weights(ws, *current_plan, current_pack);
  return 0;
}

int32_t run(MRAX::_workspace_* ws, void* /*unused*/) {
  net::run_graph(ws, *current_plan, current_pack);
  return 0;
}

int32_t release(MRAX::_workspace_* /*ws*/) { return 0; }

}  // namespace

// Takes `count` packed images of the network's input size to their outputs. False on any failure.
SHIM_EXPORT bool shim_run_network(const char* name, const uint8_t* pack, const uint8_t* images,
                                  int count, float* outputs) {
  const auto* found = std::ranges::find(net::kNetworks, name, &net::Network::name);
  if (found == std::end(net::kNetworks)) return false;
  const net::Plan plan(**found);
  current_plan = &plan;
  current_pack = pack;
  const CompiledNetwork network{**found, bind, run, release};
  const ModelPtr model(load_model(&network));
  const auto side = static_cast<int32_t>(plan.input_dims().w);
  bool succeeded = model != nullptr;
  for (int i = 0; i < count && succeeded; ++i, images += plan.input_dims().count()) {
    const float* result = nullptr;
    succeeded = run_model(model.get(), images, side, side, kBgrChannels * side, &result) == kRunOk;
    if (succeeded) outputs = std::copy_n(result, plan.steps().back().dims.c, outputs);
  }
  return succeeded;
}
