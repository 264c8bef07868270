// A float convolution as its arithmetic sees it: data, sizes and windows, with no tensors.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "impl_copt/copt_activation.h"
#include "impl_copt/copt_conv.h"
#include "impl_copt/copt_kernel.h"
#include "mrax/mrax_conv_check.h"
#include "mrax/mrax_neon.h"

namespace MRAX {

struct FloatConv {
  const float* input;
  float* output;
  const float* weights;
  const float* bias;  // may be null
  tensor_shape in;
  tensor_shape out;
  Windows windows;
  int32_t pad_bottom;
  int32_t pad_right;
  Activation activation;

  int32_t in_channels() const { return static_cast<int32_t>(in.c); }
  int32_t out_channels() const { return static_cast<int32_t>(out.c); }
  int32_t out_pixels() const { return windows.rows.output * windows.columns.output; }
  int32_t taps() const { return windows.rows.kernel * windows.columns.kernel; }
  // Weights to an output channel, unless depthwise.
  ptrdiff_t filter_size() const { return ptrdiff_t{taps()} * in.c; }

  // In NHWC order.
  ptrdiff_t padded_row_size() const {
    return ptrdiff_t{windows.columns.pad + windows.columns.input + pad_right} * in.c;
  }
  const float* input_pixel(int32_t y, int32_t x) const {
    return input + (ptrdiff_t{y} * in.w + x) * in.c;
  }
  float* output_pixel(int32_t y, int32_t x) const {
    return output + (ptrdiff_t{y} * out.w + x) * out.c;
  }

  // Calls `visit` with this layer narrowed to each batch item in turn.
  template <typename Visitor>
  void for_each_item(Visitor visit) const {
    MRAX::for_each_item(in, out, [&](size_t from, size_t to) {
      FloatConv item = *this;
      item.input += from;
      item.output += to;
      visit(item);
    });
  }
};

// What becomes of a bias tensor whose data cannot be had.
enum class LostBias : uint8_t { kIgnored, kFails };

// Fetches the data; `weight_layout` is LAYOUT_NCHW for an NCHW layer, any other makes it NHWC. A
// failure is logged as kCoptNoData at `site` for the first tensor, two lines on for each next one.
std::optional<FloatConv> fetch_conv(const ConvCall& call, uint32_t weight_layout,
                                    LostBias lost_bias, LogSite site = LogSite::here());

// The zero-padded input rows under the windows of one output row. Output rows are asked for in
// rising order, so each input row is copied once.
template <int kRows>
class RowRing {
 public:
  static size_t size(const FloatConv& conv) { return kRows * conv.padded_row_size(); }

  // `storage` holds one ring for each task.
  RowRing(const FloatConv& item, float* storage, const TaskRange& task)
      : item_(item), storage_(storage + task.index * size(item)) {}

  std::array<const float*, kRows> rows_under(int32_t output_row) {
    std::array<const float*, kRows> rows;
    const int32_t top = output_row * item_.windows.rows.stride;
    for (int32_t row = top; row < top + kRows; ++row) {
      float* buffer = storage_ + row % kRows * item_.padded_row_size();
      if (row >= staged_end_) stage(row - item_.windows.rows.pad, buffer);
      rows[row - top] = buffer;
    }
    staged_end_ = top + kRows;
    return rows;
  }

 private:
  void stage(int32_t y, float* buffer) const {
    const WindowAxis& columns = item_.windows.columns;
    if (y < 0 || y >= item_.windows.rows.input) {
      std::fill_n(buffer, item_.padded_row_size(), 0.0f);
    } else {
      pad_row_f32(item_.input_pixel(y, 0), buffer, columns.input, item_.in_channels(), columns.pad,
                  item_.pad_right);
    }
  }

  const FloatConv& item_;
  float* storage_;
  int32_t staged_end_ = 0;  // in rows of the padded image
};

}  // namespace MRAX
