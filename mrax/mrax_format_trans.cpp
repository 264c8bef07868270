/*
 * Reorders four-dimensional tensor data from one memory layout to another, in place for the
 * caller. The pair of layouts is checked first, then strides show whether elements must move; if
 * so, they are permuted into a scratch array and copied back. The index layouts hold positions of
 * elements, so their values are recomputed as well, before the elements move. The instantiations
 * at the end supply the element types.
 */
#include <algorithm>
#include <array>
#include <cstddef>
#include <type_traits>
#include <utility>

#include "mrax/mrax_error.h"
#include "mrax/mrax_helpers.h"
#include "mrax/mrax_storage.h"
#include "platform/neon.h"
#include "platform/saturate.h"

namespace MRAX {
namespace {

// The values index PerAxis, so they must follow the order n, c, h, w in which format_trans fills
// the extents.
enum Axis : uint8_t { kN, kC, kH, kW };
using AxisOrder = std::array<Axis, 4>;  // slowest first
using PerAxis = std::array<size_t, 4>;  // indexed by Axis

// Pairs have a direction: LAYOUT_CNHW converts to LAYOUT_NHWC but not back.
constexpr std::pair<uint32_t, uint32_t> kSupportedPairs[] = {
    {LAYOUT_NCHW, LAYOUT_NHWC},
    {LAYOUT_NHWC, LAYOUT_NCHW},
    {LAYOUT_NCHW_INDEX, LAYOUT_NHWC_INDEX},
    {LAYOUT_NHWC_INDEX, LAYOUT_NCHW_INDEX},
    {LAYOUT_NCHW, LAYOUT_HWCN},
    {LAYOUT_HWCN, LAYOUT_NCHW},
    {LAYOUT_NHWC, LAYOUT_HWCN},
    {LAYOUT_HWCN, LAYOUT_NHWC},
    {LAYOUT_NCHW, LAYOUT_CHWN},
    {LAYOUT_CHWN, LAYOUT_NCHW},
    {LAYOUT_NHWC, LAYOUT_CHWN},
    {LAYOUT_CHWN, LAYOUT_NHWC},
    {LAYOUT_NCHW, LAYOUT_HWNC},
    {LAYOUT_CHWN, LAYOUT_HWCN},
    {LAYOUT_CNHW, LAYOUT_NHWC},
};

constexpr AxisOrder order_of(uint32_t layout) {
  switch (layout) {
    case LAYOUT_NHWC:
    case LAYOUT_NHWC_INDEX: return {kN, kH, kW, kC};
    case LAYOUT_HWCN: return {kH, kW, kC, kN};
    case LAYOUT_CHWN: return {kC, kH, kW, kN};
    case LAYOUT_HWNC: return {kH, kW, kN, kC};
    case LAYOUT_CNHW: return {kC, kN, kH, kW};
    default: return {kN, kC, kH, kW};
  }
}

// An axis of extent 1 gets stride 0, so two layouts coincide exactly when their strides do.
PerAxis strides_of(uint32_t layout, const PerAxis& extents) {
  const AxisOrder order = order_of(layout);
  PerAxis strides{};
  size_t stride = 1;
  for (auto axis = order.rbegin(); axis != order.rend(); ++axis) {
    // For n=1, c=3, h=4, w=5 in NHWC this gives C 1, W 3, H 15 and N 0.
    if (extents[*axis] > 1) strides[*axis] = stride;
    stride *= extents[*axis];
  }
  return strides;
}

// Every camera crop takes this road into a network.
void interleave_three_planes(const uint8_t* src, uint8_t* dst, size_t plane) {
  size_t i = 0;
  for (; i + 16 <= plane; i += 16) {
    const uint8x16x3_t pixels{
        {vld1q_u8(src + i), vld1q_u8(src + plane + i), vld1q_u8(src + 2 * plane + i)}};
    vst3q_u8(dst + 3 * i, pixels);
  }
  // With 20 pixels, 16 go through the vector loop and 4 through this one.
  for (; i < plane; ++i) {
    for (size_t c = 0; c < 3; ++c) dst[3 * i + c] = src[c * plane + i];
  }
}

template <typename T>
void permute(const T* src, uint32_t from, T* dst, uint32_t to, const PerAxis& extents) {
  if constexpr (std::is_same_v<T, uint8_t>) {
    if (from == LAYOUT_NCHW && to == LAYOUT_NHWC && extents[kN] == 1 && extents[kC] == 3) {
      return interleave_three_planes(src, dst, extents[kH] * extents[kW]);
    }
  }
  // The loops run in the target's order and write dst without gaps, while the source's strides
  // pick the element to read; src and dst must not overlap.
  const PerAxis strides = strides_of(from, extents);
  const auto [a, b, c, d] = order_of(to);
  const size_t length = extents[d];
  const size_t step = strides[d];
  for (size_t i = 0; i < extents[a]; ++i) {
    for (size_t j = 0; j < extents[b]; ++j) {
      for (size_t k = 0; k < extents[c]; ++k) {
        const T* run = src + i * strides[a] + j * strides[b] + k * strides[c];
        for (size_t l = 0; l < length; ++l) *dst++ = run[l * step];
      }
    }
  }
}

template <typename T>
int64_t position_of(T value) {
  if constexpr (std::is_floating_point_v<T>) {
    return platform::trunc_to(value);
  } else {
    return value;
  }
}

// A position in an NHWC item is its position in the plane times the channels, plus its channel.
template <typename T>
void remap_positions(uint32_t from, T* data, size_t count, size_t plane, int64_t channels) {
  for (size_t i = 0; i < count; ++i) {
    const int64_t position = position_of(data[i]);
    // With 3 channels and a plane of 20, element 45 is in channel 45 / 20 = 2, so position 7
    // becomes 7 * 3 + 2 = 23, and 23 / 3 gives 7 again. The remainder restarts the channels for
    // each item of a batch.
    const auto channel = static_cast<int64_t>(i / plane) % channels;
    data[i] = static_cast<T>(from == LAYOUT_NHWC_INDEX ? position / channels
                                                       : position * channels + channel);
  }
}

bool is_supported(uint32_t from, uint32_t to, uint32_t c, uint32_t ref_c, uint32_t ref_w) {
  if (from == LAYOUT_NHWC_INDEX && (ref_c == 0 || ref_w == 0)) return false;
  // The channel is derived from the element's own plane, so the reference must have the same
  // channel count; with a single reference channel positions do not change. These two checks also
  // keep remap_positions from dividing by zero channels.
  if (from == LAYOUT_NCHW_INDEX && ref_c != 1 && (ref_c != c || c == 0)) return false;
  return std::ranges::find(kSupportedPairs, std::pair{from, to}) != std::end(kSupportedPairs);
}

}  // namespace

template <typename T>
int32_t format_trans(_workspace_* ws, uint32_t from, uint32_t to, T* data, uint32_t n, uint32_t c,
                     uint32_t h, uint32_t w, uint32_t ref_c, uint32_t /*ref_h*/, uint32_t ref_w) {
  constexpr LogSite kSite{"mrax_helpers.cpp", "format_trans", __LINE__};
  if (from == to) return 0;
  if (!is_supported(from, to, c, ref_c, ref_w)) {
    MRAX_LOG_AT(kSite, kLogError, "[LIBMRAX ERR] format_trans error: (%d->%d)", from, to);
    return kErrNotSupported;
  }

  const PerAxis extents{n, c, h, w};
  const size_t count = size_t{n} * c * h * w;
  // Shape 1, 8, 1, 1 has equal strides in NCHW and NHWC, so nothing is allocated or moved for it.
  const bool moves = strides_of(from, extents) != strides_of(to, extents);
  const GuardedArray<T> work = moves ? make_guarded<T>(count, kSite) : nullptr;
  // The allocation comes ahead of the remapping, so a failure here leaves the data untouched.
  if (moves && !work) {
    set_status(ws, kErrOutOfMemory);
    MRAX_LOG_AT(kSite, kLogError, "workpad %p, %d, %d Malloc failed", static_cast<void*>(ws),
                static_cast<int>(count), static_cast<int>(sizeof(T)));
    return kErrOutOfMemory;
  }

  // Must precede permute: the channel follows from i / plane only while the data is in NCHW order.
  if (from == LAYOUT_NCHW_INDEX || from == LAYOUT_NHWC_INDEX) {
    remap_positions(from, data, count, size_t{h} * w, ref_c);
  }
  if (moves) {
    permute(data, from, work.get(), to, extents);
    std::copy_n(work.get(), count, data);
  }
  return 0;
}

// The template's body is in this source file, so a further element type needs its own
// instantiation here.
template int32_t format_trans(_workspace_*, uint32_t, uint32_t, uint8_t*, uint32_t, uint32_t,
                              uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
template int32_t format_trans(_workspace_*, uint32_t, uint32_t, uint16_t*, uint32_t, uint32_t,
                              uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
template int32_t format_trans(_workspace_*, uint32_t, uint32_t, int32_t*, uint32_t, uint32_t,
                              uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
template int32_t format_trans(_workspace_*, uint32_t, uint32_t, float*, uint32_t, uint32_t,
                              uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);

}  // namespace MRAX
