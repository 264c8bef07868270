// What every float kernel includes: the engine's kernel frame, this backend's error codes, and the
// walks over planes and pixels.
#pragma once

#include <cstddef>
#include <cstdint>

#include "impl_copt/copt_lanes.h"
#include "impl_copt/copt_ops.h"
#include "mrax/mrax_kernel.h"
#include "mrax/mrax_operands.h"
#include "mrax/mrax_transfer.h"

namespace MRAX {

// A tensor is missing, or its data or a scratch block cannot be had.
inline constexpr int32_t kCoptNoData = make_error(Module::kCopt, Reason::kNullArgument);
inline constexpr int32_t kCoptOutOfMemory = make_error(Module::kCopt, Reason::kOutOfMemory);
inline constexpr int32_t kCoptInvalidArgument = make_error(Module::kCopt, Reason::kInvalidArgument);

// Layers with more inputs than this run on the calling thread.
inline constexpr size_t kMaxSplitInputs = 4;

// One task for each thread if each then gets at least `min_share` of the units, else one in all.
inline int32_t task_count(const _workspace_* ws, int32_t units, int32_t min_share) {
  return units / ws->nthread >= min_share ? ws->nthread : 1;
}

// Makes `out` a copy of `in` in `layout`, shape included, for a kernel that then works in place.
// Null on failure.
inline float* fetch_copy(_vtensor_* in, _vtensor_* out, uint32_t layout) {
  if (out == nullptr || f32(in, layout, kRead) == nullptr) return nullptr;
  copy_tensor(in, out);
  return f32(out, layout, kRead);
}

// Calls visit(offset, channel) for each plane of NCHW data.
template <typename Visitor>
void for_each_plane(const tensor_shape& shape, Visitor visit) {
  for (uint32_t n = 0; n < shape.n; ++n) {
    for (uint32_t c = 0; c < shape.c; ++c) visit(offset_nchw_nc(&shape, n, c), c);
  }
}

// Calls visit(offset in the input, offset in the output) for each plane of an NCHW input.
template <typename Visitor>
void for_each_plane_pair(const tensor_shape& in, const tensor_shape& out, Visitor visit) {
  for (uint32_t n = 0; n < in.n; ++n) {
    for (uint32_t c = 0; c < in.c; ++c)
      visit(offset_nchw_nc(&in, n, c), offset_nchw_nc(&out, n, c));
  }
}

// These two map each element x to step(x, load), where load(array) gives the element's entry of an
// array with one value to a channel: the first for NHWC data, the second for NCHW data.
template <typename Step>
void transform_pixels(const float* src, float* dst, size_t pixels, size_t channels, Step step) {
  for (size_t p = 0; p < pixels; ++p, src += channels, dst += channels) {
    transform_floats(dst, channels, [=](auto load) { return step(load(src), load); });
  }
}

template <typename Step>
void transform_planes(const float* src, float* dst, const tensor_shape& shape, Step step) {
  for_each_plane(shape, [&](size_t offset, size_t c) {
    const auto of_channel = [c](const float* array) { return vld1q_dup_f32(array + c); };
    transform_floats(dst + offset, tensor_plane_size(&shape),
                     [=](auto load) { return step(load(src + offset), of_channel); });
  });
}

}  // namespace MRAX
