// The steps that every convolution kernel takes around its arithmetic: bind the layer, take
// scratch memory, pack the weights, compute the batch.
#pragma once

#include <algorithm>

#include "impl_qopt/qopt_conv.h"
#include "impl_qopt/qopt_conv_layer.h"

namespace MRAX {

// What the xzp and 3 x 3 depthwise kernels return, without a log line, when they get no scratch.
inline constexpr int32_t kQoptNoScratch = -1;

// Fills `layer` with the first batch item. Returns 0, or an error logged in the name of `site`:
// the data cannot be had, or the scales give a multiplier that is negative or above 1.
int32_t bind_conv_layer(const ConvCall& call, LogSite site, ConvLayer* layer);

// Calls `compute(item)` for each batch item, then commits the output's record. Returns 0.
template <typename Compute>
int32_t compute_batch(const ConvCall& call, ConvLayer item, Compute compute) {
  for (uint32_t n = 0; n < call.out->n; ++n) {
    compute(item);
    item.input += item.in_h * item.in_row_size();
    item.output += item.out_h * item.out_row_size();
  }
  commit_next_quant(call.out);
  return 0;
}

// Computes a layer whose output is one pixel, whichever kernel was chosen for it: weights that are
// used once are not worth packing. False, with nothing done, when there is no scratch memory.
[[nodiscard]] bool compute_one_pixel_layer(const ConvCall& call, const ConvLayer& layer);

// One area of `size` elements for each task of a list.
template <typename T>
class TaskAreas {
 public:
  TaskAreas(_workspace_* ws, size_t size) : size_(size), block_(ws, size * ws->nthread) {}

  explicit operator bool() const { return static_cast<bool>(block_); }
  T* of(TaskRange range) const { return block_.data() + range.index * size_; }

 private:
  size_t size_;
  Scratch<T> block_;
};

// Like split_range, but every task starts at a multiple of `step`, so that its tiles are whole.
template <typename Body>
TaskList split_in_steps(int32_t parts, int32_t total, int32_t step, const Body& body) {
  const int32_t steps = (total + step - 1) / step;
  return split_range(std::min(parts, steps), steps, [=](TaskRange range) {
    body(TaskRange{range.begin * step, std::min(range.end * step, total), range.index});
  });
}

}  // namespace MRAX
