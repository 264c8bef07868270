#include "mrax/mrax_access.h"

#include <cstring>

#include "mrax/mrax_error.h"
#include "mrax/mrax_helpers.h"
#include "mrax/mrax_retype.h"
#include "mrax/mrax_storage.h"

namespace MRAX {
namespace {

struct Accessor {
  const Representation& representation;
  const char* function;
  const char* buffer_failure;  // the line logged, with a null pointer, when allocation fails
  const char* copy_failure;    // the same, with the code, for the copy of a borrowed buffer
  bool uses_reference;         // whether its values may be positions in another tensor
};

constexpr Accessor kAsF32{kF32, "f32", "f32: data_f32 = %p", "f32 malloc error %d", true};
constexpr Accessor kAsU8{kU8, "u8", "u8: data_hvx = %p", "u8 malloc error %d", false};
constexpr Accessor kAsHvxU8{kHvxU8, "hvx_u8", "hvx_u8: data_hvx = %p", "hvx malloc error %d",
                            false};
constexpr Accessor kAsI32{kI32, "i32", "i32: data_i32 = %p", "i32 malloc error %d", true};
constexpr Accessor kAsU16{kU16, "u16", nullptr, nullptr, false};
constexpr Accessor kAsF16{kF16, "f16", "f16: data_f16 = %p", "f16 malloc error %d", true};

[[gnu::cold]] bool refuse(const Accessor& a, _vtensor_* t, int32_t code) {
  set_status(t->ws, report_error(code, LogSite::here(__LINE__, a.function)));
  return false;
}

[[gnu::cold]] bool out_of_memory(const Accessor& a, _vtensor_* t) {
  set_status(t->ws, kErrOutOfMemory);
  if (a.buffer_failure != nullptr) {
    MRAX_LOG_AT(LogSite::here(__LINE__, a.function), kLogError, a.buffer_failure,
                static_cast<void*>(nullptr));
  }
  return false;
}

// Gives the accessor's slot a buffer of the tensor's size that holds the current data, if any.
bool fill_slot(const Accessor& a, _vtensor_* t, bool overwrite) {
  const Representation& target = a.representation;
  storage_slot& slot = target.slot_of(t);
  if (target.dtype == ON_DATA_CPU_U8 && slot.data == nullptr) slot = t->storage->data_hvx;

  const Representation* source = current_representation(t);
  if (source != nullptr && !holds(source->slot_of(t), source->bytes_of(t))) {
    if (!overwrite) return refuse(a, t, kErrInvalidArgument);
    source = nullptr;
  }
  const bool retyping = source != nullptr && source->dtype != target.dtype;
  const RetypeRule rule = retyping ? find_retype_rule(source->dtype, target.dtype) : nullptr;
  if (retyping && rule == nullptr && !overwrite) return refuse(a, t, kErrNotSupported);

  const size_t bytes = target.bytes_of(t);
  const bool usable = holds(slot, bytes) && !(retyping && slot.borrowed);
  if (!usable && !renew_slot(t, slot, bytes)) return out_of_memory(a, t);
  if (rule != nullptr && !rule(t, source->slot_of(t).data, slot.data)) return out_of_memory(a, t);
  return true;
}

// Replaces a borrowed buffer by an owned copy.
bool own_slot(const Accessor& a, _vtensor_* t) {
  storage_slot& slot = a.representation.slot_of(t);
  const void* borrowed = slot.data;
  if (!renew_slot(t, slot, a.representation.bytes_of(t))) {
    if (a.copy_failure != nullptr) {
      MRAX_LOG_AT(LogSite::here(__LINE__, a.function), kLogError, a.copy_failure, kErrOutOfMemory);
    }
    return false;
  }
  std::memcpy(slot.data, borrowed, slot.bytes);
  return true;
}

template <typename T>
bool rearrange(const Accessor& a, _vtensor_* t, uint32_t layout) {
  storage_slot& slot = a.representation.slot_of(t);
  if (slot.borrowed && !own_slot(a, t)) return false;
  const tensor_shape ref =
      a.uses_reference ? tensor_shape{1, t->ref_c, t->ref_h, t->ref_w} : tensor_shape{1, 1, 1, 1};
  const int32_t result = format_trans(t->ws, t->layout, layout, static_cast<T*>(slot.data), t->n,
                                      t->c, t->h, t->w, ref.c, ref.h, ref.w);
  if (result < 0) set_status(t->ws, result);
  return result >= 0;
}

template <typename T>
[[gnu::noinline]] T* make_current(const Accessor& a, _vtensor_* t, uint32_t layout,
                                  bool overwrite) {
  const quant_param quant = t->quant;  // requantising u16 codes changes it
  const bool in_order = overwrite || t->layout == 0 || t->layout == layout;
  if (!fill_slot(a, t, overwrite) || !(in_order || rearrange<T>(a, t, layout))) {
    t->quant = quant;
    return nullptr;
  }
  t->dtype = a.representation.dtype;
  t->layout = layout;
  return static_cast<T*>(a.representation.slot_of(t).data);
}

// What make_current comes to for a tensor without data, as nearly every layer's output is.
void* allocate_first(const Accessor& a, _vtensor_* t, uint32_t layout) {
  const Representation& r = a.representation;
  storage_slot& slot = r.slot_of(t);
  const size_t bytes = r.bytes_of(t);
  slot = {alloc_memory(t->ws, bytes), bytes, /*borrowed=*/false};
  if (slot.data == nullptr) {
    out_of_memory(a, t);
  } else {
    t->dtype = r.dtype;
    t->layout = layout;
  }
  return slot.data;
}

template <typename T>
[[gnu::always_inline]] inline T* access(const Accessor& a, _vtensor_* t, uint32_t layout,
                                        uint32_t overwrite) {
  if (t == nullptr || !t->storage) return nullptr;
  const Representation& r = a.representation;
  const storage_slot& slot = r.slot_of(t);
  if (t->dtype == r.dtype && t->layout == layout && slot.data != nullptr &&
      slot.bytes >= r.bytes_of(t)) {
    return static_cast<T*>(slot.data);
  }
  if (t->dtype == 0 && slot.data == nullptr && t->storage->data_hvx.data == nullptr) {
    return static_cast<T*>(allocate_first(a, t, layout));
  }
  return make_current<T>(a, t, layout, (overwrite & kOverwrite) != 0);
}

}  // namespace

float* f32(_vtensor_* t, uint32_t layout, uint32_t overwrite) {
  return access<float>(kAsF32, t, layout, overwrite);
}

uint8_t* u8(_vtensor_* t, uint32_t layout, uint32_t overwrite) {
  return access<uint8_t>(kAsU8, t, layout, overwrite);
}

uint8_t* hvx_u8(_vtensor_* t, uint32_t layout, uint32_t overwrite) {
  return access<uint8_t>(kAsHvxU8, t, layout, overwrite);
}

int32_t* i32(_vtensor_* t, uint32_t layout, uint32_t overwrite) {
  if (t == nullptr || !t->storage) return nullptr;
  if (t->dtype == ON_DATA_CPU_U8 || t->dtype == ON_DATA_HVX_U8) {
    // Rearranging the bytes is cheaper than rearranging the widened codes.
    if (u8(t, layout, overwrite) == nullptr) return nullptr;
  } else if (t->dtype == ON_DATA_CPU_F32 && t->storage->data_f32.data == nullptr) {
    MRAX_LOG(kLogError, "quantization_no_clamp data_f32 is null");
  }
  return access<int32_t>(kAsI32, t, layout, overwrite);
}

uint16_t* u16(_vtensor_* t, uint32_t layout, uint32_t overwrite) {
  return access<uint16_t>(kAsU16, t, layout, overwrite);
}

uint16_t* f16(_vtensor_* t, uint32_t layout, uint32_t overwrite) {
  return access<uint16_t>(kAsF16, t, layout, overwrite);
}

}  // namespace MRAX
