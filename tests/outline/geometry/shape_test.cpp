/*
 * Checks head pose, pose limits, shape distance, lip and contour repairs, and motion on synthetic
 * shapes. The pose tests build a shape with level eyes and derive tables from it that make the
 * estimator return a chosen yaw and pitch, so the tables must be built from the shape as it
 * finally stands. The repair tests start from a simple arrangement, disturb a few points, and
 * compare the whole shape afterwards, so that points which should stay put are checked too.
 */
#include "outline/geometry/pose.h"
#include "outline/geometry/shape_fixes.h"
#include "tests/outline/geometry/fixtures.h"

namespace outline {
namespace {

// A shape with level eyes, for 29, 41 or 95 points.
Points level_shape(int32_t n) {
  Points shape = scattered_points(n);
  const auto [first, count] = n == 95   ? shape103::kLeftEye
                              : n == 41 ? shape41::kLeftEye
                                        : IndexRange{13, 4};
  // Copying one eye 50 to the right of itself makes the line between the eyes horizontal, so any
  // roll found later comes from the move the test applies.
  for (int32_t i = first; i < first + count; ++i) shape[i + count] = shape[i] + FoPointF{50, 0};
  return shape;
}

// Tables that answer a given yaw and pitch for one level shape, whatever its place and size.
class AnsweringTables {
 public:
  // Each row is the centred shape times its answer over the shape's norm. Multiplied point by
  // point with the same shape, centred and divided by its norm, a row sums to answer * squares /
  // squares, which is the answer. The first row carries 1e6, which must not turn up as yaw or
  // pitch.
  AnsweringTables(const Points& shape, float yaw, float pitch) {
    const FoPointF mean = mean_point(shape.data(), static_cast<int32_t>(shape.size()));
    double squares = 0;
    for (const FoPointF& p : shape) squares += std::pow(length(p - mean), 2);
    for (const float answer : {1e6F, yaw, pitch}) {
      for (const FoPointF& p : shape)
        rows_.push_back((p - mean) * static_cast<float>(answer / std::sqrt(squares)));
    }
  }

  // The tables point into rows_, so this object must outlive them. Layouts other than n get null.
  PoseTables only_for(int32_t n) const {
    const auto table = [&](int32_t layout) { return layout == n ? &rows_[0].x : nullptr; };
    return {table(95), table(41), table(29)};
  }

