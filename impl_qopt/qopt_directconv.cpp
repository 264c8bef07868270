// Convolutions with a window of several pixels, on the widening tile. The kernels differ in how
// much of the input they stage at a time (the image, a few rows or one window), in how they split
// the work, and in what they report when memory runs out.

#include <cstring>

#include "impl_qopt/qopt_conv_driver.h"
#include "impl_qopt/qopt_staging.h"
#include "impl_qopt/qopt_wide_tile.h"

namespace MRAX {
namespace {

// The size is in int16 elements, and the cast makes the multiplication run in size_t. `rows` is
// the padded image height when everything is staged at once, or the kernel height when a task
// slides over the rows.
size_t staged_size(const ConvShape& shape, int rows) {
  return rows * static_cast<size_t>(shape.padded_row_size()) + kStagedSlack;
}

// `buffer` is null for one that has no name of its own.
int32_t report_no_scratch(const char* buffer, LogSite site) {
  // The name also decides the error code: a nameless buffer gives kQoptNoData and a named one
  // kQoptOutOfMemory, so naming a buffer changes what the caller gets back as well as the log.
  if (!buffer) return report_error(kQoptNoData, site);
  MRAX_LOG_AT(site, kLogError, "Malloc failed for %s", buffer);
  return kQoptOutOfMemory;
}

// The whole image, staged once.

struct StagedImage {
  const ConvLayer* layer;
  const int16_t* filter;
  const int16_t* const* windows;  // of every output pixel

  // Output pixels are numbered row by row, and `windows` follows the same numbering, so one index
  // finds both the input window and the output position. With out_c = 8, pixel 7 is written from
  // output + 56.
  void compute(int first_pixel, int pixels) const {
    convolve_windows(*layer, filter, windows + first_pixel,
                     {layer->output + ptrdiff_t{first_pixel} * layer->out_c, pixels});
  }
};

// Takes whole output rows and turns them into pixel numbers: with out_w = 10, rows 2 to 4 become
// 30 pixels starting at pixel 20. Tasks share the staged image, the filter and the window list for
// reading, and write separate parts of the output.
struct StagedRowsTask : StagedImage {
  void operator()(TaskRange rows) const {
    compute(rows.begin * layer->out_w, rows.size() * layer->out_w);
  }
  void launch(_workspace_* ws) const {
    qopt_work_process(ws, split_range(ws->nthread, layer->out_h, *this));
  }
};

// Splits the flat pixel count in steps of 4, so a range may begin or end inside a row. An output
// of one long row can thus still be shared among threads, which a split by rows cannot do.
struct StagedPixelsTask : StagedImage {
  void operator()(TaskRange pixels) const { compute(pixels.begin, pixels.size()); }
  void launch(_workspace_* ws) const {
    qopt_work_process(ws, split_in_steps(ws->nthread, layer->out_pixels(), 4, *this));
  }
};

// Has the same `launch` as the tasks above so that `run_staged_conv` can take it as its Work, but
// it computes all pixels directly and never touches the thread pool.
struct OnCallingThread : StagedImage {
  void launch(_workspace_* /*ws*/) const { compute(0, layer->out_pixels()); }
};

// Callers fill this by position or by field name, so the order of the fields matters. A name left
// null makes a failed allocation of that buffer return kQoptNoData. Whatever `pack` writes has to
// fit in packed_filter_size elements.
struct StagedKernel {
  const char* filter_name = nullptr;  // the names under which the log reports these buffers
  const char* windows_name = nullptr;
  void (*pack)(const ConvLayer&, int16_t*) = pack_conv_weights_block8_u8;
};

// The filter is packed and the windows are listed once, while the image is staged again for every
// batch item into the same buffer. That is why the window pointers stay valid from item to item,
// and why the tasks of one item must be finished before the next item is staged.
template <typename Work>
int32_t run_staged_conv(const ConvCall& call, const StagedKernel& kernel,
                        LogSite site = LogSite::here()) {
  ConvLayer layer;
  if (const int32_t error = bind_conv_layer(call, site, &layer)) return error;
  const Scratch<int16_t> image(call.ws, staged_size(layer, layer.padded_h()));
  if (!image) return report_error(kQoptNoData, site);
  const Scratch<int16_t> filter(call.ws, packed_filter_size(layer));
  if (!filter) return report_no_scratch(kernel.filter_name, site);
  const Scratch<const int16_t*> windows(call.ws, layer.out_pixels());
  if (!windows) return report_no_scratch(kernel.windows_name, site);

  kernel.pack(layer, filter.data());
  // Records addresses inside `image`, so it can run before any pixel has been staged there.
  list_image_windows<int16_t>(layer, image.data(), layer.in_c, windows.data());
  return compute_batch(call, layer, [&](const ConvLayer& item) {
    stage_rows(item, 0, item.padded_h(), image.data());
    Work{{&item, filter.data(), windows.data()}}.launch(call.ws);
  });
}

// The rows of one output row's windows, staged by the task that needs them.

struct RowWindowTask {
  const ConvLayer* layer;
  const int16_t* filter;
  // Both areas are per task, because every task slides its own rows and would otherwise overwrite
  // those of another.
  const TaskAreas<int16_t>* staged_rows;
  const TaskAreas<const int16_t*>* row_windows;

