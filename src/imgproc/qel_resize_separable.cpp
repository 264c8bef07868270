/*
 * Maps a destination index to two source indices and a weight, and lays out those of a whole row
 * as the block that ColumnTable reads.
 */
#include "src/imgproc/qel_resize_separable.h"

#include <algorithm>
#include <cmath>

uint16_t* qelBilinearTab(uint32_t source_size, int32_t destination_size) {
  using Table = qel::ColumnTable;
  const int32_t m = destination_size;
  qel::Buffer<uint16_t> block = qel::make_buffer<uint16_t>(size_t{Table::kBlockLength} * m);
  if (!block) return nullptr;
  for (int32_t d = 0; d < m; ++d) {
    const qel::Tap tap = qel::bilinear_tap(d, static_cast<int32_t>(source_size), m);
    block[Table::kX0 * m + d] = tap.first;
    block[Table::kX1 * m + d] = tap.second;
    block[Table::kFraction * m + d] = tap.fraction;
    // A chroma pair spans two columns, so even columns alone make an entry. Clearing the low bit
    // turns source column 5 into byte offset 4, where its pair starts.
    if (d % 2 == 0) block[Table::kChromaX * m + d / 2] = tap.first & ~1;
  }
  return block.release();
}

namespace qel {

Tap bilinear_tap(int32_t index, int32_t source_size, int32_t destination_size) {
  const float scale = static_cast<float>(source_size) / static_cast<float>(destination_size);
  const float centre = scale * (static_cast<float>(index) + 0.5f);
  const int32_t first = std::min(static_cast<int32_t>(centre - 0.5f), source_size - 1);
  const int32_t second = std::min(static_cast<int32_t>(centre + 0.5f), source_size - 1);
  // At the start of an enlargement the position is negative: from 4 to 8, index 0 lies at -0.25.
  // Both taps are then 0, so the weight has no effect.
  const float fraction = std::abs(centre - 0.5f - static_cast<float>(first));
  return {first, second, static_cast<uint32_t>(fraction * 256)};
}

bool fits_table(const qelImage& src, const qelImage& dst) {
  const auto fits = [](const qelImage& image) {
    return image.data[0] && std::min(image.width, image.height) >= 1 &&
           std::max(image.width, image.height) <= UINT16_MAX;
  };
  return fits(src) && fits(dst);
}

}  // namespace qel
