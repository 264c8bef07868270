/*
 * Compares the descriptor code with slow reference versions of its steps: placing a patch,
 * gathering its gradients into a histogram and normalising that histogram. reference_histogram
 * feeds reference_float_descriptor for 16-bit features and reference_integer_descriptor for 32-bit
 * ones, and kGeometries drives the three fixed patch sizes through the same checks. Later tests
 * compare whole feature vectors, then the single-point and fixed-count forms, and finally the
 * refusals.
 */
#include "outline/sdm/descriptors.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "outline/sdm/cascade.h"
#include "outline/sdm/normalise.h"
#include "tests/outline/sdm/noise.h"

namespace outline {
namespace {

using ::testing::Each;
using ::testing::ElementsAreArray;
using Histogram = std::vector<uint32_t>;

struct Geometry {
  DescriptorKind kind;
  decltype(&accumulate_histogram_24) accumulate;
  float first;  // The range of positions at which the patch fits the working frame.
  float last;
};

// The patch corner is the truncated position minus (first - 1). In a frame of 200, width 24 at 187
// covers 176 up to 200, and width 15 at 191 covers 184 up to 199.
constexpr Geometry kGeometries[] = {{kDescriptor15, accumulate_histogram_15, 8, 191},
                                    {kDescriptor24, accumulate_histogram_24, 12, 187},
                                    {kDescriptor32, accumulate_histogram_32, 16, 183}};

// Cells are laid out row by row with eight bins each. A pixel can count towards neighbouring cells
// in both directions, and its amount is split between two adjacent bins.
Histogram reference_histogram(const FoGradientPlane& magnitude, const FoGradientPlane& orientation,
                              const FoPatchWindow& window, int cells) {
  // The weight falls linearly from the cell centre. For width 15 the centres are 2, 7 and 12;
  // otherwise they are 3.5, 11.5 and so on, doubled to stay whole. Position 8 then weighs 16 - 9 =
  // 7 in cell 0 and 16 - 7 = 9 in cell 1.
  const auto weight = [&](int p, int cell) {
    return std::max(0, window.width == 15 ? 5 - std::abs(p - (5 * cell + 2))
                                          : 16 - std::abs(2 * p - (16 * cell + 7)));
  };
  Histogram histogram(cells * cells * 8);
  for (int r = 0; r < window.height; ++r) {
    for (int c = 0; c < window.width; ++c) {
      // Bin centres lie at 22.5 degrees plus multiples of 45. An orientation of 10 gives t = -12.5
      // and bin -1, which wraps to 7; its share is 90 - 65 = 25, and bin 0 gets the other 65.
      // Whole degrees make the shares exact.
      const double t = orientation.row(window.top + r)[window.left + c] - 22.5;
      const int bin = static_cast<int>(std::floor(t / 45));
      const int share = static_cast<int>(90 - 2 * (t - 45 * bin));
      for (int cell = 0; cell < cells * cells; ++cell) {
        const int amount = weight(r, cell / cells) * weight(c, cell % cells) *
                           magnitude.row(window.top + r)[window.left + c];
        histogram[cell * 8 + (bin + 8) % 8] += amount * share;
        histogram[cell * 8 + (bin + 1) % 8] += amount * (90 - share);
      }
    }
  }
  return histogram;
}

// The sum wraps modulo 2^64, and the code under test has to wrap alike. With every magnitude at
// 1442 and every orientation at 23, the squares for a 24-wide patch add up to about 2.8e19, which
// is past 2^64.
uint64_t root_of_squares(const Histogram& values) {
  uint64_t sum = 0;
  for (uint64_t value : values) sum += value * value;
  return static_cast<uint64_t>(std::sqrt(static_cast<double>(sum)));
}

// Scales to unit length, caps at 0.2 and scales again to a length of 32768. Float addition depends
// on its order, so the squares are summed in four interleaved lanes; a single running sum could
// differ in the last bit.
std::vector<int32_t> reference_float_descriptor(const Histogram& histogram) {
  const float inverse = 1.0f / static_cast<float>(root_of_squares(histogram));
  std::vector<float> capped;
  float lanes[4] = {};
  for (size_t i = 0; i < histogram.size(); ++i) {
    capped.push_back(std::min(static_cast<float>(histogram[i]) * inverse, 0.2f));
    lanes[i % 4] += capped[i] * capped[i];
  }
  const float scale = 32768.0f / std::sqrt(lanes[0] + lanes[1] + lanes[2] + lanes[3]);
  std::vector<int32_t> descriptor;
  for (float value : capped)
    descriptor.push_back(static_cast<int32_t>(std::trunc(value * scale + 0.5f)));
  return descriptor;
}

// Works in fixed point: 2^20 stands for one, so the cap 209715 is 0.2, and the final unit is 2^15.
// A value of 300 with a norm of 500 first becomes 629145 and is then capped. An all-zero histogram
// must not be passed, as the norm is a divisor.
std::vector<int32_t> reference_integer_descriptor(Histogram values) {
  const uint64_t norm = root_of_squares(values);
  for (uint32_t& value : values) value = std::min<uint64_t>((uint64_t{value} << 20) / norm, 209715);
  const uint64_t capped_norm = root_of_squares(values);
  for (uint32_t& value : values) value = (uint64_t{value} << 15) / capped_norm;
  return {values.begin(), values.end()};
}

TEST(PatchWindow, FitsInsideTheBorderAndNowhereElse) {
  constexpr float kInfinity = std::numeric_limits<float>::infinity();
  for (const auto& [kind, accumulate, first, last] : kGeometries) {
    const int side = kind.patch_width;
    FoPatchWindow window{};
    // This call fills the window that is read after the loop, so the refused calls in between must
    // leave it as it is.
    ASSERT_EQ(check_patch_window(side, side, 200, 200, &window, first + 0.9f, last), 0);
    for (float outside : {first - 0.1f, last + 0.1f, -1.0f, kInfinity, -kInfinity, std::nanf("")}) {
      EXPECT_EQ(check_patch_window(side, side, 200, 200, &window, outside, 100), -1) << outside;
      EXPECT_EQ(check_patch_window(side, side, 200, 200, &window, 100, outside), -1) << outside;
    }
    EXPECT_EQ(window.left, 1);
    EXPECT_EQ(window.top + side, side == 15 ? 199 : 200);
  }
}

// The planes end with the window and differ in width. In the second round every pixel has the
// largest magnitude, which makes the running sums wrap.
TEST(Histograms, BothPathsMatchTheDefinition) {
  for (const Geometry& geometry : kGeometries) {
    const auto [side, height, cells, length, integer] = geometry.kind;
    for (const bool extreme : {false, true}) {
      const FoPatchWindow window = {3, 2, side, side};
      auto magnitudes = noise<uint16_t>((side + 3) * (side + 2), extreme ? 1442 : 0, 1442);
      // One value short of a full plane: the window stops a column before the orientation plane
      // does, so the last value it needs is also the last one stored.
      auto degrees =
          noise<uint16_t>((side + 4) * (side + 2) - 1, extreme ? 23 : 0, extreme ? 23 : 359, 2);
      const FoGradientPlane magnitude = {side + 3, side + 2, magnitudes.data()};
      const FoGradientPlane orientation = {side + 4, side + 2, degrees.data()};
      const Histogram expected = reference_histogram(magnitude, orientation, window, cells);

      // Starting from sevens exposes an accumulator that adds without clearing first.
      Histogram fixed(length, 7);
      EXPECT_EQ(geometry.accumulate(&magnitude, &orientation, window, fixed.data()), 0);
      EXPECT_EQ(fixed, expected) << side;

      std::vector<int32_t> general(length, 7);
      EXPECT_EQ(accumulate_histogram_table(&magnitude, &orientation, window, coordinate_table(side),
                                           cells, length, general.data()),
                0);
      EXPECT_THAT(general, ElementsAreArray(expected)) << side;

      normalise_hog_descriptor(general.data(), length);
      EXPECT_EQ(general, reference_integer_descriptor(expected)) << side;

      // A null plane is refused with a status that depends on the patch size, yet the histogram is
      // still cleared.
      EXPECT_EQ(geometry.accumulate(&magnitude, nullptr, window, fixed.data()),
                side == 15 ? -1 : 1);
      EXPECT_THAT(fixed, Each(0));
    }
  }
}

TEST(Histograms, TheGeneralPathClipsTheWindowAndTakesFewerCells) {
  auto magnitudes = noise<uint16_t>(20 * 20, 0, 1442);
  auto degrees = noise<uint16_t>(20 * 20, 0, 359, 2);
  const FoGradientPlane magnitude = {20, 20, magnitudes.data()};
  const FoGradientPlane orientation = {20, 20, degrees.data()};
  std::vector<int32_t> histogram(32);
  // From corner (4, 6) the plane has room for 16 x 14 pixels of the 24 x 24 window, and the
  // weights still count from that corner.
  accumulate_histogram_table(&magnitude, &orientation, {4, 6, 24, 24}, coordinate_table(24), 2, 32,
                             histogram.data());
  EXPECT_THAT(histogram,
              ElementsAreArray(reference_histogram(magnitude, orientation, {4, 6, 16, 14}, 2)));
}

TEST(Features, HoldEachPointsDescriptorAndTheBias) {
  SdmWork work = noisy_work();
  // Blanks columns 75 to 124 of the top 50 rows, which holds the patch around (100, 25) at all
  // three sizes.
  for (int y = 0; y < 50; ++y) std::fill_n(work.maps.magnitude.row(y) + 75, 50, 0);
  const auto& [magnitude, orientation] = work.maps;
  // Copied by value, because kind.integer is switched on below and the table is constant.
  for (auto [kind, accumulate, first, last] : kGeometries) {
    // The last three have no gradient, no room and no position.
    const FoPointF points[] = {{first, last}, {last, first}, {90.7f, 120.2f},
                               {100, 25},     {5, 100},      {NAN, 100}};
    std::vector<int32_t> floats, integers;
    for (const FoPointF& point : std::span(points).first(3)) {
      const FoPatchWindow window = {static_cast<int>(point.x - first + 1),
                                    static_cast<int>(point.y - first + 1), kind.patch_width,
                                    kind.patch_height};
      const Histogram histogram = reference_histogram(magnitude, orientation, window, kind.cells);
      std::ranges::copy(reference_float_descriptor(histogram), std::back_inserter(floats));
      std::ranges::copy(reference_integer_descriptor(histogram), std::back_inserter(integers));
    }
    // The three points without a descriptor keep their slots, filled with zeros. The bias follows
    // the last slot: 32767, the most that 16 signed bits can hold, or 32768 for the wide features.
    floats.resize(6 * kind.length);
    floats.push_back(32767);
    integers.resize(6 * kind.length);
    integers.push_back(32768);

    std::ranges::fill(work.set.features, -1);
    describe_points(kind, work.maps, points, work.set);
    EXPECT_THAT(floats, ElementsAreArray(work.set.features.data(), floats.size()))
        << kind.patch_width;
    kind.integer = true;
    std::ranges::fill(work.set.features32, -1);
    describe_points(kind, work.maps, points, work.set);
    EXPECT_THAT(integers, ElementsAreArray(work.set.features32.data(), integers.size()))
        << kind.patch_width;
  }
}

TEST(Features, TheSinglePointAndFixedCountFormsAgreeWithTheVector) {
  SdmWork work = noisy_work();
  const auto& [magnitude, orientation] = work.maps;
  const std::vector<FoPointF> points(26, {60.5f, 130});
  const int32_t* table = patch32_centre_table.data();
  const auto described = [&](const DescriptorKind& kind, size_t count) {
    describe_points(kind, work.maps, points, work.set);
    return std::vector(work.set.features.data(), work.set.features.data() + count);
  };

  std::vector<int16_t> out(72);
  Histogram scratch(72);
  EXPECT_EQ(compute_descriptor_15_point(&magnitude, &orientation, out.data(), 60.5f, 130), 0);
  EXPECT_EQ(out, described(kDescriptor15, 72));
  EXPECT_EQ(compute_descriptor_24_point(&magnitude, &orientation, 24, 24, 3, 72, scratch.data(),
                                        out.data(), 60.5f, 130),
            0);
  EXPECT_EQ(out, described(kDescriptor24, 72));
  // Another length is refused, but only after the values have been cleared.
  std::vector<int16_t> longer(128, -1);
  EXPECT_EQ(compute_descriptor_24_point(&magnitude, &orientation, 24, 24, 3, 128, scratch.data(),
                                        longer.data(), 60.5f, 130),
            2);
  EXPECT_THAT(longer, Each(0));
  out.resize(128);
  EXPECT_EQ(compute_descriptor_32_point(&magnitude, &orientation, table, table, table, out.data(),
                                        60.5f, 130),
            0);
  EXPECT_EQ(out, described(kDescriptor32, 128));
  // The fixed form takes no count: it fills 26 descriptors of 128 values and then the bias.
  out.resize(26 * 128 + 1);
  EXPECT_EQ(compute_descriptors_32_fixed(points.data(), table, table, table, &magnitude,
                                         &orientation, out.data()),
            0);
  EXPECT_EQ(out, described(kDescriptor32, out.size()));
}

// Unlike the i16 forms, which assume the working frame, it fits the patch to the planes it is
// given.
TEST(Features, TheIntegerPointFormFitsItsPatchToItsOwnPlanes) {
  auto magnitudes = noise<uint16_t>(40 * 40, 0, 1442);
  auto degrees = noise<uint16_t>(40 * 40, 0, 359, 2);
  const FoGradientPlane magnitude = {40, 40, magnitudes.data()};
  const FoGradientPlane orientation = {40, 40, degrees.data()};
  std::vector<int32_t> out(72, -1);
  // Position 27 puts the left edge at 27 - 11 = 16, and 16 + 24 = 40 just reaches the end of the
  // plane. 27.1 is refused although it truncates to the same pixel.
  EXPECT_EQ(
      compute_hog_descriptor_point(&magnitude, &orientation, 24, 24, 3, 72, out.data(), 27, 12), 0);
  EXPECT_THAT(out, ElementsAreArray(reference_integer_descriptor(
                       reference_histogram(magnitude, orientation, {16, 1, 24, 24}, 3))));
  EXPECT_EQ(
      compute_hog_descriptor_point(&magnitude, &orientation, 24, 24, 3, 72, out.data(), 27.1f, 12),
      -1);
  EXPECT_THAT(out, Each(0));
  EXPECT_EQ(compute_hog_descriptor_point(&magnitude, &orientation, 24, 24, 3, 72, nullptr, 20, 20),
            -1);
}

TEST(Features, RefusalsWriteNothing) {
  const GradientMaps maps;
  const FoGradientPlane* plane = &maps.magnitude;
  const FoPointF point = {100, 100};
  const int32_t* table = patch32_centre_table.data();
  const Histogram histogram(132, 1);
  std::vector<int16_t> features(132, -1);
  int16_t* out = features.data();
  // Each of these calls breaks one condition. The 16-bit forms answer 2 for a shape or count they
  // do not take and 1 for a null pointer, while the 32-bit form answers -1.
  EXPECT_EQ(compute_descriptors_15(&point, 1, 15, 15, 3, 128, plane, plane, out), 2);
  EXPECT_EQ(compute_descriptors_15(&point, 1, 15, 15, 3, 72, plane, nullptr, out), 1);
  EXPECT_EQ(compute_descriptors_24(&point, 1, 24, 32, 3, 72, plane, plane, out), 2);
  EXPECT_EQ(compute_descriptors_24(&point, 0, 24, 24, 3, 72, plane, plane, out), 2);
  EXPECT_EQ(
      compute_descriptors_32(&point, 1, 32, 32, table, table, table, 4, 72, plane, plane, out), 2);
  EXPECT_EQ(
      compute_descriptors_32(&point, 1, 32, 32, table, nullptr, table, 4, 128, plane, plane, out),
      1);
  EXPECT_EQ(compute_hog_features(&point, 1, 24, 24, 3, 72, plane, plane, nullptr), -1);
  EXPECT_EQ(normalise_descriptor(out, histogram.data(), 132), 2);
  EXPECT_EQ(normalise_descriptor_72(out, histogram.data(), 128), 2);
  EXPECT_THAT(features, Each(-1));
}

}  // namespace
}  // namespace outline
