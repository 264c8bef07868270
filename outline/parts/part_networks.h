// The networks as the part steps see them: functions from an image to outputs, so that tests and
// the training recipe can answer in a network's place.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "outline/models/model.h"
#include "outline/parts/part_layout.h"
#include "qel_outline.h"

namespace outline {

// Takes a B, G, R image. Gives the outputs, valid until its next call, or null on failure.
using PartNetwork = std::function<const float*(const qelImage&)>;

// These borrow the handle.
PartNetwork bind_part_classifier(FoModel* model);
PartNetwork bind_capture_model(FoModel* model, int32_t index);
PartNetwork bind_preview_model(FoModel* model, int32_t index);

// Null also for a network that is not bound.
inline const float* run_network(const PartNetwork& network, const qelImage& image) {
  return network ? network(image) : nullptr;
}

// Frontal, pitch down, yaw left (negative) and yaw right: the order of both sets' lips models.
enum LipsNetwork : int32_t { kLipsFt, kLipsPd, kLipsYl, kLipsYr, kLipsNetworkCount };

struct PartNetworks {
  // Classifiers. The eyes of a preview face run side by side and need a handle each.
  PartNetwork eyebrow;
  PerSide<PartNetwork> eye;
  PartNetwork mouth_pre;
  PartNetwork mouth_cap;

  // Landmarks.
  std::array<PartNetwork, kLipsNetworkCount> lips_pre;
  std::array<PartNetwork, kLipsNetworkCount> lips_cap;
  PartNetwork eye_small;
  PartNetwork eye_big;
};

}  // namespace outline
