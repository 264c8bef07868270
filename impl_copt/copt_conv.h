// The float convolution kernels behind the two registered dispatchers, and the choice among them.
// Every kernel computes every batch item, and trusts its dispatcher for the shapes it is given.
#pragma once

#include <cstdint>

#include "mrax/mrax_op_types.h"

namespace MRAX {

using FloatConvKernel = kernel_decl<OpType::kConv>;
using UnnamedConvKernel = int32_t(_workspace_* ws, _vtensor_* in, _vtensor_* out, _vtensor_* weight,
                                  _vtensor_* bias, const conv_param* param);

struct ConvChoice {
  FloatConvKernel* kernel;
  bool fuses;  // whether it applies the activation recorded in its output
};

ConvChoice choose_conv_nhwc(const tensor_shape& in, const tensor_shape& out, bool has_bias,
                            const conv_param& param);
FloatConvKernel* choose_depthwiseconv_nhwc(const tensor_shape& out, bool has_bias,
                                           const conv_param& param);

// Any window. V4 splits the rows over the threads and fuses; V3 does neither.
FloatConvKernel copt_ops_conv_nhwc_common_V3, copt_ops_conv_nhwc_common_V4;

// 1 x 1 windows at stride 1 without padding. V8_0 splits the pixels over the threads, V2 and V8_1
// the filters.
FloatConvKernel copt_ops_conv_nhwc_1x1_s1x1_V2, copt_ops_conv_nhwc_1x1_s1x1_packed_V4;
FloatConvKernel copt_ops_conv_nhwc_1x1_s1x1_packed_V8_0, copt_ops_conv_nhwc_1x1_s1x1_packed_V8_1;

// Output widths that are a multiple of 4, with a bias.
UnnamedConvKernel copt_ops_conv_nhwc_3x3_s2x2_ch3_packed_V4;
UnnamedConvKernel copt_ops_conv_nhwc_5x5_s2x2_ch3_packed_V4;
UnnamedConvKernel copt_ops_conv_nhwc_packed_V8, copt_ops_conv_nhwc_3x3_s1x1_packed_V8;

// These count their call and skip a dry run, as registered kernels do.
FloatConvKernel copt_ops_depthwiseconv_nhwc, copt_ops_depthwiseconv_nhwc_common;
FloatConvKernel copt_ops_depthwiseconv_nhwc_3x3_s1x1_d8, copt_ops_depthwiseconv_nhwc_3x3_s1x1_d8_V2;
FloatConvKernel copt_ops_depthwiseconv_nhwc_3x3_s2x2_d8;
FloatConvKernel copt_ops_conv_nchw_opt, copt_ops_depthwiseconv_nchw;

// Gives a kernel that takes no layer name the common signature.
template <UnnamedConvKernel* kKernel>
int32_t ignoring_name(const char* /*name*/, _workspace_* ws, _vtensor_* in, _vtensor_* out,
                      _vtensor_* weight, _vtensor_* bias, const conv_param* param) {
  return kKernel(ws, in, out, weight, bias, param);
}

}  // namespace MRAX
