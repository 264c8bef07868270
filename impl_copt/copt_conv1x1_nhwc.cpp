// Float 1 x 1 convolutions at stride 1 without padding, for which an image is one long row.

#include "impl_copt/copt_lane_dot.h"
#include "impl_copt/copt_packed_tile.h"

namespace MRAX {
namespace {

// Filters to a block in the two V8 kernels. Blocks are computed whole, so the output channel count
// must be a multiple of 8, which choose_pointwise checks before it picks either kernel.
constexpr int kWideBlock = 8;

// Splits by filters because the kernel below recasts the image as the single row 0, which leaves
// no rows to share out.
struct copt_ops_conv_nhwc_1x1_s1x1_V2_task {
  const FloatConv& item;

  void operator()(TaskRange filters) const {
    lane_dot_conv(item, SumOrder::kPointwise, 0, 1, filters.begin, filters.end);
  }
};

// Computes the block of filters that starts at `filter` for the tiles [first_tile, end_tile).
template <int kFilters>
void run_block(const FloatConv& item, const float* packed_block, int32_t filter, int32_t first_tile,
               int32_t end_tile) {
  // Pixels are numbered through the whole image and always looked up in row 0. That works because
  // the rows of an item lie end to end: in an image 10 wide, pixel 23 is row 2, column 3.
  for (int32_t pixel = first_tile * kTilePixels; pixel < end_tile * kTilePixels;
       pixel += kTilePixels) {
    // The bias pointer is offset without a null check, so run_block may only serve layers that
    // have a bias.
    PackedTile<kFilters> tile(packed_block, item.bias + filter);
    // A window is one pixel, so the step to the next window and the number of taps are both in.c.
    tile.accumulate(item.input_pixel(0, pixel), item.in.c, item.in.c);
    tile.store(item.output_pixel(0, pixel) + filter, item.out.c, item.activation);
  }
}

// A task walks all the filters for its own tiles. The tasks can therefore share one packed copy of
// the weights, and no two of them write the same pixel.
template <int kFilters>
struct PointwiseTiles {
  const FloatConv& item;
  const float* packed;

  void operator()(TaskRange tiles) const {
    for (int32_t filter = 0; filter < item.out_channels(); filter += kFilters) {
      // Packed blocks keep the size of the filters they hold: with 32 input channels, the block at
      // filter 8 starts at 8 * 32 = 256.
      run_block<kFilters>(item, packed + filter * item.filter_size(), filter, tiles.begin,
                          tiles.end);
    }
  }
};

using copt_ops_conv_nhwc_1x1_s1x1_packed_V8_0_task = PointwiseTiles<kWideBlock>;

// Packs one block at a time, so that a small image never pays for a copy of all the weights.
struct copt_ops_conv_nhwc_1x1_s1x1_packed_V8_1_task {
  const FloatConv& item;
  float* areas;

