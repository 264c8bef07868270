// The integer form of a fully connected layer's real multiplier.
#pragma once

#include <cstdint>

namespace MRAX {

// out = saturate(((sum + offset) * multiplier + 2^(shift - 1)) >> shift), in 32 bits.
struct GemmOutputStage {
  int32_t offset;
  int32_t multiplier;
  int32_t shift;

  bool operator==(const GemmOutputStage&) const = default;
};

// All zeros for a multiplier below 2^-26.
GemmOutputStage gemm_output_stage(float multiplier, uint8_t output_zero);

}  // namespace MRAX
