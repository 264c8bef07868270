// The rules by which an accessor turns a tensor's current data into its own element type.
#pragma once

#include <cstdint>

#include "mrax/mrax_tensor.h"

namespace MRAX {

// Converts all of `t`'s elements, in their order, through its current quantisation record. False
// when it found no temporary memory.
using RetypeRule = bool (*)(_vtensor_* t, const void* src, void* dst);

// Null when there is no rule between the two type codes.
RetypeRule find_retype_rule(uint32_t from, uint32_t to);

}  // namespace MRAX
