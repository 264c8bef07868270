// The float NHWC convolution's dispatcher, its two kernels for any window, and the kernels that run
// the packed tile over zero-padded input rows, in which the taps of one kernel row are consecutive
// values.

#include <algorithm>

#include "impl_copt/copt_lane_dot.h"
#include "impl_copt/copt_packed_tile.h"
#include "mrax/mrax_conv_check.h"

namespace MRAX {
namespace {

// Takes a range of output rows and computes all the filters for them, so tasks never write the
// same row.
struct copt_ops_conv_nhwc_common_V4_task {
  const FloatConv& item;

  void operator()(TaskRange rows) const {
    lane_dot_conv(item, SumOrder::kGeneral, rows.begin, rows.end, 0, item.out_channels());
  }
};

// The V8 kernels see the image as one row, so only its pixel count must divide by 4: a 6 x 6
// output with 16 filters qualifies, as 36 % 4 is 0. V4 is chosen only if the width itself divides
// by 4. V2 takes whatever is left, including layers without a bias.
FloatConvKernel* choose_pointwise(const tensor_shape& in, const tensor_shape& out, bool has_bias) {
  constexpr uint32_t kLargeSide = 17;
  const bool packable = in.c % 4 == 0 && has_bias;
  if (packable && out.c % 8 == 0 && tensor_plane_size(&out) % 4 == 0) {
    // The shorter side decides: a 16 x 100 output splits its filters over the threads, a 17 x 17
    // output its pixels.
    return std::min(out.h, out.w) < kLargeSide ? copt_ops_conv_nhwc_1x1_s1x1_packed_V8_1
                                               : copt_ops_conv_nhwc_1x1_s1x1_packed_V8_0;
  }
  if (packable && out.c % 4 == 0 && out.w % 4 == 0) return copt_ops_conv_nhwc_1x1_s1x1_packed_V4;
  return copt_ops_conv_nhwc_1x1_s1x1_V2;
}

}  // namespace

// Tests run from the narrowest kernel to the most general, and the first match wins. Depthwise
// layers must leave first, because the kernels further down read every input channel for each
// filter. The flag beside each kernel has to match what that kernel does with the activation,
// since the dispatcher passes it on through the output's fusion mark.
ConvChoice choose_conv_nhwc(const tensor_shape& in, const tensor_shape& out, bool has_bias,
                            const conv_param& param) {
  const auto is = [&](uint32_t kernel, uint32_t stride) {
    return param.kernel_h == kernel && param.kernel_w == kernel && param.stride_h == stride &&
           param.stride_w == stride;
  };
  const bool padded = (param.pad_top | param.pad_left | param.pad_bottom | param.pad_right) != 0;
  if (is_depthwise(in, param)) return {copt_ops_depthwiseconv_nhwc, true};
  // A padded 1 x 1 layer falls through to the kernels for general windows, as the pointwise ones
  // have no place for padding.
  if (is(1, 1) && !padded) return {choose_pointwise(in, out, has_bias), true};

  const bool by_four = has_bias && out.c % 4 == 0;
  if (in.c == 3 && by_four && out.w % 4 == 0) {
    if (is(3, 2)) return {ignoring_name<copt_ops_conv_nhwc_3x3_s2x2_ch3_packed_V4>, true};
    if (is(5, 2)) return {ignoring_name<copt_ops_conv_nhwc_5x5_s2x2_ch3_packed_V4>, true};
  }
  // With 16 input channels, a bias and an output 10 wide, 24 filters miss the packed kernels
  // because 10 % 4 is 2, and go to V4. At an odd width they would end in V3.
  if (in.c % 4 == 0 && by_four) {
    const bool packable = out.c % 8 == 0 && out.w % 4 == 0;
    if (packable && is(3, 1)) return {ignoring_name<copt_ops_conv_nhwc_3x3_s1x1_packed_V8>, true};
    if (packable) return {ignoring_name<copt_ops_conv_nhwc_packed_V8>, false};
    if (out.w % 2 == 0) return {copt_ops_conv_nhwc_common_V4, true};
  }
  return {copt_ops_conv_nhwc_common_V3, false};
}

// Prepares the tensors, picks a kernel, and then either stops for a dry run or checks the layer
// and runs it. The choice comes before enter_kernel because the dry run needs it for the fusion
// mark.
int32_t copt_ops_conv_nhwc(const char* name, _workspace_* ws, _vtensor_* in, _vtensor_* out,
                           _vtensor_* weight, _vtensor_* bias, const conv_param* param) {
  if (weight == nullptr) return report_error(kCoptNoData);
  // The count only grows, so it ends at the largest weight count of the layers seen.
  // copt_ops_conv_nhwc_1x1_s1x1_packed_V8_0 packs into the buffer of that size. This stands before
  // enter_kernel so that a dry run raises it too.
  if (threadpool_holder* holder = ws->registry->holder.get()) {
    holder->scratch_count = std::max(holder->scratch_count, tensor_count(weight));
  }
  // A dry run, too, leaves every tensor in the form that the chosen kernel will ask for.
  if (!f32(in, LAYOUT_NHWC, kRead)) return report_error(kCoptNoData, LogSite::here(3005));
  if (!f32(out, LAYOUT_NHWC, kOverwrite)) return report_error(kCoptNoData, LogSite::here(3007));
  const bool depthwise = is_depthwise(*in, *param);
  // The results are dropped on purpose: these two calls are for the layout, and the kernel fetches
  // both tensors again and reports a failure itself.
  f32(weight, depthwise ? LAYOUT_CHWN : LAYOUT_NHWC, kRead);
  f32(bias, LAYOUT_NHWC, kRead);

  const ConvChoice choice = choose_conv_nhwc(*in, *out, bias != nullptr, *param);
  if (!enter_kernel(ws)) {
    // Marked only for a kernel that applies the recorded activation; the others clear it before
    // they compute, so an activation fused into them would be lost.
    if (choice.fuses) out->fusion_mark = kFusable;
    return 0;
  }
  if (depthwise && is_dilated(*param)) {
    MRAX_LOG_AT(LogSite::here(3064), kLogWarning,
                "depthwiseconv dilw>1 || dilh > 1 is not implemented yet, please contact to rudo!");
  }
  // Comes after the dry run has returned, so a refused layer is reported only when it is really
  // run.
  if (const int32_t refusal = check_conv(Module::kCopt, *in, *out, *param)) return refusal;
  return choice.kernel(name, ws, in, out, weight, bias, param);
}

int32_t copt_ops_conv_nhwc_common_V4(const char* /*name*/, _workspace_* ws, _vtensor_* in,
                                     _vtensor_* out, _vtensor_* weight, _vtensor_* bias,
                                     const conv_param* param) {
  const auto conv = fetch_conv({ws, in, out, weight, bias, param}, LAYOUT_NHWC, LostBias::kFails,
                               LogSite::here(2911));
  if (!conv) return kCoptNoData;
  // Batch items run one after another; the threads share the output rows within an item.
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
  // choose_conv_nhwc reports this kernel as not fusing, so an activation recorded in the output
  // must not be applied here.
  conv->activation = {};
  conv->for_each_item([](const FloatConv& item) {
    lane_dot_conv(item, SumOrder::kGeneral, 0, item.windows.rows.output, 0, item.out_channels());
  });
  return 0;
}

namespace {

// Computes output row y; row(ky) is the padded input row under kernel row ky.
template <int kFilters, typename RowAt>
[[gnu::flatten]] void run_row(const FloatConv& item, const float* packed, int32_t y,
                              auto kernel_rows, auto row_taps, RowAt row) {
  // Distance in floats between neighbouring windows. At stride 2 over 3 channels it is 6, so the
  // window of output column 4 starts 24 floats into each padded row.
  const ptrdiff_t step = ptrdiff_t{item.windows.columns.stride} * item.in.c;
  // Works in whole tiles and whole blocks. The output width must be a multiple of kTilePixels and
  // the channel count a multiple of kFilters, or the last tile would write beyond its row or
  // pixel.
  for (int32_t x = 0; x < item.windows.columns.output; x += kTilePixels) {
    for (int32_t filter = 0; filter < item.out_channels(); filter += kFilters) {
      PackedTile<kFilters> tile(packed + filter * item.filter_size(), item.bias + filter);
      // The tile gets its weights once, at construction, so the kernel rows must be added in
      // rising order to meet the right ones.
      for (int32_t ky = 0; ky < kernel_rows; ++ky)
        tile.accumulate(row(ky) + x * step, step, row_taps);
      // Storing waits until all kernel rows are summed, because the activation must see the full
      // sum and not a part of it.
      tile.store(item.output_pixel(y, x) + filter, item.out.c, item.activation);
    }
  }
}

// A kSize x kSize window over three channels, with every count known at compile time.
template <int kSize>
struct ThreeChannelRows {
  const FloatConv& item;
  const float* packed;
  float* rings;

