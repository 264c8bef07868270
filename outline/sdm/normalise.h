// Makes a histogram independent of contrast: scales it to unit length, caps each entry at 0.2,
// and scales it again to length 32768. An empty histogram gives zeros.
#pragma once

#include <cstdint>

namespace outline {

inline constexpr int32_t kMaxDescriptorLength = 128;

// In single precision, rounded to i16. `length` is a multiple of 4; above 128 it gives 2, and
// below 1 nothing is written.
int32_t normalise_descriptor(int16_t* descriptor, const uint32_t* histogram, int32_t length);

// The same; 2 unless `length` is 72.
int32_t normalise_descriptor_72(int16_t* descriptor, const uint32_t* histogram, int32_t length);

// In integers, truncated, in place; an entry may reach 32768. -1 for a null, empty or all-zero
// descriptor.
int32_t normalise_hog_descriptor(int32_t* descriptor, int32_t length);

}  // namespace outline
