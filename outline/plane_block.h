// A plane whose header and samples are one allocation.
#pragma once

#include <cstdint>

namespace outline {

// Laid out like FoGrayPlane and FoGrayPlane16. `data` points just behind it.
struct FoPlaneBlock {
  int32_t width;
  int32_t height;
  void* data;
};

enum FoPlaneKind : int32_t { kPlane8Bit = 0, kPlane16Bit = 1 };

// The samples start as 0. Null for a side below 1, an unknown kind, or a lack of memory.
FoPlaneBlock* create_plane(int32_t width, int32_t height, int32_t kind);

// Accepts null.
void free_plane(FoPlaneBlock* plane);

}  // namespace outline