  void operator()(TaskRange rows) const {
    // A new ring for each task and batch item starts with nothing staged, so no rows of an earlier
    // item are reused. For a 3 x 3 kernel at stride 2, output row 0 stages padded rows 0, 1 and 2;
    // row 1 keeps row 2 and stages rows 3 and 4 over rows 0 and 1.
    RowRing<kSize> ring(item, rings, rows);
    for (int32_t y = rows.begin; y < rows.end; ++y) {
      run_row<kFloatLanes>(item, packed, y, std::integral_constant<int, kSize>{},
                           std::integral_constant<int, 3 * kSize>{},
                           [under = ring.rows_under(y)](int32_t ky) { return under[ky]; });
    }
  }
};

using copt_ops_conv_nhwc_3x3_s2x2_ch3_packed_V4_task = ThreeChannelRows<3>;
using copt_ops_conv_nhwc_5x5_s2x2_ch3_packed_V4_task = ThreeChannelRows<5>;

// A filter has 3 * 3 * 3 = 27 weights for the 3 x 3 kernel and 3 * 5 * 5 = 75 for the 5 x 5 one.
template <int kSize>
void pack_ch3_weights(const float* weights, float* packed, int32_t filters) {
  pack_filters<kFloatLanes>(weights, ptrdiff_t{3} * kSize * kSize, filters, packed);
}

constexpr auto pack_conv_3x3_ch3_weights_f32 = pack_ch3_weights<3>;

// Where a kernel logs: a missing tensor, and the lines of its failed allocations.
struct FailureSites {
  LogSite tensors;
  int32_t rows_line;
  int32_t filters_line;
};

// Shared body of the two three-channel kernels. The weights are packed once on the calling thread,
// before the tasks that read them start; each task then pads its own input rows as it goes.
template <typename RowsTask>
int32_t run_three_channel_conv(const ConvCall& call, void (*pack)(const float*, float*, int32_t),
                               LogSite site, int32_t scratch_line) {
  _workspace_* ws = call.ws;
  auto conv = fetch_conv(call, LAYOUT_NHWC, LostBias::kFails, site);
  if (!conv) return kCoptNoData;
  conv->activation = conv->activation.capped();
  const size_t weights = tensor_count(call.weight);
  // Must equal RowRing's size(), which uses the compile-time kernel height, so the weight tensor's
  // height has to be that of RowsTask.
  const size_t ring = conv->windows.rows.kernel * conv->padded_row_size();
  // Packed weights come first, then one ring for each thread. A 3 x 3 kernel with 32 filters has
  // 864 weights; with padded rows of 225 pixels a ring is 3 * 225 * 3 = 2025 floats, and the ring
  // of task 2 starts at 864 + 2 * 2025 = 4914.
  const Scratch<float> scratch(ws, weights + ws->nthread * ring);
  if (!scratch) return report_error(kCoptNoData, site.at(scratch_line));
  pack(conv->weights, scratch.data(), conv->out_channels());
  conv->for_each_item([&](const FloatConv& item) {
    execute_tasks(ws, split_range(ws->nthread, item.windows.rows.output,
                                  RowsTask{item, scratch.data(), scratch.data() + weights}));
  });
  return 0;
}

constexpr int kWideBlock = 8;

// The kernel's width and height enter only as a product: 3 x 3 over 16 channels gives filters of
// 144 weights and blocks of 8 * 144 = 1152.
void pack_conv_weights_block8_c4_f32(const float* weights, float* packed, int32_t kernel_w,
                                     int32_t kernel_h, int32_t channels, int32_t filters) {
  pack_filters<kWideBlock>(weights, ptrdiff_t{kernel_h} * kernel_w * channels, filters, packed);
}

// Serves any window; `image` is the item with its padding.
struct copt_ops_conv_nhwc_3x3_s1x1_packed_V8_task {
  const FloatConv& item;
  const float* image;
  const float* packed;

