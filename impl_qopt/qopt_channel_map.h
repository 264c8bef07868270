// Maps uint8 NHWC elements by a rescale of each channel's own.
//
// The data is taken as one stream of 16-byte vectors whatever the channel count, so three channels
// fill the lanes as well as 96 do. Vectors that are a common multiple of 16 and the channel count
// apart have the same channel in each lane, and are done together with their factors in registers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "impl_qopt/qopt_code_table.h"
#include "impl_qopt/qopt_kernel.h"
#include "impl_qopt/qopt_rescale.h"

namespace MRAX {

class ChannelMap {
 public:
  // `pivot` is the input's zero point for a map with two slopes, and absent for one with one.
  explicit ChannelMap(size_t channels, std::optional<uint8_t> pivot = std::nullopt,
                      LogSite site = LogSite::here());

  // rescale_of(c) gives an optional Rescale, or TwoSlopeRescale with a pivot. Returns 0, or the
  // code that it has logged at the constructor's `site`.
  template <typename RescaleOf>
  int32_t fill(RescaleOf rescale_of) {
    if (!factors_) return report_error(kQoptNoData, site_);
    for (size_t c = 0; c < channels_; ++c) {
      const auto rescale = rescale_of(c);
      if (!rescale) return report_error(kQoptInvalidArgument, site_);
      set(c, *rescale);
    }
    finish();
    return 0;
  }

  // Maps the pixels of `range`. An input pixel may have more channels than the map; `dst` may be
  // `src` when it has not.
  void apply(const uint8_t* src, size_t src_channels, uint8_t* dst, TaskRange range) const;

 private:
  // A lane computes slope * x + bend * min(x, pivot) + offset.
  enum Factor : uint8_t { kSlope, kBend, kOffset, kNegatedShift, kFactorCount };
  template <bool kBent>
  struct Lanes;

  // Each array goes on cyclically past its last channel, so that a vector can start at any.
  size_t array_size() const { return channels_ + 15; }
  uint32_t* array(Factor factor) const { return factors_.get() + factor * array_size(); }

  void set(size_t c, const Rescale& rescale) {
    set(c, TwoSlopeRescale{rescale.multiplier, rescale.multiplier, rescale.offset, rescale.shift});
  }

  void set(size_t c, const TwoSlopeRescale& rescale) {
    // max(x, pivot) = x + pivot - min(x, pivot)
    const auto above = static_cast<uint32_t>(rescale.above);
    array(kSlope)[c] = above;
    array(kBend)[c] = rescale.below - above;
    array(kOffset)[c] = rescale.offset + above * pivot_.value_or(0);
    array(kNegatedShift)[c] = -rescale.shift;
  }

  void finish();
  void apply_stream(const uint8_t* src, uint8_t* dst, size_t count) const;
  template <bool kBent, typename Narrower>
  void apply_vectors(const uint8_t* src, uint8_t* dst, size_t count, Narrower narrow) const;

  size_t channels_;
  std::optional<uint8_t> pivot_;
  LogSite site_;
  GuardedArray<uint32_t> factors_;
  int32_t common_shift_ = -1;       // negative when the channels differ in it
  std::optional<CodeTable> table_;  // when there is one slope and the channels differ in nothing
};

}  // namespace MRAX
