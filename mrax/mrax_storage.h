// The buffers behind a tensor, for the engine's own accessors and copies.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mrax/mrax_tensor.h"
#include "mrax/mrax_workspace.h"

namespace MRAX {

struct Representation {
  uint32_t dtype;
  storage_slot vtensor_storage::*slot;
  size_t element_size;
  bool quantised;

  [[nodiscard]] storage_slot& slot_of(const _vtensor_* t) const { return (*t->storage).*slot; }
  [[nodiscard]] size_t bytes_of(const _vtensor_* t) const { return tensor_count(t) * element_size; }
};

inline constexpr Representation kF32{ON_DATA_CPU_F32, &vtensor_storage::data_f32, 4, false};
inline constexpr Representation kU8{ON_DATA_CPU_U8, &vtensor_storage::data_u8, 1, true};
inline constexpr Representation kI32{ON_DATA_CPU_I32, &vtensor_storage::data_i32, 4, true};
inline constexpr Representation kU16{ON_DATA_CPU_U16, &vtensor_storage::data_u16, 2, true};
inline constexpr Representation kF16{ON_DATA_CPU_F16, &vtensor_storage::data_f16, 2, false};
inline constexpr Representation kHvxU8{ON_DATA_HVX_U8, &vtensor_storage::data_hvx, 1, true};
inline constexpr Representation kRepresentations[] = {kF32, kU8, kI32, kU16, kF16, kHvxU8};

// Null when the tensor holds no data.
inline const Representation* current_representation(const _vtensor_* t) {
  if (t->dtype == 0) return nullptr;
  for (const Representation& r : kRepresentations) {
    if (r.dtype == t->dtype) return r.slot_of(t).data != nullptr ? &r : nullptr;
  }
  return nullptr;
}

// Whether the slot's buffer is large enough. A borrowed array of unknown size is taken to be as
// large as the first shape that it is asked about.
inline bool holds(storage_slot& slot, size_t bytes) {
  if (slot.data == nullptr) return false;
  if (slot.bytes == 0) slot.bytes = bytes;
  return slot.bytes >= bytes;
}

// Puts a new owned buffer in the slot. On failure the old one stays and the status is set.
bool renew_slot(_vtensor_* t, storage_slot& slot, size_t bytes);

inline void set_status(_workspace_* ws, int32_t code) {
  if (ws != nullptr) ws->status = code;
}

}  // namespace MRAX