 private:
  Points rows_;
};

TEST(Pose, TakesOutRollPositionAndSize) {
  for (const int32_t n : {29, 41, 95}) {
    const AnsweringTables tables(level_shape(n), 12, -7);
    // The roll is 360 minus the turn, brought into the range above 0 and up to 360. A level face
    // therefore reads 360, not 0, and -10 reads 10.
    for (const auto& [degrees, roll] :
         {std::pair{0.0F, 360.0F}, {-10, 10}, {10, 350}, {170, 190}}) {
      const Points shape = moved(level_shape(n), similarity_of(2, degrees, 900, 1000));
      FoHeadPose pose;
      ASSERT_EQ(estimate_head_pose(shape.data(), 2000, 2000, n, &pose, tables.only_for(n)), 0);
      EXPECT_NEAR(pose.roll, roll, 1e-3);
      EXPECT_THAT((FoPointF{pose.yaw, pose.pitch}), Near(12, -7)) << n << " at " << degrees;
    }
  }
}

TEST(Pose, IsFlatWithoutAShapeOrATable) {
  const AnsweringTables tables(level_shape(41), 12, -7);
  // 0.1 and 7.3 have no exact float form, so a computed mean may miss the points by a rounding
  // error, which must not be scaled up into a pose.
  const Points collapsed(201, {0.1F, 7.3F});
  FoHeadPose pose;
  // 41 has a table but no extent to normalise by; 40 has no table.
  for (const int32_t n : {41, 40}) {
    ASSERT_EQ(estimate_head_pose(collapsed.data(), 200, 200, n, &pose, tables.only_for(41)), 0);
    EXPECT_THAT(pose, testing::FieldsAre(360, 0, 0));
  }
  EXPECT_EQ(estimate_head_pose(collapsed.data(), 200, 200, 201, &pose), 1);
  EXPECT_EQ(estimate_head_pose(collapsed.data(), 200, 200, 41, nullptr), 1);
}

TEST(Pose, OfTheCoreShapeIsThatOfItsDenseShape) {
  FoSplineWork work;
  Points core = level_shape(41);
  Points dense(95);
  ASSERT_EQ(densify_landmarks(&work, core.data(), 41, dense.data(), 95), 0);
  const AnsweringTables tables(dense, 9, 4);
  FoHeadPose pose{};
  estimate_pose_shape41(&work, core.data(), 200, 200, &pose, tables.only_for(95));
  // A NaN in the core shape must leave yaw and pitch where the first call put them. The check at
  // the end covers both calls.
  core[3].x = kNan;
  estimate_pose_shape41(&work, core.data(), 200, 200, &pose, tables.only_for(95));
  EXPECT_THAT((FoPointF{pose.yaw, pose.pitch}), Near(9, 4, 0.05));
}

TEST(PoseStatus, FollowsEachLayoutsLimitsInOrder) {
  // The order of the checks differs by layout. With 29 points the mouth gap comes before pitch (a
  // gap of 26 gives 2, 25 gives 3); with 95, pitch comes before the gap; with 41, the gap comes
  // before yaw. With 51, a yaw of 40 and a pitch of -30 still pass and just the gap decides.
  const struct {
    int32_t n;
    float yaw, pitch, gap;
    int32_t status;
  } cases[] = {{29, -21, -30, 30, 5}, {29, 21, 0, 0, 6},   {29, 0, -11, 26, 2},
               {29, 0, -11, 25, 3},   {29, 19, 16, 0, 4},  {95, -21, 0, 30, 5},
               {95, 0, -11, 30, 3},   {95, 0, 16, 30, 4},  {95, 0, 0, 16, 2},
               {95, 0, 14, -16, 0},   {41, -25, 0, 13, 2}, {41, 25, -30, 12, 6},
               {41, 0, -21, 0, 3},    {41, 0, -15, 0, 0},  {41, 0, 60, 0, 0},
               {51, 40, -30, 12, 0},  {51, 40, 0, 13, 2}};
  for (const auto& c : cases) {
    const int32_t core = c.n == 51 ? 41 : c.n;
    const auto [upper, lower] = core == 29   ? std::pair{26, 28}
                                : core == 41 ? std::pair{39, 40}
                                             : std::pair{89, 93};
    Points shape = level_shape(core);
    shape[lower] = shape[upper] + FoPointF{0, c.gap};
    // Built after the gap is set, because the lower lip point is part of what the table is
    // normalised by.
    const AnsweringTables tables(shape, c.yaw, c.pitch);
    Points input = shape;
    input.resize(c.n);
    // Runs just for 51 points, whose shape is judged by the 41 core points spread through it. The
    // ten others stay at zero.
    for (int32_t i = 0; c.n == 51 && i < 41; ++i) input[shape51_index(i)] = shape[i];

    FoHeadPose pose;
    float mouth[3] = {-1, -1, -1};
    EXPECT_EQ(check_face_pose(input.data(), 200, 200, c.n, &pose, &mouth[0], &mouth[1], &mouth[2],
                              tables.only_for(core)),
              c.status)
        << &c - cases;
    EXPECT_NEAR(pose.yaw, c.yaw, 1e-3);
    if (core != 41) continue;
    EXPECT_THAT(mouth,
                testing::ElementsAre(
                    c.gap, point_distance(shape[36].x, shape[36].y, shape[38].x, shape[38].y),
                    point_distance(shape[35].x, shape[35].y, shape[37].x, shape[37].y)));
  }
}

TEST(ShapeDistance, IgnoresPlacementWhenAligned) {
  const Points a = level_shape(41);
  Points b = a;
  b[0] = b[0] + FoPointF{3, 4};
  // One point is off by (3, 4), and without alignment that gives 5.
  EXPECT_EQ(shape_distance_eye_aligned(a.data(), b.data(), a.data(), 41, 0), 5);
  b = moved(b, similarity_of(3, 40, 5, 6));
  // With alignment, the scale, turn and shift given to b drop out. The distance is measured at the
  // size of the third shape, here twice that of a, so 5 becomes 10.
  EXPECT_NEAR(shape_distance_eye_aligned(a.data(), b.data(), moved(a, {2, 0, 0, 0}).data(), 41, 1),
              10, 0.01);
}

TEST(LipCrossing, MergesPairsThatCrossOrNearlyTouch) {
  // Layouts judge the gap differently. With 41 points (0, 1) merges but (1, 1) does not. With 20
  // points a sideways 9 does not matter: the vertical limit lies between 2.4 and 2.6 at pitch 0,
  // and between 3.4 and 3.6 at pitch -14. A layout of 30 points is left alone even when the lips
  // cross.
  const struct {
    int32_t n, upper, lower;
    FoPointF gap;
    float pitch;
    bool merged;
  } cases[] = {{41, 39, 40, {0, 1}, 0, true},       {41, 39, 40, {1, 1}, 0, false},
               {51, 49, 50, {9, -9}, 0, true},      {95, 88, 94, {0, 1}, 0, true},
               {103, 90, 92, {0, 1}, 0, true},      {20, 13, 19, {9, 2.4F}, 9, true},
               {20, 14, 18, {0, 2.6F}, 0, false},   {20, 15, 17, {0, 3.4F}, -14, true},
               {20, 15, 17, {0, 3.6F}, -14, false}, {30, 13, 19, {0, -1}, 0, false}};
  for (const auto& c : cases) {
    Points shape;
    for (int32_t i = 0; i < c.n; ++i) shape.push_back({100, 10.0F * i});
    shape[c.lower] = shape[c.upper] + c.gap;
    Points expected = shape;
    // Both points meet halfway, so a gap of (0, 1) moves each by 0.5.
    if (c.merged) expected[c.upper] = expected[c.lower] = shape[c.upper] + c.gap / 2;
    fix_lip_crossing(shape.data(), c.n, c.pitch);
    EXPECT_THAT(shape, AllNear(expected)) << &c - cases;
  }
}

TEST(ContourCrossing, RepairsASideOnTwoVotes) {
  using Xs = std::vector<float>;
  // Feature i lies at x = 100 + i.
  const struct {
    int32_t n;
    Xs contour;
    Xs repaired;
  } cases[] = {
      {41, {200, 0, 0, 0, 5, 300, 300, 300, 0}, {200, 0, 0, 0, 5, 300, 300, 300, 0}},
      {41, {200, 0, 0, 200, 5, 300, 0, 0, 300}, {125, 128, 130, 134, 5, 138, 129, 131, 134}},
      {33, {200, 200, 5, 300, 0}, {119, 122, 5, 300, 0}},
      {33, {0, 200, 5, 0, 0}, {0, 200, 5, 123, 126}},
      {51,
       {200, 200, 0, 200, 0, 0, 0, 0, 150, 5, 300, 140, 300, 0, 0, 0, 300, 300, 300},
       {135, 136, 138, 139, 140, 144, 145, 146, 150, 5, 146, 140, 148, 149, 140, 140, 141, 143,
        144}},
  };
  for (const auto& c : cases) {
    Points shape;
    for (int32_t i = 0; i < c.n; ++i) shape.push_back({100.0F + i, 3.0F * i});
    Points expected = shape;
    for (size_t i = 0; i < c.contour.size(); ++i) {
      shape[i].x = c.contour[i];
      // Just x is repaired; y must keep its 3 * i.
      expected[i].x = c.repaired[i];
    }
    fix_contour_crossing(shape.data(), c.n);
    EXPECT_EQ(shape, expected) << &c - cases;
  }
}

class LipsOutsideContour : public testing::Test {
 protected:
  static Points lips_with(const std::vector<std::pair<int, float>>& xs) {
    Points lips(20, {100, 55});
    for (const auto& [i, x] : xs) lips[i].x = x;
    return lips;
  }

