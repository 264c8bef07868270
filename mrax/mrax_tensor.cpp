/*
 * Manages the ownership of a tensor's buffers as it is made, copied, moved, rebound and emptied. A
 * slot either owns memory from the workspace or borrows the caller's array, and only owned memory
 * is freed. The constructors and bind functions over arrays end in borrow, which attaches the
 * array and sets dtype and layout to match.
 */
#include "mrax/mrax_tensor.h"

#include <utility>

#include "mrax/mrax_error.h"
#include "mrax/mrax_storage.h"

namespace MRAX {
namespace {

// Empties the slot. A buffer that the u8 and HVX slots share is freed with the second of them.
void release_slot(_vtensor_* t, storage_slot& slot) {
  // The slot is emptied before the comparison below; otherwise a u8 or HVX buffer would match its
  // own slot and never be freed.
  const storage_slot old = std::exchange(slot, {});
  if (old.data == nullptr || old.borrowed) return;
  if (old.data == t->storage->data_u8.data || old.data == t->storage->data_hvx.data) return;
  free_memory(t->ws, old.data);
}

void borrow(_vtensor_* t, const Representation& r, const void* data, uint32_t layout) {
  // The size comes from the present shape: {1, 3, 4, 4} in F32 gives 192 bytes, while a shape
  // still at zero gives 0, the mark for unknown.
  r.slot_of(t) = {const_cast<void*>(data), r.bytes_of(t), /*borrowed=*/true};
  t->dtype = r.dtype;
  t->layout = layout;
}

_vtensor_ tensor_over(_workspace_* ws, const Representation& r, const void* data, uint32_t layout,
                      const char* name) {
  _vtensor_ t = vtensor_ctor_dims(ws, 0, 0, 0, 0);
  if (name != nullptr) t.name = name;
  borrow(&t, r, data, layout);
  return t;
}

void rebind(_vtensor_* t, const Representation& r, const void* data, uint32_t layout,
            const tensor_shape& shape) {
  // Borrowed arrays of unknown size are sized here by the old shape, so this must come before the
  // new shape is set, and borrow after it. The tensor needs storage.
  dispose(t);
  t->shape() = shape;
  borrow(t, r, data, layout);
}

}  // namespace

// The type code is copied too, but the new slots are empty, so current_representation gives null.
// Copying a prototype yields a tensor with storage.
_vtensor_::_vtensor_(const _vtensor_& other)
    : vtensor_header(other), storage(std::make_unique<vtensor_storage>()) {}

_vtensor_& _vtensor_::operator=(const _vtensor_& other) {
  // The copy is complete before the old data goes, so a failed allocation leaves this tensor as it
  // was.
  if (this != &other) *this = _vtensor_(other);
  return *this;
}

_vtensor_& _vtensor_::operator=(_vtensor_&& other) noexcept {
  if (this != &other) {
    // Must run before the header is overwritten, because it frees through this tensor's own ws.
    dispose(this);
    storage = std::move(other.storage);
    vtensor_header::operator=(std::move(other));
  }
  return *this;
}

_vtensor_::~_vtensor_() { dispose(this); }

_vtensor_ vtensor_ctor_empty(_workspace_* ws) {
  _vtensor_ t;
  t.ws = ws;
  return t;
}

_vtensor_ vtensor_ctor_dims(_workspace_* ws, uint32_t n, uint32_t c, uint32_t h, uint32_t w) {
  _vtensor_ t = vtensor_ctor_empty(ws);
  t.shape() = {n, c, h, w};
  t.storage = std::make_unique<vtensor_storage>();
  return t;
}

_vtensor_ vtensor_ctor_f32(_workspace_* ws, const float* data, const char* name) {
  return tensor_over(ws, kF32, data, LAYOUT_NCHW, name);
}

_vtensor_ vtensor_ctor_u8(_workspace_* ws, const uint8_t* data, const char* name) {
  return tensor_over(ws, kU8, data, LAYOUT_NCHW, name);
}

_vtensor_ vtensor_ctor_i32(_workspace_* ws, const int32_t* data, const char* name) {
  return tensor_over(ws, kI32, data, LAYOUT_NCHW, name);
}

_vtensor_ vtensor_ctor_f16(_workspace_* ws, const uint16_t* data, const char* name) {
  return tensor_over(ws, kF16, data, LAYOUT_NHWC, name);
}

_vtensor_ vtensor_ctor_half(_workspace_* ws, const uint16_t* data, int32_t is_u16,
                            const char* name) {
  return tensor_over(ws, is_u16 != 0 ? kU16 : kF16, data, LAYOUT_NHWC, name);
}

// Unlike dispose, this also detaches borrowed arrays, because the whole storage record is
// replaced.
void vtensor_reset(_vtensor_* t, bool with_storage) {
  _vtensor_ fresh = with_storage ? vtensor_ctor_dims(t->ws, 0, 0, 0, 0) : vtensor_ctor_empty(t->ws);
  fresh.name = std::move(t->name);
  *t = std::move(fresh);
}

void dispose(_vtensor_* t) {
  t->dtype = 0;
  t->layout = 0;
  if (!t->storage) return;
#pragma GCC unroll 6
  for (const Representation& r : kRepresentations) {
    storage_slot& slot = r.slot_of(t);
    if (slot.data == nullptr) continue;
    if (!slot.borrowed) {
      release_slot(t, slot);
    } else if (slot.bytes == 0) {
      slot.bytes = r.bytes_of(t);  // it stays attached, and the shape may change next
    }
  }
  if (t->storage->cache != nullptr)
    mrax_free_default(&t->storage->cache, __FILE__, __func__, __LINE__);
}

bool renew_slot(_vtensor_* t, storage_slot& slot, size_t bytes) {
  // Allocating first keeps the old data on failure, at the price of both buffers existing at once.
  // The contents are not carried over.
  void* data = alloc_memory(t->ws, bytes);
  if (data == nullptr) {
    set_status(t->ws, kErrOutOfMemory);
    return false;
  }
  release_slot(t, slot);
  slot = {data, bytes, /*borrowed=*/false};
  return true;
}

void bind_u8_nhwc(_vtensor_* t, const uint8_t* data, uint32_t n, uint32_t c, uint32_t h,
                  uint32_t w) {
  rebind(t, kU8, data, LAYOUT_NHWC, {n, c, h, w});
}

void bind_u8_nchw(_vtensor_* t, const uint8_t* data, uint32_t n, uint32_t c, uint32_t h,
                  uint32_t w) {
  rebind(t, kU8, data, LAYOUT_NCHW, {n, c, h, w});
}

void bind_f32_nhwc(_vtensor_* t, const float* data, uint32_t n, uint32_t c, uint32_t h,
                   uint32_t w) {
  rebind(t, kF32, data, LAYOUT_NHWC, {n, c, h, w});
}

void bind_f32_nchw(_vtensor_* t, const float* data, uint32_t n, uint32_t c, uint32_t h,
                   uint32_t w) {
  rebind(t, kF32, data, LAYOUT_NCHW, {n, c, h, w});
}

}  // namespace MRAX
