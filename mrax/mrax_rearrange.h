// The element moves behind the layers that compute nothing, on plain buffers of any element type;
// the uint8 and the float kernels share them. They trust the shapes to fit the op, and `src` and
// `dst` to be different buffers.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "mrax/mrax_log.h"
#include "mrax/mrax_params.h"
#include "mrax/mrax_tensor.h"

namespace MRAX {

// The four per-axis values from the slowest axis to the fastest, for LAYOUT_NCHW or LAYOUT_NHWC.
constexpr std::array<size_t, 4> in_storage_order(uint32_t layout, size_t n, size_t c, size_t h,
                                                 size_t w) {
  return layout == LAYOUT_NHWC ? std::array{n, h, w, c} : std::array{n, c, h, w};
}

// Calls move(offset in `whole`, offset in `block`, length) for each innermost run of a block that
// lies at `origin` inside a larger tensor.
template <typename Move>
void for_each_block_run(const tensor_shape& whole, const tensor_shape& block,
                        const tensor_shape& origin, uint32_t layout, Move move) {
  const auto outer = in_storage_order(layout, whole.n, whole.c, whole.h, whole.w);
  const auto inner = in_storage_order(layout, block.n, block.c, block.h, block.w);
  const auto at = in_storage_order(layout, origin.n, origin.c, origin.h, origin.w);
  size_t done = 0;
  for (size_t i = at[0]; i < at[0] + inner[0]; ++i) {
    for (size_t j = at[1]; j < at[1] + inner[1]; ++j) {
      for (size_t k = at[2]; k < at[2] + inner[2]; ++k, done += inner[3]) {
        move(((i * outer[1] + j) * outer[2] + k) * outer[3] + at[3], done, inner[3]);
      }
    }
  }
}

// Places the input inside an output of zeros.
template <typename T>
void pad_elements(const T* src, const tensor_shape& in, T* dst, const tensor_shape& out,
                  const pad_param& pad, uint32_t layout) {
  const tensor_shape origin{
      static_cast<uint32_t>(pad.n_before), static_cast<uint32_t>(pad.c_before),
      static_cast<uint32_t>(pad.h_before), static_cast<uint32_t>(pad.w_before)};
  std::fill_n(dst, tensor_count(&out), T{0});
  for_each_block_run(out, in, origin, layout, [=](size_t to, size_t from, size_t length) {
    std::copy_n(src + from, length, dst + to);
  });
}

// Fills one output of a split with the slice of the input that begins at `start` along `axis`
// (0 n, 1 c, 2 h, 3 w). Returns where the next slice begins.
template <typename T>
uint32_t split_slice(const T* src, const tensor_shape& in, T* dst, const tensor_shape& out,
                     int32_t axis, uint32_t start, uint32_t layout) {
  constexpr std::array kAxes{&tensor_shape::n, &tensor_shape::c, &tensor_shape::h,
                             &tensor_shape::w};
  tensor_shape origin;
  origin.*kAxes[axis] = start;
  for_each_block_run(in, out, origin, layout, [=](size_t from, size_t to, size_t length) {
    std::copy_n(src + from, length, dst + to);
  });
  return start + out.*kAxes[axis];
}

// Calls move(offset in `deep`, offset in the spread-out tensor, length) for each row of each
// `block` x `block` square that one pixel of the NHWC tensor `deep` stands for.
template <typename Move>
void for_each_square_row(const tensor_shape& deep, size_t block, Move move) {
  const size_t length = deep.c / block;
  size_t done = 0;
  for (size_t row = 0; row < size_t{deep.n} * deep.h; ++row) {
    for (size_t i = 0; i < block; ++i) {
      for (size_t x = 0; x < deep.w; ++x, done += length) {
        move((row * deep.w + x) * deep.c + i * length, done, length);
      }
    }
  }
}

template <typename T>
void depth2space_nhwc(const T* src, const tensor_shape& in, T* dst, int32_t block_size) {
  for_each_square_row(in, block_size, [=](size_t from, size_t to, size_t length) {
    std::copy_n(src + from, length, dst + to);
  });
}

template <typename T>
void space2depth_nhwc(const T* src, T* dst, const tensor_shape& out, int32_t block_size) {
  for_each_square_row(out, block_size, [=](size_t to, size_t from, size_t length) {
    std::copy_n(src + from, length, dst + to);
  });
}

// Whether `group` divides the channels, as a shuffle needs; logs at `site` when it does not.
inline bool check_shuffle_group(int32_t channels, int32_t group, LogSite site = LogSite::here()) {
  const int32_t per_group = group > 0 ? channels / group : 0;
  if (group > 0 && per_group * group == channels) return true;
  MRAX_LOG_AT(site, kLogError, "group_column = %d, group_row = %d, chs = %d", per_group, group,
              channels);
  return false;
}

// Transposes the channels, seen as `group` rows.
template <typename T>
void shuffle_channels(const T* src, T* dst, const tensor_shape& shape, int32_t group,
                      uint32_t layout) {
  const size_t groups = group;
  const size_t per_group = shape.c / groups;
  const size_t run = layout == LAYOUT_NHWC ? 1 : tensor_plane_size(&shape);
  for (const T* end = src + tensor_count(&shape); src != end; dst += shape.c * run) {
    for (size_t i = 0; i < groups; ++i) {
      for (size_t j = 0; j < per_group; ++j, src += run) {
        std::copy_n(src, run, dst + (j * groups + i) * run);
      }
    }
  }
}

}  // namespace MRAX
