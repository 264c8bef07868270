// Typed access to tensor data. An accessor allocates its type's buffer on first use, converts the
// current data into it, rearranges it into `layout`, and makes it current; when type and layout
// already match it only returns the pointer.
//
// With kOverwrite the data is relabelled, not rearranged, so a kernel that may run in place fetches
// its inputs before its output. Accessors run on the workspace's thread, never inside a task.
//
// On failure the result is null, the tensor keeps its type and layout, and the workspace status is
//   kErrOutOfMemory      no memory, or an empty shape;
//   kErrInvalidArgument  the shape has outgrown the data to be read;
//   kErrNotSupported     no conversion between the two types or layouts.
// A null tensor gives null and sets no status.
#pragma once

#include <cstdint>

#include "mrax/mrax_tensor.h"

namespace MRAX {

// Values of `overwrite`; only bit 0 counts.
inline constexpr uint32_t kRead = 0;
inline constexpr uint32_t kOverwrite = 1;  // the caller is about to write every element

float* f32(_vtensor_* t, uint32_t layout = LAYOUT_NCHW, uint32_t overwrite = kRead);
uint8_t* u8(_vtensor_* t, uint32_t layout, uint32_t overwrite);
uint8_t* hvx_u8(_vtensor_* t, uint32_t layout, uint32_t overwrite);
int32_t* i32(_vtensor_* t, uint32_t layout, uint32_t overwrite);
uint16_t* u16(_vtensor_* t, uint32_t layout, uint32_t overwrite);
uint16_t* f16(_vtensor_* t, uint32_t layout, uint32_t overwrite);  // IEEE half bit patterns

}  // namespace MRAX
