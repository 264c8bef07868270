#include "mrax/mrax_common_ops.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string_view>

#include "mrax/mrax_kernel.h"
#include "mrax/mrax_lanes.h"
#include "mrax/mrax_operands.h"
#include "mrax/mrax_rearrange.h"
#include "platform/neon.h"
#include "platform/saturate.h"

namespace MRAX {
namespace {

// `site` is where a kernel reports that its first tensor has no data; the second tensor's line is
// two further on.
int32_t no_data(LogSite site, int32_t tensor = 0) {
  return report_error(kErrNullArgument, site.at(site.line + 2 * tensor));
}

// Runs body(src, dst) on the data of a kernel's input and output.
template <typename T, typename Body>
int32_t with_data(LogSite site, _vtensor_* in, _vtensor_* out, uint32_t layout, uint32_t overwrite,
                  Body body) {
  const auto [src, dst] = fetch_operands<T>(in, out, layout, overwrite);
  if (dst == nullptr) return no_data(site, src == nullptr ? 0 : 1);
  body(src, dst);
  return 0;
}

// A whole kernel that moves codes with body(src, dst). These report their output first.
template <typename Body>
int32_t move_codes(LogSite site, _workspace_* ws, _vtensor_* in, _vtensor_* out, uint32_t layout,
                   Body body) {
  if (!enter_kernel(ws)) return 0;
  const auto [src, dst] = fetch_operands<uint8_t>(in, out, layout);
  if (dst == nullptr) return no_data(site, src == nullptr ? 1 : 0);
  if (src != dst) body(src, dst);  // a move that keeps the shape moves nothing
  return 0;
}

int32_t not_implemented(LogSite site, _workspace_* ws) {
  if (!enter_kernel(ws)) return 0;
  MRAX_LOG_AT(site, kLogError, "Please implement function");
  return kErrNotSupported;
}

int32_t pad_codes(LogSite site, _workspace_* ws, _vtensor_* in, _vtensor_* out,
                  const pad_param& param, uint32_t layout) {
  return move_codes(site, ws, in, out, layout, [&](const uint8_t* src, uint8_t* dst) {
    pad_elements(src, *in, dst, *out, param, layout);
  });
}

int32_t shuffle_codes(LogSite site, _workspace_* ws, _vtensor_* in, _vtensor_* out, int32_t group,
                      uint32_t layout) {
  if (!enter_kernel(ws)) return 0;
  if (in != nullptr && !check_shuffle_group(in->c, group, site)) return kErrInvalidArgument;
  const auto shuffle = [=](const uint8_t* src, uint8_t* dst) {
    shuffle_channels(src, dst, *in, group, layout);
  };
  return with_data<uint8_t>(site.at(site.line + 5), in, out, layout, kOverwrite, shuffle);
}

// The NHWC form relabels its outputs, the NCHW form rearranges what they held.
int32_t split_codes(LogSite site, int32_t output_line, _workspace_* ws, _vtensor_* in,
                    const TensorList& outputs, int32_t axis, uint32_t layout) {
  if (!enter_kernel(ws)) return 0;
  const uint8_t* src = u8(in, layout, kRead);
  if (src == nullptr) return no_data(site);
  const uint32_t overwrite = layout == LAYOUT_NHWC ? kOverwrite : kRead;
  uint32_t start = 0;
  for (_vtensor_* out : outputs) {
    uint8_t* dst = u8(out, layout, overwrite);
    if (dst == nullptr) return no_data(site.at(output_line));
    start = split_slice(src, *in, dst, *out, axis, start, layout);
  }
  return 0;
}

// An element-wise kernel from a function of four lanes.
template <typename Function>
int32_t map_floats(LogSite site, _workspace_* ws, _vtensor_* in, _vtensor_* out, uint32_t layout,
                   uint32_t overwrite, Function function) {
  if (!enter_kernel(ws)) return 0;
  return with_data<float>(site, in, out, layout, overwrite, [&](const float* src, float* dst) {
    map_blocks<4>(src, dst, tensor_count(out),
                  [&](const float* x, float* y) { vst1q_f32(y, function(vld1q_f32(x))); });
  });
}

template <typename Function>
float32x4_t each_lane(float32x4_t x, Function function) {
  return float32x4_t{function(x[0]), function(x[1]), function(x[2]), function(x[3])};
}

float32x4_t exp_lanes(float32x4_t x) {
  return each_lane(x, [](float v) { return std::exp(v); });
}

float32x4_t negative_part(float32x4_t x) { return vminq_f32(x, vdupq_n_f32(0.0F)); }
float32x4_t positive_part(float32x4_t x) { return vmaxq_f32(x, vdupq_n_f32(0.0F)); }

// function(a, b) in double precision, two lanes at a time.
template <typename Function>
float32x4_t in_doubles(float32x4_t a, float32x4_t b, Function function) {
  const float64x2_t low = function(float64x2_t{a[0], a[1]}, float64x2_t{b[0], b[1]});
  const float64x2_t high = function(float64x2_t{a[2], a[3]}, float64x2_t{b[2], b[3]});
  return float32x4_t{static_cast<float>(low[0]), static_cast<float>(low[1]),
                     static_cast<float>(high[0]), static_cast<float>(high[1])};
}

// numerator / (e^-x + 1)
float32x4_t logistic(float32x4_t numerator, float32x4_t x) {
  return in_doubles(numerator, exp_lanes(vnegq_f32(x)),
                    [](float64x2_t n, float64x2_t e) { return n / (e + 1.0); });
}

float32x4_t elu(float32x4_t x, double alpha) {
  return in_doubles(exp_lanes(negative_part(x)), positive_part(x),
                    [alpha](float64x2_t e, float64x2_t p) { return (e - 1.0) * alpha + p; });
}

struct NamedFunction {
  std::string_view name;
  float32x4_t (*apply)(float32x4_t);
};

constexpr NamedFunction kNamedFunctions[] = {
    {"tanh", [](float32x4_t x) { return each_lane(x, [](float v) { return std::tanh(v); }); }},
    {"sigmoid", [](float32x4_t x) { return logistic(vdupq_n_f32(1.0F), x); }},
    {"swish", [](float32x4_t x) { return logistic(x, x); }},
    {"elu", [](float32x4_t x) { return elu(x, 1.0); }},
};

// A window wholly in the padding counts as one element, so that its mean is 0.
float window_area(const WindowTaps& ys, const WindowTaps& xs) {
  return static_cast<float>(std::max(ys.count * xs.count, 1));
}

void average_plane(const float* src, float* dst, const Windows& windows) {
  for (int32_t oy = 0; oy < windows.rows.output; ++oy) {
    const WindowTaps ys = windows.rows.taps(oy);
    for (int32_t ox = 0; ox < windows.columns.output; ++ox) {
      const WindowTaps xs = windows.columns.taps(ox);
      float sum = 0;
      for (int32_t y = ys.source; y < ys.source + ys.count; ++y) {
        const float* row = src + y * windows.columns.input + xs.source;
        sum = std::accumulate(row, row + xs.count, sum);
      }
      *dst++ = sum / window_area(ys, xs);
    }
  }
}

void average_item_nhwc(const float* src, const tensor_shape& in, float* dst, size_t channels,
                       const Windows& windows) {
  for (int32_t oy = 0; oy < windows.rows.output; ++oy) {
    const WindowTaps ys = windows.rows.taps(oy);
    for (int32_t ox = 0; ox < windows.columns.output; ++ox, dst += channels) {
      const WindowTaps xs = windows.columns.taps(ox);
      std::fill_n(dst, channels, 0.0F);
      for (int32_t y = ys.source; y < ys.source + ys.count; ++y) {
        for (int32_t x = xs.source; x < xs.source + xs.count; ++x) {
          accumulate_floats(dst, src + offset_nhwc_nhw(&in, 0, y, x), channels);
        }
      }
      const float reciprocal = 1.0F / window_area(ys, xs);
      std::transform(dst, dst + channels, dst, [=](float sum) { return sum * reciprocal; });
    }
  }
}

void resize_nearest(const float* src, const tensor_shape& in, float* dst, const tensor_shape& out,
                    bool align_corners) {
  const float scale_h = resize_scale(in.h, out.h, align_corners);
  const float scale_w = resize_scale(in.w, out.w, align_corners);
  const auto source = [](float scale, uint32_t position, uint32_t extent) {
    return std::min(platform::trunc_to<uint32_t>(scale * static_cast<float>(position)), extent - 1);
  };
  for (uint32_t n = 0; n < in.n; ++n) {
    for (uint32_t y = 0; y < out.h; ++y) {
      const float* row = src + offset_nhwc_nh(&in, n, source(scale_h, y, in.h));
      for (uint32_t x = 0; x < out.w; ++x)
        dst = std::copy_n(row + source(scale_w, x, in.w) * in.c, in.c, dst);
    }
  }
}

}  // namespace

int32_t common_ops_nolinear_map_q(const char* /*name*/, _workspace_* ws, _vtensor_* in,
                                  _vtensor_* out, const char* /*function*/, _vtensor_* table,
                                  uint32_t layout, uint32_t overwrite) {
  if (!enter_kernel(ws)) return 0;
  const LogSite site = LogSite::here(78);
  const uint8_t* src = u8(in, layout, kRead);
  if (src == nullptr) return no_data(site);
  const uint8_t* codes = u8(table, layout, kRead);
  if (codes == nullptr) return no_data(site, 1);
  uint8_t* dst = u8(out, layout, overwrite);
  if (dst == nullptr) return no_data(site, 2);
  std::transform(src, src + tensor_count(in), dst, [codes](uint8_t q) { return codes[q]; });
  commit_next_quant(out);
  return 0;
}

int32_t common_ops_depth2space_q_nchw(const char* /*name*/, _workspace_* ws, _vtensor_* /*in*/,
                                      _vtensor_* /*out*/, const depth2space_param* /*param*/) {
  return not_implemented(LogSite::here(101), ws);
}

int32_t common_ops_depth2space_q_nhwc(const char* /*name*/, _workspace_* ws, _vtensor_* in,
                                      _vtensor_* out, const depth2space_param* param) {
  return move_codes(LogSite::here(122), ws, in, out, LAYOUT_NHWC,
                    [=](const uint8_t* src, uint8_t* dst) {
                      depth2space_nhwc(src, *in, dst, param->block_size);
                    });
}

int32_t common_ops_space2depth_q_nchw(const char* /*name*/, _workspace_* ws, _vtensor_* /*in*/,
                                      _vtensor_* /*out*/, const space2depth_param* /*param*/) {
  return not_implemented(LogSite::here(404), ws);
}

int32_t common_ops_space2depth_q_nhwc(const char* /*name*/, _workspace_* ws, _vtensor_* in,
                                      _vtensor_* out, const space2depth_param* param) {
  return move_codes(LogSite::here(427), ws, in, out, LAYOUT_NHWC,
                    [=](const uint8_t* src, uint8_t* dst) {
                      space2depth_nhwc(src, dst, *out, param->block_size);
                    });
}

int32_t common_ops_pad_q_nchw(const char* /*name*/, _workspace_* ws, _vtensor_* in, _vtensor_* out,
                              const pad_param* param) {
  return pad_codes(LogSite::here(156), ws, in, out, *param, LAYOUT_NCHW);
}

int32_t common_ops_pad_q_nhwc(const char* /*name*/, _workspace_* ws, _vtensor_* in, _vtensor_* out,
                              const pad_param* param) {
  return pad_codes(LogSite::here(215), ws, in, out, *param, LAYOUT_NHWC);
}

int32_t common_ops_shufflechannel_q_nchw(const char* /*name*/, _workspace_* ws, _vtensor_* in,
                                         _vtensor_* out, int32_t group) {
  return shuffle_codes(LogSite::here(330), ws, in, out, group, LAYOUT_NCHW);
}

int32_t common_ops_shufflechannel_q_nhwc(const char* /*name*/, _workspace_* ws, _vtensor_* in,
                                         _vtensor_* out, int32_t group) {
  return shuffle_codes(LogSite::here(371), ws, in, out, group, LAYOUT_NHWC);
}

int32_t common_ops_tf_split_q_nchw(const char* /*name*/, _workspace_* ws, _vtensor_* in,
                                   const TensorList* out, int32_t axis) {
  return split_codes(LogSite::here(468), /*output_line=*/475, ws, in, *out, axis, LAYOUT_NCHW);
}

int32_t common_ops_tf_split_q_nhwc(const char* /*name*/, _workspace_* ws, _vtensor_* in,
                                   const TensorList* out, int32_t axis) {
  return split_codes(LogSite::here(512), /*output_line=*/518, ws, in, *out, axis, LAYOUT_NHWC);
}

int32_t common_ops_nolinear_map_tensor_f(const char* /*name*/, _workspace_* ws, _vtensor_* in,
                                         _vtensor_* out, const char* function, _vtensor_* /*table*/,
                                         uint32_t layout, uint32_t overwrite) {
  if (function == nullptr) function = "";
  for (const NamedFunction& named : kNamedFunctions) {
    if (named.name == function)
      return map_floats(LogSite::here(549), ws, in, out, layout, overwrite, named.apply);
  }
  if (!enter_kernel(ws)) return 0;
  MRAX_LOG_AT(LogSite::here(585), kLogError, "This ops %s not support", function);
  return kErrNotSupported;
}

int32_t common_ops_swish_f(const char* /*name*/, _workspace_* ws, _vtensor_* in, _vtensor_* out,
                           uint32_t layout, uint32_t overwrite) {
  return map_floats(LogSite::here(598), ws, in, out, layout, overwrite, [](float32x4_t x) {
    return vdivq_f32(x, vaddq_f32(exp_lanes(vnegq_f32(x)), vdupq_n_f32(1.0F)));
  });
}

int32_t common_ops_leaky_relu_f(const char* /*name*/, _workspace_* ws, _vtensor_* in,
                                _vtensor_* out, uint32_t layout, float slope) {
  return map_floats(LogSite::here(814), ws, in, out, layout, kOverwrite, [slope](float32x4_t x) {
    return vaddq_f32(positive_part(x), vmulq_n_f32(negative_part(x), slope));
  });
}

int32_t common_ops_elu_f(const char* /*name*/, _workspace_* ws, _vtensor_* in, _vtensor_* out,
                         uint32_t layout, float alpha) {
  return map_floats(LogSite::here(836), ws, in, out, layout, kOverwrite,
                    [alpha](float32x4_t x) { return elu(x, alpha); });
}

int32_t common_ops_power_f(const char* /*name*/, _workspace_* ws, _vtensor_* in, _vtensor_* out,
                           const power_param* param, uint32_t layout) {
  const float scale = std::abs(param->scale - 1.0F) < 1e-6 ? 1.0F : param->scale;
  return map_floats(LogSite::here(859), ws, in, out, layout, kRead, [=](float32x4_t x) {
    const float32x4_t base = vaddq_f32(vdupq_n_f32(param->shift), vmulq_n_f32(x, scale));
    return each_lane(base, [=](float v) { return std::pow(v, param->power); });
  });
}

int32_t common_ops_avgpooling_f_nchw(const char* /*name*/, _workspace_* ws, _vtensor_* in,
                                     _vtensor_* out, const pool_param* param) {
  if (!enter_kernel(ws)) return 0;
  return with_data<float>(
      LogSite::here(634), in, out, LAYOUT_NCHW, kRead, [=](const float* src, float* dst) {
        for (uint32_t n = 0; n < in->n; ++n) {
          for (uint32_t c = 0; c < in->c; ++c) {
            average_plane(src + offset_nchw_nc(in, n, c), dst + offset_nchw_nc(out, n, c),
                          make_windows(*in, *out, *param));
          }
        }
      });
}

int32_t common_ops_avgpooling_f_nhwc(const char* /*name*/, _workspace_* ws, _vtensor_* in,
                                     _vtensor_* out, const pool_param* param) {
  if (!enter_kernel(ws)) return 0;
  return with_data<float>(
      LogSite::here(690), in, out, LAYOUT_NHWC, kOverwrite, [=](const float* src, float* dst) {
        for (uint32_t n = 0; n < in->n; ++n) {
          average_item_nhwc(src + offset_nhwc_n(in, n), *in, dst + offset_nhwc_n(out, n), out->c,
                            make_windows(*in, *out, *param));
        }
      });
}

int32_t common_ops_resize_nearest_f_nhwc(const char* /*name*/, _workspace_* /*ws*/, _vtensor_* in,
                                         _vtensor_* out, const interp_param* param) {
  if (in != nullptr && out != nullptr && in->h == out->h && in->w == out->w) {
    copy_tensor(in, out);
    return 0;
  }
  return with_data<float>(LogSite::here(781), in, out, LAYOUT_NHWC, kOverwrite,
                          [=](const float* src, float* dst) {
                            resize_nearest(src, *in, dst, *out, param->align_corners != 0);
                          });
}

}  // namespace MRAX