  void operator()(TaskRange blocks) const {
    const ptrdiff_t size = item.filter_size();
    // Each task has its own area and overwrites it block by block. With 32 input channels an area
    // is 32 * 8 = 256 floats, so task 2 packs at offset 512.
    float* packed = areas + blocks.index * size * kWideBlock;
    for (int32_t filter = blocks.begin * kWideBlock; filter < blocks.end * kWideBlock;
         filter += kWideBlock) {
      pack_filters<kWideBlock>(item.weights + filter * size, size, kWideBlock, packed);
      run_block<kWideBlock>(item, packed, filter, 0, item.out_pixels() / kTilePixels);
    }
  }
};

}  // namespace

int32_t copt_ops_conv_nhwc_1x1_s1x1_V2(const char* /*name*/, _workspace_* ws, _vtensor_* in,
                                       _vtensor_* out, _vtensor_* weight, _vtensor_* bias,
                                       const conv_param* param) {
  auto conv = fetch_conv({ws, in, out, weight, bias, param}, LAYOUT_NHWC, LostBias::kIgnored);
  if (!conv) return kCoptNoData;
  const int32_t pixels = conv->out_pixels();
  // Makes the image one row under a 1 x 1 window; a 7 x 7 output becomes a row of 49 pixels. The
  // pixel count is read beforehand because out_pixels() is itself computed from the windows.
  conv->windows = {.rows = {1, 1, 1, 1, 0}, .columns = {pixels, pixels, 1, 1, 0}};
  conv->for_each_item([ws](const FloatConv& item) {
    execute_tasks(ws, split_range(ws->nthread, item.out_channels(),
                                  copt_ops_conv_nhwc_1x1_s1x1_V2_task{item}));
  });
  return 0;
}

int32_t copt_ops_conv_nhwc_1x1_s1x1_packed_V4(const char* /*name*/, _workspace_* ws, _vtensor_* in,
                                              _vtensor_* out, _vtensor_* weight, _vtensor_* bias,
                                              const conv_param* param) {
  const auto conv = fetch_conv({ws, in, out, weight, bias, param}, LAYOUT_NHWC, LostBias::kFails);
  if (!conv) return kCoptNoData;
  const Scratch<float> packed(ws, tensor_count(weight));
  if (!packed) return report_error(kCoptNoData);
  // Packed once, ahead of the loop, since the batch items share their weights.
  pack_filters<kFloatLanes>(conv->weights, conv->filter_size(), conv->out_channels(),
                            packed.data());
  conv->for_each_item([&](const FloatConv& item) {
    PointwiseTiles<kFloatLanes>{item, packed.data()}({0, item.out_pixels() / kTilePixels});
  });
  return 0;
}

int32_t copt_ops_conv_nhwc_1x1_s1x1_packed_V8_0(const char* /*name*/, _workspace_* ws,
                                                _vtensor_* in, _vtensor_* out, _vtensor_* weight,
                                                _vtensor_* bias, const conv_param* param) {
  const auto conv = fetch_conv({ws, in, out, weight, bias, param}, LAYOUT_NHWC, LostBias::kFails);
  if (!conv) return kCoptNoData;
  // The dispatcher has raised the buffer's size to this layer's weight count.
  auto* packed = static_cast<float*>(threadpool_scratch_buffer(ws));
  if (packed == nullptr) return report_error(kCoptNoData);
  pack_filters<kWideBlock>(conv->weights, conv->filter_size(), conv->out_channels(), packed);
  conv->for_each_item([=](const FloatConv& item) {
    // Only whole tiles are handed out. The pixel count must be a multiple of kTilePixels, or the
    // last pixels would be left unwritten.
    execute_tasks(ws, split_range(ws->nthread, item.out_pixels() / kTilePixels,
                                  copt_ops_conv_nhwc_1x1_s1x1_packed_V8_0_task{item, packed}));
  });
  return 0;
}

int32_t copt_ops_conv_nhwc_1x1_s1x1_packed_V8_1(const char* /*name*/, _workspace_* ws,
                                                _vtensor_* in, _vtensor_* out, _vtensor_* weight,
                                                _vtensor_* bias, const conv_param* param) {
  constexpr int32_t kMinBlocksPerTask = 8;
  auto conv = fetch_conv({ws, in, out, weight, bias, param}, LAYOUT_NHWC, LostBias::kFails);
  if (!conv) return kCoptNoData;
  conv->activation = conv->activation.capped();
  const int32_t blocks = conv->out_channels() / kWideBlock;
  const int32_t tasks = task_count(ws, blocks, kMinBlocksPerTask);
  // One area to a task. The split below must use this same task count, because the task's index
  // selects its area.
  const Scratch<float> areas(ws, tasks * conv->filter_size() * kWideBlock);
  if (!areas) return report_error(kCoptNoData);
  conv->for_each_item([&](const FloatConv& item) {
    execute_tasks(ws,
                  split_range(tasks, blocks,
                              copt_ops_conv_nhwc_1x1_s1x1_packed_V8_1_task{item, areas.data()}));
  });
  return 0;
}

}  // namespace MRAX
