// Workloads of the inference engine alone, on one thread and on noise: no kernel's cost depends on
// the pixels.
#pragma once

#include <cstdint>

#include "bench/workloads.h"
#include "outline/models/compiled_networks.h"

namespace bench {

// The convolution kernels of a Cortex-A53 and those of a Cortex-A76, whatever this machine is.
enum class ConvPath { kDefault, kXzp };

// A square uint8 convolution of stride 1, without padding.
struct LayerShape {
  uint32_t kernel, in_c, out_c, out_side;
};

// A run is one call of the layer, the packing of its weights included.
Run set_up_layer(const LayerShape& shape, ConvPath path);

// A run takes an image in and gives floats out.
Run set_up_network(const outline::CompiledNetwork& network, ConvPath path);

}  // namespace bench