  // Keeps kernel_h staged input rows and slides them down by stride_h for each output row, so that
  // rows shared by neighbouring windows are staged only once within a range.
  void operator()(TaskRange rows) const {
    int16_t* staged = staged_rows->of(rows);
    const int16_t** windows = row_windows->of(rows);
    // The windows point at fixed places in the area. Later rows are moved under them, so one list
    // serves the whole range.
    list_windows<int16_t>(staged, layer->stride_w * layer->in_c, layer->out_w, windows);

    const ptrdiff_t row_size = layer->padded_row_size();
    // Kernel height 5 at stride 2 shares 3 rows. Height 1 at stride 2 would give -1, which the
    // maximum turns into 0.
    const int shared_rows = std::max(0, layer->kernel_h - layer->stride_h);
    for (int y = rows.begin; y < rows.end; ++y) {
      // The first row of a range has no predecessor in this area, so it must stage its whole
      // window.
      const int kept = y == rows.begin ? 0 : shared_rows;
      // The two regions overlap when more rows are kept than the stride skips, as with 3 rows
      // moved up by 2, so memcpy would not do.
      if (kept > 0)
        std::memmove(staged, staged + layer->stride_h * row_size, kept * row_size * sizeof *staged);
      // For height 5 and stride 2, output row 3 needs input rows 6 to 10. Rows 6 to 8 were kept,
      // so this stages rows 9 and 10 behind them.
      stage_rows(*layer, y * layer->stride_h + kept, layer->kernel_h - kept,
                 staged + kept * row_size);
      convolve_windows(*layer, filter, windows,
                       {layer->output + y * layer->out_row_size(), layer->out_w});
    }
  }
};

// Needs only kernel_h staged rows for each task instead of a whole image. The buffers have no
// names here, so a failure of any of the three returns kQoptNoData. The packed filter is shared by
// the tasks and the batch items.
template <typename Work>
int32_t run_row_window_conv(const ConvCall& call, LogSite site = LogSite::here()) {
  ConvLayer layer;
  if (const int32_t error = bind_conv_layer(call, site, &layer)) return error;
  const TaskAreas<int16_t> rows(call.ws, staged_size(layer, layer.kernel_h));
  const TaskAreas<const int16_t*> windows(call.ws, layer.out_w);
  const Scratch<int16_t> filter(call.ws, packed_filter_size(layer));
  if (!rows || !windows || !filter) return report_error(kQoptNoData, site);

  pack_conv_weights_block8_u8(layer, filter.data());
  return compute_batch(call, layer, [&](const ConvLayer& item) {
    const Work task = {&item, filter.data(), &rows, &windows};
    qopt_work_process(call.ws, split_range(call.ws->nthread, item.out_h, task));
  });
}

using qopt_ops_directconv_nhwc_3x3_s2x2_ch3_task = StagedRowsTask;
using qopt_ops_directconv_nhwc_5x5_s2x2_ch3_task = RowWindowTask;
using qopt_ops_directconv_nhwc_1x5_s1x2_ch3_task = RowWindowTask;
using qopt_ops_directconv_nhwc_1x3_s1x2_ch3_task = RowWindowTask;
using qopt_ops_conv_nhwc_3x3_s1x1_packed_n8_c4_w4_task = StagedRowsTask;
using qopt_ops_conv_nhwc_Xx1_packed_n8_c4_task = RowWindowTask;
using qopt_ops_conv_nhwc_packed_n8_c4_task = StagedRowsTask;
using qopt_ops_conv_nhwc_packed_n4_c4_w4_task = StagedRowsTask;
using qopt_ops_conv_nhwc_packed_c4_task = StagedPixelsTask;

// Works from plain staged weights and the staged image, with no window list, and passes its row
// range straight on.
struct qopt_ops_directconv_nhwc_3x3_s1x1_ch3_ch3_task {
  const ConvLayer* layer;
  const int16_t* weights;
  const int16_t* image;

