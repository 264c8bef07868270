// Kernels that belong to no single backend. A backend registers them directly or behind a wrapper
// that fixes the layout and the output's overwrite flag. All run on the calling thread, count the
// call and skip a dry run themselves, and fail with the core's error codes.
#pragma once

#include <cstdint>

#include "mrax/mrax_params.h"
#include "mrax/mrax_tensor.h"

namespace MRAX {

// out = table[in]; commits the output's pending record.
int32_t common_ops_nolinear_map_q(const char* name, _workspace_* ws, _vtensor_* in, _vtensor_* out,
                                  const char* function, _vtensor_* table, uint32_t layout,
                                  uint32_t overwrite);

// These move uint8 codes and leave the quantisation records alone. Padding is code 0, not the zero
// point. The NCHW depth-to-space and space-to-depth are not implemented: kErrNotSupported.
int32_t common_ops_depth2space_q_nchw(const char* name, _workspace_* ws, _vtensor_* in,
                                      _vtensor_* out, const depth2space_param* param);
int32_t common_ops_depth2space_q_nhwc(const char* name, _workspace_* ws, _vtensor_* in,
                                      _vtensor_* out, const depth2space_param* param);
int32_t common_ops_space2depth_q_nchw(const char* name, _workspace_* ws, _vtensor_* in,
                                      _vtensor_* out, const space2depth_param* param);
int32_t common_ops_space2depth_q_nhwc(const char* name, _workspace_* ws, _vtensor_* in,
                                      _vtensor_* out, const space2depth_param* param);
int32_t common_ops_pad_q_nchw(const char* name, _workspace_* ws, _vtensor_* in, _vtensor_* out,
                              const pad_param* param);
int32_t common_ops_pad_q_nhwc(const char* name, _workspace_* ws, _vtensor_* in, _vtensor_* out,
                              const pad_param* param);
int32_t common_ops_shufflechannel_q_nchw(const char* name, _workspace_* ws, _vtensor_* in,
                                         _vtensor_* out, int32_t group);
int32_t common_ops_shufflechannel_q_nhwc(const char* name, _workspace_* ws, _vtensor_* in,
                                         _vtensor_* out, int32_t group);
int32_t common_ops_tf_split_q_nchw(const char* name, _workspace_* ws, _vtensor_* in,
                                   const TensorList* out, int32_t axis);
int32_t common_ops_tf_split_q_nhwc(const char* name, _workspace_* ws, _vtensor_* in,
                                   const TensorList* out, int32_t axis);

// Float activations. The map's `function` is "tanh", "sigmoid", "swish" or "elu"; its swish divides
// in double precision, common_ops_swish_f in single.
int32_t common_ops_nolinear_map_tensor_f(const char* name, _workspace_* ws, _vtensor_* in,
                                         _vtensor_* out, const char* function, _vtensor_* table,
                                         uint32_t layout, uint32_t overwrite);
int32_t common_ops_swish_f(const char* name, _workspace_* ws, _vtensor_* in, _vtensor_* out,
                           uint32_t layout, uint32_t overwrite);
int32_t common_ops_leaky_relu_f(const char* name, _workspace_* ws, _vtensor_* in, _vtensor_* out,
                                uint32_t layout, float slope);
int32_t common_ops_elu_f(const char* name, _workspace_* ws, _vtensor_* in, _vtensor_* out,
                         uint32_t layout, float alpha);
int32_t common_ops_power_f(const char* name, _workspace_* ws, _vtensor_* in, _vtensor_* out,
                           const power_param* param, uint32_t layout);

// The mean of each window's elements inside the input: padding never counts.
int32_t common_ops_avgpooling_f_nchw(const char* name, _workspace_* ws, _vtensor_* in,
                                     _vtensor_* out, const pool_param* param);
int32_t common_ops_avgpooling_f_nhwc(const char* name, _workspace_* ws, _vtensor_* in,
                                     _vtensor_* out, const pool_param* param);

// Runs inside an interp kernel, which has counted the call and tested for a dry run.
int32_t common_ops_resize_nearest_f_nhwc(const char* name, _workspace_* ws, _vtensor_* in,
                                         _vtensor_* out, const interp_param* param);

// Input positions per output position along one axis of a resize.
inline float resize_scale(uint32_t in, uint32_t out, bool align_corners) {
  if (out < 2) return 0.0F;
  return align_corners ? static_cast<float>(in - 1) / static_cast<float>(out - 1)
                       : static_cast<float>(in) / static_cast<float>(out);
}

}  // namespace MRAX
