// The float layers that only move elements.

#include <algorithm>
#include <cstring>

#include "impl_copt/copt_kernel.h"
#include "mrax/mrax_rearrange.h"

namespace MRAX {
namespace {

// The frame of a kernel that has only move(src, dst) to do.
template <typename Move>
int32_t rearrange(_workspace_* ws, _vtensor_* in, _vtensor_* out, uint32_t layout, Move move,
                  LogSite site = LogSite::here()) {
  // The order matters: `move` runs only once the kernel is entered and `dst` is known to exist, so
  // the callbacks may use the tensors without checks of their own. `site` is a default argument,
  // evaluated where the function is called; wrappers pass theirs on so that errors carry the outer
  // one.
  if (!enter_kernel(ws)) return 0;
  const auto [src, dst] = fetch_operands<float>(in, out, layout);
  if (dst == nullptr) return report_error(kCoptNoData, site);
  move(src, dst);
  return 0;
}

// Both backends keep the NHWC sequence of the elements.
int32_t copt_ops_reshape_tensor(_workspace_* ws, _vtensor_* in, _vtensor_* out) {
  // The count comes from the output, so the input must hold at least as many elements. memmove
  // allows the two buffers to overlap or be the same.
  return rearrange(ws, in, out, LAYOUT_NHWC, [=](const float* src, float* dst) {
    std::memmove(dst, src, tensor_count(out) * sizeof(float));
  });
}

int32_t pad(_workspace_* ws, _vtensor_* in, _vtensor_* out, const pad_param& param, uint32_t layout,
            LogSite site = LogSite::here()) {
  // Capturing by reference is enough, because `rearrange` calls `move` before it returns.
  const auto move = [&](const float* src, float* dst) {
    pad_elements(src, *in, dst, *out, param, layout);
  };
  return rearrange(ws, in, out, layout, move, site);
}

// Cuts the input along `axis` into the listed outputs, in list order. Each output is fetched just
// before it is filled, so an error at the third leaves the first two written. An empty list
// succeeds once the input has been fetched.
int32_t split(_workspace_* ws, _vtensor_* in, const TensorList* out, int32_t axis, uint32_t layout,
              LogSite site = LogSite::here()) {
  constexpr int32_t kAxes = 4;
  if (!enter_kernel(ws)) return 0;
  // Only 0 to 3 pass; a negative axis is rejected and not counted from the end.
  if (axis < 0 || axis >= kAxes) return report_error(kCoptInvalidArgument, site);
  const float* src = f32(in, layout, kRead);
  if (src == nullptr) return report_error(kCoptNoData, site);
  uint32_t start = 0;
  for (_vtensor_* slice : *out) {
    float* dst = f32(slice, layout, kOverwrite);
    if (dst == nullptr) return report_error(kCoptNoData, site);
    // The returned value becomes the next slice's start, so the calls have to follow the list's
    // order.
    start = split_slice(src, *in, dst, *slice, axis, start, layout);
  }
  return 0;
}

int32_t shuffle(_workspace_* ws, _vtensor_* in, _vtensor_* out, int32_t group, uint32_t layout,
                LogSite site = LogSite::here()) {
  if (!enter_kernel(ws)) return 0;
  // The group is checked before the output is fetched. The check receives `site`, so this line
  // just returns the code. A null input skips it and is left to `fetch_operands`.
  if (in && !check_shuffle_group(static_cast<int32_t>(in->c), group, site))
    return kCoptInvalidArgument;
  const auto [src, dst] = fetch_operands<float>(in, out, layout);
  if (dst == nullptr) return report_error(kCoptNoData, site);
  shuffle_channels(src, dst, *in, group, layout);
  return 0;
}

}  // namespace

int32_t copt_ops_reshape_nchw(const char* /*name*/, _workspace_* ws, _vtensor_* in,
                              _vtensor_* out) {
  return copt_ops_reshape_tensor(ws, in, out);
}

int32_t copt_ops_reshape_nhwc(const char* /*name*/, _workspace_* ws, _vtensor_* in,
                              _vtensor_* out) {
  return copt_ops_reshape_tensor(ws, in, out);
}

// `param` is dereferenced before `enter_kernel` is asked, so it must be valid even when the kernel
// then does nothing.
int32_t copt_ops_pad_nchw(const char* /*name*/, _workspace_* ws, _vtensor_* in, _vtensor_* out,
                          const pad_param* param) {
  return pad(ws, in, out, *param, LAYOUT_NCHW);
}

int32_t copt_ops_pad_nhwc(const char* /*name*/, _workspace_* ws, _vtensor_* in, _vtensor_* out,
                          const pad_param* param) {
  return pad(ws, in, out, *param, LAYOUT_NHWC);
}

int32_t copt_ops_padding_nchw(const char* /*name*/, _workspace_* ws, _vtensor_* in,
                              _vtensor_* out) {
  // The temporary lives until `pad` returns, which covers the callback's use of it. Members
  // without default initialisers are zero.
  return pad(ws, in, out, pad_param{}, LAYOUT_NCHW);
}

int32_t copt_ops_tf_split_nchw(const char* /*name*/, _workspace_* ws, _vtensor_* in,
                               const TensorList* out, int32_t axis) {
  return split(ws, in, out, axis, LAYOUT_NCHW);
}

int32_t copt_ops_tf_split_nhwc(const char* /*name*/, _workspace_* ws, _vtensor_* in,
                               const TensorList* out, int32_t axis) {
  return split(ws, in, out, axis, LAYOUT_NHWC);
}

int32_t copt_ops_shufflechannel_nchw(const char* /*name*/, _workspace_* ws, _vtensor_* in,
                                     _vtensor_* out, int32_t group) {
  return shuffle(ws, in, out, group, LAYOUT_NCHW);
}

int32_t copt_ops_shufflechannel_nhwc(const char* /*name*/, _workspace_* ws, _vtensor_* in,
                                     _vtensor_* out, int32_t group) {
  return shuffle(ws, in, out, group, LAYOUT_NHWC);
}

// Passes the output's shape, where `copt_ops_depth2space_nhwc` passes the input's: in both cases
// the tensor with fewer, deeper pixels. With block size 2, a 4 x 4 x 1 image pairs with a 2 x 2 x
// 4 one.
int32_t copt_ops_space2depth_nhwc(const char* /*name*/, _workspace_* ws, _vtensor_* in,
                                  _vtensor_* out, const space2depth_param* param) {
  return rearrange(ws, in, out, LAYOUT_NHWC, [=](const float* src, float* dst) {
    space2depth_nhwc(src, dst, *out, param->block_size);
  });
}

int32_t copt_ops_depth2space_nhwc(const char* /*name*/, _workspace_* ws, _vtensor_* in,
                                  _vtensor_* out, const depth2space_param* param) {
  // `param` is read inside the callback, so only after the operands are found.
  return rearrange(ws, in, out, LAYOUT_NHWC, [=](const float* src, float* dst) {
    depth2space_nhwc(src, *in, dst, param->block_size);
  });
}

}  // namespace MRAX
