#include "impl_qopt/qopt_channel_map.h"

#include <algorithm>
#include <numeric>
#include <type_traits>

#include "impl_qopt/qopt_rescale_neon.h"

namespace MRAX {
namespace {

// The stream is passed over once for each vector of the period, so it is cut into pieces that stay
// in the first-level cache.
constexpr size_t kPieceSize = size_t{16} * 1024;

}  // namespace

// The factors of sixteen consecutive elements, the first of which is in `channel`.
template <bool kBent>
struct ChannelMap::Lanes {
  WideLanes slope;
  WideLanes bend;
  WideLanes offset;
  WideLanes pivot;

  Lanes(const ChannelMap& map, size_t channel)
      : slope(WideLanes::load(map.array(kSlope) + channel)),
        bend(WideLanes::load(map.array(kBend) + channel)),
        offset(WideLanes::load(map.array(kOffset) + channel)),
        pivot(WideLanes::all(map.pivot_.value_or(0))) {}

  template <typename Narrower>
  uint8x16_t operator()(uint8x16_t codes, const Narrower& narrow) const {
    const WideLanes x = WideLanes::widen(codes);
    return narrow(kBent ? x * slope + x.min(pivot) * bend : x * slope, offset);
  }
};

ChannelMap::ChannelMap(size_t channels, std::optional<uint8_t> pivot, LogSite site)
    : channels_(channels),
      pivot_(pivot),
      site_(site),
      factors_(make_guarded<uint32_t>(kFactorCount * array_size(), site)) {}

void ChannelMap::finish() {
  for (const Factor factor : {kSlope, kBend, kOffset, kNegatedShift}) {
    uint32_t* values = array(factor);
    for (size_t i = channels_; i < array_size(); ++i) values[i] = values[i - channels_];
  }
  // Each value equals the next one.
  const auto uniform = [this](Factor factor) {
    return std::equal(array(factor), array(factor) + channels_, array(factor) + 1);
  };
  const auto first = [this](Factor factor) { return static_cast<int32_t>(*array(factor)); };
  if (!uniform(kNegatedShift)) return;
  common_shift_ = -first(kNegatedShift);
  if (!pivot_ && uniform(kSlope) && uniform(kOffset)) {
    table_.emplace(Rescale{first(kSlope), first(kOffset), common_shift_});
  }
}

template <bool kBent, typename Narrower>
[[gnu::flatten]] void ChannelMap::apply_vectors(const uint8_t* src, uint8_t* dst, size_t count,
                                                Narrower narrow) const {
  const auto lanes_at = [&](size_t position) {
    const size_t channel = position % channels_;
    if constexpr (std::is_same_v<Narrower, LaneNarrower>) {
      narrow.negated_shifts = WideLanes::load(array(kNegatedShift) + channel);
    }
    return Lanes<kBent>(*this, channel);
  };
  const size_t period = std::lcm(channels_, kCodesPerVector);
  const size_t piece = std::max<size_t>(kPieceSize / period, 1) * period;
  const size_t rest = count % kCodesPerVector;
  const size_t whole = count - rest;
  for (size_t begin = 0; begin < whole; begin += piece) {
    const size_t end = std::min(begin + piece, whole);
    for (size_t first = begin; first < std::min(begin + period, end); first += kCodesPerVector) {
      const Lanes<kBent> lanes = lanes_at(first);
      const auto map_vector = [&](size_t i) {
        vst1q_u8(dst + i, lanes(vld1q_u8(src + i), narrow));
      };
      size_t i = first;
      for (; i + 3 * period < end; i += 4 * period) {
#pragma GCC unroll 4
        for (size_t k = 0; k < 4; ++k) map_vector(i + k * period);
      }
      for (; i < end; i += period) map_vector(i);
    }
  }
  if (rest == 0) return;
  const Lanes<kBent> lanes = lanes_at(whole);
  store_partial(dst + whole, lanes(load_partial(src + whole, rest), narrow), rest);
}

void ChannelMap::apply_stream(const uint8_t* src, uint8_t* dst, size_t count) const {
  if (table_) return table_->apply(src, dst, count);
  if (!pivot_) return apply_vectors<false>(src, dst, count, LaneNarrower{});
  with_narrower(common_shift_, [&](auto narrow) { apply_vectors<true>(src, dst, count, narrow); });
}

void ChannelMap::apply(const uint8_t* src, size_t src_channels, uint8_t* dst,
                       TaskRange range) const {
  // With equal channel counts all the pixels are one stream, otherwise each is its own.
  const int32_t pixels = src_channels == channels_ ? range.size() : 1;
  for (int32_t p = range.begin; p < range.end; p += pixels) {
    apply_stream(src + p * src_channels, dst + p * channels_, pixels * channels_);
  }
}

}  // namespace MRAX
