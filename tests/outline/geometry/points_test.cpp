/*
 * Checks the point geometry: splitting angles into turns, undoing those turns, fitting and
 * inverting similarities and affine maps, boxing, and line predicates. The usual pattern is to
 * move known points, undo the move with the function under test and expect the start again. Many
 * calls pass one array as both input and output, so the functions must read a point fully before
 * overwriting it. Tests with hexadecimal floats ask for exact bits, the others mostly for
 * closeness.
 */
#include "outline/geometry/points.h"

#include "outline/geometry/maths.h"
#include "outline/geometry/orientation.h"
#include "outline/geometry/predicates.h"
#include "outline/geometry/reorient.h"
#include "tests/outline/geometry/fixtures.h"

namespace outline {
namespace {

TEST(Orientation, SplitsAnAngleIntoATurnAndARest) {
  // Each turn covers 45 degrees either side of its centre, with the upper end included: 135 is 90
  // + 45, while 136 is 180 - 44. Codes do not follow the angle: 180 has code 4 and 270 has code 3.
  // Angles past 315 count from 360, so 316 leaves -44.
  const int32_t cases[][3] = {{0, 1, 0},     {45, 1, 45},  {46, 2, -44},  {135, 2, 45},
                              {136, 4, -44}, {225, 4, 45}, {226, 3, -44}, {315, 3, 45},
                              {316, 1, -44}, {400, 1, 40}};
  FoOrientation code{};
  int32_t rest = 0;
  for (const auto& [angle, expected_code, expected_rest] : cases) {
    EXPECT_EQ(get_orientation_code(angle, &code, &rest), 0);
    EXPECT_EQ(code, expected_code) << angle;
    EXPECT_EQ(rest, expected_rest) << angle;
  }
  // A negative angle is refused, and the rest of 40 from the last row must survive.
  EXPECT_EQ(get_orientation_code(-1, &code, &rest), 2);
  EXPECT_EQ(rest, 40);
}

TEST(Orientation, UnrotatesPointsInPlace) {
  // 640 by 480 is the size of the turned plane. Undoing a clockwise turn takes (10, 20) to (20,
  // 639 - 10), and undoing a counter-clockwise one takes it to (479 - 20, 10).
  const std::pair<FoOrientation, FoPointF> cases[] = {{kTurnClockwise, {20, 629}},
                                                      {kTurnCounterClockwise, {459, 10}},
                                                      {kTurnHalf, {629, 459}},
                                                      {kUpright, {10, 20}}};
  for (const auto& [code, expected] : cases) {
    Points points(5, {10, 20});
    // Upright reports 2, yet the points keep their values.
    EXPECT_EQ(unrotate_points(points.data(), points.data(), 5, 640, 480, code),
              code == kUpright ? 2 : 0);
    EXPECT_THAT(points, testing::Each(expected));
  }
}

// A point found on a turned plane must come back onto the pixel it was seen on, or every shape
// found on a turned face lands a pixel of the working frame away from it.
TEST(Orientation, UnrotatesOntoThePixelThatTheTurnMoved) {
  constexpr int32_t kSide = 5;
  // Each pixel stores its own position as x + 5y, so a byte read from the turned plane tells where
  // it came from. After a clockwise turn the first pixel holds 20, which is (0, 4).
  const TestPlane upright = TestPlane::of(kSide, kSide, [](int x, int y) { return x + kSide * y; });
  for (const FoOrientation code : {kTurnClockwise, kTurnCounterClockwise, kTurnHalf}) {
    TestPlane turned(kSide, kSide);
    ASSERT_EQ(rotate_gray_90(&turned, &upright, code), 0);
    for (int32_t y = 0; y < kSide; ++y) {
      for (int32_t x = 0; x < kSide; ++x) {
        FoPointF point = {static_cast<float>(x), static_cast<float>(y)};
        ASSERT_EQ(unrotate_points(&point, &point, 1, kSide, kSide, code), 0);
        const uint8_t seen = turned.at(x, y);
        EXPECT_EQ(point.x, seen % kSide) << "code " << code << " at " << x << ", " << y;
        EXPECT_EQ(point.y, seen / kSide) << "code " << code << " at " << x << ", " << y;
      }
    }
  }
}

TEST(Orientation, ReadsTheRollFromEachLayoutsEyes) {
  // Columns are the number of points, the first point of one eye and the points per eye. The other
  // eye follows directly after it.
  const int32_t layouts[][3] = {{5, 0, 1},   {26, 8, 4},   {29, 13, 4},
                                {41, 17, 4}, {95, 39, 12}, {103, 39, 12}};
  float roll = 1;
  for (const auto& [n, first, count] : layouts) {
    Points shape = scattered_points(n);
    // Moving the second eye by (40, 30) from the first fixes the roll at atan2(30, 40), about 0.64
    // radians, wherever the scattered points lie.
    for (int32_t i = first; i < first + count; ++i) shape[i + count] = shape[i] + FoPointF{40, 30};
    EXPECT_EQ(get_eye_roll(shape.data(), n, &roll), 0);
    EXPECT_NEAR(roll, std::atan2(30, 40), 1e-5) << n;
  }
  const Points other = scattered_points(33);
  // A layout without known eyes succeeds with a roll of 0, which must overwrite the value left by
  // the loop.
  EXPECT_EQ(get_eye_roll(other.data(), 33, &roll), 0);
  EXPECT_EQ(roll, 0);
  EXPECT_EQ(get_eye_roll(other.data(), 0, &roll), -1);
  EXPECT_EQ(get_eye_roll(other.data(), 33, nullptr), -2);
}

// Arguments that the host's and AArch64's C libraries round apart in single precision.
TEST(Orientation, ReadsTheSameRollOnEveryMachine) {
  const Points eyes = {{0, 0}, {1.5F, 0x1.db3dep-7F}, {}, {}, {}};
  float roll = 0;
  // These compare exactly, not within a tolerance, because a difference of one last bit between
  // machines is what the test is after.
  EXPECT_EQ(get_eye_roll(eyes.data(), 5, &roll), 0);
  EXPECT_EQ(roll, 0x1.3cd164p-7F);
  EXPECT_EQ(exp_f32(0x1.04845ep+5F), 0x1.f93e36p+46F);
}

TEST(Similarity, IsRecoveredFromMovedPointsAndInverts) {
  const FoSimilarity truth = similarity_of(1.7F, 130, -40, 250);
  const Points source = scattered_points(41);
  Points target = moved(source, truth);
  FoSimilarity fit;
  // The target comes first: the fit maps the second array onto the first. Undoing it on the target
  // must then give back the source.
  fit_similarity(target.data(), source.data(), 41, &fit);
  EXPECT_THAT((FoPointF{fit.a, fit.b}), Near(truth.a, truth.b, 1e-5));
  EXPECT_THAT((FoPointF{fit.tx, fit.ty}), Near(-40, 250));
  apply_inverse_similarity(fit, target, target);
  EXPECT_THAT(target, AllNear(source));

  // With all source points equal there is no scale to divide by, and the fit must be all zeros
  // instead of NaN.
  const Points collapsed(41, {3, 4});
  fit_similarity(target.data(), collapsed.data(), 41, &fit);
  EXPECT_THAT(fit, testing::FieldsAre(0, 0, 0, 0));
}

// An eyebrow fit taken back to the image. Each product and sum rounds on its own on every
// machine; a host compiler that fused any of them moved some of these points by an ulp.
TEST(Similarity, InvertsWithEveryStepRoundedAlone) {
  const FoSimilarity to_patch = {0x1.f354bep+0F, 0x1.758138p-4F, -0x1.3579a6p+8F, -0x1.f37268p+7F};
  Points points = {{0x1.77d87ap+5F, 0x1.cfd61p+6F},  {0x1.00ce68p+6F, 0x1.87285ap+6F},
                   {0x1.56bfc2p+6F, 0x1.7c9e36p+6F}, {0x1.b4cd46p+6F, 0x1.81c37cp+6F},
                   {0x1.044e5ep+7F, 0x1.8f5ceep+6F}, {0x1.220056p+7F, 0x1.c9fe0cp+6F},
                   {0x1.f58076p+6F, 0x1.bf118p+6F},  {0x1.a93accp+6F, 0x1.b4c75ap+6F},
                   {0x1.5a8c82p+6F, 0x1.ae577ep+6F}, {0x1.0d8dc2p+6F, 0x1.b85ec2p+6F}};
  const Points expected = {{0x1.7e31b6p+7F, 0x1.6517bep+7F}, {0x1.8ef1c2p+7F, 0x1.51add6p+7F},
                           {0x1.a4cd16p+7F, 0x1.4df49ap+7F}, {0x1.bceb7cp+7F, 0x1.4e259ep+7F},
                           {0x1.d28512p+7F, 0x1.509f8cp+7F}, {0x1.e26978p+7F, 0x1.5ee8d4p+7F},
                           {0x1.ce33c2p+7F, 0x1.5d0dd4p+7F}, {0x1.ba91e4p+7F, 0x1.5b558ap+7F},
                           {0x1.a65e1cp+7F, 0x1.5aa0eap+7F}, {0x1.92cb2p+7F, 0x1.5e1d48p+7F}};
  // Input and output are the same array. Fusing a multiply with an add in the inverse would skip a
  // rounding and break the exact match below.
  apply_inverse_similarity(to_patch, points, points);
  EXPECT_EQ(points, expected);
}

TEST(Affine, RotatesAboutTheCentreAndInverts) {
  FoAffine turn;
  FoAffine back;
  ASSERT_EQ(get_rotation_matrix(200, 100, &turn, M_PI / 2), 0);
  ASSERT_EQ(invert_affine(&turn, &back), 0);
  // The centre (100, 50) stays put and (110, 50) swings to (100, 60). The fifth point repeats the
  // second, so a loop that works in groups must treat its leftover alike.
  const Points start = {{100, 50}, {110, 50}, {100, 60}, {0, 0}, {110, 50}};
  Points points = start;
  transform_points_affine(points.data(), points.data(), 5, &turn);
  EXPECT_THAT(points, AllNear({{100, 50}, {100, 60}, {90, 50}, {150, -50}, {100, 60}}));
  transform_points_affine(points.data(), points.data(), 5, &back);
  EXPECT_THAT(points, AllNear(start));
}

TEST(Points, MoveIntoACropAndBack) {
  const Points start = scattered_points(7);
  Points points(7);
  // Subtracts the corner, then scales: 2 * (p - (10, -20)) is 2p + (-20, 40). The next call
  // divides by 2 and adds the corner back.
  shift_scale_points(start.data(), points.data(), 7, 10, -20, 2);
  EXPECT_EQ(points, moved(start, {2, 0, -20, 40}));
  scale_offset_points(points.data(), points.data(), 7, 10, -20, 2);
  EXPECT_EQ(points, start);
  subtract_points(points.data(), moved(start, {1, 0, 1, 2}).data(), 7);
  EXPECT_THAT(points, testing::Each(FoPointF{-1, -2}));
}

TEST(Points, RefuseNullAndEmptyArrays) {
  FoPointF p{1, 2};
  const FoAffine zero{};
  EXPECT_EQ(subtract_points(&p, nullptr, 1), -1);
  EXPECT_EQ(scale_offset_points(&p, &p, 0, 1, 1, 2), -1);
  EXPECT_EQ(shift_scale_points(nullptr, &p, 1, 1, 1, 2), -1);
  EXPECT_EQ(transform_points_affine(&p, &p, -1, &zero), -1);
  EXPECT_EQ(get_rotation_matrix(1, 1, nullptr, 0), -1);
  // The null check has its own code here, 1, where the other functions report -1.
  EXPECT_EQ(invert_affine(&zero, nullptr), 1);
  copy_points(&p, nullptr, 1);
  // Zero tolerance: none of the refused calls may have touched the point.
  EXPECT_THAT(p, Near(1, 2, 0));
}

TEST(Points, MirrorInPairs) {
  Points points = {{10, 1}, {20, 2}, {10, 3}};
  // The two points swap places, each mirrored in its own width. The expected values fit 0.995 *
  // width - x: 99.5 - 10 = 89.5 goes to index 1, and 199 - 20 = 179 to index 0. A point paired
  // with itself is mirrored in place.
  mirror_point_pair(points.data(), 0, 1, 100, 200);
  mirror_point_pair(points.data(), 2, 2, 112, 112);
  EXPECT_THAT(points, AllNear({{179, 2}, {89.5F, 1}, {101.44F, 3}}));
}

TEST(Points, AreBoxed) {
  // Flat means a height below 0.3 of the width: at width 100, 29.9 is flat and 30 is not.
  const auto flat = [](float width, float height) {
    const FoPointF corners[] = {{0, 0}, {width, height}};
    return is_shape_too_flat(corners, 2);
  };
  EXPECT_EQ(flat(100, 29.9F), 1);
  EXPECT_EQ(flat(100, 30), 0);
  EXPECT_EQ(flat(0, 30), 0);

  Points points = {{0, 0}, {10.9F, 0}, {0, 20}};
  FoFaceBox box{};
  EXPECT_EQ(get_square_box(points.data(), 2, &box), 1);
  EXPECT_EQ(get_square_box(points.data(), 3, &box), 0);
  // The extents count as 10 by 20, so the side is (10 + 20) / 2 = 15. Half of it, 7, is taken from
  // the centre (5, 10), which gives (-2, 3).
  EXPECT_EQ(box, (FoFaceBox{-2, 3, 15, 15}));
  points = {{-1e30F, -kInfinity}, {1e30F, 1e30F}, {kNan, kNan}};
  EXPECT_EQ(get_square_box(points.data(), 3, &box), 0);
  // Extents too large for an int must saturate, and the NaN point must not spoil the result.
  EXPECT_EQ(box.width, kMaxInt);
}

TEST(PixelPoints, AreClampedAndTestedForZero) {
  FoPixelPoint points[] = {{0, 0}, {0, 99}};
  EXPECT_EQ(has_nonzero_pixel_point(points, 1), 0);
  EXPECT_EQ(has_nonzero_pixel_point(points, 2), 1);
  // x is raised to 5 and y is kept within 2 to 7, so the third number is the lower bound of x. No
  // point here comes near the 9.
  clamp_pixel_points(points, 2, 9, 2, 5, 7);
  EXPECT_THAT(points, testing::ElementsAre(testing::FieldsAre(5, 2), testing::FieldsAre(5, 7)));
}

TEST(Predicates, TellSidesAndCollinearity) {
  const FoPointF a{0, 0};
  const FoPointF b{10, 10};
  EXPECT_EQ(get_side_of_line(a, b, 0, 5), 1);
  EXPECT_EQ(get_side_of_line(a, b, 5, 0), -1);
  EXPECT_EQ(get_side_of_line(a, b, 20, 20), 0);
  EXPECT_EQ(are_not_collinear(a, {1, 0}, b, {0, 1}), 1);
  // (3, 3) lies on the diagonal from a to b and is caught in the second place and, on the next
  // line, in the fourth.
  EXPECT_EQ(are_not_collinear(a, {1, 0}, b, {3, 3}), 0);
  EXPECT_EQ(are_not_collinear(a, {3, 3}, b, {0, 1}), 0);
  // The ends may come in either order and y plays no part. An x equal to an end, as on the next
  // line, is not inside.
  EXPECT_EQ(are_inside_x_span(b, a, {1, 99}, {9, 0}), 1);
  EXPECT_EQ(are_inside_x_span(b, a, {1, 99}, {10, 0}), 0);

  FoPointF on_line{};
  EXPECT_EQ(same_side_of_line(100, &on_line, a, b, {4, 9}, {1, 2}), 1);
  // The point written is where the line passes the x of the first tested point: on y = x at 4 that
  // is 4.
  EXPECT_EQ(on_line.y, 4);
  EXPECT_EQ(same_side_of_line(100, &on_line, a, b, {4, 9}, {2, 1}), 0);
  // The line from (0, 0) to (0, 5) is vertical and has no single y for a given x, so the answer is
  // -1.
  EXPECT_EQ(same_side_of_line(100, &on_line, a, {0, 5}, a, b), -1);
}

}  // namespace
}  // namespace outline
