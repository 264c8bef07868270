// The arithmetic that the accuracy measurement judges with, on shapes whose answers are known.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>

#include "bench/accuracy/figures.h"

namespace accuracy {
namespace {

// Whole-pixel points spread over x 0 to 40 and y 10 to 70: a side of 60 around (20, 40).
Shape known_shape() {
  // x steps through 0, 10, 20, 30 and 40, and y through 10 to 70 in tens. As all are whole
  // numbers, the casts to int32_t in the tests lose nothing and the expected errors are exact.
  Shape shape;
  for (int i = 0; i < FO_POINT_COUNT; ++i) shape[i] = {40.0 * (i % 5) / 4, 10 + 60.0 * (i % 7) / 6};
  return shape;
}

TEST(Labels, SideSquareAndErrorOfAKnownShape) {
  const Shape shape = known_shape();
  EXPECT_DOUBLE_EQ(side_of(shape), 60);
  const Square square = labelled_square(shape);
  EXPECT_DOUBLE_EQ(square.centre_x, 20);
  EXPECT_DOUBLE_EQ(square.centre_y, 40);

  // Every point 3 right and 4 down of its label lies 5 pixels off: 5 / 60 of the side.
  FoPixelPoint points[FO_POINT_COUNT];
  for (int i = 0; i < FO_POINT_COUNT; ++i) {
    points[i] = {static_cast<int32_t>(shape[i].x) + 3, static_cast<int32_t>(shape[i].y) + 4};
  }
  EXPECT_NEAR(mean_error(points, shape), 100.0 * 5 / 60, 1e-9);
}

// Moves a chosen set of points and checks that each part sees only its own. This would catch a
// part whose first or last index is off by one at the contour's end or the nose's end.
TEST(Labels, APartsErrorIsThatOfItsOwnPoints) {
  // The contour, the last nose point and the two points between the eyebrows and at the tip of the
  // nose lie 5 pixels off; those two count only among all 103.
  const Shape shape = known_shape();
  FoPixelPoint points[FO_POINT_COUNT];
  for (int i = 0; i < FO_POINT_COUNT; ++i) {
    const bool off = i <= 18 || i == 74 || i >= 101;
    points[i] = {static_cast<int32_t>(shape[i].x) + (off ? 3 : 0),
                 static_cast<int32_t>(shape[i].y) + (off ? 4 : 0)};
  }
  const double off = 100.0 * 5 / 60;
  const PartErrors errors = part_errors(points, shape);
  // The contour is off as a whole. The nose has 12 points, 63 to 74, of which one is off, so its
  // mean is a twelfth.
  const double expected[kPartCount] = {off, 0, 0, off / 12, 0, 0};
  for (int32_t p = 0; p < kPartCount; ++p)
    EXPECT_NEAR(errors[p], expected[p], 1e-9) << kParts[p].name;
  // 22 points are off: 19 of the contour, the last of the nose, and points 101 and 102.
  EXPECT_NEAR(mean_error(points, shape), off * 22 / int{FO_POINT_COUNT}, 1e-9);
}

TEST(Labels, InnerLipGapIsTheMeanOpeningOverTheSide) {
  Shape shape = known_shape();
  // The moved points stay inside the shape's bounds, so the side remains 60 and a gap of 3 pixels
  // comes to 5 percent.
  for (int upper : {88, 89, 90}) shape[upper] = {20, 40};
  for (int lower : {94, 93, 92}) shape[lower] = {20, 43};
  EXPECT_NEAR(inner_lip_gap(shape), 100.0 * 3 / 60, 1e-9);
}

// The limits leave room for rounding to whole pixels. The length is off by at most half a pixel,
// and the centre by at most three quarters: half from the corner and a quarter from half the
// length.
TEST(Labels, JitteredRectStaysWithinScaleAndShiftAndRepeats) {
  const Square square = {150, 120, 140};
  // Both start outside the possible range, so the first seed replaces them.
  double smallest = 2, largest = 0;
  for (uint32_t seed = 0; seed < 2000; ++seed) {
    const FoRect r = jittered_rect(square, seed);
    const double side = r.right - r.left;
    EXPECT_EQ(r.bottom - r.top, r.right - r.left);
    EXPECT_LE(std::abs(side / square.side - 1), 0.1 + 1 / square.side);
    EXPECT_LE(std::abs((r.left + r.right) / 2.0 - square.centre_x), 0.05 * square.side + 1);
    EXPECT_LE(std::abs((r.top + r.bottom) / 2.0 - square.centre_y), 0.05 * square.side + 1);
    smallest = std::min(smallest, side / square.side);
    largest = std::max(largest, side / square.side);
  }
  // Checks that the scale really spreads to near both ends. Without these two lines, a function
  // that returned the plain square for every seed would pass.
  EXPECT_LT(smallest, 0.91);
  EXPECT_GT(largest, 1.09);
  EXPECT_EQ(jittered_rect(square, 7).left, jittered_rect(square, 7).left);
}

TEST(Labels, AQuarterTurnMovesRectAndPointsAlike) {
  // A 300 x 200 picture turned counter-clockwise is 200 x 300; its top right corner comes to the
  // top left.
  EXPECT_EQ(turned_point({299, 0}, 300).x, 0);
  EXPECT_EQ(turned_point({299, 0}, 300).y, 0);
  const FoRect rect = {100, 20, 180, 100};
  const FoRect turned = turned_rect(rect, 300);
  // After the turn, the old top right corner is the new top left one: (180, 20) goes to (20, 300 -
  // 1 - 180) = (20, 119).
  const Point corner = turned_point({double(rect.right), double(rect.top)}, 300);
  EXPECT_EQ(turned.left, corner.x);
  EXPECT_EQ(turned.top, corner.y);
  EXPECT_EQ(turned.right - turned.left, rect.bottom - rect.top);
  EXPECT_EQ(turned.bottom - turned.top, rect.right - rect.left);
}

// Each case changes one figure in a copy of the reached ones, so falls must return one line or
// none. The cases lie on both sides of a margin, such as 97.6 and 97.4 against 98 with a margin of
// 0.5, and also cover an improvement, a value that vanishes, a changed setting and a figure with
// nothing reached yet.
TEST(Figures, AFallIsAFigureWorseThanItsMargin) {
  const Figures reached = {{"every.setting", 1},    {"bgr.capture0.error", 1.30},
                           {"bgr.capture0.ok", 98}, {"bgr.capture0.contour.error", 1.65},
                           {"pose.yaw", 3.0},       {"lips.agree", std::nullopt}};
  struct Case {
    const char* name;
    std::optional<double> now;
    bool falls;
  };
  const Case cases[] = {
      {"bgr.capture0.error", 1.34, false},
      {"bgr.capture0.error", 1.36, true},
      {"bgr.capture0.error", 0.9, false},
      {"bgr.capture0.error", std::nullopt, true},
      {"bgr.capture0.contour.error", 1.71, true},
      {"bgr.capture0.ok", 97.6, false},
      {"bgr.capture0.ok", 97.4, true},
      {"pose.yaw", 3.3, true},
      {"every.setting", 2, true},
      {"lips.agree", 10, false},
  };
  for (const Case& c : cases) {
    Figures now = reached;
    // The result of find is used unchecked, so the name of each case must occur in reached.
    std::ranges::find(now, std::string(c.name), &Figure::name)->value = c.now;
    EXPECT_EQ(falls(reached, now).size(), c.falls ? 1u : 0u)
        << c.name << " at " << c.now.value_or(-1);
  }

  // The reached values have at most two decimals, so writing and reading them back loses nothing,
  // and the empty one must come back empty from its n/a.
  std::stringstream file;
  write_figures(file, reached);
  const Figures read = read_figures(file);
  EXPECT_TRUE(falls(reached, read).empty());
  EXPECT_FALSE(read.back().value.has_value());
  // With nothing measured, each reached figure gives a line, even lips.agree, which has no value:
  // falls looks for the name before it looks at the value.
  EXPECT_EQ(falls(reached, {}).size(), reached.size());
}

}  // namespace
}  // namespace accuracy
