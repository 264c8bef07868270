// Tensors. A tensor has one shape and up to six buffers, one per element type, of which only the
// one named by `dtype` holds the data, in the order named by `layout`. Data is reached through the
// accessors of mrax_access.h alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace MRAX {

struct _workspace_;

// Type codes; 0 means that the tensor holds no data yet.
inline constexpr uint32_t ON_DATA_CPU_F32 = 0x10001;
inline constexpr uint32_t ON_DATA_CPU_U8 = 0x10002;
inline constexpr uint32_t ON_DATA_CPU_F16 = 0x10003;
inline constexpr uint32_t ON_DATA_CPU_I32 = 0x10004;
inline constexpr uint32_t ON_DATA_CPU_U16 = 0x10005;
inline constexpr uint32_t ON_DATA_HVX_U8 = 0x40001;

// Layout codes, slowest axis first; 0 means that the first access chooses.
inline constexpr uint32_t LAYOUT_NCHW = 1;
inline constexpr uint32_t LAYOUT_NHWC = 2;
inline constexpr uint32_t LAYOUT_NCHW_INDEX = 3;  // values: positions in a plane of the reference
inline constexpr uint32_t LAYOUT_NHWC_INDEX = 4;  // values: positions in an item of the reference
inline constexpr uint32_t LAYOUT_HWCN = 5;        // transposed-convolution weights
inline constexpr uint32_t LAYOUT_CHWN = 6;        // depthwise weights
inline constexpr uint32_t LAYOUT_HWNC = 7;
inline constexpr uint32_t LAYOUT_CNHW = 10;

// Values of `fusion_mark`.
inline constexpr int32_t kNotFusable = -1;
inline constexpr int32_t kFusable = 2;  // the producer can apply an in-place ReLU that follows it

// A code q stands for scale * (q - zep).
struct quant_param {
  float min = 0;
  float max = 0;
  float scale = 0;
  uint32_t zep = 0;

  bool operator==(const quant_param&) const = default;
};

// Dimensions, always in this order whatever the layout.
struct tensor_shape {
  uint32_t n = 0;
  uint32_t c = 0;
  uint32_t h = 0;
  uint32_t w = 0;

  bool operator==(const tensor_shape&) const = default;
};

// One representation's buffer. A borrowed one is the caller's: it is never freed, rearranged or
// converted into, and stays attached across dispose().
struct storage_slot {
  void* data = nullptr;
  size_t bytes = 0;  // of a borrowed array: 0 until its first access or dispose()
  bool borrowed = false;
};

struct vtensor_storage {
  uint32_t activation_done = 0;  // 1: the producer applies the ReLU that follows it
  float clip_max = -1.0F;        // that ReLU's upper bound; negative for none
  storage_slot data_f32;
  storage_slot data_u16;
  storage_slot data_u8;  // may be the same buffer as data_hvx
  storage_slot data_i32;
  storage_slot data_hvx;
  storage_slot data_f16;
  void* cache = nullptr;  // a kernel's derived data: from mrax_malloc_default, freed by dispose()
};

// Everything about a tensor but its data.
struct vtensor_header : tensor_shape {
  // Set on a tensor of arg-max positions: 1, and the shape of the tensor they point into.
  uint32_t ref_flag = 0;
  uint32_t ref_c = 0;
  uint32_t ref_h = 0;
  uint32_t ref_w = 0;
  std::string name;
  _workspace_* ws = nullptr;  // allocates the buffers and takes failures; outlives the tensor
  uint32_t dtype = 0;
  uint32_t layout = 0;
  int32_t fusion_mark = kNotFusable;
  quant_param quant;       // of the data now held
  quant_param next_quant;  // of the data that the next layer writes
};

// A copy gets the header and an empty storage record: no data travels. A move takes everything.
struct _vtensor_ : vtensor_header {
  _vtensor_() = default;
  _vtensor_(const _vtensor_& other);
  _vtensor_(_vtensor_&& other) noexcept = default;
  _vtensor_& operator=(const _vtensor_& other);
  _vtensor_& operator=(_vtensor_&& other) noexcept;
  ~_vtensor_();

  tensor_shape& shape() { return *this; }
  [[nodiscard]] const tensor_shape& shape() const { return *this; }

  std::unique_ptr<vtensor_storage> storage;  // absent only in a prototype
};

// The operands of a layer with several inputs or outputs; the tensors are the caller's.
using TensorList = std::vector<_vtensor_*>;

