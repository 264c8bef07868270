/*
 * Builds test images plane by plane and fills them with noise or a converted picture. The
 * constructor takes the size of each plane from extent_of, allocates it and points image_ at the
 * bytes. noise and painted then write through at, u and v, which apply the pitch and the order of
 * the chroma samples, so that one loop serves all the YUV layouts.
 */
#include "tests/support/test_frame.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace support {
namespace {

constexpr uint8_t kPaddingByte = 0xA5;

double gray_of(Bgr c) { return 0.114 * c[0] + 0.587 * c[1] + 0.299 * c[2]; }

}  // namespace

TestFrame::TestFrame(uint32_t format, int32_t width, int32_t height, int32_t padding)
    : image_{.format = format, .width = width, .height = height} {
  const auto add_plane = [&](int plane, int32_t row_bytes, int32_t rows) {
    if (row_bytes < 1 || rows < 1) return;
    // With padding 5 the three planes get 5, 10 and 15 extra bytes a row.
    const int32_t pitch = row_bytes + padding * (plane + 1);
    std::vector<uint8_t>& bytes = planes_[plane];
    // The last row gets no padding: three rows of 4 bytes at pitch 9 take 22 bytes. The loop below
    // then pads the rows at 0 and 9 and stops at 18.
    bytes.resize(static_cast<size_t>(pitch) * (rows - 1) + row_bytes);
    for (size_t row = 0; row + pitch <= bytes.size() && padding > 0; row += pitch) {
      std::fill_n(&bytes[row + row_bytes], pitch - row_bytes, kPaddingByte);
    }
    // Moving a vector keeps its buffer, so these pointers stay right when the frame is moved.
    image_.data[plane] = bytes.data();
    image_.pitch[plane] = pitch;
  };
  for (int plane = 0; plane < 3; ++plane) {
    const Extent extent = extent_of(format, width, height, plane);
    add_plane(plane, extent.row_bytes, extent.rows);
  }
}

TestFrame::Extent TestFrame::extent_of(uint32_t format, int32_t width, int32_t height, int plane) {
  const bool semi_planar = format == QEL_FORMAT_NV12 || format == QEL_FORMAT_NV21;
  const bool planar = format == QEL_FORMAT_YV12 || format == QEL_FORMAT_YUV420P;
  if (plane == 0) return {(format == QEL_FORMAT_BGR ? 3 : 1) * width, height};
  // An odd width loses its last chroma column: width 5 gives 4 bytes, which is two pairs.
  if (semi_planar && plane == 1) return {width / 2 * 2, height / 2};
  if (planar && plane <= 2) return {width / 2, height / 2};
  return {};
}

TestFrame TestFrame::noise(uint32_t format, int32_t width, int32_t height, uint32_t seed,
                           int32_t padding) {
  TestFrame frame(format, width, height, padding);
  std::mt19937 random(seed);
  for (int32_t y = 0; y < height; ++y) {
    std::generate_n(&frame.at(0, y), frame.channels() * width, std::ref(random));
  }
  for (int32_t y = 0; frame.has_chroma() && y < height / 2; ++y) {
    for (int32_t x = 0; x < width / 2; ++x) {
      frame.u(x, y) = random();
      frame.v(x, y) = random();
    }
  }
  return frame;
}

TestFrame TestFrame::painted(uint32_t format, int32_t width, int32_t height,
                             const std::function<Bgr(int32_t, int32_t)>& colour, int32_t padding) {
  TestFrame frame(format, width, height, padding);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const Bgr c = colour(x, y);
      if (format == QEL_FORMAT_BGR) {
        std::ranges::copy(c, &frame.at(x, y));
      } else {
        const bool full_range = format == QEL_FORMAT_GRAY;
        // In video range white, a gray of 255, becomes 16 + 219 = 235.
        frame.at(x, y) = std::lround(full_range ? gray_of(c) : 16 + gray_of(c) * 219 / 255);
      }
    }
  }
  for (int32_t y = 0; frame.has_chroma() && y < height / 2; ++y) {
    for (int32_t x = 0; x < width / 2; ++x) {
      double blue = 0;
      double red = 0;
      for (int32_t i = 0; i < 4; ++i) {
        const Bgr c = colour(2 * x + i % 2, 2 * y + i / 2);
        blue += (c[0] - gray_of(c)) / 4;
        red += (c[2] - gray_of(c)) / 4;
      }
      // For pure blue the mean difference is 225.93, which gives 128 + 112 = 240.
      frame.u(x, y) = std::lround(128 + blue / 1.772 * 224 / 255);
      frame.v(x, y) = std::lround(128 + red / 1.402 * 224 / 255);
    }
  }
  return frame;
}

uint8_t& TestFrame::at(int32_t x, int32_t y, int32_t channel) const {
  return image_.data[0][ptrdiff_t{y} * image_.pitch[0] + x * channels() + channel];
}

uint8_t& TestFrame::chroma(int32_t x, int32_t y, bool is_v) const {
  const bool v_first = image_.format == QEL_FORMAT_NV21 || image_.format == QEL_FORMAT_YV12;
  // 1 for the sample that is stored second: U in NV21 and YV12, V in the other layouts. It serves
  // as a byte offset within a pair, or as a step to the next plane.
  const int second = is_v != v_first;
  if (planes_[2].empty()) return image_.data[1][ptrdiff_t{y} * image_.pitch[1] + 2 * x + second];
  return image_.data[1 + second][ptrdiff_t{y} * image_.pitch[1 + second] + x];
}

std::vector<uint8_t> TestFrame::packed() const {
  std::vector<uint8_t> bytes;
  for (int32_t y = 0; y < height(); ++y) {
    bytes.insert(bytes.end(), &at(0, y), &at(0, y) + channels() * width());
  }
  return bytes;
}

}  // namespace support
