// Repeatable random inputs.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "outline/sdm/sdm_work.h"

namespace outline {

// Both limits are included, and the same seed gives the same sequence, so inputs that must differ
// need different seeds.
template <typename T>
std::vector<T> noise(size_t count, int32_t low, int32_t high, uint32_t seed = 1) {
  std::minstd_rand random(seed);
  std::vector<T> values(count);
  for (T& value : values)
    value = static_cast<T>(low + static_cast<int32_t>(random() % (high - low + 1)));
  return values;
}

inline SdmWork noisy_work() {
  SdmWork work;
  std::ranges::copy(noise<uint8_t>(work.gray.size(), 0, 255), work.gray.data);
  // Comes after the copy, as the maps are derived from the gray pixels.
  work.compute_maps();
  return work;
}

}  // namespace outline
