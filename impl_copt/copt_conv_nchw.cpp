// Float convolution in NCHW order, ordinary and depthwise: one output plane at a time, on the
// calling thread, never fused with an activation.

#include "impl_copt/copt_conv_layer.h"
#include "impl_copt/copt_plane_windows.h"
#include "mrax/mrax_conv_check.h"

namespace MRAX {
namespace {

// Output plane `channel`, from `planes` input planes that start at `first_plane`.
void convolve_plane(const FloatConv& item, int32_t channel, int32_t first_plane, int32_t planes) {
  // Batch index 0 is right for every item, since for_each_item has already moved both pointers to
  // the item.
  const PlaneWindows plane{item.input + offset_nchw_nc(&item.in, 0, first_plane),
                           item.output + offset_nchw_nc(&item.out, 0, channel), planes,
                           item.windows};
  // A filter has planes * taps weights. With 16 input planes and a 3 x 3 kernel, filter 2 starts
  // at 2 * 16 * 9 = 288; depthwise, with one plane, at 2 * 9 = 18.
  const FilterSum filter{item.weights + ptrdiff_t{channel} * planes * item.taps(),
                         item.bias ? item.bias[channel] : 0.0f};
  reduce_plane(plane, filter);
}

// Output plane c reads input plane c and no other, so the input needs at least as many planes as
// the output.
void depthwiseconv_nchw_rows_f32(const FloatConv& item, int32_t channel) {
  convolve_plane(item, channel, channel, 1);
}

}  // namespace

int32_t copt_ops_conv_nchw(const char* name, _workspace_* ws, _vtensor_* in, _vtensor_* out,
                           _vtensor_* weight, _vtensor_* bias, const conv_param* param) {
  // The chosen kernel calls enter_kernel again for itself, so a layer that comes through here
  // passes it twice.
  if (!enter_kernel(ws)) return 0;
  if (in == nullptr || out == nullptr) return report_error(kCoptNoData);
  if (const int32_t refusal = check_conv(Module::kCopt, *in, *out, *param)) return refusal;
  // The group count alone decides: any value but 1 that check_conv lets through goes to the
  // depthwise kernel.
  FloatConvKernel* kernel =
      param->group == 1 ? copt_ops_conv_nchw_opt : copt_ops_depthwiseconv_nchw;
  return kernel(name, ws, in, out, weight, bias, param);
}

int32_t copt_ops_conv_nchw_opt(const char* /*name*/, _workspace_* ws, _vtensor_* in, _vtensor_* out,
                               _vtensor_* weight, _vtensor_* bias, const conv_param* param) {
  if (!enter_kernel(ws)) return 0;
  // A bias whose data cannot be had counts as absent here, and convolve_plane then uses 0; the
  // depthwise kernel fails instead.
  const auto conv = fetch_conv({ws, in, out, weight, bias, param}, LAYOUT_NCHW, LostBias::kIgnored,
                               LogSite::here(281));
  if (!conv) return kCoptNoData;
  conv->for_each_item([](const FloatConv& item) {
    for (int32_t c = 0; c < item.out_channels(); ++c)
      convolve_plane(item, c, 0, item.in_channels());
  });
  return 0;
}

int32_t copt_ops_depthwiseconv_nchw(const char* /*name*/, _workspace_* ws, _vtensor_* in,
                                    _vtensor_* out, _vtensor_* weight, _vtensor_* bias,
                                    const conv_param* param) {
  if (!enter_kernel(ws)) return 0;
  const auto conv = fetch_conv({ws, in, out, weight, bias, param}, LAYOUT_NCHW, LostBias::kFails);
  if (!conv) return kCoptNoData;
  conv->for_each_item([](const FloatConv& item) {
    for (int32_t c = 0; c < item.out_channels(); ++c) depthwiseconv_nchw_rows_f32(item, c);
  });
  return 0;
}

}  // namespace MRAX
