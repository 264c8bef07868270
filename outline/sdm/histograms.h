// Orientation histograms of one square patch of the gradient planes.
//
// A patch is a grid of K x K cells with eight bins each; entry (cy * K + cx) * 8 + b is bin b of
// the cell in row cy and column cx. Bin b is centred at 45 b + 22.5 degrees. A pixel's magnitude is
// shared linearly between its two nearest bins (weights of 90) and its nearest cells (weights of 16
// per axis, or of 5 in the 15 x 15 patch). Every entry stays below 2^31.
#pragma once

#include <cstdint>
#include <span>

#include "outline/sdm/gradient_maps.h"

namespace outline {

inline constexpr int32_t kOrientationBins = 8;

struct FoPatchWindow {
  int32_t left;
  int32_t top;
  int32_t width;
  int32_t height;

  bool operator==(const FoPatchWindow&) const = default;
};

// The fixed geometries: 3 x 3 cells (72 entries) for 15 and 24, 4 x 4 cells (128 entries) for 32.
// The window lies inside the planes. A null plane leaves the histogram zero and gives 1, or -1 in
// the 15 x 15 form.
int32_t accumulate_histogram_15(const FoGradientPlane* magnitude,
                                const FoGradientPlane* orientation, const FoPatchWindow& window,
                                uint32_t* histogram);
int32_t accumulate_histogram_24(const FoGradientPlane* magnitude,
                                const FoGradientPlane* orientation, const FoPatchWindow& window,
                                uint32_t* histogram);
int32_t accumulate_histogram_32(const FoGradientPlane* magnitude,
                                const FoGradientPlane* orientation, const FoPatchWindow& window,
                                uint32_t* histogram);

// How one patch coordinate is shared along an axis: `weight` to `cell` (-1 before the first
// centre), the rest of the unit to the cell after it.
struct CellShare {
  int32_t cell;
  int32_t weight;
};

struct CoordinateTable {
  std::span<const CellShare> shares;  // One per patch coordinate.
  int32_t unit;
};

// The table of a patch of side 15, 24 or 32; no shares for any other side.
CoordinateTable coordinate_table(int32_t patch_side);

// The same histogram for any number of cells per side, a pixel at a time. Zeroes all `length`
// entries (at least cells^2 * 8) and clips the window to the orientation plane and to the table.
// -1 for a null plane.
int32_t accumulate_histogram_table(const FoGradientPlane* magnitude,
                                   const FoGradientPlane* orientation, const FoPatchWindow& window,
                                   const CoordinateTable& table, int32_t cells, int32_t length,
                                   int32_t* histogram);

}  // namespace outline
