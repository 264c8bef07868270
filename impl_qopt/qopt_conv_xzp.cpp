// The convolutions on the xzp tile, which the larger cores run faster than the widening one.

#include <cstdio>

#include "impl_qopt/qopt_conv_driver.h"
#include "impl_qopt/qopt_staging.h"
#include "impl_qopt/qopt_xzp_tile.h"

namespace MRAX {
namespace {

// The pixels that a task hands to the tile at a time.
constexpr int kPanelPixels = 64;

// Window terms are added up this many at a time, so that many may be read past the last.
constexpr int kTermStep = 16;

// The padded image in the tile's form, and each of its pixels' term.
struct XzpImage {
  const ConvLayer* layer;
  int8_t* pixels;
  int32_t* terms;
};

struct qopt_conv_xzp_sum_input_channel_nhwc_task : XzpImage {
  void operator()(TaskRange rows) const {
    const PaddedRow parts(*layer);
    const ptrdiff_t pixel_size = xzp_pixel_size(*layer);
    ptrdiff_t at = ptrdiff_t{rows.begin} * layer->padded_w();
    // `source` is null for padding.
    const auto append = [&](const uint8_t* source, int count) {
      if (source)
        xzp_convert_pixels(*layer, source, count, pixels + at * pixel_size, terms + at);
      else if (count > 0)
        xzp_fill_padding(*layer, count, pixels + at * pixel_size, terms + at);
      at += count;
    };
    for (int y = rows.begin; y < rows.end; ++y) {
      append(nullptr, parts.left);
      append(layer->padded_row(y), parts.real);
      append(nullptr, parts.right);
    }
  }
};

// totals[i] = the sum of the terms of the window that starts at terms[i], for `count` values of i
// rounded up to kTermStep.
void add_window_terms(const ConvShape& shape, const int32_t* terms, ptrdiff_t count,
                      int32_t* totals) {
  constexpr int kQuads = kTermStep / 4;
  const ptrdiff_t width = shape.padded_w(), kernel_h = shape.kernel_h, kernel_w = shape.kernel_w;
  for (ptrdiff_t i = 0; i < count; i += kTermStep) {
    int32x4_t sums[kQuads] = {};
    for (ptrdiff_t ky = 0; ky < kernel_h; ++ky) {
      const int32_t* row = terms + i + ky * width;
      for (const int32_t* tap = row; tap != row + kernel_w; ++tap)
#pragma GCC unroll 4
        for (int q = 0; q < kQuads; ++q) sums[q] = vaddq_s32(sums[q], vld1q_s32(tap + 4 * q));
    }
#pragma GCC unroll 4
    for (int q = 0; q < kQuads; ++q) vst1q_s32(totals + i + 4 * q, sums[q]);
  }
}

// From the first window of `rows` output rows to the last, in pixels of the padded image.
ptrdiff_t window_span(const ConvShape& shape, int rows) {
  return ptrdiff_t{rows - 1} * shape.stride_h * shape.padded_w() +
         (shape.out_w - 1) * shape.stride_w + 1;
}

struct qopt_ops_conv_xzp_nhwc_neon_task : XzpImage {
  const int8_t* kernel;
  const int8_t* const* windows;  // of every output pixel
  const TaskAreas<int32_t>* areas;

  void operator()(TaskRange rows) const {
    const ConvShape shape = *layer;
    const ptrdiff_t row_step = ptrdiff_t{shape.stride_h} * shape.padded_w();
    int32_t* totals = areas->of(rows);
    add_window_terms(shape, terms + rows.begin * row_step, window_span(shape, rows.size()), totals);
    // Keeps the totals of the windows that exist.
    int32_t* kept = totals;
    for (int y = 0; y < rows.size(); ++y) {
      const int32_t* row = totals + y * row_step;
      if (shape.stride_w == 1)
        std::memmove(kept, row, shape.out_w * sizeof *row);
      else
        for (ptrdiff_t x = 0; x < shape.out_w; ++x) kept[x] = row[x * shape.stride_w];
      kept += shape.out_w;
    }
    xzp_convolve_windows(
        *layer, kernel, windows + rows.begin * shape.out_w, totals,
        {layer->output + rows.begin * shape.out_row_size(), rows.size() * shape.out_w});
  }
};

struct qopt_ops_gemm_xzp_nhwc_neon_task {
  const ConvLayer* layer;
  const int8_t* kernel;
  const TaskAreas<int8_t>* panels;

