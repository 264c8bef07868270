// The uint8 convolution: the registered kernel, and the specialised ones that it chooses from.
// All compute the same bytes, but for the ties of qopt_ops_depthwiseconv_nhwc_common; none applies
// an activation. In their names, kernel sizes and strides are width first.
#pragma once

#include "impl_qopt/qopt_kernel.h"
#include "mrax/mrax_conv_check.h"

namespace MRAX {

// In a dry run it only brings the tensors into the form that the kernels read. It refuses a
// dilation, a group other than 1 or depthwise, and tensors that do not fit `param` or each other.
int32_t qopt_ops_conv_nhwc(const char* name, _workspace_* ws, _vtensor_* in, _vtensor_* out,
                           _vtensor_* weight, _vtensor_* bias, const conv_param* param);

// A kernel gets the arguments once they are checked: only `bias` may be null, and the output is not
// empty.
using ConvKernel = int32_t (*)(const ConvCall& call);

// The three decision tables. They read only shapes and `param`, and each kernel relies on the
// conditions under which it is chosen.
ConvKernel choose_conv_kernel(const ConvCall& call, const XzpThresholds& thresholds);
ConvKernel choose_1x1_kernel(const ConvCall& call, const XzpThresholds& thresholds);
ConvKernel choose_depthwise_kernel(const ConvCall& call);

// qopt_directconv.cpp
int32_t qopt_ops_directconv_nhwc_3x3_s1x1_ch3_ch3(const ConvCall& call);
int32_t qopt_ops_directconv_nhwc_3x3_s2x2_ch3(const ConvCall& call);
int32_t qopt_ops_directconv_nhwc_5x5_s2x2_ch3(const ConvCall& call);
int32_t qopt_ops_directconv_nhwc_1x5_s1x2_ch3(const ConvCall& call);
int32_t qopt_ops_directconv_nhwc_1x3_s1x2_ch3(const ConvCall& call);
int32_t qopt_ops_conv_nhwc_3x3_s1x1_packed_n8_c4_w4(const ConvCall& call);
int32_t qopt_ops_conv_nhwc_packed_n8_c4_h1_w1(const ConvCall& call);
int32_t qopt_ops_conv_nhwc_Xx1_packed_n8_c4(const ConvCall& call);
int32_t qopt_ops_conv_nhwc_packed_n8_c4(const ConvCall& call);
int32_t qopt_ops_conv_nhwc_packed_n4_c4_w4(const ConvCall& call);
int32_t qopt_ops_conv_nhwc_packed_c4(const ConvCall& call);
int32_t qopt_ops_conv_nhwc_common(const ConvCall& call);

// qopt_directconv1x1.cpp
int32_t qopt_ops_conv_nhwc_1x1(const ConvCall& call);
int32_t qopt_ops_conv_nhwc_1x1_s1x1_packed_n8_c4_w4_0(const ConvCall& call);
int32_t qopt_ops_conv_nhwc_1x1_s1x1_packed_n4(const ConvCall& call);
int32_t qopt_ops_conv_nhwc_1x1_s2x2_packed_n4_w4_ch3(const ConvCall& call);
int32_t qopt_ops_conv_nhwc_1x1_s1x1_common(const ConvCall& call);

// qopt_conv_xzp.cpp
int32_t qopt_ops_conv_xzp_nhwc(const ConvCall& call);
int32_t qopt_ops_gemm_nhwc_1x1_s1x1(const ConvCall& call);

// qopt_depthwiseconv.cpp
int32_t qopt_ops_depthwiseconv_nhwc(const ConvCall& call);
int32_t qopt_ops_dwconv_nhwc_3x3_s1x1(const ConvCall& call);
int32_t qopt_ops_dwconv_nhwc_3x3_s2x2(const ConvCall& call);
int32_t qopt_ops_depthwiseconv_nhwc_common(const ConvCall& call);

}  // namespace MRAX
