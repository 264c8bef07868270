#include "outline/plane_block.h"

#include <cstddef>
#include <cstdlib>

namespace outline {

FoPlaneBlock* create_plane(int32_t width, int32_t height, int32_t kind) {
  if (width < 1 || height < 1 || (kind != kPlane8Bit && kind != kPlane16Bit)) return nullptr;
  const size_t bytes = (kind == kPlane16Bit ? sizeof(uint16_t) : sizeof(uint8_t)) * width * height;
  auto* plane = static_cast<FoPlaneBlock*>(std::calloc(1, sizeof(FoPlaneBlock) + bytes));
  if (plane) *plane = {width, height, plane + 1};
  return plane;
}

void free_plane(FoPlaneBlock* plane) { std::free(plane); }

}  // namespace outline
