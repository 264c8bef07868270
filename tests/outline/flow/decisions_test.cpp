// What the flow decides about rectangles, engines, scores and points, without an image.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <optional>
#include <vector>

#include "outline/flow/association.h"
#include "outline/flow/face_request.h"
#include "outline/flow/face_validity.h"

namespace outline {
namespace {

using testing::ElementsAre;

TEST(FaceRequest, ClampsOnlyLeftAndTopAndRefusesWhatTheCropsCannotTake) {
  struct Case {
    FoRect rect;
    int32_t angle;
    std::optional<FoFaceBox> box;
  };
  // Boxes are left, top, width and height. In the second case 643 - 638 = 5 and 900 - 478 = 422,
  // so right and bottom may pass the image. Sides are limited before clamping: -1 to 16382 is
  // 16383 wide and passes, while -2 to 16382 is 16384 and fails. After clamping a side of 5 passes
  // and one of 4 fails, as with -10 to 4.
  const Case cases[] = {
      {{-10, -20, 50, 60}, 0, {{0, 0, 50, 60}}},
      {{638, 478, 643, 900}, 400, {{638, 478, 5, 422}}},
      {{-1, -16378, 16382, 5}, 0, {{0, 0, 16382, 5}}},
      {{INT_MIN, 0, 16383, 50}, 0, {}},
      {{-2, 0, 16382, 50}, 0, {}},
      {{0, -16379, 50, 5}, 0, {}},
      {{10, 10, 50, 50}, -1, {}},
      {{639, 10, 700, 50}, 0, {}},
      {{10, 479, 50, 600}, 0, {}},
      {{-10, 10, 4, 50}, 0, {}},
      {{10, 10, 50, 14}, 0, {}},
      {{0, 0, 50, 16384}, 0, {}},
      {{10, 10, INT_MIN, 50}, 0, {}},
      {{10, 10, INT_MAX, INT_MAX}, 0, {}},
  };
  // The image has a size but no pixels, so the decision has to come from the numbers alone.
  const qelImage image = {.width = 640, .height = 480};
  for (const Case& c : cases) {
    const std::optional<FaceRequest> face = check_face(image, {&c.rect, 1, &c.angle}, 0);
    EXPECT_EQ(face ? std::optional(face->box) : std::nullopt, c.box) << "case " << &c - cases;
  }
}

TEST(FaceRecord, RoundsUpThenTruncatesSaturatesAndRefusesWhatIsNotFinite) {
  FaceRecord record;
  // The results fit adding a half and cutting towards zero: 2.49 gives 2.99 and then 2, -1.4 gives
  // -0.9 and then 0, and -1.6 gives -1.1 and then -1. Values beyond the integer range stop at its
  // ends.
  Shape103 shape = {{{2.5f, 2.49f}, {-1.4f, -1.6f}, {1e20f, -1e20f}}};
  ASSERT_EQ(record.set_points(shape), FO_STATUS_OK);
  const FoPixelPoint* p = record.publish()->points;
  EXPECT_THAT((std::array{p[0].x, p[0].y, p[1].x, p[1].y, p[2].x, p[2].y}),
              ElementsAre(3, 2, 0, -1, INT_MAX, INT_MIN));
  // Only the very last coordinate is spoilt, so the check has to reach the end of the shape.
  shape.back().y = NAN;
  EXPECT_EQ(record.set_points(shape), FO_STATUS_UNSUPPORTED);
}

TEST(Association, MatchesBoxesThatAreAlikeCentredOrNested) {
  const WideBox box = {100, 100, 100, 100};
  // Several cases come in pairs around a limit. A shift of 49 pixels matches and one of 50, which
  // puts a centre on the other's edge, does not. A small box inside matches at 101 but not at 100,
  // where it touches the edge. The last box needs 64-bit sides.
  const std::pair<WideBox, bool> cases[] = {
      {{149, 51, 100, 100}, true},
      {{150, 100, 100, 100}, false},
      {{100, 50, 100, 100}, false},
      {{110, -30, 80, 400}, true},
      {{125, 0, 400, 400}, false},
      {{101, 101, 10, 10}, true},
      {{100, 101, 10, 10}, false},
      {{150, 150, 0, 10}, false},
      {{INT_MIN, INT_MIN, 1LL << 32, 1LL << 32}, true},
  };
  for (const auto& [other, expected] : cases) {
    EXPECT_EQ(faces_overlap(box, other), expected) << other.x << ", " << other.y;
    // The answer must not depend on which box comes first.
    EXPECT_EQ(faces_overlap(other, box), expected) << other.x << ", " << other.y;
  }
}

// Runs the association without images or networks. frame() plays the part of a tracker by leaving
// each assigned engine with a shape at its person's place.
class Engines : public testing::Test {
 protected:
  Engines() {
    for (auto& engine : engines_) engine = std::make_unique<FoFaceEngine>(Pipeline::kNone);
  }

