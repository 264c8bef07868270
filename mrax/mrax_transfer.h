// Whole-tensor operations: loading inputs, reading outputs, copies and statistics.
#pragma once

#include <cstdint>

#include "mrax/mrax_tensor.h"

namespace MRAX {

// Copy an interleaved 8-bit image with `stride` bytes per row into `t`, whose shape must be
// (1, channels, height, width). Failures go to the workspace status.
void default_img2tensor(_vtensor_* t, const uint8_t* image, int32_t width, int32_t height,
                        int32_t stride, int32_t channels, uint32_t layout);
void img2tensor_nchw(_vtensor_* t, const uint8_t* image, int32_t width, int32_t height,
                     int32_t stride, int32_t channels);
void img2tensor_nhwc(_vtensor_* t, const uint8_t* image, int32_t width, int32_t height,
                     int32_t stride, int32_t channels);

// Fill input `index` from an interleaved image, or from NCHW floats; `dims` is (n, c, h, w).
// Return 0 or a negative code.
int32_t loadinputdata(_workspace_* ws, int32_t index, const uint8_t* image, const uint32_t dims[4],
                      uint32_t stride);
int32_t loadinputdata(_workspace_* ws, int32_t index, const float* data, const uint32_t dims[4]);

// Values of getoutputdata's `dtype_sel`.
enum OutputType : uint32_t {
  kOutputHvxU8 = 0,
  kOutputU8 = 1,
  kOutputF32 = 2,
  kOutputF32Nchw = 3,  // whatever layout is asked
  kOutputI32 = 4,
  kOutputF16 = 6,
};

// Hands out the shape and data of output `index`; the data stays the tensor's.
int32_t getoutputdata(_workspace_* ws, int32_t index, uint32_t dims_out[4], void** data_out,
                      uint32_t layout, uint32_t dtype_sel);

// Gives `dst` the shape, data, type and layout of `src`, and both quantisation records when the
// data is quantised. If the shapes differ, pointers into `dst` become invalid. A failure shows in
// the workspace status.
void copy_tensor(const _vtensor_* src, _vtensor_* dst);

// The same for a `dst` of equal shape, always with both records.
void copy_clone(const _vtensor_* src, _vtensor_* dst);

// An unnamed copy of `src` with its own data and no fusion state.
_vtensor_ clone_tensor(const _vtensor_* src);

// These leave the tensor f32-current: the sum in NHWC order, the other two in NCHW order. Without
// data they give 0, the lowest and the highest double.
double tensor_sum(_vtensor_* t);
double tensor_max(_vtensor_* t);
double tensor_min(_vtensor_* t);

// Entry points of a GPU build. Here they log and return null.
void* host_to_cl_u8(_vtensor_* t, int32_t layout, int32_t overwrite);
void* host_to_cl_f32(_vtensor_* t, int32_t layout, int32_t overwrite);
void* host_to_cl_f16(_vtensor_* t, int32_t layout, int32_t overwrite);
void* host_to_image_f16(_vtensor_* t, int32_t layout, int32_t overwrite);
void* cl_u8(_vtensor_* t, int32_t layout, int32_t overwrite);
void* cl_f32(_vtensor_* t, int32_t layout, int32_t overwrite);
void* cl_f16(_vtensor_* t, int32_t layout, int32_t overwrite);
void* image_f16(_vtensor_* t, int32_t layout, int32_t overwrite);
void* acl_cl_tensor(_vtensor_* t);

}  // namespace MRAX
