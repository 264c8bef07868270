// Reduces the clipped windows of one NCHW plane: the walk that convolution, depthwise convolution
// and max pooling share. A reducer gives
//
//   float32x4_t start() const;                     // four running values
//   float32x4_t add(float32x4_t running, float32x4_t input, int32_t tap) const;
//   float32x4_t finish(float32x4_t running) const;
//
// where `tap` counts in the order plane, kernel row, kernel column, which is the order of the
// calls.
#pragma once

#include <cstddef>
#include <cstdint>

#include "impl_copt/copt_lanes.h"
#include "mrax/mrax_windows.h"

namespace MRAX {

struct PlaneWindows {
  const float* input;  // `planes` consecutive planes
  float* output;       // one plane
  int32_t planes;
  Windows windows;
};

namespace plane_detail {

// kStride 0 stands for a single output column; the others read the taps of four columns.
template <int kStride>
float32x4_t load_columns(const float* source) {
  if constexpr (kStride == 0) {
    return vld1q_dup_f32(source);
  } else if constexpr (kStride == 1) {
    return vld1q_f32(source);
  } else {
    // Reads elements 0 to 6 only: element 7 may lie beyond the plane.
    const float32x4_t high = vld1q_f32(source + 3);
    return vuzp1q_f32(vld1q_f32(source), vextq_f32(high, high, 1));
  }
}

// Computes kRows output rows from `y`, which use the same taps, at the column or columns from `x`.
template <int kRows, int kStride, typename Reducer>
void reduce_tile(const PlaneWindows& plane, const Reducer& reducer, int32_t y, int32_t x,
                 WindowTaps rows, WindowTaps columns) {
  const auto& [down, across] = plane.windows;
  const ptrdiff_t row_step = ptrdiff_t{down.stride} * across.input;
  float32x4_t running[kRows];
  for (float32x4_t& value : running) value = reducer.start();
  for (int32_t c = 0; c < plane.planes; ++c) {
    for (int32_t ky = 0; ky < rows.count; ++ky) {
      const ptrdiff_t row = ptrdiff_t{c} * down.input + rows.source + ky;
      const float* source = plane.input + row * across.input + columns.source;
      const int32_t tap = (c * down.kernel + rows.first + ky) * across.kernel + columns.first;
      for (int32_t kx = 0; kx < columns.count; ++kx) {
        for (int r = 0; r < kRows; ++r) {
          running[r] =
              reducer.add(running[r], load_columns<kStride>(source + r * row_step + kx), tap + kx);
        }
      }
    }
  }
  for (ptrdiff_t r = 0; r < kRows; ++r) {
    store_lanes(plane.output + (y + r) * across.output + x, reducer.finish(running[r]),
                kStride == 0 ? 1 : kFloatLanes);
  }
}

template <int kRows, int kStride, typename Reducer>
[[gnu::flatten]] void reduce_interior_tile(const PlaneWindows& plane, const Reducer& reducer,
                                           int32_t y, int32_t x, WindowTaps rows,
                                           WindowTaps columns) {
  if (rows.count == 3 && columns.count == 3) {
    // Constant counts unroll the window.
    return reduce_tile<kRows, kStride>(plane, reducer, y, x, {rows.first, 3, rows.source},
                                       {columns.first, 3, columns.source});
  }
  reduce_tile<kRows, kStride>(plane, reducer, y, x, rows, columns);
}

template <int kRows, typename Reducer>
void reduce_rows(const PlaneWindows& plane, const Reducer& reducer, int32_t y, WindowTaps rows) {
  const WindowAxis& across = plane.windows.columns;
  for (int32_t x = 0; x < across.output;) {
    const WindowRun run = across.run(x);
    const bool wide = run.count >= kFloatLanes && across.stride <= 2;
    if (!wide) {
      reduce_tile<kRows, 0>(plane, reducer, y, x, rows, run.taps);
    } else if (across.stride == 1) {
      reduce_interior_tile<kRows, 1>(plane, reducer, y, x, rows, run.taps);
    } else {
      reduce_interior_tile<kRows, 2>(plane, reducer, y, x, rows, run.taps);
    }
    x += wide ? kFloatLanes : 1;
  }
}

}  // namespace plane_detail

// Writes the output plane, unclipped rows four at a time.
template <typename Reducer>
void reduce_plane(const PlaneWindows& plane, const Reducer& reducer) {
  constexpr int kGroup = 4;
  for (int32_t y = 0; y < plane.windows.rows.output;) {
    const WindowRun run = plane.windows.rows.run(y);
    if (run.count >= kGroup) {
      plane_detail::reduce_rows<kGroup>(plane, reducer, y, run.taps);
      y += kGroup;
    } else {
      plane_detail::reduce_rows<1>(plane, reducer, y++, run.taps);
    }
  }
}

// The reducer of the convolutions.
struct FilterSum {
  const float* filter;
  float bias;

  static float32x4_t start() { return vdupq_n_f32(0.0f); }
  float32x4_t add(float32x4_t sum, float32x4_t input, int32_t tap) const {
    return add_product(sum, input, vld1q_dup_f32(filter + tap));
  }
  float32x4_t finish(float32x4_t sum) const { return vaddq_f32(vdupq_n_f32(bias), sum); }
};

}  // namespace MRAX