  Tracking& tracking(int32_t slot) { return engines_[slot]->landmarks.tracking; }

  // People stand 300 pixels apart. Every engine that is given one tracks it afterwards.
  std::vector<int32_t> frame(const std::vector<int32_t>& people) {
    std::vector<FoRect> rects;
    for (int32_t person : people) rects.push_back({300 * person + 45, 55, 300 * person + 145, 155});
    const FaceMap map =
        associate_faces_pre({rects.data(), static_cast<int32_t>(rects.size())}, engines_);
    const size_t count = std::min(people.size(), map.size());
    // The start shape is moved 300 pixels per person, so the next association finds the face
    // there. The exchange notes whether the engine was already tracking when it was assigned, then
    // marks it as tracking.
    for (size_t i = 0; i < count; ++i) {
      apply_similarity({1, 0, 300.0f * people[i], 0}, init_shape,
                       engines_[map[i]]->landmarks.fit.shape41);
      was_tracked_[i] = std::exchange(tracking(map[i]).track_state, kTrackHeld) == kTrackHeld;
    }
    // Places in the map beyond the list must name no engine.
    EXPECT_THAT(std::span(map).subspan(count), testing::Each(kNoEngine));
    return {map.begin(), map.begin() + count};
  }

  FaceEngines engines_;
  std::array<bool, FO_MAX_FACES> was_tracked_{};
};

TEST_F(Engines, KeepTheirFacesWhateverTheOrderOfTheList) {
  EXPECT_THAT(frame({7, 8}), ElementsAre(0, 1));
  // Persons 8 and 7 keep engines 1 and 0. The second 7 finds its engine taken and gets the free
  // slot 3, after the newcomer 9 got slot 2.
  EXPECT_THAT(frame({9, 8, 7, 7}), ElementsAre(2, 1, 0, 3));
  EXPECT_THAT(was_tracked_, ElementsAre(false, true, true, false, false));
}

TEST_F(Engines, ForgetAFaceOnTheSixthMiss) {
  frame({0, 1});
  tracking(1).prev_track_class = kClassYawPositive;
  tracking(1).track_history.record_tracking(true);
  for (int miss = 1; miss <= 6; ++miss) {
    frame({0});
    // The recent history is dropped with the first miss, while the track state and class last
    // through five.
    EXPECT_FALSE(tracking(1).track_history.held_lately());
    EXPECT_EQ(tracking(1).track_state, miss < 6 ? kTrackHeld : kTrackIdle);
    EXPECT_EQ(tracking(1).prev_track_class, miss < 6 ? kClassYawPositive : kClassNone);
  }
}

TEST_F(Engines, AreTakenFromTheFaceMissedLongestAndThenFromTheHighestSlot) {
  // There are five engines, so the sixth person gets none.
  EXPECT_THAT(frame({0, 1, 2, 3, 4, 5}), ElementsAre(0, 1, 2, 3, 4));
  frame({0, 2, 3, 4});
  // Engine 1 has already missed a frame, so person 8 gets it. Person 4 keeps engine 4. Of engines
  // 0, 2 and 3, all missed for the first time now, the highest goes to person 9.
  EXPECT_THAT(frame({8, 4, 9}), ElementsAre(1, 4, 3));
  EXPECT_THAT(std::span(was_tracked_).first(3), ElementsAre(false, true, false));
}

TEST(Validity, FollowsTheDropFlagsAndThePartScores) {
  struct Case {
    FoPartScores scores;  // Face, contour, two eyebrows, two eyes, nose, lips, the eyes again.
    std::array<int32_t, 4> dropped;
    std::array<float, 3> fits;  // Left eye, right eye, lips.
    bool alone, in_company;
  };
  constexpr FoPartScores kGood = {{1, 1, 1, 1, 1, 1, 1, 1, 1, 1}};
  // Flags 0 and 2 together, or 1 and 3 together, fail a face even with perfect scores, but the
  // mixed pairs pass. Alone, a face score of 0.15 is enough and 0.14 is not, and a part fit of
  // 0.71 passes where 0.69 fails. The last row shows that the repeated eye score can't save a
  // face.
  const Case cases[] = {
      {kGood, {0, 1, 1, 0}, {}, true, true},
      {kGood, {1, 0, 0, 1}, {}, true, true},
      {kGood, {1, 0, 1, 0}, {}, false, false},
      {kGood, {0, 1, 0, 1}, {}, false, false},
      {{{0.14f, 0, 0, 0, 1, 1}}, {}, {}, false, true},
      {{{0.15f, 0, 0, 0, 1, 1}}, {}, {}, true, true},
      {{{1, 1, 1, 1, 0.7f, 0.7f, 0.7f, 0.7f}}, {}, {1, 1, 1}, false, true},
      {{{0.5f, 0, 0, 0, 0, 0, 0.71f}}, {}, {}, true, true},
      {{{0.5f, 0, 0, 0, 1}}, {}, {0.71f, 0, 0}, true, true},
      {{{0.5f, 0, 0, 0, 1}}, {}, {0.69f, 1, 1}, false, true},
      {{{0.5f, 0, 0, 0, 0, 1}}, {}, {1, 0.69f, 1}, false, true},
      {{{0.5f, 0, 0, 0, 0, 0, 0, 1}}, {}, {1, 1, 0.69f}, false, true},
      {{{0.59f, 0, 0, 0, 0, 0, 0, 0, 0, 1}}, {}, {}, false, false},
  };
  for (const Case& c : cases) {
    const PartState parts = {.left_eye_fit_score = c.fits[0],
                             .right_eye_fit_score = c.fits[1],
                             .lips = {.lips_fit_score = c.fits[2]},
                             .part_flags = c.dropped};
    EXPECT_EQ(check_face_valid_pre(c.scores, parts, false) == FO_STATUS_OK, c.alone)
        << "case " << &c - cases;
    EXPECT_EQ(check_face_valid_pre(c.scores, parts, true) == FO_STATUS_OK, c.in_company)
        << "case " << &c - cases;
  }
}

TEST(Smoothing, HoldsFiltersOrPassesAPoint) {
  struct Case {
    const char* what;
    float move;
    int32_t face_side, image_width;
    uint32_t frames_later;
    bool others_stay;
    float expected;
  };
  // The first step's gain is 0.11792 / 0.21792, so 0.4589 of the prediction's error remains.
  const Case cases[] = {
      {"held", 1.9f, 400, 640, 1, false, 0},
      {"filtered from a prediction of 0.4", 3, 400, 640, 1, false, 3 - 2.6f * 0.4589f},
      {"prediction clamped, and no jump for a rigid move", 30, 400, 640, 1, false,
       30 - 4 * 0.4589f},
      {"prediction clamped from above", -30, 200, 640, 1, false, -30 + 2 * 0.4589f},
      {"no slack under 100 pixels", 3, 99, 640, 1, false, 3},
      {"under an eighth of the image", 3, 149, 1200, 1, false, 3},
      {"skipped frame", 3, 400, 640, 2, false, 3},
      {"jump", 80, 400, 640, 1, true, 80},
  };
  for (const Case& c : cases) {
    PointSmoothing smoothing;
    // The counter starts at its maximum, so the next frame wraps to 0 and must still count as the
    // following one.
    smoothing.frame_count = UINT32_MAX;
    smoothing.face_rect = {0, 0, c.face_side, c.face_side};
    Shape103 shape;
    shape.fill({100, 100});
    smooth_face_points(smoothing, shape, c.image_width, 480);

    smoothing.frame_count += c.frames_later;
    smoothing.kalman_reset.reset();
    // Moving only the first point makes it a jump against the rest. Moving all of them is a rigid
    // move, which must not count as one.
    for (FoPointF& point : std::span(shape).first(c.others_stay ? 1 : shape.size()))
      point.x += c.move;
    smooth_face_points(smoothing, shape, c.image_width, 480);
    EXPECT_NEAR(smoothing.smoothed_points[0].x - 100, c.expected, 0.01) << c.what;
  }
}

}  // namespace
}  // namespace outline
