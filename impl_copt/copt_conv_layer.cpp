/*
 * Turns the tensors of a call into a FloatConv. Input and output are fetched together, then the
 * weights, then the bias, and the first failure is logged and ends the fetch with nullopt. A bias
 * that was not passed is no failure and stays null.
 */
#include "impl_copt/copt_conv_layer.h"

namespace MRAX {

std::optional<FloatConv> fetch_conv(const ConvCall& call, uint32_t weight_layout,
                                    LostBias lost_bias, LogSite site) {
  const auto fail = [site](int32_t tensor) {
    report_error(kCoptNoData, site.at(site.line + 2 * tensor));
    return std::nullopt;
  };
  const bool planar = weight_layout == LAYOUT_NCHW;
  const uint32_t layout = planar ? LAYOUT_NCHW : LAYOUT_NHWC;
  const auto [src, dst] =
      fetch_operands<float>(call.in, call.out, layout, planar ? kRead : kOverwrite);
  // The NCHW kernels' log lines number the output first.
  if (dst == nullptr) return fail((src == nullptr) == planar ? 1 : 0);
  const float* weights = f32(call.weight, weight_layout, kRead);
  if (weights == nullptr) return fail(2);
  const float* bias = f32(call.bias, layout, kRead);
  if (bias == nullptr && call.bias != nullptr && lost_bias == LostBias::kFails) return fail(3);

  Windows windows = make_windows(*call.in, *call.out, *call.param);
  // The kernel size is taken from the weight tensor, so taps() and filter_size() agree with the
  // weights in memory.
  windows.rows.kernel = static_cast<int32_t>(call.weight->h);
  windows.columns.kernel = static_cast<int32_t>(call.weight->w);
  const vtensor_storage& record = *call.out->storage;
  return FloatConv{.input = src,
                   .output = dst,
                   .weights = weights,
                   .bias = bias,
                   .in = call.in->shape(),
                   .out = call.out->shape(),
                   .windows = windows,
                   .pad_bottom = static_cast<int32_t>(call.param->pad_bottom),
                   .pad_right = static_cast<int32_t>(call.param->pad_right),
                   .activation = {record.activation_done != 0, record.clip_max}};
}

}  // namespace MRAX
