#include "outline/sdm/histograms.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>

#include "platform/neon.h"

namespace outline {
namespace {

constexpr int kLanes = 8;

// For each whole degree, its weight in each bin: two neighbouring bins share 90.
alignas(16) constexpr auto orientation_bin_tables = [] {
  std::array<std::array<int16_t, kOrientationBins>, 360> weights{};
  for (int degrees = 0; degrees < 360; ++degrees) {
    const int half_degrees = (2 * degrees - 45 + 720) % 720;  // From the centre of bin 0.
    const int bin = half_degrees / 90;
    weights[degrees][bin] = static_cast<int16_t>(90 - half_degrees % 90);
    weights[degrees][(bin + 1) % kOrientationBins] = static_cast<int16_t>(half_degrees % 90);
  }
  return weights;
}();

template <int kCellSide, int kCellCount>
struct Grid {
  static constexpr int kCell = kCellSide;
  static constexpr int kCells = kCellCount;
  static constexpr int kSide = kCell * kCells;
  static constexpr int kLength = kCells * kCells * kOrientationBins;
  // The centre of an even cell lies between two pixels, so its weights count half pixels.
  static constexpr bool kHalfPixels = kCell % 2 == 0;
  static constexpr int kUnit = kHalfPixels ? 2 * kCell : kCell;

  static constexpr std::array<CellShare, kSide> kShares = [] {
    std::array<CellShare, kSide> shares{};
    for (int p = 0; p < kSide; ++p) {
      const int distance = (2 * p + kCell + 1) / (kHalfPixels ? 1 : 2);  // From centre -1.
      shares[p] = {distance / kUnit - 1, kUnit - distance % kUnit};
    }
    return shares;
  }();

