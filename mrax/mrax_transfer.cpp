/*
 * Moves whole tensors' data in and out of the engine. Both loadinputdata forms share load_input
 * for the argument tests, then unpack pixels row by row or copy floats; getoutputdata hands out a
 * pointer from the accessor of the requested type. Tensor copies go through copy_data, while its
 * callers settle the shape and the quantisation records. Failures end in the workspace status or a
 * negative result. The GPU entry points at the end only log and give null, apart from one that
 * also sets a layout.
 */
#include "mrax/mrax_transfer.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <numeric>
#include <span>

#include "mrax/mrax_access.h"
#include "mrax/mrax_error.h"
#include "mrax/mrax_helpers.h"
#include "mrax/mrax_storage.h"
#include "platform/neon.h"

namespace MRAX {
namespace {

// Deals one row of interleaved pixels out to planes that are `plane` bytes apart.
void deinterleave_row(const uint8_t* row, size_t width, size_t channels, uint8_t* dst,
                      size_t plane) {
  // The vector path needs at least 16 pixels, because its last step starts at `width - 16`, which
  // would wrap for a narrower row.
  if (channels == 3 && width >= 16) {
    const auto step = [=](size_t x) {
      const uint8x16x3_t pixels = vld3q_u8(row + 3 * x);
      vst1q_u8(dst + x, pixels.val[0]);
      vst1q_u8(dst + plane + x, pixels.val[1]);
      vst1q_u8(dst + 2 * plane + x, pixels.val[2]);
    };
    // The strict comparison leaves the end of the row to the closing step, so nothing is read past
    // it. For a width of 40 the steps start at 0, 16 and 24, and pixels 24 to 31 are written twice
    // with equal values; for 32 they start at 0 and 16.
    for (size_t x = 0; x + 16 < width; x += 16) step(x);
    return step(width - 16);  // may overlap the step before it
  }
  for (size_t c = 0; c < channels; ++c) {
    for (size_t x = 0; x < width; ++x) dst[c * plane + x] = row[x * channels + c];
  }
}

// Null, after logging `complaint` with the code and the index, for an index outside the list.
_vtensor_* tensor_at(std::vector<_vtensor_>& tensors, int32_t index, const char* complaint,
                     LogSite site) {
  if (index >= 0 && index < std::ssize(tensors)) return &tensors[index];
  MRAX_LOG_AT(site, kLogError, complaint, kErrInvalidArgument, index);
  return nullptr;
}

// What the two forms of loadinputdata share; `load(input)` returns 0 or an error.
template <typename Load>
int32_t load_input(_workspace_* ws, int32_t index, const void* data, const uint32_t dims[4],
                   Load load, LogSite site = LogSite::here()) {
  MRAX_LOG_AT(site, kLogDebug, "Enter");
  if (dims == nullptr || data == nullptr) return report_error(kErrNullArgument, site);
  _vtensor_* input =
      tensor_at(ws->inputs, index, "MRAX_LoadInputData Error %d, wrong index %d", site);
  if (input == nullptr) return kErrInvalidArgument;
  if (const int32_t result = load(input); result < 0) return result;
  MRAX_LOG_AT(site, kLogDebug, "Leave load data to %dth tensor, size(nchw)=(%d, %d, %d, %d)", index,
              dims[0], dims[1], dims[2], dims[3]);
  return 0;
}

// Copies the buffers that an accessor could hand out as data: the current one or, in a disposed
// tensor, those still borrowed. The tensors have equal element counts.
bool copy_data(const _vtensor_* src, _vtensor_* dst) {
  for (const Representation& r : kRepresentations) {
    storage_slot& from = r.slot_of(src);
    const size_t bytes = r.bytes_of(src);
    // A type of 0 marks a disposed tensor, where several borrowed slots may qualify. Otherwise
    // only the slot of the current type does, and it must be large enough, while a short borrowed
    // one is passed over.
    const bool is_data = src->dtype == 0 ? from.borrowed : src->dtype == r.dtype;
    if (!is_data || from.data == nullptr || bytes == 0) continue;
    if (!holds(from, bytes)) {
      if (src->dtype == 0) continue;
      set_status(dst->ws, report_error(kErrInvalidArgument));
      return false;
    }
    storage_slot& to = r.slot_of(dst);
    // A destination buffer that is large enough is reused, so pointers into it stay valid.
    if (!holds(to, bytes) && !renew_slot(dst, to, bytes)) return false;
    // memmove, since both slots may refer to overlapping borrowed memory.
    std::memmove(to.data, from.data, bytes);
  }
  // Type and layout change only after the copying, so an early return above leaves the old ones in
  // place.
  dst->dtype = src->dtype;
  dst->layout = src->layout;
  return true;
}

void copy_records(const _vtensor_* src, _vtensor_* dst) {
  dst->quant = src->quant;
  dst->next_quant = src->next_quant;
}

std::span<const float> values_of(_vtensor_* t, uint32_t layout) {
  // Null becomes an empty span, so the statistics below then return their start values.
  const float* values = f32(t, layout, kRead);
  return {values, values != nullptr ? tensor_count(t) : 0};
}

void* gpu_only(const char* complaint, LogSite site = LogSite::here()) {
  MRAX_LOG_AT(site, kLogWarning, "%s", complaint);
  return nullptr;
}

}  // namespace

void default_img2tensor(_vtensor_* t, const uint8_t* image, int32_t width, int32_t height,
                        int32_t stride, int32_t channels, uint32_t layout) {
  if (t == nullptr || image == nullptr) {
    MRAX_LOG(kLogError, "img2tensor tensor_img = %p, img = %p", static_cast<void*>(t),
             static_cast<const void*>(image));
    if (t != nullptr) set_status(t->ws, kErrNullArgument);
    return;
  }
  const tensor_shape shape{1, static_cast<uint32_t>(channels), static_cast<uint32_t>(height),
                           static_cast<uint32_t>(width)};
  // The casts above turn a negative size into a huge one, so the signed arguments are tested
  // before the shapes are compared.
  if (width < 1 || height < 1 || channels < 1 || t->shape() != shape) {
    MRAX_LOG(kLogError, "img2tensor tensor_img = %p, massage = %d", static_cast<void*>(t),
             kErrInvalidArgument);
    MRAX_LOG(kLogError, "img2tensor n = %d, c = %d, %d, h = %d, %d, w = %d, %d", t->n, t->c,
             channels, t->h, height, t->w, width);
    set_status(t->ws, kErrInvalidArgument);
    return;
  }
  // kOverwrite fits because the loop below writes every pixel. A failure left in the status by an
  // earlier call also stops the copy here.
  uint8_t* dst = u8(t, layout, kOverwrite);
  if (dst == nullptr || get_status(t->ws) < 0) return;

  const size_t row_bytes = size_t{shape.w} * shape.c;
  // Rows are `stride` bytes apart in the image but packed in the tensor: 30 RGB pixels take 90
  // bytes even if the stride is 96.
  for (ptrdiff_t y = 0; y < height; ++y) {
    const uint8_t* row = image + y * stride;
    if (layout == LAYOUT_NCHW) {
      // Row y starts y * width bytes into each plane. With rows of 4 pixels and planes of 8 bytes,
      // row 1 of an RGB image goes to offsets 4, 12 and 20.
      deinterleave_row(row, shape.w, shape.c, dst + y * width, tensor_plane_size(&shape));
    } else {
      std::memcpy(dst + y * row_bytes, row, row_bytes);
    }
  }
}

void img2tensor_nchw(_vtensor_* t, const uint8_t* image, int32_t width, int32_t height,
                     int32_t stride, int32_t channels) {
  default_img2tensor(t, image, width, height, stride, channels, LAYOUT_NCHW);
}

void img2tensor_nhwc(_vtensor_* t, const uint8_t* image, int32_t width, int32_t height,
                     int32_t stride, int32_t channels) {
  default_img2tensor(t, image, width, height, stride, channels, LAYOUT_NHWC);
}

int32_t loadinputdata(_workspace_* ws, int32_t index, const uint8_t* image, const uint32_t dims[4],
                      uint32_t stride) {
  return load_input(ws, index, image, dims, [=](_vtensor_* input) {
    if (ws->use_gpu) {
      bind_u8_nhwc(input, image, dims[0], dims[1], dims[2], dims[3]);
      const timeProfier timer("---alloc_mapbuffer_u8----");
      host_to_cl_u8(input, LAYOUT_NHWC, kRead);
      return 0;
    }
    img2tensor_nchw(input, image, dims[3], dims[2], stride, dims[1]);
    // img2tensor_nchw returns nothing, so the status serves as its result, and an earlier failure
    // is reported too.
    return ws->status;
  });
}

int32_t loadinputdata(_workspace_* ws, int32_t index, const float* data, const uint32_t dims[4]) {
  const LogSite site = LogSite::here();
  return load_input(ws, index, data, dims, [=](_vtensor_* input) {
    if (ws->use_gpu) {
      bind_f32_nhwc(input, data, dims[0], dims[1], dims[2], dims[3]);
      const timeProfier timer("---alloc_mapbuffer_f32----");
      host_to_cl_f32(input, LAYOUT_NHWC, kRead);
      return 0;
    }
    // In 32-bit arithmetic, dimensions of 65536, 65536, 1 and 1 would give 0 and pass the test
    // below.
    const double count = 1.0 * dims[0] * dims[1] * dims[2] * dims[3];  // cannot wrap
    if (count > tensor_count(input)) return report_error(kErrInvalidArgument, site);
    // Fewer floats than the tensor holds are accepted: 24 for a tensor of 48 replace the first 24
    // and leave the rest. Hence kRead, which keeps the present contents, and not kOverwrite.
    float* dst = f32(input, LAYOUT_NCHW, kRead);
    if (dst == nullptr) return ws->status;
    std::copy_n(data, static_cast<size_t>(count), dst);
    return 0;
  });
}

int32_t getoutputdata(_workspace_* ws, int32_t index, uint32_t dims_out[4], void** data_out,
                      uint32_t layout, uint32_t dtype_sel) {
  MRAX_LOG(kLogDebug, "Enter");
  if (dims_out == nullptr || data_out == nullptr) return report_error(kErrNullArgument);
  _vtensor_* t =
      tensor_at(ws->outputs, index, "MRAX_GetOutputData Error %d, wrong index %d", LogSite::here());
  if (t == nullptr) return kErrInvalidArgument;
  // The shape is written before the type is examined, so the caller has it even if the type is
  // refused.
  std::ranges::copy(std::array{t->n, t->c, t->h, t->w}, dims_out);

  switch (dtype_sel) {
    case kOutputHvxU8: *data_out = hvx_u8(t, layout, kRead); break;
    case kOutputU8: *data_out = u8(t, layout, kRead); break;
    case kOutputF32: *data_out = f32(t, layout, kRead); break;
    case kOutputF32Nchw: *data_out = f32(t, LAYOUT_NCHW, kRead); break;
    case kOutputI32: *data_out = i32(t, layout, kRead); break;
    case kOutputF16: *data_out = f16(t, layout, kRead); break;
    default:
      MRAX_LOG(kLogError, "MRAX_GetOutputData Error %d, wrong dtype %d", kErrNotSupported,
               dtype_sel);
      return kErrNotSupported;
  }
  if (*data_out == nullptr) return ws->status;
  MRAX_LOG(kLogDebug,
           "Leave get data from %dth tensor, format = %d, dtype = %d, size(nchw)=(%d, %d, %d, %d)",
           index, layout, dtype_sel, t->n, t->c, t->h, t->w);
  return 0;
}

void copy_tensor(const _vtensor_* src, _vtensor_* dst) {
  if (src == dst) return;
  if (dst->shape() != src->shape()) {
    // The old buffers belong to the old shape and go first. Once the new shape is set, the element
    // counts agree, as copy_data requires.
    dispose(dst);
    dst->shape() = src->shape();
  }
  if (!copy_data(src, dst)) return;
  const Representation* current = current_representation(src);
  if (current != nullptr && current->quantised) copy_records(src, dst);
}

void copy_clone(const _vtensor_* src, _vtensor_* dst) {
  if (src == dst) return;
  if (dst->n != src->n) MRAX_LOG(kLogError, "t2->n = %d, n = %d", dst->n, src->n);
  if (dst->c != src->c) MRAX_LOG(kLogError, "t2->c = %d, c = %d", dst->c, src->c);
  if (dst->h != src->h) MRAX_LOG(kLogError, "t2->h = %d, h = %d", dst->h, src->h);
  if (dst->w != src->w) MRAX_LOG(kLogError, "t2->w = %d, w = %d", dst->w, src->w);
  // Differing dimensions are merely logged; the element count decides. A (1, 3, 4, 4) source fills
  // a (1, 4, 3, 4) destination, both having 48 elements, and the destination keeps its shape.
  if (tensor_count(dst) != tensor_count(src)) return set_status(dst->ws, kErrInvalidArgument);
  if (copy_data(src, dst)) copy_records(src, dst);
}

_vtensor_ clone_tensor(const _vtensor_* src) {
  _vtensor_ clone = vtensor_ctor_dims(src->ws, src->n, src->c, src->h, src->w);
  // A failed copy still returns a clone; the caller learns of it from the status of the shared
  // workspace.
  copy_clone(src, &clone);
  return clone;
}

double tensor_sum(_vtensor_* t) {
  const std::span<const float> values = values_of(t, LAYOUT_NHWC);
  // The start value 0.0 makes the additions run in double; an integer 0 would truncate each
  // partial sum.
  return std::accumulate(values.begin(), values.end(), 0.0);
}

double tensor_max(_vtensor_* t) {
  // Not min(), which is the smallest positive normal double and would hide an all-negative tensor.
  // std::max keeps `best` when the value is NaN, so NaNs are skipped.
  double best = std::numeric_limits<double>::lowest();
  for (const double value : values_of(t, LAYOUT_NCHW)) best = std::max(best, value);
  return best;
}

double tensor_min(_vtensor_* t) {
  double best = std::numeric_limits<double>::max();
  for (const double value : values_of(t, LAYOUT_NCHW)) best = std::min(best, value);
  return best;
}

void* host_to_cl_u8(_vtensor_*, int32_t, int32_t) {
  return gpu_only("These is only on GPU Version host_to_cl_u8");
}
void* host_to_cl_f32(_vtensor_*, int32_t, int32_t) {
  return gpu_only("These is only on GPU Version host_to_cl_f32");
}
void* host_to_cl_f16(_vtensor_*, int32_t, int32_t) {
  return gpu_only("These is only on GPU Version host_to_cl_f16");
}
void* host_to_image_f16(_vtensor_*, int32_t, int32_t) {
  return gpu_only("These is only on GPU Version host_to_image_f16");
}
void* cl_u8(_vtensor_*, int32_t, int32_t) { return gpu_only("These is only on GPU Version cl_u8"); }
void* cl_f32(_vtensor_*, int32_t, int32_t) {
  return gpu_only("These is only on GPU Version cl_f32");
}
void* cl_f16(_vtensor_*, int32_t, int32_t) {
  return gpu_only("These is only on GPU Version cl_f16");
}
void* image_f16(_vtensor_*, int32_t, int32_t) {
  return gpu_only("These is only on GPU Version image_f16");
}

void* acl_cl_tensor(_vtensor_* t) {
  // Unlike the stubs above, this one writes to its tensor, so `t` must not be null.
  t->layout = LAYOUT_NCHW;
  MRAX_LOG(kLogError, "branch run error");
  return nullptr;
}

}  // namespace MRAX
