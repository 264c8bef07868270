// A network as the landmark and part steps see it: a function from an image to outputs, so that
// tests and the training recipe can answer in its place.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "outline/geometry/points.h"
#include "qel_outline.h"

namespace outline {

// The input of the preview, eye and lips networks.
inline constexpr int32_t kNetworkCropSide = 112;

// Takes a B, G, R image. Gives the outputs, valid until its next call, or null on failure.
using NetworkFunction = std::function<const float*(const qelImage&)>;

// Null also for a network that is not bound.
inline const float* run_network(const NetworkFunction& network, const qelImage& image) {
  return network ? network(image) : nullptr;
}

// A network's x, y fractions as pixels of a crop with the given side.
template <size_t N>
std::array<FoPointF, N> network_points(const float* outputs, float side) {
  std::array<FoPointF, N> points;
  for (size_t i = 0; i < N; ++i) points[i] = FoPointF{outputs[2 * i], outputs[2 * i + 1]} * side;
  return points;
}

}  // namespace outline
