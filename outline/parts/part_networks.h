// The networks of the part steps. Those that a mode does not use stay empty.
#pragma once

#include <array>
#include <cstdint>

#include "outline/models/network_function.h"
#include "outline/parts/part_layout.h"

namespace outline {

// Frontal, pitch down, yaw left (negative) and yaw right: the order of both sets' lips models.
enum LipsNetwork : int32_t { kLipsFt, kLipsPd, kLipsYl, kLipsYr, kLipsNetworkCount };

struct PartNetworks {
  // Classifiers. The eyes of a preview face run side by side and need a handle each.
  NetworkFunction eyebrow;
  PerSide<NetworkFunction> eye;
  NetworkFunction mouth_pre;
  NetworkFunction mouth_cap;

  // Landmarks.
  std::array<NetworkFunction, kLipsNetworkCount> lips_pre;
  std::array<NetworkFunction, kLipsNetworkCount> lips_cap;
  NetworkFunction eye_small;
  NetworkFunction eye_big;
};

}  // namespace outline
