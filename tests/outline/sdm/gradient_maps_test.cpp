/*
 * Compares the magnitude and orientation maps with double-precision formulas, pixel by pixel.
 * expect_reference_maps runs the code under test and asks reference_gradient for the expected pair
 * at each pixel. One test varies the plane size over random pixels, and the other goes through
 * every pair of horizontal and vertical differences.
 */
#include "outline/sdm/gradient_maps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <utility>

#include "tests/outline/sdm/noise.h"

namespace outline {
namespace {

using Gradient = std::pair<int, int>;  // Magnitude and orientation.

// A border pixel lacks a neighbour and gets zeros. The angle is rounded in the upper half circle
// and then mirrored: dx = 3, dy = -4 gives magnitude 20 and 360 - 53 = 307. The remainder turns
// 360 into 0.
Gradient reference_gradient(const FoGrayPlane& gray, int x, int y) {
  if (x == 0 || y == 0 || x == gray.width - 1 || y == gray.height - 1) return {0, 0};
  const int dx = gray.row(y)[x + 1] - gray.row(y)[x - 1];
  const int dy = gray.row(y + 1)[x] - gray.row(y - 1)[x];
  const int angle = static_cast<int>(std::atan2(std::abs(dy), dx) * 180 / std::numbers::pi + 0.5);
  return {static_cast<int>(4 * std::sqrt(dx * dx + dy * dy) + 0.5),
          (dy < 0 ? 360 - angle : angle) % 360};
}

void expect_reference_maps(const FoGrayPlane& gray) {
  const OwnedGrayPlane16 magnitude(gray.width, gray.height);
  const OwnedGrayPlane16 orientation(gray.width, gray.height);
  // No correct value reaches 9999, so a pixel left unwritten shows up.
  std::fill_n(magnitude.data, magnitude.size(), 9999);
  std::fill_n(orientation.data, orientation.size(), 9999);
  compute_gradient_maps(gray, magnitude, orientation);
  for (int y = 0; y < gray.height; ++y) {
    for (int x = 0; x < gray.width; ++x) {
      ASSERT_EQ(Gradient(magnitude.row(y)[x], orientation.row(y)[x]),
                reference_gradient(gray, x, y))
          << x << ", " << y << " of " << gray.width << " x " << gray.height;
    }
  }
}

TEST(GradientMaps, MatchTheFormulasAtEverySize) {
  for (int width : {1, 2, 3, 9, 10, 11, 17, 18, 19, 33, 34, 35, 200, 257, 258, 259, 600}) {
    for (int height : {1, 2, 3, 6}) {
      std::vector<uint8_t> pixels = noise<uint8_t>(width * height, 0, 255, width);
      expect_reference_maps({width, height, pixels.data()});
    }
  }
}

TEST(GradientMaps, MatchTheFormulasForEveryDifference) {
  constexpr int kDifferences = 511;
  const OwnedGrayPlane gray(3 * kDifferences, 3);
  for (int dy = -255; dy <= 255; ++dy) {
    for (int dx = -255; dx <= 255; ++dx) {
      // Each dx has three columns of its own, and the centre's neighbours carry the difference: -3
      // puts 3 on the left and 0 on the right.
      const int x = 3 * (dx + 255) + 1;
      gray.row(1)[x - 1] = std::max(-dx, 0);
      gray.row(1)[x + 1] = std::max(dx, 0);
      gray.row(0)[x] = std::max(-dy, 0);
      gray.row(2)[x] = std::max(dy, 0);
    }
    ASSERT_NO_FATAL_FAILURE(expect_reference_maps(gray)) << "dy " << dy;
  }
}

}  // namespace
}  // namespace outline
