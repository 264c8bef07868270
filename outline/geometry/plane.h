// The face layer's working images: one channel, rows packed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace outline {

template <typename Sample>
struct PackedPlane {
  int32_t width;
  int32_t height;
  Sample* data;

  bool empty() const { return width < 1 || height < 1; }
  size_t size() const { return empty() ? 0 : static_cast<size_t>(width) * height; }
  Sample* row(int32_t y) const { return data + static_cast<ptrdiff_t>(y) * width; }
};

using FoGrayPlane = PackedPlane<uint8_t>;
using FoGrayPlane16 = PackedPlane<uint16_t>;

// Owns the pixels of a plane, which start as 0. The constructor throws std::bad_alloc.
template <typename Sample>
class OwnedPlane : public PackedPlane<Sample> {
 public:
  OwnedPlane(int32_t columns, int32_t rows)
      : PackedPlane<Sample>{columns, rows, nullptr},
        pixels_(std::make_unique<Sample[]>(this->size())) {
    this->data = pixels_.get();
  }

 private:
  std::unique_ptr<Sample[]> pixels_;
};

using OwnedGrayPlane = OwnedPlane<uint8_t>;
using OwnedGrayPlane16 = OwnedPlane<uint16_t>;

// Rows of bytes with a stride of their own. `width` counts pixels, whatever their size in bytes.
template <typename Byte>
struct StridedPlane {
  Byte* data;
  int32_t width;
  int32_t height;
  int32_t stride;

  bool empty() const { return width < 1 || height < 1; }
  Byte* row(int32_t y) const { return data + static_cast<ptrdiff_t>(y) * stride; }
};

using PlaneView = StridedPlane<const uint8_t>;
using MutablePlane = StridedPlane<uint8_t>;

inline PlaneView view_of(const FoGrayPlane& plane) {
  return {plane.data, plane.width, plane.height, plane.width};
}

inline MutablePlane pixels_of(const FoGrayPlane& plane) {
  return {plane.data, plane.width, plane.height, plane.width};
}

}  // namespace outline
