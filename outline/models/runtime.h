// A network's life on the engine, shared by the three model sets and by normface. Nothing here
// throws, and every network runs on the calling thread alone.
#pragma once

#include <cstdint>

#include "mrax/mrax_workspace.h"
#include "outline/models/compiled_networks.h"
#include "outline/models/model.h"

namespace outline {

inline constexpr int32_t kBgrChannels = 3;

const MRAX::backend_set& engine_backends();

struct FoModel {
  int32_t header[2] = {0, 1};  // Not read.
  MRAX::_workspace_ workspace{engine_backends()};
};

// Announces a load to the engine.
void begin_load(bool gpu = false);

// When a loader hands a network's selection text to the workspace. The layer map belongs to the
// registry, which impl_init keeps, so both give the same backends.
enum class SelectionTime : uint8_t { kAfterBackends, kBeforeBackends };

// Registers the backends that `network` needs on a fresh workspace and binds its weights. After a
// failure the workspace is only good for destroying.
bool start_network(MRAX::_workspace_* ws, const CompiledNetwork& network,
                   SelectionTime selection = SelectionTime::kAfterBackends);
void stop_network(MRAX::_workspace_* ws);

// Null for a null `network` and on any failure.
FoModel* load_model(const CompiledNetwork* network, bool gpu = false,
                    SelectionTime selection = SelectionTime::kAfterBackends);

// Copies packed B, G, R pixels into the input. A failure shows in the workspace's status.
void feed_pixels(MRAX::_workspace_* ws, const uint8_t* pixels, int32_t width, int32_t height,
                 int32_t stride);

// Runs the graph on the input. False when this or anything before it in the run has failed.
bool infer(MRAX::_workspace_* ws);

// The output in NCHW order; null when it cannot be had.
const float* output_values(MRAX::_workspace_* ws);

// Every run of a network: `feed(ws)` lays the input down, the graph runs, and the result is the
// output in NCHW order, or null when any of it failed. Within a run the engine's status sticks, so
// the first failure stops the run; the run starts with it clear, so that a passing failure, such
// as a refused allocation, costs that run and no later one.
template <typename Feed>
const float* run_once(MRAX::_workspace_* ws, const Feed& feed) {
  ws->status = 0;
  feed(ws);
  return infer(ws) ? output_values(ws) : nullptr;
}

// A runner's result for the outputs of run_once.
int32_t run_result(const float* values, const float** result);

int32_t run_model(FoModel* model, const uint8_t* pixels, int32_t width, int32_t height,
                  int32_t stride, const float** result);

}  // namespace outline
