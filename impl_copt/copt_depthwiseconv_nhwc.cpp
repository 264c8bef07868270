// Float depthwise convolution in NHWC order. The weights lie tap by tap with the channel fastest,
// like the pixels, so the lanes of a vector are neighbouring channels.

#include "impl_copt/copt_conv_layer.h"

namespace MRAX {
namespace {

// Without a bias the sums start at zero. `lanes` is below four just for the last channels of a
// pixel.
float32x4_t load_bias(const FloatConv& item, int32_t channel, int32_t lanes) {
  return item.bias ? load_lanes(item.bias + channel, lanes) : vdupq_n_f32(0.0f);
}

// One output pixel's clipped window.
struct ClippedWindow {
  const FloatConv& item;
  // Kernel rows first, first + 1, ... meet input rows source, source + 1, ..., `count` of them;
  // columns work alike. With first 1, source 0 and count 2, kernel rows 1 and 2 meet input rows 0
  // and 1.
  WindowTaps rows;
  WindowTaps columns;
  float* output;

  // Keeps kVectors sums in flight over the whole window, so the window is walked once for each
  // group of channels. A short `lanes` is used with a single vector only, since vectors lie
  // kFloatLanes apart.
  template <int kVectors>
  void run_channels(int32_t first, int32_t lanes = kFloatLanes) const {
    float32x4_t sums[kVectors];
    for (int v = 0; v < kVectors; ++v) sums[v] = load_bias(item, first + v * kFloatLanes, lanes);
    for (int32_t y = 0; y < rows.count; ++y) {
      for (int32_t x = 0; x < columns.count; ++x) {
        // Steps by the full kernel width, not the clipped count: in a 3 x 3 kernel with first row
        // 1 and first column 1, the first tap used is 1 * 3 + 1 = 4.
        const ptrdiff_t tap = (rows.first + y) * item.windows.columns.kernel + columns.first + x;
        const float* input = item.input_pixel(rows.source + y, columns.source + x) + first;
        const float* weights = item.weights + tap * item.in.c + first;
        for (ptrdiff_t v = 0; v < kVectors; ++v) {
          sums[v] = add_product(sums[v], load_lanes(input + v * kFloatLanes, lanes),
                                load_lanes(weights + v * kFloatLanes, lanes));
        }
      }
    }
    // The activation must wait until every tap is added, as it applies to the finished sum.
    for (ptrdiff_t v = 0; v < kVectors; ++v) {
      store_lanes(output + first + v * kFloatLanes, item.activation(sums[v]), lanes);
    }
  }

  [[gnu::flatten]] void run() const {
    const int32_t channels = item.in_channels();
    int32_t c = 0;
    // For 23 channels this makes one pass of 16, one of 4 and a last one of 3 lanes.
    for (; c + 16 <= channels; c += 16) run_channels<4>(c);
    for (; c + 4 <= channels; c += 4) run_channels<1>(c);
    if (c < channels) run_channels<1>(c, channels - c);
  }
};

// A 3 x 3 window over channels in eights, kPixels output pixels at a time.
template <int kStride, int kPixels>
struct Depthwise3x3Rows {
  static constexpr int kSize = 3;
  // There is no tail for leftover channels, so the channel count must be a multiple of eight;
  // choose_depthwiseconv_nhwc checks this on the output shape.
  static constexpr int kChannels = 8;
  using Ring = RowRing<kSize>;

  const FloatConv& item;
  // One block with room for the rings of all tasks; each task builds its ring from this pointer
  // and its own range.
  float* rings;

  void operator()(TaskRange rows) const {
    Ring ring(item, rings, rows);
    for (int32_t y = rows.begin; y < rows.end; ++y) {
      // Three row pointers, one for each kernel row. run_lanes clips nothing, so they have to be
      // readable at every column the window touches, those in the padding included.
      const auto under = ring.rows_under(y);
      // There is no tail for leftover pixels either. At kPixels = 2 the output width must be even:
      // a width of 5 would reach x = 4 and also write pixel 5, past the row.
      for (int32_t x = 0; x < item.windows.columns.output; x += kPixels) {
        for (int32_t c = 0; c < item.in_channels(); c += kChannels) {
          run_lanes(under, y, x, c);
          run_lanes(under, y, x, c + kFloatLanes);
        }
      }
    }
  }

