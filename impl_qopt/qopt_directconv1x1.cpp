// Pointwise convolutions (1 x 1, no padding) on the widening tile.

#include "impl_qopt/qopt_conv_driver.h"
#include "impl_qopt/qopt_staging.h"
#include "impl_qopt/qopt_wide_tile.h"

namespace MRAX {
namespace {

// A task stages this many pixels at a time, so that they are still in the first-level cache when
// the tile reads them.
constexpr int kStagedPixels = 64;

// Stages what a group of `count` output pixels reads: input pixels that are `step` pixels apart,
// and those between them, which is cheaper than picking them out.
void pack_pixels4_q(const uint8_t* first_pixel, int16_t* area, int channels, uint8_t zero,
                    int count, int step) {
  // Stops at the last pixel that is needed rather than at a full stride after it, so nothing
  // beyond the group is read. With 64 pixels, step 2 and 3 channels it stages 127 pixels, or 381
  // codes.
  stage_codes(first_pixel, ptrdiff_t{(count - 1) * step + 1} * channels, zero, area);
}

// The part shared by the two ways of splitting below: it stages a group of pixels in the task's
// own area, convolves it, and goes on to the next group in the same area.
struct PixelGroups {
  const ConvLayer* layer;
  const int16_t* filter;
  const TaskAreas<int16_t>* areas;

  // Computes `count` neighbouring output pixels.
  void compute(TaskRange task, const uint8_t* in, uint8_t* out, int count) const {
    int16_t* area = areas->of(task);
    const ptrdiff_t step = ptrdiff_t{layer->stride_w} * layer->in_c;
    const int16_t* windows[kStagedPixels];
    // Each group is staged at the start of the same area, so this list is built once. A shorter
    // last group uses only its first entries: 150 pixels run as groups of 64, 64 and 22.
    list_windows<int16_t>(area, step, std::min(count, kStagedPixels), windows);
    for (ptrdiff_t done = 0; done < count; done += kStagedPixels) {
      const int pixels = std::min<int>(count - done, kStagedPixels);
      pack_pixels4_q(in + done * step, area, layer->in_c, layer->input_zero, pixels,
                     layer->stride_w);
      convolve_windows(*layer, filter, windows, {out + done * layer->out_c, pixels});
    }
  }
};

// At stride 1 the image is one long row.
struct PixelsTask : PixelGroups {
  // Correct only at stride 1 with input rows that follow each other without gaps, since the output
  // pixel number is used directly as the input pixel number.
  void operator()(TaskRange pixels) const {
    const ptrdiff_t first = pixels.begin;
    compute(pixels, layer->input + first * layer->in_c, layer->output + first * layer->out_c,
            pixels.size());
  }
  TaskList split(int32_t parts) const {
    return split_in_steps(parts, layer->out_pixels(), 4, *this);
  }
};

// Used where the stride may exceed 1. The input position then jumps at the end of an output row,
// so each row starts afresh from its own input row and groups never cross a row end.
struct RowsTask : PixelGroups {
  void operator()(TaskRange rows) const {
    for (int y = rows.begin; y < rows.end; ++y)
      compute(rows, layer->padded_row(y * layer->stride_h),
              layer->output + y * layer->out_row_size(), layer->out_w);
  }
  TaskList split(int32_t parts) const { return split_range(parts, layer->out_h, *this); }
};

using qopt_ops_conv_nhwc_1x1_s1x1_packed_n8_c4_w4_0_task = PixelsTask;
using qopt_ops_conv_nhwc_1x1_s1x1_packed_n4_task = PixelsTask;
using qopt_ops_conv_nhwc_1x1_s2x2_packed_n4_w4_ch3_task = RowsTask;

template <typename Work>
int32_t run_packed_1x1(const ConvCall& call, LogSite site = LogSite::here()) {
  ConvLayer layer;
  if (const int32_t error = bind_conv_layer(call, site, &layer)) return error;
  // A single output pixel takes its own path, before the areas and the filter are allocated.
  if (layer.out_pixels() == 1)
    return compute_one_pixel_layer(call, layer) ? 0 : report_error(kQoptNoData, site);
  // The area holds the largest group a task can stage. With 64 pixels, stride 2 and 3 channels
  // that is 384 elements plus the slack, enough for the 381 codes staged. Smaller outputs ask for
  // less.
  const size_t pixels = std::min(layer.out_pixels(), kStagedPixels);
  const TaskAreas<int16_t> areas(call.ws, pixels * layer.stride_w * layer.in_c + kStagedSlack);
  const Scratch<int16_t> filter(call.ws, packed_filter_size(layer));
  if (!areas || !filter) return report_error(kQoptNoData, site);

  pack_conv_weights_block8_u8(layer, filter.data());
  return compute_batch(call, layer, [&](const ConvLayer& item) {
    qopt_work_process(call.ws, Work{{&item, filter.data(), &areas}}.split(call.ws->nthread));
  });
}

// Pixel by pixel, with unpacked weights: the form for a network's last layer, which has one pixel.
struct qopt_ops_conv_nhwc_1x1_s1x1_common_task {
  const ConvLayer* layer;
  const TaskAreas<int16_t>* areas;

