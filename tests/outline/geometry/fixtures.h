// What the geometry tests share: point matchers, shapes, and planes of exactly their size.
#pragma once

#include <gmock/gmock.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <random>
#include <vector>

#include "outline/geometry/plane.h"
#include "outline/geometry/transform.h"
#include "tests/support/test_frame.h"

namespace outline {

using support::Bgr;
using support::TestFrame;
using Bytes = std::vector<uint8_t>;
using Points = std::vector<FoPointF>;

inline constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
inline constexpr float kInfinity = std::numeric_limits<float>::infinity();
inline constexpr int32_t kMinInt = std::numeric_limits<int32_t>::min();
inline constexpr int32_t kMaxInt = std::numeric_limits<int32_t>::max();
// Covers both signs and sizes beyond int16_t and int32_t; 3e9, for instance, exceeds 2147483647,
// and converting it straight to int32_t is undefined.
inline constexpr float kWildFloats[] = {0, -3.5F, 4e4F, -2e5F, 3e9F, -1e30F, kInfinity, kNan};
inline constexpr uint32_t kColourFormats[] = {QEL_FORMAT_BGR, QEL_FORMAT_NV12, QEL_FORMAT_NV21,
                                              QEL_FORMAT_YV12};

// GoogleTest calls this to print a point when a check fails.
inline void PrintTo(FoPointF p, std::ostream* out) { *out << '(' << p.x << ", " << p.y << ')'; }

// A NaN distance fails the comparison, so such a point never counts as near.
MATCHER_P2(IsNear, point, tolerance, "") { return length(arg - point) <= tolerance; }

MATCHER_P(AreWithin, tolerance, "") {
  return length(std::get<0>(arg) - std::get<1>(arg)) <= tolerance;
}

inline auto Near(float x, float y, double tolerance = 1e-3) {
  return IsNear(FoPointF{x, y}, tolerance);
}

// Pointwise hands AreWithin one pair at a time and also fails when the sizes differ.
inline auto AllNear(const Points& points, double tolerance = 1e-3) {
  return testing::Pointwise(AreWithin(tolerance), points);
}

// Within 20..180 on both axes.
inline Points scattered_points(size_t n, uint32_t seed = 1) {
  std::mt19937 random(seed);
  // Steps of 1/8 are exact in a float and end at 179.875. Plain % on mt19937 gives the same points
  // with every standard library, which the standard distributions do not promise.
  const auto coordinate = [&] { return 20 + static_cast<float>(random() % 1280) / 8; };
  Points points(n);
  for (FoPointF& p : points) p = {coordinate(), coordinate()};
  return points;
}

inline Points moved(Points points, const FoSimilarity& similarity) {
  apply_similarity(similarity, points, points);
  return points;
}

inline FoSimilarity similarity_of(float scale, float degrees, float tx, float ty) {
  const float angle = degrees * static_cast<float>(M_PI) / 180;
  // For 1.2 at -30 degrees the first two fields are about 1.04 and -0.6.
  return {scale * std::cos(angle), scale * std::sin(angle), tx, ty};
}

// Point pairs whose fit is `similarity`, up to rounding.
struct PointPairs {
  explicit PointPairs(const FoSimilarity& similarity) : reference(moved(image, similarity)) {}

  // Must stay declared before reference, whose initialiser reads it: members are built in order of
  // declaration.
  Points image = {{0, 0}, {64, 0}, {0, 32}};
  Points reference;
};

struct TestPlane : OwnedGrayPlane {
  TestPlane(int32_t columns, int32_t rows, uint8_t value = 0xEE) : OwnedGrayPlane(columns, rows) {
    std::fill_n(data, size(), value);
  }

  template <typename Pixel>
  static TestPlane of(int32_t columns, int32_t rows, Pixel pixel) {
    TestPlane plane(columns, rows);
    // Pixels are asked for row by row, left to right; noise draws one number per call and needs a
    // fixed order to be repeatable.
    for (int32_t y = 0; y < rows; ++y) {
      for (int32_t x = 0; x < columns; ++x) plane.row(y)[x] = pixel(x, y);
    }
    return plane;
  }

  static TestPlane noise(int32_t columns, int32_t rows) {
    return of(columns, rows, [random = std::mt19937(7)](int, int) mutable { return random(); });
  }

  uint8_t at(int32_t x, int32_t y) const { return row(y)[x]; }
  Bytes bytes() const { return {data, data + size()}; }
};

// Reflection without repeating the edge, one bounce at a time.
inline int32_t bounce(int32_t p, int32_t len) {
  while (len > 1 && (p < 0 || p >= len)) p = p < 0 ? -p : 2 * len - 2 - p;
  // For len 12, 14 becomes 22 - 14 = 8. With len 1 the loop would swing between -1 and 1 forever,
  // hence the check on len.
  return len > 1 ? p : 0;
}

// The fixed-point BT.601 formula in Q13.
inline Bgr bgr_q13(int32_t luma, int32_t u, int32_t v) {
  // 4096 is half of 8192 and makes the shift round. With u = v = 128, luma 16 or less gives black
  // and luma 128 gives (9535 * 112 + 4096) >> 13 = 130.
  const auto channel = [base = 9535 * std::max(luma - 16, 0) + 4096](int32_t term) {
    return static_cast<uint8_t>(std::clamp((base + term) >> 13, 0, 255));
  };
  return {channel(16531 * (u - 128)), channel(-6660 * (v - 128) - 3203 * (u - 128)),
          channel(13074 * (v - 128))};
}

inline int largest_difference(const Bytes& a, const Bytes& b) {
  // 256 is more than two bytes can differ by, so a size mismatch stands out from every real
  // difference.
  int largest = a.size() == b.size() ? 0 : 256;
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    largest = std::max(largest, std::abs(a[i] - b[i]));
  }
  return largest;
}

}  // namespace outline
