// The layer dispatchers, which a graph function calls once per layer. Each finds the backend of the
// layer `name` (its entry in the selection, else the workspace's default), runs that backend's
// kernel with the same arguments, and keeps the profiling records. With `profile_all` it instead
// runs every backend on clones of the tensors.
//
// All return 0 or the workspace's negative status. That status is sticky, so a graph function
// need not look at the results: after a failure the remaining layers return at once.
//
// The caller sets each output's shape and, for a uint8 backend, its pending quantisation record.
#pragma once

#include <cstdint>

#include "mrax/mrax_params.h"
#include "mrax/mrax_tensor.h"

namespace MRAX {

// Weighted layers. `bias` may be null.
int32_t ops_conv(const char* name, _workspace_* ws, _vtensor_* in, _vtensor_* out,
                 _vtensor_* weight, _vtensor_* bias, const conv_param* param);
int32_t ops_deconv(const char* name, _workspace_* ws, _vtensor_* in, _vtensor_* out,
                   _vtensor_* weight, _vtensor_* bias, const conv_param* param);
int32_t ops_innerproduct(const char* name, _workspace_* ws, _vtensor_* in, _vtensor_* out,
                         _vtensor_* weight, _vtensor_* bias);

// Normalisation; the parameter tensors hold one float per channel.
// y = (x - mean) * scale, from an 8-bit image.
int32_t ops_data(const char* name, _workspace_* ws, _vtensor_* in, _vtensor_* out, _vtensor_* mean,
                 float scale);
// y = (x - mean) / deviation
int32_t ops_batchnorm(const char* name, _workspace_* ws, _vtensor_* in, _vtensor_* out,
                      _vtensor_* mean, _vtensor_* deviation);
// y = scale * x + bias; `bias` may be null.
int32_t ops_scale(const char* name, _workspace_* ws, _vtensor_* in, _vtensor_* out,
                  _vtensor_* scale, _vtensor_* bias);
int32_t ops_lrn(const char* name, _workspace_* ws, _vtensor_* in, _vtensor_* out,
                const lrn_param* param);

// Activations; `in` and `out` may be the same tensor. A negative `clip` means no upper bound.
int32_t ops_relu(const char* name, _workspace_* ws, _vtensor_* in, _vtensor_* out);
int32_t ops_reluma(const char* name, _workspace_* ws, _vtensor_* in, _vtensor_* out, float clip);
int32_t ops_prelu(const char* name, _workspace_* ws, _vtensor_* in, _vtensor_* out,
                  _vtensor_* slopes);
int32_t ops_leaky_relu(const char* name, _workspace_* ws, _vtensor_* in, _vtensor_* out,
                       float slope);
int32_t ops_elu(const char* name, _workspace_* ws, _vtensor_* in, _vtensor_* out, float alpha);
int32_t ops_swish(const char* name, _workspace_* ws, _vtensor_* in, _vtensor_* out);

// Pooling and resampling. `index` holds arg-max positions as floats: an optional output of max
// pooling, and the input that tells upsampling where each element goes.
int32_t ops_maxpooling(const char* name, _workspace_* ws, _vtensor_* in, _vtensor_* out,
                       _vtensor_* index, const pool_param* param);
int32_t ops_avgpooling(const char* name, _workspace_* ws, _vtensor_* in, _vtensor_* out,
                       pool_param* param);
int32_t ops_interp(const char* name, _workspace_* ws, _vtensor_* in, _vtensor_* out,
                   const interp_param* param);
int32_t ops_upsampling(const char* name, _workspace_* ws, _vtensor_* in, _vtensor_* out,
                       _vtensor_* index);

// Sum and product of equally shaped tensors, product of two with broadcasting, and concatenation
// along the channels.
int32_t ops_esum(const char* name, _workspace_* ws, const TensorList* in, _vtensor_* out);
int32_t ops_emul(const char* name, _workspace_* ws, const TensorList* in, _vtensor_* out);
int32_t ops_mul(const char* name, _workspace_* ws, const TensorList* in, _vtensor_* out);
int32_t ops_concat(const char* name, _workspace_* ws, const TensorList* in, _vtensor_* out);

// Rearrangements. `axis` counts n, c, h, w from 0, whatever the layout.
int32_t ops_depth2space(const char* name, _workspace_* ws, _vtensor_* in, _vtensor_* out,
                        const depth2space_param* param);
int32_t ops_space2depth(const char* name, _workspace_* ws, _vtensor_* in, _vtensor_* out,
                        const space2depth_param* param);
int32_t ops_shufflechannel(const char* name, _workspace_* ws, _vtensor_* in, _vtensor_* out,
                           int32_t group);
int32_t ops_tensorflow_split(const char* name, _workspace_* ws, _vtensor_* in,
                             const TensorList* out, int32_t axis);

// Region proposals. Inputs: (features, box deltas, objectness logits) per level, then the image.
// Outputs: boxes, pooled patches.
int32_t ops_rcnn_proposal(const char* name, _workspace_* ws, const TensorList* in,
                          const TensorList* out, const rcnn_proposal_param* param);
// Final detections. Inputs: the feature maps, image, proposals, box deltas, class logits.
// Outputs: normalised boxes, scores, classes, an entry that only gets its n, pooled patches.
int32_t ops_mask_postprocessor(const char* name, _workspace_* ws, const TensorList* in,
                               const TensorList* out, const mask_postprocessor_param* param);

// Element-wise maths. The float backends of the nonlinear map read `function` ("tanh", "sigmoid",
// "swish" or "elu"), the uint8 backend reads `table` (256 codes).
int32_t ops_softmax(const char* name, _workspace_* ws, _vtensor_* in, _vtensor_* out);
int32_t ops_power(const char* name, _workspace_* ws, _vtensor_* in, _vtensor_* out,
                  const power_param* param);
int32_t ops_nolinear_map(const char* name, _workspace_* ws, _vtensor_* in, _vtensor_* out,
                         const char* function, _vtensor_* table);

// `ops_padding` appends channels of real zeros; `ops_pad` frames any axis with the number 0.
int32_t ops_padding(const char* name, _workspace_* ws, _vtensor_* in, _vtensor_* out);
int32_t ops_pad(const char* name, _workspace_* ws, _vtensor_* in, _vtensor_* out,
                const pad_param* param);
int32_t ops_reshape(const char* name, _workspace_* ws, _vtensor_* in, _vtensor_* out);
// No backend serves reorg; its two arguments are only forwarded.
int32_t ops_reorg(const char* name, _workspace_* ws, _vtensor_* in, _vtensor_* out, int32_t first,
                  int32_t second);

// The op cost table: microseconds spent in the dispatchers by all workspaces of the process.
int32_t ops_type_count();
float ops_type_cost(int32_t slot);  // 0 <= slot < ops_type_count()

}  // namespace MRAX
