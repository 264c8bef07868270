/*
 * Takes a compiled network from the registration of its backends through repeated runs to its
 * release. load_model puts a workspace into a handle and has start_network bring it up; run_model
 * then feeds pixels, runs the graph and reads the output by way of run_once. The workspace's
 * status carries failures from step to step, a negative value making the later ones stop.
 */
#include "outline/models/runtime.h"

#include <exception>
#include <memory>
#include <new>
#include <string_view>

#include "impl_copt/copt_init.h"
#include "impl_qopt/qopt_init.h"
#include "mrax/libmrax.h"

namespace outline {
namespace {

constexpr int32_t kEngineThreads = 1;

// The first token is the default backend, so only the layers of a selection text run in float.
const char* backend_filter(const net::Network& network) {
  // Without a selection text no layer can ask for the second backend, so it is not requested at
  // all.
  return network.selection_text.empty() ? "QOPT" : "QOPT|COPT";
}

}  // namespace

const MRAX::backend_set& engine_backends() {
  // Static, so that the reference stays valid for as long as any model built with it.
  static constexpr MRAX::backend_set kBackends{MRAX::impl_copt_nchw_init, MRAX::impl_copt_nhwc_init,
                                               MRAX::impl_qopt_nhwc_init,
                                               MRAX::impl_qopt_nhwc_uninit};
  return kBackends;
}

void begin_load(bool gpu) { MRAX::mrax_init(kEngineThreads, /*enable_hvx=*/0, gpu ? 1 : 0); }

bool start_network(MRAX::_workspace_* ws, const CompiledNetwork& network, SelectionTime selection) {
  const std::string_view text = network.definition.selection_text;
  try {
    if (!text.empty() && selection == SelectionTime::kBeforeBackends) {
      MRAX::import_selection(ws, text);
    }
    // Not every failure of impl_init reaches the status.
    const int32_t result = MRAX::impl_init(ws, network.init, network.forward, network.uninit,
                                           backend_filter(network.definition), kEngineThreads,
                                           /*pool_buffer=*/nullptr, /*pool_size=*/0);
    if (result < 0 || ws->status < 0) return false;
    if (!text.empty() && selection == SelectionTime::kAfterBackends) {
      MRAX::import_selection(ws, text);
    }
    // Both must be clear for the dispatchers to run each layer once and record nothing.
    ws->profile_all = 0;
    ws->record_sums = false;
    MRAX::init(ws);
    // This failure follows a successful impl_init, so impl_uninit is called to match it.
    // load_model will not do so, as it drops the model without stop_network.
    if (ws->status < 0) MRAX::impl_uninit(ws);
    return ws->status >= 0;
  } catch (const std::exception&) {
    return false;
  }
}

// Goes backwards through start_network: init came last there, so uninit comes first here.
void stop_network(MRAX::_workspace_* ws) {
  MRAX::uninit(ws);
  MRAX::impl_uninit(ws);
}

FoModel* load_model(const CompiledNetwork* network, bool gpu, SelectionTime selection) {
  // Comes before the null test, so a load without a network is announced too.
  begin_load(gpu);
  if (network == nullptr) return nullptr;
  // Owns the model until release, so a start that fails also frees it.
  std::unique_ptr<FoModel> model(new (std::nothrow) FoModel);
  if (!model || !start_network(&model->workspace, *network, selection)) return nullptr;
  return model.release();
}

// Null is accepted: the teardown is skipped, the delete does nothing and the result is still 0.
int32_t unload_model(FoModel* model) {
  if (model != nullptr) stop_network(&model->workspace);
  delete model;
  return 0;
}

void feed_pixels(MRAX::_workspace_* ws, const uint8_t* pixels, int32_t width, int32_t height,
                 int32_t stride) {
  MRAX::img2tensor_nchw(&ws->inputs.front(), pixels, width, height, stride, kBgrChannels);
}

bool infer(MRAX::_workspace_* ws) {
  // A feed that failed has left a negative status, and the graph is then not run on its input.
  if (ws->status >= 0) MRAX::forward(ws);
  return ws->status >= 0;
}

const float* output_values(MRAX::_workspace_* ws) {
  return MRAX::f32(&ws->outputs.front(), MRAX::LAYOUT_NCHW, MRAX::kRead);
}

// On failure `result` keeps what it held, so the caller must look at the return code first.
int32_t run_result(const float* values, const float** result) {
  if (values == nullptr) return kRunFailed;
  *result = values;
  return kRunOk;
}

int32_t run_model(FoModel* model, const uint8_t* pixels, int32_t width, int32_t height,
                  int32_t stride, const float** result) {
  return run_result(
      run_once(&model->workspace,
               [&](MRAX::_workspace_* ws) { feed_pixels(ws, pixels, width, height, stride); }),
      result);
}

}  // namespace outline
