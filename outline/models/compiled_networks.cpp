/*
 * Joins each network definition with its weight bytes and generates the three callbacks that the
 * engine needs for it. Binding and running share one plan, worked out at compile time, so they
 * agree on the order and offsets of the arrays. A wrong name or pack size stops the build.
 */
#include "outline/models/compiled_networks.h"

#include "data/model_data.h"
#include "outline/models/catalog.h"
#include "outline/models/interpreter.h"

namespace outline {
namespace {

// Being constexpr, the plan can supply pack_bytes() to a static_assert.
template <const net::Network& kNetwork>
constexpr net::Plan kPlan{kNetwork};

}  // namespace

// The name check catches a list row that pairs a network with another's definition. constinit
// fills the table before any dynamic initialiser runs, so static objects elsewhere can rely on it.
#define QEL_DEFINE_NETWORK(model, definition)                                         \
  static_assert(net::definition.name == #model);                                      \
  static_assert(sizeof(model_data::model) == kPlan<net::definition>.pack_bytes(),     \
                "data/CMakeLists.txt gives " #model " the wrong size");               \
  int32_t model##_init(MRAX::_workspace_* ws) {                                       \
    net::bind_weights(ws, kPlan<net::definition>, model_data::model);                 \
    return 0;                                                                         \
  }                                                                                   \
  int32_t model##_forward(MRAX::_workspace_* ws, void* /*unused*/) {                  \
    net::run_graph(ws, kPlan<net::definition>, model_data::model);                    \
    return 0;                                                                         \
  }                                                                                   \
  int32_t model##_uninit(MRAX::_workspace_* /*ws*/) { return 0; }                     \
  constinit const CompiledNetwork compiled::definition{net::definition, model##_init, \
                                                       model##_forward, model##_uninit};

QEL_FOR_EACH_NETWORK(QEL_DEFINE_NETWORK)

}  // namespace outline
