// Which input elements an output element comes from, for the resize, unpooling and broadcast
// kernels of both backends.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "mrax/mrax_tensor.h"
#include "platform/saturate.h"

namespace MRAX {

// The two neighbours of a position on one axis; `fraction` is the weight of the second.
struct BilinearTaps {
  int32_t first;
  int32_t second;
  float fraction;
};

// `position` is not negative. At and beyond the last sample both neighbours are that sample.
inline BilinearTaps bilinear_taps(float position, uint32_t extent) {
  const int32_t whole = platform::trunc_to(position);
  const int32_t last = static_cast<int32_t>(extent) - 1;
  const int32_t first = std::min(whole, last);
  return {first, std::min(first + 1, last), position - static_cast<float>(whole)};
}

// Fills dst[0, dst_count) with `background`, then puts each source element at the position that
// `index` gives for it. Positions that are not numbers or lie outside are skipped.
template <typename T>
void unpool(const T* src, const float* index, size_t src_count, T* dst, size_t dst_count,
            T background) {
  std::fill_n(dst, dst_count, background);
  for (size_t i = 0; i < src_count; ++i) {
    const auto position = platform::trunc_to<uint64_t>(index[i]);
    if (index[i] >= 0.0f && position < dst_count) dst[position] = src[i];
  }
}

// Calls visit(offset in a, offset in b, offset in out, length) for runs that cover the NHWC tensor
// `out`. Along an axis on which an operand is shorter, its last entry repeats.
template <typename Visitor>
void for_each_broadcast_run(const tensor_shape& a, const tensor_shape& b, const tensor_shape& out,
                            Visitor visit) {
  const uint32_t shared = std::min({a.c, b.c, out.c});
  for (uint32_t n = 0; n < out.n; ++n) {
    for (uint32_t y = 0; y < out.h; ++y) {
      for (uint32_t x = 0; x < out.w; ++x) {
        const auto at = [=](const tensor_shape& t, uint32_t c) {
          return offset_nhwc_nhwc(&t, std::min(n, t.n - 1), std::min(y, t.h - 1),
                                  std::min(x, t.w - 1), std::min(c, t.c - 1));
        };
        visit(at(a, 0), at(b, 0), at(out, 0), shared);
        for (uint32_t c = shared; c < out.c; ++c) visit(at(a, c), at(b, c), at(out, c), 1U);
      }
    }
  }
}

}  // namespace MRAX
