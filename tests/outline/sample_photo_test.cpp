// The whole library with its trained data on a real face, through libQelOutline.so.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "data/model_data.h"
#include "qel_outline.h"
#include "tests/outline/caller.h"

namespace {

using support::kSampleRect;
using support::TestFrame;

struct Point {
  double x, y;
};

constexpr Point kTruePoints[FO_POINT_COUNT] = {
    {169.9, 191.3}, {171.9, 212.9}, {175.4, 234.3}, {180.4, 255.5}, {186.6, 276.3}, {195.7, 295.9},
    {209.4, 312.5}, {227.1, 325.0}, {247.2, 332.9}, {268.8, 334.1}, {290.1, 330.6}, {309.3, 320.7},
    {325.8, 306.7}, {337.8, 288.9}, {344.8, 268.4}, {348.8, 247.1}, {351.8, 225.7}, {353.7, 204.1},
    {354.0, 182.4}, {192.3, 175.5}, {199.1, 166.3}, {209.8, 164.3}, {222.2, 164.2}, {234.0, 165.2},
    {243.2, 171.7}, {232.3, 171.0}, {221.7, 170.3}, {211.2, 170.3}, {201.7, 172.2}, {282.5, 169.8},
    {290.8, 162.4}, {302.2, 160.3}, {314.3, 159.2}, {324.9, 160.2}, {332.5, 168.6}, {323.1, 166.2},
    {313.6, 165.3}, {303.4, 166.4}, {293.1, 168.1}, {205.9, 192.1}, {209.6, 188.5}, {214.9, 186.0},
    {221.5, 185.3}, {228.8, 186.7}, {235.0, 189.8}, {240.4, 194.0}, {234.8, 194.8}, {229.1, 195.4},
    {222.8, 196.0}, {216.6, 195.8}, {211.2, 194.7}, {287.7, 191.5}, {292.3, 187.0}, {298.0, 183.3},
    {304.8, 181.3}, {311.4, 181.4}, {316.9, 183.3}, {320.9, 186.4}, {315.9, 189.4}, {310.6, 191.0},
    {304.6, 191.7}, {298.5, 191.7}, {293.0, 191.6}, {253.5, 188.6}, {252.4, 209.1}, {248.2, 227.7},
    {238.1, 241.2}, {245.1, 249.9}, {260.3, 252.1}, {272.0, 251.5}, {286.9, 248.0}, {293.2, 238.6},
    {282.3, 226.1}, {276.6, 207.9}, {274.1, 187.5}, {232.3, 279.5}, {244.6, 273.2}, {255.6, 270.4},
    {266.2, 271.9}, {276.4, 269.5}, {287.6, 271.3}, {300.8, 276.0}, {289.9, 283.6}, {279.2, 288.2},
    {266.7, 290.5}, {254.1, 289.8}, {243.1, 286.4}, {235.2, 279.3}, {248.9, 278.5}, {266.3, 278.7},
    {283.8, 276.8}, {297.8, 276.1}, {283.5, 277.0}, {266.3, 279.1}, {249.2, 279.0}, {213.7, 191.2},
    {221.9, 190.9}, {230.1, 190.5}, {297.0, 187.1}, {305.2, 186.7}, {313.2, 186.3}, {263.0, 171.7},
    {265.9, 236.8}};

// The photo is cut to a square, so that turning it keeps its size.
constexpr int32_t kSide = 512;

Point turn_counter_clockwise(Point p, int32_t angle) {
  for (; angle > 0; angle -= 90) p = {p.y, kSide - 1 - p.x};
  return p;
}

TestFrame turned_photo(uint32_t format, int32_t angle) {
  static const TestFrame photo = support::sample_frame(QEL_FORMAT_BGR);
  return TestFrame::painted(format, kSide, kSide, [angle](double x, double y) {
    const Point source = turn_counter_clockwise({x, y}, 360 - angle);
    return photo.bgr(static_cast<int32_t>(source.x), static_cast<int32_t>(source.y));
  });
}

FoRect turned_rect(int32_t angle) {
  FoRect r = kSampleRect;
  for (; angle > 0; angle -= 90) r = {r.top, kSide - 1 - r.right, r.bottom, kSide - 1 - r.left};
  return r;
}

// The mean distance from the true points, in percent of the face's side.
double error_of(const FoFaceResult& face, int32_t angle) {
  double sum = 0;
  for (int32_t i = 0; i < FO_POINT_COUNT; ++i) {
    const Point truth = turn_counter_clockwise(kTruePoints[i], angle);
    sum += std::hypot(face.points[i].x - truth.x, face.points[i].y - truth.y);
  }
  return 100 * sum / int{FO_POINT_COUNT} / (kSampleRect.right - kSampleRect.left);
}

struct Submode {
  uint32_t submode;
  double most_error;
  std::vector<uint32_t> formats;  // One for each quarter turn.
};

TEST(SamplePhoto, IsOutlinedInEverySubmodeFormatAndQuarterTurn) {
  if (!model_data::kComplete) GTEST_SKIP() << "data/ is not complete";
  const Submode cases[] = {
      {0, 2.0, {QEL_FORMAT_BGR, QEL_FORMAT_NV21, QEL_FORMAT_NV12, QEL_FORMAT_BGR}},
      {1, 3.0, {QEL_FORMAT_BGR, QEL_FORMAT_NV21, QEL_FORMAT_GRAY, QEL_FORMAT_NV12}},
      {2, 3.0, {QEL_FORMAT_YUV420P}},
      {3, 2.0, {QEL_FORMAT_BGR, QEL_FORMAT_NV12, QEL_FORMAT_BGR, QEL_FORMAT_NV21}},
      {4, 3.0, {QEL_FORMAT_BGR, QEL_FORMAT_YV12, QEL_FORMAT_NV21, QEL_FORMAT_NV12}},
      {5, 3.0, {QEL_FORMAT_NV21}},
  };
  for (const auto& [submode, most_error, formats] : cases) {
    int32_t angle = 0;
    for (uint32_t format : formats) {
      SCOPED_TRACE(testing::Message()
                   << "sub-mode " << submode << ", format " << format << ", angle " << angle);
      const support::Handle handle(support::config_of(submode));
      const TestFrame frame = turned_photo(format, angle);
      const FoRect rect = turned_rect(angle);
      const FoFaceList faces = {&rect, 1, &angle};
      FoFaceResult* face = nullptr;
      for (int frames = submode < FO_PREVIEW_FULL ? 1 : 3; frames > 0; --frames) {
        EXPECT_EQ(qelfoDetectOutline(handle, frame.get(), &faces, &face), FO_STATUS_OK);
      }
      EXPECT_LT(error_of(*face, angle), most_error);
      EXPECT_NEAR(std::remainder(face->pose->roll - angle, 360), 2.7, 3);
      angle += 90;
    }
  }
}

// Preview refines the parts of only two faces of three, so the smallest is judged by its face
// score, as the regression-only sub-mode judges every face: the real face passes, a box on the chin
// fails.
TEST(SamplePhoto, IsTheSmallestOfThreeFacesWhereTheRegressionSubmodeFindsAFace) {
  if (!model_data::kComplete) GTEST_SKIP() << "data/ is not complete";
  const TestFrame photo = support::sample_frame(QEL_FORMAT_NV21);
  constexpr FoRect kChin = {260, 320, 265, 325};
  const std::pair<FoRect, FoStatus> cases[] = {{kSampleRect, FO_STATUS_OK},
                                               {kChin, FO_STATUS_FACE_LOST}};
  for (const auto& [smallest, status] : cases) {
    for (uint32_t submode : {FO_PREVIEW_FULL, FO_PREVIEW_REGRESSION}) {
      SCOPED_TRACE(testing::Message() << "sub-mode " << submode << ", left " << smallest.left);
      const support::Handle handle(support::config_of(submode));
      const FoRect rects[] = {{0, 350, 200, 590}, {300, 350, 510, 590}, smallest};
      const int32_t angles[] = {0, 0, 0};
      const FoFaceList faces = {rects, 3, angles};
      for (int32_t frame = 0; frame < 3; ++frame) {
        FoFaceResult* results[3] = {};
        qelfoDetectOutline(handle, photo.get(), &faces, results);
        EXPECT_EQ(results[2]->status, status) << "frame " << frame;
      }
    }
  }
}

// An engine that lost its face is given the next new one, and judges it as a fresh engine would:
// neither the verdicts on the face before (a real face whose frame could not be read, a box with no
// face) nor their hysteresis are carried over to it.
TEST(SamplePhoto, IsJudgedAfreshByAnEngineThatLostItsFace) {
  if (!model_data::kComplete) GTEST_SKIP() << "data/ is not complete";
  const TestFrame photo = support::sample_frame(QEL_FORMAT_NV21);
  const TestFrame gray = support::sample_frame(QEL_FORMAT_GRAY);
  constexpr FoRect kNoFace = {10, 420, 110, 520};
  static constexpr FoRect kBackground = {400, 20, 480, 100};
  struct Frame {
    const TestFrame* picture;
    FoRect first;
  };
  struct Case {
    std::vector<Frame> before;  // The last costs the first face's engine its face.
    FoRect first;
    FoStatus status;  // That of a fresh handle.
  };
  const Case cases[] = {
      {{{&photo, kSampleRect}, {&gray, kSampleRect}}, kNoFace, FO_STATUS_FACE_LOST},
      {{{&photo, kNoFace}}, kSampleRect, FO_STATUS_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "left " << c.first.left);
    const support::Handle handle(support::config_of(FO_PREVIEW_FULL));
    const auto outline = [&handle](const TestFrame& picture, FoRect first) {
      const FoRect rects[] = {first, kBackground};
      const int32_t angles[] = {0, 0};
      const FoFaceList faces = {rects, 2, angles};
      FoFaceResult* results[2] = {};
      qelfoDetectOutline(handle, picture.get(), &faces, results);
      return results[0]->status;
    };
    FoStatus before = FO_STATUS_OK;
    for (const Frame& frame : c.before) before = outline(*frame.picture, frame.first);
    ASSERT_NE(before, FO_STATUS_OK);
    EXPECT_EQ(outline(photo, c.first), c.status);
  }
}

// Whole turns added to a roll change nothing, up to the largest angle a caller can write. To the
// quarter-turn step 450 and these angles are upright, so the photo's quarter turn is undone wholly
// by the rotation after it, of 90 degrees and whole turns.
TEST(SamplePhoto, IsOutlinedAlikeWhateverWholeTurnsItsAngleAdds) {
  if (!model_data::kComplete) GTEST_SKIP() << "data/ is not complete";
  const TestFrame frame = turned_photo(QEL_FORMAT_NV21, 90);
  // Two faces take preview sub-mode 3 to the fit that starts from the rectangle.
  const FoRect rects[] = {turned_rect(90), {400, 20, 480, 100}};
  struct Outline {
    FoStatus status;
    double error;
    std::vector<int32_t> coordinates;
  };
  const auto outline = [&](uint32_t submode, int32_t angle) {
    const support::Handle handle(support::config_of(submode));
    const int32_t angles[] = {angle, angle};
    const FoFaceList faces = {rects, submode == FO_PREVIEW_FULL ? 2 : 1, angles};
    FoFaceResult* results[2] = {};
    qelfoDetectOutline(handle, frame.get(), &faces, results);
    Outline out = {results[0]->status, error_of(*results[0], 90), {}};
    for (int32_t i = 0; i < FO_POINT_COUNT; ++i) {
      out.coordinates.insert(out.coordinates.end(),
                             {results[0]->points[i].x, results[0]->points[i].y});
    }
    return out;
  };
  for (uint32_t submode : {FO_CAPTURE_REGRESSION, FO_CAPTURE_REGRESSION_ALIAS, FO_PREVIEW_FULL}) {
    const Outline upright = outline(submode, 450);
    ASSERT_EQ(upright.status, FO_STATUS_OK) << "sub-mode " << submode;
    EXPECT_LT(upright.error, 3.0) << "sub-mode " << submode;
    for (int32_t angle : {1'073'741'850, 1'073'742'210, 2'147'483'250}) {
      SCOPED_TRACE(testing::Message() << "sub-mode " << submode << ", angle " << angle);
      const Outline turned = outline(submode, angle);
      EXPECT_EQ(turned.status, FO_STATUS_OK);
      EXPECT_EQ(turned.coordinates, upright.coordinates);
    }
  }
}

}  // namespace