  void run_lanes(const std::array<const float*, kSize>& under, int32_t y, int32_t x,
                 int32_t c) const {
    const ptrdiff_t channels = item.in.c;
    float32x4_t sums[kPixels];
    for (float32x4_t& sum : sums) sum = load_bias(item, c, kFloatLanes);
    for (int ky = 0; ky < kSize; ++ky) {
      for (int kx = 0; kx < kSize; ++kx) {
        // All kPixels sums share this weight vector, so handling two pixels together halves the
        // weight loads.
        const float32x4_t weights = vld1q_f32(item.weights + (ky * kSize + kx) * channels + c);
        for (int p = 0; p < kPixels; ++p) {
          // Input column for pixel x + p and tap kx: at stride 2, x = 3 and kx = 2 it is 3 * 2 + 2
          // = 8.
          const float* input = under[ky] + ((x + p) * kStride + kx) * channels + c;
          sums[p] = add_product(sums[p], vld1q_f32(input), weights);
        }
      }
    }
    for (int p = 0; p < kPixels; ++p)
      vst1q_f32(item.output_pixel(y, x + p) + c, item.activation(sums[p]));
  }
};

using copt_ops_depthwiseconv_nhwc_3x3_s2x2_d8_task = Depthwise3x3Rows<2, 1>;
using copt_ops_depthwiseconv_nhwc_3x3_s1x1_d8_V2_task = Depthwise3x3Rows<1, 2>;

struct Variant {
  // If an even split would give each thread fewer rows than this, all rows run as one task.
  int32_t min_rows_per_task;
  LostBias lost_bias = LostBias::kFails;
  // When set, the activation is replaced by its capped() form before any task starts.
  bool capped = false;
};

template <typename RowsTask>
int32_t run_3x3(const ConvCall& call, const Variant& variant, LogSite site = LogSite::here()) {
  _workspace_* ws = call.ws;
  if (!enter_kernel(ws)) return 0;
  auto conv = fetch_conv(call, LAYOUT_CHWN, variant.lost_bias, site);
  if (!conv) return kCoptNoData;
  if (variant.capped) conv->activation = conv->activation.capped();
  const int32_t rows = conv->windows.rows.output;
  // With 4 threads and a minimum of 8, 40 rows give 10 each and so 4 tasks, while 28 rows give 7
  // each and so a single task.
  const int32_t tasks = task_count(ws, rows, variant.min_rows_per_task);
  // Allocated once and reused for each batch item. The size rests on the same `tasks` that
  // split_range receives below; the two must stay equal, or tasks would lack room for their rings.
  const Scratch<float> rings(ws, tasks * RowsTask::Ring::size(*conv));
  if (!rings) return report_error(kCoptNoData, site);
  conv->for_each_item([&](const FloatConv& item) {
    execute_tasks(ws, split_range(tasks, rows, RowsTask{item, rings.data()}));
  });
  return 0;
}

}  // namespace

FloatConvKernel* choose_depthwiseconv_nhwc(const tensor_shape& out, bool has_bias,
                                           const conv_param& param) {
  // The fast kernels have no channel tail, so other channel counts, like missing biases, other
  // kernel sizes and strides other than 1 or 2, go to the common kernel.
  if (out.c % 8 == 0 && has_bias && param.kernel_h == 3 && param.kernel_w == 3 &&
      param.stride_h == param.stride_w) {
    if (param.stride_h == 2) return copt_ops_depthwiseconv_nhwc_3x3_s2x2_d8;
    if (param.stride_h == 1) {
      // The V2 kernel writes two pixels at a time and cannot finish an odd width, which goes to
      // the one-pixel kernel.
      return out.w % 2 == 0 ? copt_ops_depthwiseconv_nhwc_3x3_s1x1_d8_V2
                            : copt_ops_depthwiseconv_nhwc_3x3_s1x1_d8;
    }
  }
  return copt_ops_depthwiseconv_nhwc_common;
}

int32_t copt_ops_depthwiseconv_nhwc(const char* name, _workspace_* ws, _vtensor_* in,
                                    _vtensor_* out, _vtensor_* weight, _vtensor_* bias,
                                    const conv_param* param) {
  if (!enter_kernel(ws)) return 0;
  return choose_depthwiseconv_nhwc(*out, bias != nullptr, *param)(name, ws, in, out, weight, bias,
                                                                  param);
}

int32_t copt_ops_depthwiseconv_nhwc_common(const char* /*name*/, _workspace_* ws, _vtensor_* in,
                                           _vtensor_* out, _vtensor_* weight, _vtensor_* bias,
                                           const conv_param* param) {
  if (!enter_kernel(ws)) return 0;
  const auto conv = fetch_conv({ws, in, out, weight, bias, param}, LAYOUT_CHWN, LostBias::kFails);
  if (!conv) return kCoptNoData;
  conv->for_each_item([](const FloatConv& item) {
    const auto& [down, across] = item.windows;
    for (int32_t y = 0; y < down.output; ++y) {
      for (int32_t x = 0; x < across.output; ++x) {
        // Clipping each pixel's window here avoids row rings and padding copies, and lets this
        // kernel take any channel count and kernel size. It runs on the calling thread.
        ClippedWindow{item, down.taps(y), across.taps(x), item.output_pixel(y, x)}.run();
      }
    }
  });
  return 0;
}

int32_t copt_ops_depthwiseconv_nhwc_3x3_s2x2_d8(const char* /*name*/, _workspace_* ws,
                                                _vtensor_* in, _vtensor_* out, _vtensor_* weight,
                                                _vtensor_* bias, const conv_param* param) {
  return run_3x3<copt_ops_depthwiseconv_nhwc_3x3_s2x2_d8_task>(
      {ws, in, out, weight, bias, param},
      {.min_rows_per_task = 8, .lost_bias = LostBias::kIgnored});
}

int32_t copt_ops_depthwiseconv_nhwc_3x3_s1x1_d8_V2(const char* /*name*/, _workspace_* ws,
                                                   _vtensor_* in, _vtensor_* out, _vtensor_* weight,
                                                   _vtensor_* bias, const conv_param* param) {
  return run_3x3<copt_ops_depthwiseconv_nhwc_3x3_s1x1_d8_V2_task>(
      {ws, in, out, weight, bias, param}, {.min_rows_per_task = 4, .capped = true});
}

int32_t copt_ops_depthwiseconv_nhwc_3x3_s1x1_d8(const char* /*name*/, _workspace_* ws,
                                                _vtensor_* in, _vtensor_* out, _vtensor_* weight,
                                                _vtensor_* bias, const conv_param* param) {
  // The rows for each thread cannot reach this minimum when there are several threads, so the work
  // always stays in one task.
  return run_3x3<Depthwise3x3Rows<1, 1>>({ws, in, out, weight, bias, param},
                                         {.min_rows_per_task = INT32_MAX});
}

}  // namespace MRAX
