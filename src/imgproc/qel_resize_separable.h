// What the separable resizes share: where a destination index falls in the source, the table of
// that for a row, and the walk down the image that widens each source row only once.
#pragma once

#include <cstdint>
#include <span>
#include <utility>

#include "src/qel_image.h"
#include "src/qel_memory.h"

// The block behind a qel::ColumnTable, or null; release it with qelFree. Sizes are 1 to 65535.
uint16_t* qelBilinearTab(uint32_t source_size, int32_t destination_size);

namespace qel {

// Two source indices, and the fixed-point weight of the second.
struct Tap {
  int32_t first;
  int32_t second;
  uint32_t fraction;
};

// With half-pixel centres and an 8-bit fraction.
Tap bilinear_tap(int32_t index, int32_t source_size, int32_t destination_size);

// Whether both have a first plane and sides that a table's 16-bit indices can reach.
bool fits_table(const qelImage& src, const qelImage& dst);

// The bilinear tap of every destination column. False when it could not be allocated.
class ColumnTable {
 public:
  // Where each array starts in the block, in destination widths.
  enum Array { kChromaX = 0, kScratch = 1, kFraction = 3, kX0 = 4, kX1 = 5, kBlockLength = 10 };

  ColumnTable(int32_t source_width, int32_t width)
      : block_(qelBilinearTab(source_width, width)), width_(width) {}

  explicit operator bool() const { return block_ != nullptr; }
  int32_t width() const { return width_; }

  const uint16_t* x0() const { return array(kX0); }
  const uint16_t* x1() const { return array(kX1); }
  uint16_t* fraction() const { return array(kFraction); }
  // For each destination chroma pair, the byte offset of its source pair.
  const uint16_t* chroma_x() const { return array(kChromaX); }
  // Room for two rows.
  std::span<uint16_t> scratch() const { return {array(kScratch), 2 * static_cast<size_t>(width_)}; }

 private:
  uint16_t* array(Array which) const { return block_.get() + which * width_; }

  Buffer<uint16_t> block_;
  int32_t width_;
};

// Makes destination rows `first` to `end` - 1, with the two halves of `rows` as its cache.
//   tap_of(y) -> Tap;  widen(source_y, Wide* row);  blend(row0, row1, y, fraction)
template <typename Wide, typename TapOf, typename Widen, typename Blend>
void resize_separable(std::span<Wide> rows, int32_t first, int32_t end, TapOf tap_of, Widen widen,
                      Blend blend) {
  struct CachedRow {
    Wide* values;
    int32_t source_y = -1;
  };
  CachedRow upper{rows.data()};
  CachedRow lower{rows.data() + rows.size() / 2};
  const auto fetch = [&](CachedRow& row, int32_t source_y) {
    if (std::exchange(row.source_y, source_y) != source_y) widen(source_y, row.values);
  };
  for (int32_t y = first; y < end; ++y) {
    const Tap tap = tap_of(y);
    if (upper.source_y != tap.first && lower.source_y == tap.first) std::swap(upper, lower);
    fetch(upper, tap.first);
    fetch(lower, tap.second);
    blend(upper.values, lower.values, y, tap.fraction);
  }
}

}  // namespace qel
