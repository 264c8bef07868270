#include "impl_qopt/qopt_conv.h"

namespace MRAX {
namespace {

struct XzpShape {
  uint32_t kernel_h, kernel_w, stride_h, stride_w;
  XzpSlot slot;
};

constexpr XzpShape kXzpShapes[] = {
    {1, 3, 1, 1, t1x3s1x1}, {1, 3, 1, 2, t1x3s1x2}, {3, 1, 1, 1, t3x1s1x1}, {3, 1, 2, 1, t3x1s2x1},
    {3, 3, 1, 1, t3x3s1x1}, {3, 3, 2, 2, t3x3s2x2}, {1, 5, 1, 1, t1x5s1x1}, {1, 5, 1, 2, t1x5s1x2},
    {5, 1, 1, 1, t5x1s1x1}, {5, 1, 2, 1, t5x1s2x1}, {5, 5, 1, 1, t5x5s1x1}, {5, 5, 2, 2, t5x5s2x2},
};

bool has_shape(const ConvCall& call, uint32_t kernel_h, uint32_t kernel_w, uint32_t stride_h,
               uint32_t stride_w) {
  return call.has_kernel(kernel_h, kernel_w) && call.has_stride(stride_h, stride_w);
}

bool is_pointwise(const ConvCall& call) {
  const conv_param& p = *call.param;
  return call.has_kernel(1, 1) && (p.pad_top | p.pad_left | p.pad_bottom | p.pad_right) == 0;
}

bool takes_xzp_path(const ConvCall& call, const XzpThresholds& thresholds) {
  for (const XzpShape& shape : kXzpShapes)
    if (has_shape(call, shape.kernel_h, shape.kernel_w, shape.stride_h, shape.stride_w))
      return int64_t{call.in->c} >= thresholds[shape.slot];
  return false;
}

// The kernels for a network's first layer; null if none fits.
ConvKernel choose_three_channel_kernel(const ConvCall& call) {
  const conv_param& p = *call.param;
  const tensor_shape& out = *call.out;
  if (call.in->c != 3 || !call.bias || p.dilh != 1 || p.dilw != 1 || out.w % 4 != 0) return nullptr;
  if (has_shape(call, 3, 3, 1, 1) && out.w % 8 == 0 && out.c == 3)
    return qopt_ops_directconv_nhwc_3x3_s1x1_ch3_ch3;
  if (has_shape(call, 3, 3, 2, 2) && out.c % 4 == 0) return qopt_ops_directconv_nhwc_3x3_s2x2_ch3;

  // The rest are for a centred window that halves the height.
  if (p.pad_top != p.kernel_h / 2 || call.in->h != 2 * out.h) return nullptr;
  if (has_shape(call, 5, 5, 2, 2) && out.c % 4 == 0) return qopt_ops_directconv_nhwc_5x5_s2x2_ch3;
  if (has_shape(call, 5, 1, 2, 1) && out.c % 8 == 0) return qopt_ops_directconv_nhwc_1x5_s1x2_ch3;
  if (has_shape(call, 3, 1, 2, 1) && out.c % 8 == 0) return qopt_ops_directconv_nhwc_1x3_s1x2_ch3;
  return nullptr;
}

// Pointwise kernels read the input where it lies, and at stride 1 as a single row of pixels.
bool pointwise_output_fits(const ConvCall& call) {
  const tensor_shape &in = *call.in, &out = *call.out;
  return uint64_t{out.h - 1} * call.param->stride_h < in.h &&
         uint64_t{out.w - 1} * call.param->stride_w < in.w &&
         (out.w == in.w || !call.has_stride(1, 1));
}

bool tensors_fit(const ConvCall& call) {
  const conv_param& p = *call.param;
  const tensor_shape &in = *call.in, &out = *call.out, &weight = *call.weight;
  if (tensor_count(&in) == 0 || tensor_count(&out) == 0 || tensor_count(&weight) == 0) return false;
  if (p.stride_h == 0 || p.stride_w == 0 || in.n < out.n) return false;
  if (!call.has_kernel(weight.h, weight.w)) return false;
  if (call.bias && tensor_count(call.bias) < out.c) return false;
  if (call.is_depthwise()) return weight.n == in.c && weight.c == 1;
  return weight.n >= out.c && weight.c == in.c &&
         (!is_pointwise(call) || pointwise_output_fits(call));
}

}  // namespace

ConvKernel choose_conv_kernel(const ConvCall& call, const XzpThresholds& thresholds) {
  const conv_param& p = *call.param;
  const tensor_shape& out = *call.out;
  if (call.is_depthwise()) return qopt_ops_depthwiseconv_nhwc;
  if (is_pointwise(call)) return qopt_ops_conv_nhwc_1x1;
  if (const ConvKernel kernel = choose_three_channel_kernel(call)) return kernel;
  if (takes_xzp_path(call, thresholds)) return qopt_ops_conv_xzp_nhwc;
  if (call.in->c % 4 != 0 || !call.bias) return qopt_ops_conv_nhwc_common;
  if (out.c % 8 != 0) {
    return out.c % 4 == 0 && out.w % 4 == 0 ? qopt_ops_conv_nhwc_packed_n4_c4_w4
                                            : qopt_ops_conv_nhwc_packed_c4;
  }
  if (has_shape(call, 3, 3, 1, 1) && out.w % 4 == 0)
    return qopt_ops_conv_nhwc_3x3_s1x1_packed_n8_c4_w4;
  if (out.h == 1 && out.w == 1 && call.has_stride(1, 1))
    return qopt_ops_conv_nhwc_packed_n8_c4_h1_w1;
  if (p.kernel_h == 1 && p.pad_top == 0 && p.pad_bottom == 0)
    return qopt_ops_conv_nhwc_Xx1_packed_n8_c4;
  return qopt_ops_conv_nhwc_packed_n8_c4;
}

int32_t qopt_ops_conv_nhwc(const char* /*name*/, _workspace_* ws, _vtensor_* in, _vtensor_* out,
                           _vtensor_* weight, _vtensor_* bias, const conv_param* param) {
  if (!in || !out || !weight || !param) return report_error(kQoptNoData);
  const ConvCall call = {ws, in, out, weight, bias, param};
  if (ws->dry_run) {
    u8(weight, call.is_depthwise() ? LAYOUT_CHWN : LAYOUT_NHWC, kRead);
    i32(bias, LAYOUT_NCHW, kRead);
    if (!u8(in, LAYOUT_NHWC, kRead) || !u8(out, LAYOUT_NHWC, kOverwrite))
      return report_error(kQoptNoData);
  }
  if (!enter_kernel(ws)) return 0;

  if (const int32_t error = check_conv(Module::kQopt, *in, *out, *param)) return error;
  if (out->n == 0) {
    commit_next_quant(out);
    return 0;
  }
  if (!tensors_fit(call)) return report_error(kQoptInvalidArgument);

  const XzpThresholds& thresholds = ws->registry->qopt_xzp_thresdhold;
  const ConvKernel kernel = choose_conv_kernel(call, thresholds);
  if (kernel == qopt_ops_conv_xzp_nhwc)
    MRAX_LOG(kLogInfo, "qopt_xzp_thresdhold.t1x3s1x1:%d ", thresholds[t1x3s1x1]);
  return kernel(call);
}

}  // namespace MRAX