  // By column, the weights of the cell at or before it and of the cell after that.
  static constexpr std::array<std::array<uint16_t, kSide>, 2> kColumnWeights = [] {
    std::array<std::array<uint16_t, kSide>, 2> weights{};
    for (int p = 0; p < kSide; ++p) {
      weights[0][p] = static_cast<uint16_t>(kShares[p].weight);
      weights[1][p] = static_cast<uint16_t>(kUnit - kShares[p].weight);
    }
    return weights;
  }();
};

using Grid15 = Grid<5, 3>;
using Grid24 = Grid<8, 3>;
using Grid32 = Grid<8, 4>;

// Calls body(0) to body(kCount - 1), each index a compile-time constant.
template <int kCount, typename Body>
[[gnu::always_inline]] inline void unroll(const Body& body) {
  [&]<int... kIndex>(std::integer_sequence<int, kIndex...>) __attribute__((always_inline)) {
    (body(std::integral_constant<int, kIndex>{}), ...);
  }
  (std::make_integer_sequence<int, kCount>{});
}

// The bins of one row of cells: two vectors to a cell.
template <typename G>
using RowSums = int32x4_t[2 * G::kCells];

// A magnitude times a column weight stays below 2^15, so `magnitudes` can be read as signed.
template <typename G, int kCell, int kLane>
[[gnu::always_inline]] inline void add_to_cell(RowSums<G>& sums, int16x8_t bins,
                                               uint16x8_t magnitudes) {
  if constexpr (kCell >= 0 && kCell < G::kCells) {
    const int16x8_t lanes = vreinterpretq_s16_u16(magnitudes);
    sums[2 * kCell] = vmlal_laneq_s16(sums[2 * kCell], vget_low_s16(bins), lanes, kLane);
    sums[2 * kCell + 1] = vmlal_high_laneq_s16(sums[2 * kCell + 1], bins, lanes, kLane);
  }
}

// The bin weights of pixel `kIndex` of a run. Reading four orientations as one word lets one shift
// turn them all into offsets into the table.
template <int kIndex>
[[gnu::always_inline]] inline int16x8_t load_bins(const uint16_t* orientations) {
  static_assert(std::endian::native == std::endian::little);
  uint64_t four;
  std::memcpy(&four, orientations + kIndex / 4 * 4, sizeof four);
  const auto offset = static_cast<uint16_t>(four * sizeof(int16x8_t) >> 16 * (kIndex % 4));
  const auto* table = reinterpret_cast<const std::byte*>(&orientation_bin_tables);
  return vld1q_s16(reinterpret_cast<const int16_t*>(table + offset));
}

// Adds one row of pixels to `sums`, weighted along x only.
template <typename G>
[[gnu::always_inline]] inline void add_pixel_row(const uint16_t* magnitudes,
                                                 const uint16_t* orientations, RowSums<G>& sums) {
  unroll<(G::kSide + kLanes - 1) / kLanes>([&](auto group) __attribute__((always_inline)) {
    // The last group of an odd row steps back, so that it reads nothing past the window.
    constexpr int kFirst = decltype(group)::value * kLanes;
    constexpr int kLoaded = std::min(kFirst, G::kSide - kLanes);
    const uint16x8_t loaded = vld1q_u16(magnitudes + kLoaded);
    const uint16x8_t before = vmulq_u16(loaded, vld1q_u16(&G::kColumnWeights[0][kLoaded]));
    const uint16x8_t after = vmulq_u16(loaded, vld1q_u16(&G::kColumnWeights[1][kLoaded]));
    unroll<kLoaded + kLanes - kFirst>([&](auto pixel) __attribute__((always_inline)) {
      constexpr int kColumn = kFirst + decltype(pixel)::value;
      constexpr CellShare kShare = G::kShares[kColumn];
      const int16x8_t bins = load_bins<kColumn - kLoaded>(orientations + kLoaded);
      add_to_cell<G, kShare.cell, kColumn - kLoaded>(sums, bins, before);
      if constexpr (kShare.weight < G::kUnit) {
        add_to_cell<G, kShare.cell + 1, kColumn - kLoaded>(sums, bins, after);
      }
    });
  });
}

// The weights along y need no multiplication. Summing the running sum of the rows weights each row
// by its distance from the current one, a ramp; and a cell's triangle is the second difference of
// the ramps that end at its own centre and at its neighbours'. The ramps may wrap in 32 bits: their
// differences are exact all the same.
template <typename G>
void accumulate(const FoGradientPlane& magnitude, const FoGradientPlane& orientation,
                const FoPatchWindow& window, uint32_t* histogram) {
  constexpr int kVectors = 2 * G::kCells;
  const uint16_t* magnitudes =
      magnitude.data + ptrdiff_t{window.top} * magnitude.width + window.left;
  const uint16_t* orientations =
      orientation.data + ptrdiff_t{window.top} * orientation.width + window.left;

  RowSums<G> sums = {};
  uint32x4_t ramp[kVectors] = {};
  uint32x4_t ramps[G::kCells + 2][kVectors];  // At the centres -1 to kCells.
  unroll<kVectors>([&](int v) { ramps[0][v] = ramp[v]; });
  const auto sum = [&](int v) { return vreinterpretq_u32_s32(sums[v]); };
  for (int centre = 0, y = 0; centre <= G::kCells; ++centre) {
    const int end = centre * G::kCell + G::kCell / 2;
    for (; y < end; ++y) {
      if (y < G::kSide) {
        add_pixel_row<G>(magnitudes + ptrdiff_t{y} * magnitude.width,
                         orientations + ptrdiff_t{y} * orientation.width, sums);
      }
      unroll<kVectors>([&](int v) { ramp[v] = vaddq_u32(ramp[v], sum(v)); });
    }
    unroll<kVectors>([&](int v) {
      ramps[centre + 1][v] =
          G::kHalfPixels ? vsubq_u32(vaddq_u32(ramp[v], ramp[v]), sum(v)) : ramp[v];
    });
  }

  for (int cell = 0; cell < G::kCells; ++cell) {
    unroll<kVectors>([&](int v) {
      const uint32x4_t outer = vaddq_u32(ramps[cell][v], ramps[cell + 2][v]);
      vst1q_u32(histogram, vsubq_u32(outer, vshlq_n_u32(ramps[cell + 1][v], 1)));
      histogram += 4;
    });
  }
}

template <typename G>
bool accumulate_or_clear(const FoGradientPlane* magnitude, const FoGradientPlane* orientation,
                         const FoPatchWindow& window, uint32_t* histogram) {
  if (magnitude == nullptr || orientation == nullptr) {
    std::fill_n(histogram, G::kLength, 0);
    return false;
  }
  accumulate<G>(*magnitude, *orientation, window, histogram);
  return true;
}

// Adds one pixel to the up to four cells around it.
void spread_pixel(const CellShare& row, const CellShare& column, int32_t unit, int32_t cells,
                  int32_t magnitude, int32_t degrees, int32_t* histogram) {
  for (const CellShare& y : {row, CellShare{row.cell + 1, unit - row.weight}}) {
    for (const CellShare& x : {column, CellShare{column.cell + 1, unit - column.weight}}) {
      if (y.cell < 0 || y.cell >= cells || x.cell < 0 || x.cell >= cells) continue;
      int32_t* bins = histogram + ptrdiff_t{y.cell * cells + x.cell} * kOrientationBins;
      for (int bin = 0; bin < kOrientationBins; ++bin) {
        bins[bin] += y.weight * x.weight * magnitude * orientation_bin_tables[degrees][bin];
      }
    }
  }
}

}  // namespace

int32_t accumulate_histogram_15(const FoGradientPlane* magnitude,
                                const FoGradientPlane* orientation, const FoPatchWindow& window,
                                uint32_t* histogram) {
  return accumulate_or_clear<Grid15>(magnitude, orientation, window, histogram) ? 0 : -1;
}

int32_t accumulate_histogram_24(const FoGradientPlane* magnitude,
                                const FoGradientPlane* orientation, const FoPatchWindow& window,
                                uint32_t* histogram) {
  return accumulate_or_clear<Grid24>(magnitude, orientation, window, histogram) ? 0 : 1;
}

int32_t accumulate_histogram_32(const FoGradientPlane* magnitude,
                                const FoGradientPlane* orientation, const FoPatchWindow& window,
                                uint32_t* histogram) {
  return accumulate_or_clear<Grid32>(magnitude, orientation, window, histogram) ? 0 : 1;
}

CoordinateTable coordinate_table(int32_t patch_side) {
  switch (patch_side) {
    case Grid15::kSide: return {Grid15::kShares, Grid15::kUnit};
    case Grid24::kSide: return {Grid24::kShares, Grid24::kUnit};
    case Grid32::kSide: return {Grid32::kShares, Grid32::kUnit};
    default: return {};
  }
}

int32_t accumulate_histogram_table(const FoGradientPlane* magnitude,
                                   const FoGradientPlane* orientation, const FoPatchWindow& window,
                                   const CoordinateTable& table, int32_t cells, int32_t length,
                                   int32_t* histogram) {
  std::fill_n(histogram, length, 0);
  if (magnitude == nullptr || orientation == nullptr) return -1;
  const auto side = static_cast<int32_t>(table.shares.size());
  const int32_t rows = std::min({window.height, side, orientation->height - window.top});
  const int32_t columns = std::min({window.width, side, orientation->width - window.left});
  for (int32_t r = std::max(0, -window.top); r < rows; ++r) {
    const ptrdiff_t y = window.top + r;
    for (int32_t c = std::max(0, -window.left); c < columns; ++c) {
      const ptrdiff_t x = window.left + c;
      spread_pixel(table.shares[r], table.shares[c], table.unit, cells,
                   magnitude->data[y * magnitude->width + x],
                   orientation->data[y * orientation->width + x], histogram);
    }
  }
  return 0;
}

}  // namespace outline
