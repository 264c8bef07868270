// Which convolutions the backends compute: ordinary and depthwise ones, undilated.
#pragma once

#include <cstdint>

#include "mrax/mrax_error.h"
#include "mrax/mrax_params.h"
#include "mrax/mrax_tensor.h"

namespace MRAX {

constexpr bool is_depthwise(const tensor_shape& in, const conv_param& param) {
  return param.group == in.c && in.c != 1;
}

constexpr bool is_dilated(const conv_param& param) { return param.dilh > 1 || param.dilw > 1; }

// A convolution kernel's arguments.
struct ConvCall {
  _workspace_* ws;
  _vtensor_* in;
  _vtensor_* out;
  _vtensor_* weight;
  _vtensor_* bias;
  const conv_param* param;

  bool is_depthwise() const { return MRAX::is_depthwise(*in, *param); }
  bool has_kernel(uint32_t h, uint32_t w) const {
    return param->kernel_h == h && param->kernel_w == w;
  }
  bool has_stride(uint32_t h, uint32_t w) const {
    return param->stride_h == h && param->stride_w == w;
  }
};

// 0 for a layer that the kernels compute; any other is logged and gives `module`'s not-supported
// code.
inline int32_t check_conv(Module module, const tensor_shape& in, const tensor_shape& out,
                          const conv_param& param, LogSite site = LogSite::here()) {
  const bool grouping_served = param.group == 1 || (is_depthwise(in, param) && out.c == in.c);
  if (grouping_served && !is_dilated(param)) return 0;
  return report_error(make_error(module, Reason::kNotSupported), site);
}

// The same for a transposed convolution, which is computed only ungrouped and undilated.
inline int32_t check_deconv(Module module, const conv_param& param,
                            LogSite site = LogSite::here()) {
  if (param.group == 1 && !is_dilated(param)) return 0;
  return report_error(make_error(module, Reason::kNotSupported), site);
}

}  // namespace MRAX
