// The plain rules that define each resize, one destination value at a time.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>

namespace reference {

// One channel of an image.
struct Channel {
  int64_t operator()(int x, int y) const {
    return read(std::clamp(x, 0, width - 1), std::clamp(y, 0, height - 1));
  }
  std::function<int64_t(int, int)> read;
  int width, height;
};

// The value at (x, y) of `source` resized to width x height.
using Rule = int64_t (*)(const Channel& source, int x, int y, int width, int height);

struct Tap {
  int first, second, fraction;
};

inline Tap tap(int index, int from, int to) {
  const float p = static_cast<float>(from) / to * (index + 0.5f);
  const int first = std::max(p - 0.5f, 0.f);
  return {first, static_cast<int>(p + 0.5f), static_cast<int>(std::abs(p - 0.5f - first) * 256)};
}

inline int64_t weighted_sum(const Channel& s, Tap x, Tap y, int one) {
  const auto row = [&](int r) {
    return s(x.first, r) * (one - x.fraction) + s(x.second, r) * x.fraction;
  };
  return row(y.first) * (one - y.fraction) + row(y.second) * y.fraction;
}

template <int kRounding>
int64_t bilinear(const Channel& s, int x, int y, int width, int height) {
  return (weighted_sum(s, tap(x, s.width, width), tap(y, s.height, height), 256) + kRounding) >> 16;
}

inline int64_t nearest(const Channel& s, int x, int y, int width, int height) {
  const auto pick = [](Tap t) { return t.fraction < 128 ? t.first : t.second; };
  return s(pick(tap(x, s.width, width)), pick(tap(y, s.height, height)));
}

inline int64_t nearest_chroma(const Channel& s, int x, int y, int width, int height) {
  return s(tap(2 * x, 2 * s.width, 2 * width).first / 2,
           tap(2 * y, 2 * s.height, 2 * height).first / 2);
}

inline int64_t q12(const Channel& s, int x, int y, int width, int height) {
  Tap column = tap(x, s.width, width);
  column.fraction *= 16;
  const float p = static_cast<float>(s.height - 1) / height * y;
  const int row = p;
  return weighted_sum(s, column, {row, row + 1, static_cast<int>((p - row) * 4096)}, 4096) >> 24;
}

inline int64_t down2(const Channel& s, int x, int y, int, int) {
  return (s(2 * x, 2 * y) + s(2 * x + 1, 2 * y) + s(2 * x, 2 * y + 1) + s(2 * x + 1, 2 * y + 1) +
          2) >>
         2;
}

inline int64_t down4(const Channel& s, int x, int y, int, int) {
  return down2({[&](int i, int j) { return down2(s, i, j, 0, 0); }, s.width / 2, s.height / 2}, x,
               y, 0, 0);
}

template <bool kChroma>
int64_t up2(const Channel& s, int x, int y, int width, int height) {
  const int nx = x / 2, fx = x % 2 ? nx + 1 : nx - 1;
  const int ny = y / 2, fy = y % 2 ? ny + 1 : ny - 1;
  if (x == 0 || x == width - 1) return s(nx, ny);
  if (kChroma && y > 0 && y < height - 1) {
    return (9 * s(nx, ny) + 3 * s(fx, ny) + 3 * s(nx, fy) + s(fx, fy) + 8) >> 4;
  }
  const auto lean = [](int64_t a, int64_t b) { return (a + (a + b + 1) / 2 + 1) / 2; };
  return lean(lean(s(nx, ny), s(fx, ny)), lean(s(nx, fy), s(fx, fy)));
}

inline int64_t up4(const Channel& s, int x, int y, int, int) {
  const auto mix = [](auto value, int index) {
    const int left = (index - 2) >> 2, weight = 1 + 2 * ((index - 2) & 3);
    return ((8 - weight) * value(left) + weight * value(left + 1) + 4) >> 3;
  };
  return mix([&](int row) { return mix([&](int column) { return s(column, row); }, x); }, y);
}

// The mean over the destination cell in real numbers, which a resize meets to within one code.
inline int64_t area(const Channel& s, int x, int y, int width, int height) {
  const auto share = [](int pixel, int index, double scale) {
    return std::max(std::min(pixel + 1., (index + 1) * scale) - std::max(1. * pixel, index * scale),
                    0.) /
           scale;
  };
  double mean = 0;
  for (int j = 0; j < s.height; ++j) {
    const double row_share = share(j, y, 1. * s.height / height);
    for (int i = 0; i < s.width && row_share > 0; ++i) {
      mean += s(i, j) * row_share * share(i, x, 1. * s.width / width);
    }
  }
  return std::lround(mean);
}

}  // namespace reference
