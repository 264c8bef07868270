// A rescale that is the same for every element has only 256 results, so it is worked out once and
// then looked up, at a third of the instructions.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "impl_qopt/qopt_rescale.h"

namespace MRAX {

class CodeTable {
 public:
  // Maps code x to the rescale of max(x, floor).
  explicit CodeTable(const Rescale& rescale, uint8_t floor = 0);

  // `output` may be `input`.
  void apply(const uint8_t* input, uint8_t* output, size_t count) const;

 private:
  std::array<uint8_t, 256> codes_;  // entry i is the result for code floor + i
  uint8_t floor_;
};

}  // namespace MRAX