  // The lips are passed by value and returned repaired. At their height, y = 55, the margin of 5
  // moves the limits out to x = 45 on the left and 157.5 on the right.
  Points fix(Points lips, const Points& second) {
    // Upright at x = 50 on the left; on the right it slants and passes x = 152.5 at the lips.
    Points contour(13, {100, 120});
    for (int i = 0; i < 6; ++i) {
      contour[i] = {50, 20.0F * i};
      contour[12 - i] = {180 - 10.0F * i, 20.0F * i};
    }
    // The 7s show afterwards which flags were written.
    outside_.assign(20, 7);
    fallback_ = 0;
    fix_lips_outside_contour(lips.data(), reference_.data(), second.data(), contour.data(),
                             outside_.data(), &fallback_, /*margin=*/5);
    return lips;
  }

  // Entries 4 and 6 replace the mouth corners, and 5, 7, 8 and 9 the points on the middle line.
  const Points reference_ = {{},        {},        {},        {},        {72, 56},
                             {102, 50}, {132, 56}, {102, 62}, {102, 54}, {102, 58}};
  std::vector<int32_t> outside_;
  int32_t fallback_ = 0;
};

TEST_F(LipsOutsideContour, NeedsBothPointsOfOneCorner) {
  // On each side one corner point is out (40 and 160) and its partner is just in (46 and 157), so
  // nothing may change and all flags are cleared.
  const Points lips = lips_with({{0, 40}, {12, 46}, {6, 160}, {16, 157}});
  EXPECT_EQ(fix(lips, lips), lips);
  EXPECT_THAT(outside_, testing::Each(0));
  EXPECT_EQ(fallback_, 0);
}

TEST_F(LipsOutsideContour, FallsBackToASecondEstimateThatLiesInside) {
  const Points lips = lips_with({{0, 40}, {12, 40}, {1, 40}});
  // Both estimates are the same here, so fallback_ is what tells that the second one was used. It
  // has three points at x = 40; the next test gives it four and expects no fallback.
  EXPECT_EQ(fix(lips, lips), lips);
  EXPECT_EQ(fallback_, 1);
  EXPECT_EQ(std::ranges::count(outside_, 1), 3);
  EXPECT_EQ(outside_[2], 7);
}

TEST_F(LipsOutsideContour, PullsTheWorstHalfOntoTheReference) {
  const Points second = lips_with({{0, 40}, {12, 40}, {1, 40}, {11, 40}});
  for (const bool left : {true, false}) {
    // Both corners are out, but the extra point at 30 or 170 makes one side worse, and just that
    // half is moved.
    const Points lips =
        lips_with({{0, 40}, {12, 40}, {6, 160}, {16, 160}, {left ? 1 : 5, left ? 30 : 170}});
    Points expected = lips;
    // The points between corner and middle shift by 2, the distance the middle points move from x
    // = 100 to 102.
    for (const int i : left ? std::array{1, 2, 10, 11, 13, 19} : std::array{4, 5, 7, 8, 15, 17})
      expected[i].x += 2;
    expected[left ? 0 : 6] = expected[left ? 12 : 16] = reference_[left ? 4 : 6];
    for (const auto& [i, from] : {std::pair{3, 5}, {9, 7}, {14, 8}, {18, 9}})
      expected[i] = reference_[from];
    EXPECT_EQ(fix(lips, second), expected);
    EXPECT_EQ(fallback_, 0);
  }
}

TEST(ShapeMotion, CountsOnlyWhatIsNotScaleOrPosition) {
  Points previous = moved(level_shape(41), {8, 0, 0, 0});
  const Points mean = moved(previous, {0.125F, 0, 0, 0});
  Points current = moved(previous, {2, 0, 5, -3});
  float motion = -1;
  measure_shape41_motion(mean.data(), previous.data(), current.data(), 41, &motion);
  EXPECT_NEAR(motion, 0, 1e-3);
  // Adds 328 to one point, which is 8 for each of the 41 points; 8 is also the scale of `previous`
  // over `mean`. That must count as a motion of 1.
  current[0].y += 8 * 41;
  measure_shape41_motion(mean.data(), previous.data(), current.data(), 41, &motion);
  EXPECT_NEAR(motion, 1, 1e-3);
}

}  // namespace
}  // namespace outline