  void operator()(TaskRange rows) const {
    const auto& [down, across] = item.windows;
    for (int32_t y = rows.begin; y < rows.end; ++y) {
      // Padded rows are addressed straight in the shared image, which tasks only read. At stride 1
      // and a kernel height of 3, output row 5 uses padded rows 5, 6 and 7.
      run_row<kWideBlock>(item, packed, y, down.kernel, across.kernel * item.in_channels(),
                          [this, top = y * down.stride](int32_t ky) {
                            return image + (top + ky) * item.padded_row_size();
                          });
    }
  }
};

// Shared body of the two kernels with blocks of 8 filters. It pads the whole image up front
// instead of keeping a ring for each task, so any stride and kernel height can be served.
int32_t run_wide_conv(const ConvCall& call, int32_t tasks, bool fuses, const FailureSites& sites) {
  auto conv = fetch_conv(call, LAYOUT_NHWC, LostBias::kFails, sites.tensors);
  if (!conv) return kCoptNoData;
  if (!fuses) conv->activation = {};
  const WindowAxis& down = conv->windows.rows;
  const WindowAxis& across = conv->windows.columns;

  // Stays empty for a layer without padding. The tasks then read the input itself, whose rows have
  // exactly padded_row_size() values when the pads are 0.
  Scratch<float> padded;
  if ((down.pad | across.pad | conv->pad_bottom | conv->pad_right) != 0) {
    // Room for one padded item: 56 x 56 pixels of 16 channels with a pad of 1 on each side take 58
    // * 58 * 16 = 53824 floats.
    padded = Scratch<float>(call.ws,
                            (down.pad + down.input + conv->pad_bottom) * conv->padded_row_size());
    if (!padded) return report_error(kCoptNoData, sites.tensors.at(sites.rows_line));
  }
  const Scratch<float> packed(call.ws, tensor_count(call.weight));
  if (!packed) {
    MRAX_LOG_AT(sites.tensors.at(sites.filters_line), kLogError, "Malloc failed for packed_filt");
    return kCoptOutOfMemory;
  }
  pack_conv_weights_block8_c4_f32(conv->weights, packed.data(), across.kernel, down.kernel,
                                  conv->in_channels(), conv->out_channels());

  conv->for_each_item([&](const FloatConv& item) {
    // The batch items take turns in the one padded buffer, so an item's tasks must have finished
    // before the next item is padded over it.
    if (padded) {
      pad_image_nhwc_f32(item.input, padded.data(), across.input, down.input, item.in_channels(),
                         across.pad, item.pad_right, down.pad, item.pad_bottom);
    }
    const copt_ops_conv_nhwc_3x3_s1x1_packed_V8_task task{item, padded ? padded.data() : item.input,
                                                          packed.data()};
    execute_tasks(call.ws, split_range(tasks, down.output, task));
  });
  return 0;
}

}  // namespace

int32_t copt_ops_conv_nhwc_3x3_s2x2_ch3_packed_V4(_workspace_* ws, _vtensor_* in, _vtensor_* out,
                                                  _vtensor_* weight, _vtensor_* bias,
                                                  const conv_param* param) {
  return run_three_channel_conv<copt_ops_conv_nhwc_3x3_s2x2_ch3_packed_V4_task>(
      {ws, in, out, weight, bias, param}, pack_conv_3x3_ch3_weights_f32, LogSite::here(1209), 1233);
}

int32_t copt_ops_conv_nhwc_5x5_s2x2_ch3_packed_V4(_workspace_* ws, _vtensor_* in, _vtensor_* out,
                                                  _vtensor_* weight, _vtensor_* bias,
                                                  const conv_param* param) {
  return run_three_channel_conv<copt_ops_conv_nhwc_5x5_s2x2_ch3_packed_V4_task>(
      {ws, in, out, weight, bias, param}, pack_ch3_weights<5>, LogSite::here(2125), 2156);
}

int32_t copt_ops_conv_nhwc_packed_V8(_workspace_* ws, _vtensor_* in, _vtensor_* out,
                                     _vtensor_* weight, _vtensor_* bias, const conv_param* param) {
  // One task and no fusion, in line with the false that choose_conv_nhwc returns for this kernel.
  return run_wide_conv({ws, in, out, weight, bias, param}, /*tasks=*/1, /*fuses=*/false,
                       {LogSite::here(2296), 2312, 2328});
}

int32_t copt_ops_conv_nhwc_3x3_s1x1_packed_V8(_workspace_* ws, _vtensor_* in, _vtensor_* out,
                                              _vtensor_* weight, _vtensor_* bias,
                                              const conv_param* param) {
  // The window still comes from the weight tensor; what sets this kernel apart from
  // copt_ops_conv_nhwc_packed_V8 is the split over the threads and the fused activation.
  return run_wide_conv({ws, in, out, weight, bias, param}, ws->nthread, /*fuses=*/true,
                       {LogSite::here(2650), 2666, 2681});
}

}  // namespace MRAX
