// Frames as a camera hands them over: each plane in an allocation of its own that ends with the
// last row's last byte, so that the sanitizer sees an overread, and a different padding after the
// rows of each plane, so that a wrong pitch shows in the picture.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "qel_outline.h"

namespace support {

using Bgr = std::array<uint8_t, 3>;

class TestFrame {
 public:
  // All samples start as 0. With `padding` 0 every plane is packed.
  TestFrame(uint32_t format, int32_t width, int32_t height, int32_t padding = 5);
  TestFrame(TestFrame&&) = default;
  TestFrame& operator=(TestFrame&&) = default;

  // The same seed gives the same samples, whatever the padding and the chroma layout.
  static TestFrame noise(uint32_t format, int32_t width, int32_t height, uint32_t seed = 1,
                         int32_t padding = 5);

  // A picture converted to the format: video-range BT.601 for YUV, with the mean chroma of each
  // 2 x 2 block, and full-range gray for QEL_FORMAT_GRAY.
  static TestFrame painted(uint32_t format, int32_t width, int32_t height,
                           const std::function<Bgr(int32_t x, int32_t y)>& colour,
                           int32_t padding = 5);

  // The bytes of each row and the rows of a plane of the format, as the library reads it; zeros for
  // a plane that the format does not have.
  struct Extent {
    int32_t row_bytes = 0;
    int32_t rows = 0;
  };
  static Extent extent_of(uint32_t format, int32_t width, int32_t height, int plane);

  qelImage* get() { return &image_; }
  const qelImage* get() const { return &image_; }
  int32_t width() const { return image_.width; }
  int32_t height() const { return image_.height; }

  // A luma byte, or one channel of a B, G, R pixel.
  uint8_t& at(int32_t x, int32_t y, int32_t channel = 0) const;
  Bgr bgr(int32_t x, int32_t y) const { return {at(x, y, 0), at(x, y, 1), at(x, y, 2)}; }

  // The chroma of block (x, y) of a YUV frame.
  uint8_t& u(int32_t x, int32_t y) const { return chroma(x, y, /*is_v=*/false); }
  uint8_t& v(int32_t x, int32_t y) const { return chroma(x, y, /*is_v=*/true); }

  // The first plane without its padding.
  std::vector<uint8_t> packed() const;

 private:
  int32_t channels() const { return image_.format == QEL_FORMAT_BGR ? 3 : 1; }
  bool has_chroma() const { return !planes_[1].empty(); }
  uint8_t& chroma(int32_t x, int32_t y, bool is_v) const;

  qelImage image_;
  std::array<std::vector<uint8_t>, 3> planes_;
};

}  // namespace support
