// A naive interpreter of network definitions, which invents the parameters as it goes. It computes
// on real values and rounds a layer's output to its record wherever the engine works in uint8.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "outline/models/plan.h"

namespace outline::net {

struct RandomNetwork {
  // Seeded parameters, scaled so that on the given image no layer saturates or vanishes.
  std::vector<uint8_t> pack;
  std::vector<float> output;
};

// `pixels` are packed B, G, R of the default input size. The result is the same on every machine.
RandomNetwork make_random_network(const Plan& plan, std::span<const uint8_t> pixels);

}  // namespace outline::net