  void operator()(TaskRange range) const {
    int8_t* panel = panels->of(range);
    const int8_t* windows[kPanelPixels];
    int32_t terms[kPanelPixels];
    list_windows<int8_t>(panel, xzp_pixel_size(*layer), std::min(range.size(), kPanelPixels),
                         windows);
    for (ptrdiff_t first = range.begin; first < range.end; first += kPanelPixels) {
      const int pixels = std::min<int>(range.end - first, kPanelPixels);
      xzp_convert_pixels(*layer, layer->input + first * layer->in_c, pixels, panel, terms);
      xzp_convolve_windows(*layer, kernel, windows, terms,
                           {layer->output + first * layer->out_c, pixels});
    }
  }
};

// Equal shares, rounded up, for as many of the engine's threads as that leaves work for.
int32_t share_of(const _workspace_* ws, int32_t total) {
  return (total + ws->nthread - 1) / ws->nthread;
}

template <typename Body>
void run_in_shares(_workspace_* ws, int32_t total, const Body& body) {
  qopt_work_process(ws, split_in_steps(ws->nthread, total, share_of(ws, total), body));
}

}  // namespace

int32_t qopt_ops_conv_xzp_nhwc(const ConvCall& call) {
  ConvLayer layer;
  if (const int32_t error = bind_conv_layer(call, LogSite::here(), &layer)) return error;
  if (layer.out_pixels() == 1) return compute_one_pixel_layer(call, layer) ? 0 : kQoptNoScratch;
  const size_t padded_pixels = static_cast<size_t>(layer.padded_h()) * layer.padded_w();
  const Scratch<int8_t> kernel(call.ws, xzp_kernel_size(layer));
  const Scratch<int8_t> pixels(call.ws, padded_pixels * xzp_pixel_size(layer));
  const Scratch<int32_t> terms(call.ws, padded_pixels + kTermStep);
  const Scratch<const int8_t*> windows(call.ws, layer.out_pixels());
  const TaskAreas<int32_t> totals(call.ws,
                                  window_span(layer, share_of(call.ws, layer.out_h)) + kTermStep);
  if (!kernel || !pixels || !terms || !windows || !totals) return kQoptNoScratch;

  qopt_xzp_pack_kernel(layer, kernel.data());
  list_image_windows<int8_t>(layer, pixels.data(), xzp_pixel_size(layer), windows.data());
  std::fill_n(terms.data() + padded_pixels, kTermStep, 0);
  return compute_batch(call, layer, [&](const ConvLayer& item) {
    const XzpImage image = {&item, pixels.data(), terms.data()};
    run_in_shares(call.ws, item.padded_h(), qopt_conv_xzp_sum_input_channel_nhwc_task{image});
    run_in_shares(call.ws, item.out_h,
                  qopt_ops_conv_xzp_nhwc_neon_task{image, kernel.data(), windows.data(), &totals});
  });
}

int32_t qopt_ops_gemm_nhwc_1x1_s1x1(const ConvCall& call) {
  ConvLayer layer;
  if (const int32_t error = bind_conv_layer(call, LogSite::here(), &layer)) return error;
  if (layer.out_pixels() == 1) return compute_one_pixel_layer(call, layer) ? 0 : kQoptNoScratch;
  const Scratch<int8_t> packed_kernel(call.ws, xzp_kernel_size(layer));
  if (!packed_kernel) {
    std::printf("xyz qopt_ops_gemm_nhwc_1x1_s1x1, packed_kernel mallock failed");
    return kQoptNoScratch;
  }
  const TaskAreas<int8_t> panels(
      call.ws, std::min(layer.out_pixels(), kPanelPixels) * xzp_pixel_size(layer));
  if (!panels) return kQoptNoScratch;

  qopt_xzp_pack_kernel(layer, packed_kernel.data());
  return compute_batch(call, layer, [&](const ConvLayer& item) {
    run_in_shares(call.ws, item.out_pixels(),
                  qopt_ops_gemm_xzp_nhwc_neon_task{&item, packed_kernel.data(), &panels});
  });
}

}  // namespace MRAX
