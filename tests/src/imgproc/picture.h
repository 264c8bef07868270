// An image in any format whose planes are separate, padded, and end with their last sample, so
// that the sanitizer sees what the guard bytes of a created image would hide.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "src/qel_image.h"

namespace support {

class Picture {
 public:
  static constexpr uint8_t kUnwritten = 0xA5;

  Picture(uint32_t format, int width, int height) : image_{format, width, height} {
    const qel::FormatLayout& layout = *qel::find_format(format);
    for (int p = 0; p <= layout.chroma.count; ++p) {
      row_bytes_[p] = width * layout.pixel_bytes() / (p ? layout.chroma.pitch_divisor : 1);
      rows_[p] = height / (p ? layout.chroma.row_divisor : 1);
      image_.pitch[p] = row_bytes_[p] + 8 * (1 + p + width % 3);
      planes_[p].assign(image_.pitch[p] * (rows_[p] - 1) + row_bytes_[p], kUnwritten);
      image_.data[p] = planes_[p].data();
    }
  }
  Picture(Picture&&) = default;

  static Picture noise(uint32_t format, int width, int height) {
    Picture picture(format, width, height);
    std::mt19937 random(width * 1000 + height);
    for (int p = 0; p < 3; ++p) {
      for (int y = 0; y < picture.rows_[p]; ++y) {
        for (int x = 0; x < picture.row_bytes_[p]; ++x) picture.at<uint8_t>(x, y, p) = random();
      }
    }
    return picture;
  }

  qelImage* get() { return &image_; }
  const qelImage* get() const { return &image_; }

  // `x` counts samples, not pixels.
  template <typename Sample = uint8_t>
  Sample& at(int x, int y, int plane = 0) const {
    return qel::image_row<Sample>(image_, y, plane)[x];
  }

  // Compares the padding too.
  bool operator==(const Picture& other) const { return std::ranges::equal(planes_, other.planes_); }

 private:
  qelImage image_;
  std::vector<uint8_t> planes_[3];
  int row_bytes_[3] = {}, rows_[3] = {};
};

}  // namespace support
