// Float scale: y = scale[c] * x + bias[c].

#include "impl_copt/copt_kernel.h"

namespace MRAX {
namespace {

int32_t scale_channels(_workspace_* ws, _vtensor_* in, _vtensor_* out, _vtensor_* scale,
                       _vtensor_* bias, uint32_t layout, LogSite site = LogSite::here()) {
  if (!enter_kernel(ws)) return 0;
  float* data = fetch_copy(in, out, layout);
  const float* factors = f32(scale, LAYOUT_NCHW, kRead);
  if (data == nullptr || factors == nullptr) return report_error(kCoptNoData, site);
  const float* offsets = f32(bias, LAYOUT_NCHW, kRead);
  const auto step = [=](float32x4_t x, auto load) {
    const float32x4_t product = vmulq_f32(load(factors), x);
    return offsets ? vaddq_f32(product, load(offsets)) : product;
  };
  if (layout == LAYOUT_NCHW) {
    transform_planes(data, data, *out, step);
  } else {
    transform_pixels(data, data, pixel_count(out), out->c, step);
  }
  return 0;
}

}  // namespace

int32_t copt_ops_scale_nchw(const char* /*name*/, _workspace_* ws, _vtensor_* in, _vtensor_* out,
                            _vtensor_* scale, _vtensor_* bias) {
  return scale_channels(ws, in, out, scale, bias, LAYOUT_NCHW);
}

int32_t copt_ops_scale_nhwc(const char* /*name*/, _workspace_* ws, _vtensor_* in, _vtensor_* out,
                            _vtensor_* scale, _vtensor_* bias) {
  return scale_channels(ws, in, out, scale, bias, LAYOUT_NHWC);
}

}  // namespace MRAX