  void operator()(TaskRange rows) const {
    convolve_3x3_ch3_ch3(*layer, weights, image, rows.begin, rows.end);
  }
};

}  // namespace

int32_t qopt_ops_directconv_nhwc_3x3_s1x1_ch3_ch3(const ConvCall& call) {
  if (!enter_kernel(call.ws)) return 0;
  ConvLayer layer;
  if (const int32_t error = bind_conv_layer(call, LogSite::here(), &layer)) return error;
  const Scratch<int16_t> image(call.ws, staged_size(layer, layer.padded_h()));
  if (!image) return report_error(kQoptNoData);
  const int weight_count = layer.out_c * layer.depth();
  const Scratch<int16_t> weights(call.ws, weight_count + kStagedSlack);
  if (!weights) return report_no_scratch("final_offset", LogSite::here());

  // Weights are staged in their original order with their own zero point, once for all batch
  // items, because this kernel does not use the packed block layout.
  stage_codes(layer.weights, weight_count, layer.weight_zero, weights.data());
  return compute_batch(call, layer, [&](const ConvLayer& item) {
    stage_rows(item, 0, item.padded_h(), image.data());
    const qopt_ops_directconv_nhwc_3x3_s1x1_ch3_ch3_task task = {&item, weights.data(),
                                                                 image.data()};
    qopt_work_process(call.ws, split_range(call.ws->nthread, item.out_h, task));
  });
}

int32_t qopt_ops_directconv_nhwc_3x3_s2x2_ch3(const ConvCall& call) {
  if (!enter_kernel(call.ws)) return 0;
  return run_staged_conv<qopt_ops_directconv_nhwc_3x3_s2x2_ch3_task>(call, {"final_offset"});
}

int32_t qopt_ops_directconv_nhwc_5x5_s2x2_ch3(const ConvCall& call) {
  if (!enter_kernel(call.ws)) return 0;
  return run_row_window_conv<qopt_ops_directconv_nhwc_5x5_s2x2_ch3_task>(call);
}

int32_t qopt_ops_directconv_nhwc_1x5_s1x2_ch3(const ConvCall& call) {
  if (!enter_kernel(call.ws)) return 0;
  return run_row_window_conv<qopt_ops_directconv_nhwc_1x5_s1x2_ch3_task>(call);
}

int32_t qopt_ops_directconv_nhwc_1x3_s1x2_ch3(const ConvCall& call) {
  if (!enter_kernel(call.ws)) return 0;
  return run_row_window_conv<qopt_ops_directconv_nhwc_1x3_s1x2_ch3_task>(call);
}

int32_t qopt_ops_conv_nhwc_3x3_s1x1_packed_n8_c4_w4(const ConvCall& call) {
  // Only the filter is named, so a failed window list still returns kQoptNoData. The packing
  // routine differs from the default.
  return run_staged_conv<qopt_ops_conv_nhwc_3x3_s1x1_packed_n8_c4_w4_task>(
      call, {.filter_name = "packed_filt", .pack = pack_conv_weights_block8_c4_u8});
}

// Expects an output of a single pixel and does not check for it here.
int32_t qopt_ops_conv_nhwc_packed_n8_c4_h1_w1(const ConvCall& call) {
  ConvLayer layer;
  if (const int32_t error = bind_conv_layer(call, LogSite::here(), &layer)) return error;
  return compute_one_pixel_layer(call, layer) ? 0 : report_error(kQoptNoData);
}

int32_t qopt_ops_conv_nhwc_Xx1_packed_n8_c4(const ConvCall& call) {
  return run_row_window_conv<qopt_ops_conv_nhwc_Xx1_packed_n8_c4_task>(call);
}

int32_t qopt_ops_conv_nhwc_packed_n8_c4(const ConvCall& call) {
  return run_staged_conv<qopt_ops_conv_nhwc_packed_n8_c4_task>(call, {});
}

int32_t qopt_ops_conv_nhwc_packed_n4_c4_w4(const ConvCall& call) {
  return run_staged_conv<qopt_ops_conv_nhwc_packed_n4_c4_w4_task>(call, {"packed_filt"});
}

// With both buffers named, failing to get either returns kQoptOutOfMemory, whereas a failed staged
// image still returns kQoptNoData.
int32_t qopt_ops_conv_nhwc_packed_c4(const ConvCall& call) {
  return run_staged_conv<qopt_ops_conv_nhwc_packed_c4_task>(call,
                                                            {"packed_filt", "indirect_pointer"});
}

int32_t qopt_ops_conv_nhwc_common(const ConvCall& call) {
  return run_staged_conv<OnCallingThread>(call, {"weight_int16"});
}

}  // namespace MRAX
