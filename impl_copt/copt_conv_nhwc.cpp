// The float NHWC convolution's dispatcher, and its two kernels for any window.

#include <algorithm>

#include "impl_copt/copt_lane_dot.h"
#include "mrax/mrax_conv_check.h"

namespace MRAX {
namespace {

struct copt_ops_conv_nhwc_common_V4_task {
  const FloatConv& item;

  void operator()(TaskRange rows) const {
    lane_dot_conv(item, SumOrder::kGeneral, rows.begin, rows.end, 0, item.out_channels());
  }
};

FloatConvKernel* choose_pointwise(const tensor_shape& in, const tensor_shape& out, bool has_bias) {
  constexpr uint32_t kLargeSide = 17;
  const bool packable = in.c % 4 == 0 && has_bias;
  if (packable && out.c % 8 == 0 && tensor_plane_size(&out) % 4 == 0) {
    return std::min(out.h, out.w) < kLargeSide ? copt_ops_conv_nhwc_1x1_s1x1_packed_V8_1
                                               : copt_ops_conv_nhwc_1x1_s1x1_packed_V8_0;
  }
  if (packable && out.c % 4 == 0 && out.w % 4 == 0) return copt_ops_conv_nhwc_1x1_s1x1_packed_V4;
  return copt_ops_conv_nhwc_1x1_s1x1_V2;
}

}  // namespace

ConvChoice choose_conv_nhwc(const tensor_shape& in, const tensor_shape& out, bool has_bias,
                            const conv_param& param) {
  const auto is = [&](uint32_t kernel, uint32_t stride) {
    return param.kernel_h == kernel && param.kernel_w == kernel && param.stride_h == stride &&
           param.stride_w == stride;
  };
  const bool padded = (param.pad_top | param.pad_left | param.pad_bottom | param.pad_right) != 0;
  if (is_depthwise(in, param)) return {copt_ops_depthwiseconv_nhwc, true};
  if (is(1, 1) && !padded) return {choose_pointwise(in, out, has_bias), true};

  const bool by_four = has_bias && out.c % 4 == 0;
  if (in.c == 3 && by_four && out.w % 4 == 0) {
    if (is(3, 2)) return {ignoring_name<copt_ops_conv_nhwc_3x3_s2x2_ch3_packed_V4>, true};
    if (is(5, 2)) return {ignoring_name<copt_ops_conv_nhwc_5x5_s2x2_ch3_packed_V4>, true};
  }
  if (in.c % 4 == 0 && by_four) {
    const bool packable = out.c % 8 == 0 && out.w % 4 == 0;
    if (packable && is(3, 1)) return {ignoring_name<copt_ops_conv_nhwc_3x3_s1x1_packed_V8>, true};
    if (packable) return {ignoring_name<copt_ops_conv_nhwc_packed_V8>, false};
    if (out.w % 2 == 0) return {copt_ops_conv_nhwc_common_V4, true};
  }
  return {copt_ops_conv_nhwc_common_V3, false};
}

int32_t copt_ops_conv_nhwc(const char* name, _workspace_* ws, _vtensor_* in, _vtensor_* out,
                           _vtensor_* weight, _vtensor_* bias, const conv_param* param) {
  if (weight == nullptr) return report_error(kCoptNoData);
  if (threadpool_holder* holder = ws->registry->holder.get()) {
    holder->scratch_count = std::max(holder->scratch_count, tensor_count(weight));
  }
  // A dry run, too, leaves every tensor in the form that the chosen kernel will ask for.
  if (!f32(in, LAYOUT_NHWC, kRead)) return report_error(kCoptNoData, LogSite::here(3005));
  if (!f32(out, LAYOUT_NHWC, kOverwrite)) return report_error(kCoptNoData, LogSite::here(3007));
  const bool depthwise = is_depthwise(*in, *param);
  f32(weight, depthwise ? LAYOUT_CHWN : LAYOUT_NHWC, kRead);
  f32(bias, LAYOUT_NHWC, kRead);

  const ConvChoice choice = choose_conv_nhwc(*in, *out, bias != nullptr, *param);
  if (!enter_kernel(ws)) {
    if (choice.fuses) out->fusion_mark = kFusable;
    return 0;
  }
  if (depthwise && is_dilated(*param)) {
    MRAX_LOG_AT(LogSite::here(3064), kLogWarning,
                "depthwiseconv dilw>1 || dilh > 1 is not implemented yet, please contact to rudo!");
  }
  if (const int32_t refusal = check_conv(Module::kCopt, *in, *out, *param)) return refusal;
  return choice.kernel(name, ws, in, out, weight, bias, param);
}

int32_t copt_ops_conv_nhwc_common_V4(const char* /*name*/, _workspace_* ws, _vtensor_* in,
                                     _vtensor_* out, _vtensor_* weight, _vtensor_* bias,
                                     const conv_param* param) {
  const auto conv = fetch_conv({ws, in, out, weight, bias, param}, LAYOUT_NHWC, LostBias::kFails,
                               LogSite::here(2911));
  if (!conv) return kCoptNoData;
  conv->for_each_item([ws](const FloatConv& item) {
    execute_tasks(ws, split_range(ws->nthread, item.windows.rows.output,
                                  copt_ops_conv_nhwc_common_V4_task{item}));
  });
  return 0;
}

int32_t copt_ops_conv_nhwc_common_V3(const char* /*name*/, _workspace_* ws, _vtensor_* in,
                                     _vtensor_* out, _vtensor_* weight, _vtensor_* bias,
                                     const conv_param* param) {
  auto conv = fetch_conv({ws, in, out, weight, bias, param}, LAYOUT_NHWC, LostBias::kIgnored,
                         LogSite::here(481));
  if (!conv) return kCoptNoData;
  conv->activation = {};
  conv->for_each_item([](const FloatConv& item) {
    lane_dot_conv(item, SumOrder::kGeneral, 0, item.windows.rows.output, 0, item.out_channels());
  });
  return 0;
}

}  // namespace MRAX
