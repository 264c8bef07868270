/*
 * Turns a convolution call into a ConvLayer of plain sizes, pointers and a fixed-point scale, and
 * computes layers whose output is a single pixel. Binding has to come first, as it fills in
 * everything the one-pixel path reads. That path stages its window once per batch item, and its
 * tasks share the copy while writing separate ranges of output channels.
 */
#include "impl_qopt/qopt_conv_driver.h"

#include "impl_qopt/qopt_staging.h"
#include "impl_qopt/qopt_wide_tile.h"
#include "mrax/mrax_helpers.h"

namespace MRAX {
namespace {

ConvShape shape_of(const ConvCall& call) {
  const auto size = [](uint32_t value) { return static_cast<int>(value); };
  return {.in_h = size(call.in->h),
          .in_w = size(call.in->w),
          .in_c = size(call.in->c),
          .out_h = size(call.out->h),
          .out_w = size(call.out->w),
          .out_c = size(call.out->c),
          .kernel_h = size(call.weight->h),
          .kernel_w = size(call.weight->w),
          .stride_h = size(call.param->stride_h),
          .stride_w = size(call.param->stride_w),
          .pad_top = size(call.param->pad_top),
          .pad_left = size(call.param->pad_left)};
}

struct qopt_ops_conv_nhwc_packed_n8_c4_h1_w1_task {
  const ConvLayer* layer;
  const int16_t* window;

  void operator()(TaskRange channels) const {
    convolve_one_window(*layer, window, channels.begin, channels.end, layer->output);
  }
};

}  // namespace

int32_t bind_conv_layer(const ConvCall& call, LogSite site, ConvLayer* layer) {
  const quant_param& in = call.in->quant;
  const quant_param& weight = call.weight->quant;
  const quant_param& out = call.out->next_quant;

  const float real_multiplier = weight.scale * in.scale / out.scale;
  Requantization scale = {.zero_point = static_cast<int32_t>(out.zep)};
  gemm_quantize_multiplier_smaller_than_one(&scale.multiplier, &scale.shift, real_multiplier);
  if (real_multiplier < 0 || real_multiplier > 1) return report_error(kQoptInvalidArgument, site);
  // A shift of 32 means a factor below 2^-32, and a 32-bit sum times that stays under one half.
  if (scale.shift > 31) scale.multiplier = scale.shift = 0;  // every sum rounds to zero

  *layer = {shape_of(call)};
  layer->input_zero = static_cast<uint8_t>(in.zep);
  layer->weight_zero = static_cast<uint8_t>(weight.zep);
  layer->scale = scale;
  layer->input = u8(call.in, LAYOUT_NHWC, kRead);
  layer->weights = u8(call.weight, call.is_depthwise() ? LAYOUT_CHWN : LAYOUT_NHWC, kRead);
  layer->bias = i32(call.bias, LAYOUT_NCHW, kRead);
  // A call without a bias tensor passes, but a bias tensor without data does not: output then
  // stays null from the reset above, and the return reports it.
  if (layer->input && layer->weights && (layer->bias || !call.bias))
    layer->output = u8(call.out, LAYOUT_NHWC, kOverwrite);
  return layer->output ? 0 : report_error(kQoptNoData, site);
}

bool compute_one_pixel_layer(const ConvCall& call, const ConvLayer& layer) {
  // With one output pixel the padded image is exactly one window, so depth() values hold all of
  // it.
  const Scratch<int16_t> window(call.ws, layer.depth() + kStagedSlack);
  if (!window) return false;
  compute_batch(call, layer, [&](const ConvLayer& item) {
    stage_rows(item, 0, item.kernel_h, window.data());
    const qopt_ops_conv_nhwc_packed_n8_c4_h1_w1_task task = {&item, window.data()};
    // Twenty output channels make three steps of eight, so at most three tasks run.
    qopt_work_process(call.ws, split_in_steps(call.ws->nthread, item.out_c, kBlockChannels, task));
  });
  return true;
}

}  // namespace MRAX