// A prototype without storage, only good for copying: `blobs.resize(n, vtensor_ctor_empty(ws))`.
_vtensor_ vtensor_ctor_empty(_workspace_* ws);
_vtensor_ vtensor_ctor_dims(_workspace_* ws, uint32_t n, uint32_t c, uint32_t h, uint32_t w);
inline _vtensor_ vtensor_copy_ctor(const _vtensor_& src) { return src; }

// Tensors over borrowed arrays; the caller sets the shape before the first access. `name` may be
// null. The first three are labelled LAYOUT_NCHW, the 16-bit ones LAYOUT_NHWC.
_vtensor_ vtensor_ctor_f32(_workspace_* ws, const float* data, const char* name);
_vtensor_ vtensor_ctor_u8(_workspace_* ws, const uint8_t* data, const char* name);
_vtensor_ vtensor_ctor_i32(_workspace_* ws, const int32_t* data, const char* name);
_vtensor_ vtensor_ctor_f16(_workspace_* ws, const uint16_t* data, const char* name);
_vtensor_ vtensor_ctor_half(_workspace_* ws, const uint16_t* data, int32_t is_u16,
                            const char* name);

// Releases the data and returns every field but `name` and `ws` to its default.
void vtensor_reset(_vtensor_* t, bool with_storage);

// Frees the owned buffers and the cache, and clears `dtype` and `layout`. Borrowed buffers, the
// shape, both quantisation records and the fusion state stay.
void dispose(_vtensor_* t);

// Dispose `t`, then let it borrow `data` under the given shape.
void bind_u8_nhwc(_vtensor_* t, const uint8_t* data, uint32_t n, uint32_t c, uint32_t h,
                  uint32_t w);
void bind_u8_nchw(_vtensor_* t, const uint8_t* data, uint32_t n, uint32_t c, uint32_t h,
                  uint32_t w);
void bind_f32_nhwc(_vtensor_* t, const float* data, uint32_t n, uint32_t c, uint32_t h, uint32_t w);
void bind_f32_nchw(_vtensor_* t, const float* data, uint32_t n, uint32_t c, uint32_t h, uint32_t w);

inline void set_current_quant(_vtensor_* t, uint32_t zep, float min, float max, float scale) {
  t->quant = {min, max, scale, zep};
}
inline void set_next_quant(_vtensor_* t, uint32_t zep, float min, float max, float scale) {
  t->next_quant = {min, max, scale, zep};
}
inline void copy_quant_to_next(_vtensor_* dst, const _vtensor_* src) {
  dst->next_quant = src->quant;
}
inline void commit_next_quant(_vtensor_* t) { t->quant = t->next_quant; }

// Sizes and offsets, in elements, wrapping at 32 bits.
inline uint32_t tensor_count(const tensor_shape* t) { return t->n * t->c * t->h * t->w; }
inline uint32_t tensor_plane_size(const tensor_shape* t) { return t->h * t->w; }

inline uint32_t offset_nchw_nchw(const tensor_shape* t, uint32_t n, uint32_t c, uint32_t h,
                                 uint32_t w) {
  return ((n * t->c + c) * t->h + h) * t->w + w;
}
inline uint32_t offset_nchw_nch(const tensor_shape* t, uint32_t n, uint32_t c, uint32_t h) {
  return offset_nchw_nchw(t, n, c, h, 0);
}
inline uint32_t offset_nchw_nc(const tensor_shape* t, uint32_t n, uint32_t c) {
  return offset_nchw_nch(t, n, c, 0);
}
inline uint32_t offset_nchw_n(const tensor_shape* t, uint32_t n) { return offset_nchw_nc(t, n, 0); }

inline uint32_t offset_nhwc_nhwc(const tensor_shape* t, uint32_t n, uint32_t h, uint32_t w,
                                 uint32_t c) {
  return ((n * t->h + h) * t->w + w) * t->c + c;
}
inline uint32_t offset_nhwc_nhw(const tensor_shape* t, uint32_t n, uint32_t h, uint32_t w) {
  return offset_nhwc_nhwc(t, n, h, w, 0);
}
inline uint32_t offset_nhwc_nh(const tensor_shape* t, uint32_t n, uint32_t h) {
  return offset_nhwc_nhw(t, n, h, 0);
}
inline uint32_t offset_nhwc_n(const tensor_shape* t, uint32_t n) { return offset_nhwc_nh(t, n, 0); }

}  // namespace MRAX