  // The split is over output channels, so even a single pixel can be shared among threads. Every
  // task visits all pixels and stages each window in its own area, but passes on only its own
  // channel range to be computed.
  void operator()(TaskRange channels) const {
    int16_t* window = areas->of(channels);
    const ptrdiff_t step = ptrdiff_t{layer->stride_w} * layer->in_c;
    uint8_t* out = layer->output;
    for (int y = 0; y < layer->out_h; ++y) {
      const uint8_t* row = layer->padded_row(y * layer->stride_h);
      for (int x = 0; x < layer->out_w; ++x, out += layer->out_c) {
        stage_codes(row + x * step, layer->in_c, layer->input_zero, window);
        convolve_one_window(*layer, window, channels.begin, channels.end, out);
      }
    }
  }
};

}  // namespace

// The order of the tests matters. A dense layer with enough input channels goes to GEMM before the
// bias is looked at. After that, a missing bias or an output channel count that is no multiple of
// 4 rules out the packed kernels. With 64 channels in and out, a bias, stride 1 and too few
// channels for GEMM, an 8 x 8 output takes n8_c4_w4, while 7 x 7 has 49 pixels and takes n4.
ConvKernel choose_1x1_kernel(const ConvCall& call, const XzpThresholds& thresholds) {
  const tensor_shape &in = *call.in, &out = *call.out;
  const bool dense = call.has_stride(1, 1);
  if (dense && int64_t{in.c} >= thresholds[t1x1s1x1]) return qopt_ops_gemm_nhwc_1x1_s1x1;
  if (!call.bias || out.c % 4 != 0) return qopt_ops_conv_nhwc_1x1_s1x1_common;
  if (dense && in.c % 4 == 0 && out.c % 8 == 0 && out.h * out.w % 4 == 0)
    return qopt_ops_conv_nhwc_1x1_s1x1_packed_n8_c4_w4_0;
  if (dense) return qopt_ops_conv_nhwc_1x1_s1x1_packed_n4;
  if (call.has_stride(2, 2) && in.c == 3 && out.w % 4 == 0)
    return qopt_ops_conv_nhwc_1x1_s2x2_packed_n4_w4_ch3;
  return qopt_ops_conv_nhwc_1x1_s1x1_common;
}

int32_t qopt_ops_conv_nhwc_1x1(const ConvCall& call) {
  if (!enter_kernel(call.ws)) return 0;
  return choose_1x1_kernel(call, call.ws->registry->qopt_xzp_thresdhold)(call);
}

int32_t qopt_ops_conv_nhwc_1x1_s1x1_packed_n8_c4_w4_0(const ConvCall& call) {
  return run_packed_1x1<qopt_ops_conv_nhwc_1x1_s1x1_packed_n8_c4_w4_0_task>(call);
}

int32_t qopt_ops_conv_nhwc_1x1_s1x1_packed_n4(const ConvCall& call) {
  return run_packed_1x1<qopt_ops_conv_nhwc_1x1_s1x1_packed_n4_task>(call);
}

int32_t qopt_ops_conv_nhwc_1x1_s2x2_packed_n4_w4_ch3(const ConvCall& call) {
  return run_packed_1x1<qopt_ops_conv_nhwc_1x1_s2x2_packed_n4_w4_ch3_task>(call);
}

int32_t qopt_ops_conv_nhwc_1x1_s1x1_common(const ConvCall& call) {
  if (!enter_kernel(call.ws)) return 0;
  ConvLayer layer;
  if (const int32_t error = bind_conv_layer(call, LogSite::here(), &layer)) return error;
  const TaskAreas<int16_t> areas(call.ws, layer.in_c + kStagedSlack);
  if (!areas) return report_error(kQoptNoData);

  // Uses several threads only if each would get at least kBlockChannels output channels. Otherwise
  // a single task computes them all.
  const int32_t parts = layer.out_c / call.ws->nthread >= kBlockChannels ? call.ws->nthread : 1;
  return compute_batch(call, layer, [&](const ConvLayer& item) {
    const qopt_ops_conv_nhwc_1x1_s1x1_common_task task = {&item, &areas};
    qopt_work_process(call.ws, split_range(parts, item.out_c, task));
  });
}

}  // namespace MRAX
