/*
 * Feeds small synthetic planes to the image statistics and to the line drawing, and checks results
 * that can be worked out by hand. The planes are sized so that a count is a percentage or a single
 * pixel carries the answer. Where a function must clear pixels, the buffer starts out nonzero, so
 * that skipped pixels show up.
 */
#include "outline/geometry/statistics.h"

#include "outline/geometry/draw.h"
#include "tests/outline/geometry/fixtures.h"

namespace outline {
namespace {

// The image borrows the plane's memory, so what the motion check writes to the mask shows in the
// TestPlane, even a const one.
qelImage image_of(const TestPlane& plane) {
  return {QEL_FORMAT_GRAY, plane.width, plane.height, 0, {plane.data}, {plane.width}};
}

int32_t motion(int32_t mode, const TestPlane& previous, const TestPlane& current,
               const TestPlane& mask) {
  qelImage images[] = {image_of(previous), image_of(current), image_of(mask)};
  return frame_motion_level(mode, &images[0], &images[1], &images[2]);
}

TEST(MotionLevel, CountsChangesAboveTheThresholdForTheBrightness) {
  const int32_t cases[][5] = {{0, 220, 15, 10, 2}, {0, 100, 19, 50, 0}, {0, 100, 20, 20, 3},
                              {1, 100, 15, 1, 1},  {1, 10, 5, 5, 2},    {1, 10, 4, 5, 0}};
  for (const auto& [mode, gray, change, pixels, level] : cases) {
    // A hundred pixels make `pixels` a percentage. At gray 100 in mode 0 a change of 19 does not
    // count, even over half the plane, while 20 does.
    const TestPlane current(10, 10, gray);
    const TestPlane previous(10, 10, gray);
    std::fill_n(previous.data, pixels, gray + change);
    EXPECT_EQ(motion(mode, previous, current, TestPlane(10, 10, 0)), level)
        << gray << " + " << change;
  }
  // The mask carries state between calls. Two equal frames still report level 3 while it holds 80;
  // that call lowers it to 60, and the next reports 0.
  const TestPlane still(2, 2, 90);
  const TestPlane mask(2, 2, 80);
  EXPECT_EQ(motion(0, still, still, mask), 3);
  EXPECT_EQ(mask.at(0, 0), 60);
  EXPECT_EQ(motion(0, still, still, mask), 0);
  qelImage empty{};
  EXPECT_EQ(frame_motion_level(0, &empty, &empty, &empty), 0);
}

TEST(Histogram, SubsamplesLargePlanes) {
  // 7 stands where x and y are both multiples of 4, one pixel in 16, and falls into bin 7 / 4 = 1.
  // Sampling every second pixel both ways raises its share to a quarter, and every fourth to the
  // whole. The row stride stays 644 throughout.
  const TestPlane plane =
      TestPlane::of(644, 480, [](int x, int y) { return x % 4 + y % 4 == 0 ? 7 : 255; });
  const std::tuple<int32_t, int32_t, float> cases[] = {
      {320, 240, 1 / 16.0F}, {640, 480, 0.25F}, {641, 480, 1}};
  float bins[kHistogramBins];
  for (const auto& [width, height, share] : cases) {
    gray_histogram64(plane.data, width, height, plane.width, bins);
    EXPECT_EQ(bins[1], share);
    EXPECT_EQ(bins[63], 1 - share);
  }
  gray_histogram64(plane.data, 0, 0, 0, bins);
  EXPECT_THAT(bins, testing::Each(0));
}

TEST(Brightness, NeedsAnOffsetLargerThanTheSpread) {
  // 0 and 130 average 65, which is 63 below 128 with a spread of 65, so they pass; 0 and 120 are
  // 68 below with a spread of 60. The pair of 188 shows that an offset of 60 is too small even
  // without spread.
  const int32_t cases[][3] = {{200, 200, kTooBright},        {60, 60, kTooDark},
                              {128, 128, kBrightnessNormal}, {188, 188, kBrightnessNormal},
                              {0, 130, kBrightnessNormal},   {0, 120, kTooDark}};
  for (const auto& [a, b, expected] : cases) {
    // The middle byte is row padding: the plane is one pixel wide with a stride of two.
    const Bytes rows = {static_cast<uint8_t>(a), 128, static_cast<uint8_t>(b)};
    EXPECT_EQ(check_brightness(rows.data(), 1, 2, 2), expected) << a << ", " << b;
  }
}

TEST(Gradient, MeasuresRampsAndClearsTheBorder) {
  // Slopes in x and y, then length and angle at the centre. Slopes 3 and 4 give differences of 6
  // and 8 across two pixels, so the length is 10 and the angle 53.13 degrees, rounded to 53.
  const int32_t cases[][4] = {{2, 0, 4, 0},    {0, 2, 4, 90},  {-2, 0, 4, 180},
                              {0, -2, 4, 270}, {3, 4, 10, 53}, {3, -4, 10, 307}};
  for (const auto& c : cases) {
    const TestPlane ramp =
        TestPlane::of(3, 3, [&](int x, int y) { return 100 + c[0] * x + c[1] * y; });
    std::vector<uint16_t> lengths(9, 1);
    std::vector<uint16_t> angles(12, 1);
    FoGrayPlane16 magnitude{3, 3, lengths.data()};
    FoGrayPlane16 orientation{4, 3, angles.data()};
    gradient_magnitude_orientation(&ramp, &magnitude, &orientation);
    EXPECT_THAT(lengths, testing::ElementsAre(0, 0, 0, 0, c[2], 0, 0, 0, 0));
    // Index 5 is the centre of a plane four wide. Zeroing it after the read lets the next check
    // cover everything else, including the extra column.
    EXPECT_EQ(std::exchange(angles[5], 0), c[3]);
    EXPECT_THAT(angles, testing::Each(0));
  }
}

TEST(Draw, ClearsBandsAlongWholeLines) {
  OwnedGrayPlane16 plane(40, 30);
  const auto expect_cleared = [&](auto draw, auto is_cleared) {
    std::fill_n(plane.data, plane.size(), 1);
    draw();
    for (int32_t i = 0; i < 40 * 30; ++i)
      ASSERT_EQ(plane.data[i] == 0, is_cleared(i % 40, i / 40)) << i;
  };
  const FoPointF corners[] = {{10.5F, 8.5F}, {25.5F, 8.5F}, {25.5F, 20.5F}, {10.5F, 20.5F}};
  const auto near = [](int a, int b) { return std::abs(a - b) <= 2; };
  expect_cleared(
      [&] { draw_quad_outline(&plane, corners); },
      [&](int x, int y) { return near(x, 10) || near(x, 25) || near(y, 8) || near(y, 20); });
  // The ends only fix the direction: the band runs on past (25.5, 5) until it nears the right
  // edge.
  expect_cleared([&] { draw_thick_line(&plane, 20.5F, 0, 25.5F, 5); },
                 [&](int x, int y) { return near(x, y + 20) && x < 39 && y < 20; });
  for (const float x : kWildFloats) {
    expect_cleared([&] { draw_thick_line(&plane, x, x, x, x); }, [](int, int) { return false; });
    // Nothing is compared here; the call just has to return for extreme coordinates.
    draw_thick_line(&plane, x, 3, 4, -x);
  }
  EXPECT_EQ(draw_quad_outline(nullptr, corners), 1);
}

}  // namespace
}  // namespace outline
