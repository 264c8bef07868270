// The landmark steps on scripted models: see scene.h.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include "outline/landmarks/capture_steps.h"
#include "outline/landmarks/fitting.h"
#include "outline/landmarks/preview_steps.h"
#include "tests/outline/landmarks/scene.h"

namespace outline {
namespace {

using scene::Face;
using scene::largest_distance;

// Boxes, and some steps' points, are truncated to whole pixels.
constexpr double kTolerance = 2.5;
constexpr Face kLevelFace = {{250, 200}, 1, 0};

// Every quarter turn with roll to either side, and faces whose crops cross each edge of the frame.
constexpr Face kFaces[] = {kLevelFace,           {{200, 220}, 1.3f, 30},  {{300, 180}, 0.8f, 320},
                           {{240, 210}, 1, 90},  {{260, 190}, 1.2f, 120}, {{250, 200}, 0.9f, 170},
                           {{230, 200}, 1, 205}, {{270, 200}, 1.1f, 250}, {{66, 66}, 1, 10},
                           {{430, 330}, 1, 285}};

// Holds one engine scripted for faces_. The networks look the faces up at each call, so a test may
// change faces_ after construction and the answers follow.
class Steps : public testing::Test {
 protected:
  Steps() {
    scene::script(engine_, faces_);
    engine_.face_image = qel::Image(kFrameSide, kFrameSide, QEL_FORMAT_BGR);
    engine_.crop112_a = qel::Image(kNetworkCropSide, kNetworkCropSide, QEL_FORMAT_BGR);
    engine_.crop112_b = qel::Image(kNetworkCropSide, kNetworkCropSide, QEL_FORMAT_BGR);
    reset_face_shape(engine_, kShapeCore);
  }

  const Face& face() const { return faces_[0]; }

  // Replaces the whole tracking state, so history and the previous class are forgotten.
  // parts_simple starts out true so that a tracker which clears it can be noticed.
  void start_tracking(const Face& before) {
    engine_.tracking = {
        .track_state = kTrackHeld, .track_shape41 = before.core(), .parts_simple = true};
    engine_.fit.frame_roll = eye_roll(before.core());
  }

  FoStatus detect(const qelImage& image) {
    return detect_landmarks_dl_pre(engine_, image, face().request(), out_, scores_);
  }
  // Both preview trackers share this signature, so one pointer type takes either of them.
  FoStatus track(decltype(track_landmarks_dl_pre)* step, const qelImage& image,
                 const TrackingOptions& options = {}) {
    return step(engine_, image, face().request(), options, out_, scores_);
  }
  FoStatus fit_by_network() {
    return fit_landmarks_cnn_cap(engine_, image_, face().request(), out_, net51_);
  }

  // How far the result lies to the right of the true shape.
  float shift() const {
    // Compares the mean x of all 41 points, so a cascade that moves each point by the same amount
    // shows up as exactly that amount.
    return (mean_point(out_.data(), kLayoutShape41) -
            mean_point(face().core().data(), kLayoutShape41))
        .x;
  }

  const qelImage& image_ = scene::position_frame();
  // Declared before engine_, whose networks refer to it, so it is destroyed after them.
  std::vector<Face> faces_ = {kLevelFace};
  LandmarkEngine engine_;
  Shape41 out_{};
  Shape51 net51_{};
  FoPartScores scores_{};
  FoHeadPose pose_{};
};

class PlacedFace : public Steps, public testing::WithParamInterface<Face> {
 protected:
  // The base constructor has already scripted the engine. Assigning to the same vector is enough,
  // because the networks hold a reference to it and not a copy of its faces.
  PlacedFace() { faces_ = {GetParam()}; }

  void expect_found(FoStatus status, const Shape41& expected) {
    EXPECT_EQ(status, FO_STATUS_OK);
    EXPECT_LT(largest_distance(out_, expected), kTolerance);
  }
};

INSTANTIATE_TEST_SUITE_P(All, PlacedFace, testing::ValuesIn(kFaces));

TEST_P(PlacedFace, ComesBackFromCapture) {
  ASSERT_EQ(fit_by_network(), FO_STATUS_OK);
  EXPECT_LT(largest_distance(net51_, face().place(mean_shape51)), 0.6);
  // The chin and the last point are taken over from the 51 network points unchanged, hence the
  // exact comparison.
  EXPECT_EQ(out_[shape41::kChin], net51_[shape103::kChin]);
  EXPECT_EQ(out_.back(), net51_.back());
  // The similarity left in engine_.fit leads from the image to the frame of mean_shape51, the
  // opposite way to Face::frame_to_image().
  EXPECT_LT(length(apply_similarity(engine_.fit.face_similarity, net51_[0]) - mean_shape51[0]), 1);

  expect_found(fit_landmarks_sdm_cap(engine_, image_, face().request(), out_), face().core());
  // Refinement starts from the points in out_ and writes its result there, so it has to follow the
  // fit above.
  expect_found(refine_landmarks_sdm_cap(engine_, image_, out_, scores_), face().core());
  EXPECT_GT(scores_.values[FO_SCORE_FACE], 0);
}

TEST_P(PlacedFace, ComesBackFromEachDetection) {
  expect_found(detect(image_), face().core());
  expect_found(fit_landmarks_box_sdm_pre(engine_, image_, face().request(), out_, scores_, pose_),
               face().core());
  // The cascade moves nothing, so this step ends on the shape it starts from, and the expected
  // points are those of normface_start_shape instead of the core shape.
  expect_found(fit_landmarks_normface_sdm_pre(engine_, image_, face().request(), kNormfaceKind6,
                                              out_, scores_, pose_),
               face().place(normface_start_shape));
  // The remainder folds the difference into -180 to 180 degrees: a pose of -40.3 for a roll of 320
  // differs by -360.3, which becomes -0.3.
  EXPECT_NEAR(std::remainder(pose_.roll - face().roll, 360), 0, 1.5);
  // These two lines see the state left by the last of the three detections.
  EXPECT_EQ(engine_.tracking.track_shape41, out_);
  EXPECT_TRUE(engine_.tracking.parts_simple);
}

TEST_P(PlacedFace, IsFollowedByEachTracker) {
  // The previous face is 5 pixels right, 4 down, 5 percent smaller and 5 degrees further round, so
  // the tracker must take the new place from the network and cannot simply repeat the old one.
  start_tracking({face().centre + FoPointF{5, 4}, face().scale * 0.95f, face().roll + 5});
  expect_found(track(track_landmarks_dl_pre, image_), face().core());

  // A cascade that moves nothing finds the face where it was. Smoothing would hide an error.
  start_tracking(face());
  engine_.tracking.track_state = kTrackIdle;
  expect_found(track(track_landmarks_sdm_pre, image_), face().core());
  EXPECT_FALSE(engine_.tracking.parts_simple);
}

// The steps above never look at their gray crop, so this checks that the pixels lie where the
// points do: dots on the eye corners and the chin must show at their places in the working frame.
TEST_P(PlacedFace, LiesUprightInEveryGrayCrop) {
  const Shape41 core = face().core();
  // Three dots that do not lie on one line also give away a crop that is mirrored or turned.
  const int32_t dots[] = {shape41::kLeftEye.first, shape41::kRightEye.first, shape41::kChin};
  const auto frame = support::TestFrame::painted(
      QEL_FORMAT_NV21, scene::kWidth, scene::kHeight, [&](int32_t x, int32_t y) {
        const FoPointF pixel = {static_cast<float>(x), static_cast<float>(y)};
        const bool lit =
            std::ranges::any_of(dots, [&](int32_t i) { return length(core[i] - pixel) < 4; });
        return lit ? support::Bgr{255, 255, 255} : support::Bgr{};
      });
  const qelImage& image = *frame.get();
  SdmWork& work = engine_.work;
  // The crop runs while the arguments are evaluated, so work.gray already holds it when the body
  // reads it. `in_frame` is taken by reference for the same reason: one call fills it in another
  // argument. A failed ASSERT leaves only this lambda, and the remaining crops are still checked.
  const auto expect_dots = [&](const char* crop_name, FoStatus status, const Shape41& in_frame) {
    ASSERT_EQ(status, FO_STATUS_OK) << crop_name;
    for (int32_t i : dots) {
      EXPECT_GT(work.gray.row(std::lround(in_frame[i].y))[std::lround(in_frame[i].x)], 200)
          << crop_name << ", point " << i;
    }
  };

  const auto [box, code, residual] = face().request();
  SquareCrop crop;
  expect_dots("box", crop_face_box(image, box, code, residual, work, crop), fit_mean_shape41);
  // This template is in pixels of the network crop, whereas the dots are looked up in the working
  // frame, where they lie on fit_mean_shape41.
  const Shape41 box_shape = class_shape(engine_.tables.track_box_shapes, kClassFrontal);
  expect_dots("tracked",
              crop_tracked_face(image, core, box_shape, eye_roll(core), box, code, work, crop),
              fit_mean_shape41);

  const Shape41 on_mean = class_shape(engine_.tables.pose_class_mean_shapes, kClassFrontal);
  Shape41 in_frame;
  expect_dots("around", crop_around_shape(image, core, box, code, work, crop, in_frame), in_frame);
  // The dots only show that the crop and its own points agree. This also ties those points to the
  // class shape.
  EXPECT_LT(largest_distance(in_frame, on_mean), 4);
  FoSimilarity similarity;
  expect_dots("onto mean", crop_onto_mean_shape(image, core, work, similarity), on_mean);

  FaceAlignment alignment;
  // The scripted aligner does not look at the pixels, so it serves this frame of dots as well.
  // Both crops below use its answer.
  engine_.networks.normface5(image, box, code, alignment);
  expect_dots("aligned", crop_aligned_face(image, alignment, *engine_.face_image, work),
              fit_mean_shape41);
  expect_dots("network", crop_network_face(image, alignment, *engine_.face_image, work),
              fit_mean_shape41);
}

// A face tracked on a turned frame must fill the working frame pixel for pixel as it does upright,
// and its points must go back to the pixels they were seen on: one pixel off along an axis that the
// turn reverses moves every start of the regression by as much.
TEST(WorkingFrame, ATurnedTrackedFaceIsCutAsItsUprightSelf) {
  constexpr int32_t kSide = kFrameSide;
  const auto value = [](int32_t x, int32_t y) {
    // Modulo 251, one step right changes the value by 37, one step down by 101, and the diagonals
    // by 138 or 64. A crop that is off by one pixel therefore differs by at least 37, far above
    // the 1 allowed below.
    return static_cast<uint8_t>((37 * x + 101 * y) % 251);  // A pixel's neighbours all differ.
  };
  support::TestFrame upright(QEL_FORMAT_GRAY, kSide, kSide);
  for (int32_t y = 0; y < kSide; ++y) {
    for (int32_t x = 0; x < kSide; ++x) upright.at(x, y) = value(x, y);
  }
  Shape41 box_shape;
  Shape41 previous;  // The box shape on the frame, a fraction of a pixel off its centre.
  for (int32_t i = 0; i < kLayoutShape41; ++i) {
    const float angle = 2 * std::numbers::pi_v<float> * static_cast<float>(i) / 41;
    // The radii differ, so a quarter turn does not carry the outline onto itself.
    box_shape[i] = {56 + 30 * std::cos(angle), 56 + 38 * std::sin(angle)};
    // Enlarges the template from the network crop to the working frame. The face then has the size
    // at which one image pixel fills one frame pixel.
    const auto widen = [](double v) {
      return static_cast<float>(v * kFrameSide / kNetworkCropSide);
    };
    previous[i] = {widen(box_shape[i].x) + 0.3f, widen(box_shape[i].y) + 0.4f};
  }
  SdmWork work;
  SquareCrop level;
  // The box is empty, so the previous shape alone has to place the crop.
  ASSERT_EQ(crop_tracked_face(*upright.get(), previous, box_shape, 0, {}, kUpright, work, level),
            FO_STATUS_OK);
  // A copy, because each later crop overwrites work.gray.
  const std::vector<uint8_t> expected(work.gray.data, work.gray.data + work.gray.size());
  const Shape41 frame_points = box_shape;  // Anywhere in the working frame.
  const Shape41 upright_points = level.to_image(frame_points);

  // Roll counts counter-clockwise, so the clockwise turn goes with -90 degrees.
  const std::pair<FoOrientation, float> kTurns[] = {
      {kTurnClockwise, -90}, {kTurnCounterClockwise, 90}, {kTurnHalf, 180}};
  for (const auto& [code, degrees] : kTurns) {
    SCOPED_TRACE(testing::Message() << "code " << code);
    support::TestFrame turned(QEL_FORMAT_GRAY, kSide, kSide);
    for (int32_t y = 0; y < kSide; ++y) {
      for (int32_t x = 0; x < kSide; ++x) {
        FoPointF p = {static_cast<float>(x), static_cast<float>(y)};
        // Gives the place of an upright pixel on the turned frame. Writing the value there paints
        // the turned frame with the very function that takes points back, and no pixel needs
        // interpolation.
        unrotate_points(&p, &p, 1, kSide, kSide, code);
        turned.at(static_cast<int32_t>(p.x), static_cast<int32_t>(p.y)) = value(x, y);
      }
    }
    Shape41 seen = previous;
    unrotate_points(seen.data(), seen.data(), kLayoutShape41, kSide, kSide, code);
    SquareCrop crop;
    const float roll = degrees * std::numbers::pi_v<float> / 180;
    ASSERT_EQ(crop_tracked_face(*turned.get(), seen, box_shape, roll, {}, code, work, crop),
              FO_STATUS_OK);
    int32_t largest = 0;
    for (int32_t y = 2; y < kSide - 2; ++y) {  // The edges show the border rule.
      // A difference of 1 is left for rounding in the resampling.
      for (int32_t x = 2; x < kSide - 2; ++x)
        largest = std::max(largest, std::abs(work.gray.row(y)[x] - expected[y * kSide + x]));
    }
    EXPECT_LE(largest, 1);

    // The upright crop's image points, carried onto the turned frame, are where the turned crop
    // has to put the same frame points.
    Shape41 expected_points = upright_points;
    unrotate_points(expected_points.data(), expected_points.data(), kLayoutShape41, kSide, kSide,
                    code);
    EXPECT_LT(largest_distance(crop.to_image(frame_points), expected_points), 0.01);
  }
}

// Stage s moves every point 2^s pixels to the right, so the shift tells which stages ran.
std::vector<int16_t> telling_cascade() {
  // The stages lie one after another, each with an x and a y row per point and kColumns weights
  // per row.
  constexpr int32_t kColumns = kDescriptor24.feature_count(kLayoutShape41);
  constexpr int32_t kRows = 2 * kLayoutShape41;
  std::vector<int16_t> stages(kSdmIterations * kRows * kColumns);
  for (int32_t row = 0; row < kSdmIterations * kRows; row += 2) {
    // Even rows move x, and the y rows stay zero. The shift binds looser than the division, so
    // stage 2 gets -(1024 << 2) = -4096, which stands for 4 pixels to the right.
    stages[(row + 1) * kColumns - 1] = static_cast<int16_t>(-(1024 << row / kRows));
  }
  return stages;
}

TEST_F(Steps, RunTheStagesAndModelsOfTheirPoseClass) {
  const std::vector<int16_t> cascade = telling_cascade();
  const TrackingOptions turned = {.last_pose = {360, -30, 0}};
  // Only these two sets move anything. A shift therefore proves that the class was chosen, and its
  // size tells which stages ran. The tables point into `cascade`, which lives until the end of the
  // test.
  engine_.tables.track_stage_regressors[2] = engine_.tables.refine_stage_regressors[3] =
      cascade.data();
  // A step that picks one of these two networks fails, so success shows that another one was used.
  engine_.networks.tracking[1] = engine_.networks.tracking[3] = nullptr;

  const auto shift_after = [this](decltype(track_landmarks_dl_pre)* step, TrackingOptions options) {
    // Each run starts from the true face again; otherwise the shifts of earlier runs would add up.
    start_tracking(face());
    EXPECT_EQ(track(step, image_, options), FO_STATUS_OK);
    return shift();
  };
  EXPECT_NEAR(shift_after(track_landmarks_dl_pre, {}), 0, 1);
  // Only stages 2 and 3 run after the network: 2^2 + 2^3 = 12 pixels.
  EXPECT_NEAR(shift_after(track_landmarks_dl_pre, turned), 4 + 8, 1.4);
  // With several faces stage 3 alone is left, which gives 2^3 = 8.
  EXPECT_NEAR(
      shift_after(track_landmarks_dl_pre, {.last_pose = turned.last_pose, .multi_face = true}), 8,
      1.4);
  // Without a network all stages run: 1 + 2 + 4 + 8 + 16 = 31.
  EXPECT_NEAR(shift_after(track_landmarks_sdm_pre, turned), 31, 1);
  start_tracking(face());
  // The opposite yaw selects one of the networks removed above.
  EXPECT_EQ(track(track_landmarks_dl_pre, image_, {.last_pose = {360, 30, 0}}), FO_STATUS_FAILED);

  // The capture steps take no earlier pose, so the pose tables have to supply the yaw. The first
  // fit still moves nothing, and the whole shift of 31 comes from refinement.
  const scene::TurnedHead head(25);
  engine_.tables.pose = head.tables();
  ASSERT_EQ(fit_landmarks_sdm_cap(engine_, image_, face().request(), out_), FO_STATUS_OK);
  ASSERT_EQ(refine_landmarks_sdm_cap(engine_, image_, out_, scores_), FO_STATUS_OK);
  EXPECT_NEAR(shift(), 31, 2);
}

// The open-mouth row of the templates serves regression only: with it zeroed, the crop would fail.
TEST_F(Steps, AnOpenMouthIsTrackedByNetworkOnTheFrontalTemplate) {
  constexpr int32_t kRow = 2 * kLayoutShape41;
  constexpr int32_t kRows = 7;
  // The scripted templates are statics shared with other tests, so the row is zeroed in a copy.
  std::vector<float> templates(engine_.tables.track_box_shapes,
                               engine_.tables.track_box_shapes + kRows * kRow);
  std::fill_n(templates.begin() + kClassMouthOpen * kRow, kRow, 0.0f);
  engine_.tables.track_box_shapes = templates.data();
  start_tracking(face());
  // The class is judged from the last shape in the working frame, where the inner lips are now 25
  // pixels apart.
  engine_.fit.frame_shape41[shape41::kInnerUpperLip] = {100, 100};
  engine_.fit.frame_shape41[shape41::kInnerLowerLip] = {100, 125};
  EXPECT_EQ(track(track_landmarks_dl_pre, image_), FO_STATUS_OK);
  // Shows that the mouth did count as open, so the success above was not merely that of a frontal
  // face.
  EXPECT_EQ(engine_.tracking.prev_track_class, kClassMouthOpen);
  EXPECT_LT(largest_distance(out_, face().core()), kTolerance);
}

TEST_F(Steps, CaptureRefusesAnUpsideDownShapeAndReplacesAFlatOne) {
  const auto answer_squeezed = [this](float factor) {
    engine_.networks.landmark51 = scene::scripted_network(faces_, [factor](const Face& face) {
      std::vector<FoPointF> points;
      // Scales the height about y = 200, the centre of the level face. A point at y = 220 goes to
      // 180 with factor -1 and to 204 with factor 0.2.
      for (FoPointF p : face.place(mean_shape51))
        points.push_back({p.x, 200 + (p.y - 200) * factor});
      return points;
    });
  };
  answer_squeezed(-1);
  EXPECT_EQ(fit_by_network(), FO_STATUS_UNSUPPORTED);
  answer_squeezed(0.2f);
  EXPECT_EQ(fit_by_network(), FO_STATUS_OK);
  // The flat answer is not passed on: the points are those of the mean shape laid onto the face.
  EXPECT_LT(largest_distance(net51_, face().place(mean_shape51)), 0.01);
}

// A run or an allocation that fails says nothing of the face; a face that will not align does.
TEST_F(Steps, ReportAFailedRunAsAFailureAndAnUnalignedFaceEachInTheirOwnWay) {
  const auto track_network = [this] {
    start_tracking(face());
    return track(track_landmarks_dl_pre, image_);
  };
  // A null result is how a network reports that its run failed.
  engine_.networks.landmark51 = engine_.networks.detection =
      engine_.networks.tracking[0] = [](const qelImage&) { return nullptr; };
  EXPECT_EQ(fit_by_network(), FO_STATUS_FAILED);
  EXPECT_EQ(detect(image_), FO_STATUS_FAILED);
  EXPECT_EQ(track_network(), FO_STATUS_FAILED);
  engine_.networks.normface5 = [](auto&&...) { return FO_STATUS_FAILED; };
  EXPECT_EQ(fit_by_network(), FO_STATUS_FAILED);
  EXPECT_EQ(detect(image_), FO_STATUS_FAILED);
  engine_.networks.normface5 = [](auto&&...) { return FO_STATUS_ALIGNMENT_FAILED; };
  // Capture turns a face that will not align into an invalid argument, whereas detection passes
  // the aligner's status on.
  EXPECT_EQ(fit_by_network(), FO_STATUS_INVALID_ARGUMENT);
  EXPECT_EQ(detect(image_), FO_STATUS_ALIGNMENT_FAILED);
}

// All 41 points at the aligned face's origin fit no similarity, so the caller's box is cropped.
// They stand in its corner, where no patch fits: the face scores 0 and is not held.
TEST_F(Steps, ADetectionOfOnePointStillCropsTheCallersBoxAndScoresIt) {
  // Static, so that the pointer returned by the lambda stays valid and the lambda needs no
  // capture.
  static constexpr std::array<float, 2 * kLayoutShape41> kZeros{};
  engine_.networks.detection = [](const qelImage&) { return kZeros.data(); };
  // A value no score would take by chance, so the checks below can tell slots that were written
  // from those left alone.
  std::ranges::fill(scores_.values, -7.0f);
  EXPECT_EQ(detect(image_), FO_STATUS_FACE_LOST);
  const FoFaceBox box = face().request().box;
  const int32_t side = (box.width + box.height) / 2;
  EXPECT_EQ(engine_.fit.crop.crop_box, (FoFaceBox{box.x, box.y, side, side}));
  EXPECT_THAT(engine_.fit.frame_shape41, testing::Each(engine_.fit.frame_shape41[0]));
  EXPECT_LT(engine_.fit.frame_shape41[0].x, 12);  // Where no 24 x 24 patch fits.
  EXPECT_EQ(scores_.values[FO_SCORE_FACE], 0);
  EXPECT_EQ(scores_.values[FO_SCORE_CONTOUR], -7.0f);
  EXPECT_EQ(out_, Shape41{});
}

TEST_F(Steps, AConfirmedFaceSurvivesOneBlankFrameUnlessConfirmationIsOff) {
  for (auto* step : {track_landmarks_dl_pre, track_landmarks_sdm_pre}) {
    for (bool confirm : {true, false}) {
      // The engine is shared by all four rounds, so each starts without a face and confirms one by
      // detection.
      engine_.tracking = {};
      ASSERT_EQ(detect(image_), FO_STATUS_OK);
      if (confirm) {
        // Confirmation is on by default. The first blank frame is forgiven and the second loses
        // the face; with it off, the first one already does.
        EXPECT_EQ(track(step, scene::blank_frame()), FO_STATUS_OK);
      }
      EXPECT_EQ(track(step, scene::blank_frame(), {.confirm = confirm}), FO_STATUS_FACE_LOST);
      EXPECT_EQ(engine_.tracking.track_state, kTrackIdle);
      EXPECT_EQ(out_, Shape41{});
    }
  }
}

TEST_F(Steps, ALostFaceIsReportedOnceMoreOnlyIfASecondTableRatesIt) {
  // The working table becomes the second one and zeros take its place, so the tracker's own score
  // is 0 and only the second table can still vouch for the face.
  engine_.face_score_table = std::exchange(engine_.tables.face_score_weights, scene::zeros());
  for (bool held_lately : {true, false}) {
    start_tracking(face());
    // Only a face held in this earlier entry of the history gets the second opinion;
    // start_tracking has cleared the others.
    engine_.tracking.track_history.entries[1] = held_lately;
    EXPECT_EQ(track(track_landmarks_sdm_pre, image_),
              held_lately ? FO_STATUS_OK : FO_STATUS_FACE_LOST);
    // The comparison is exact, so the face is reported with the very points it was last held at.
    // Its state is idle in both cases, so there is no further reprieve.
    EXPECT_EQ(out_, held_lately ? face().core() : Shape41{});
    EXPECT_EQ(engine_.tracking.track_state, kTrackIdle);
  }
}

TEST_F(Steps, AFaceUnderTwentyPixelsScoresZero) {
  // One scale on either side of the limit. The status is not checked, as only the score matters
  // here.
  for (float scale : {0.18f, 0.25f}) {
    faces_[0].scale = scale;
    start_tracking(face());
    track(track_landmarks_sdm_pre, image_);
    EXPECT_EQ(scores_.values[FO_SCORE_FACE] == 0, scale < 0.2f);
  }
}

TEST_F(Steps, AnOutlineNeedsOneClearPart) {
  // Scoring receives neither an image nor a box, so what it measures has to be in the engine from
  // an earlier fit.
  ASSERT_EQ(fit_by_network(), FO_STATUS_OK);
  for (int32_t slot = FO_SCORE_LEFT_EYEBROW; slot <= FO_SCORE_LIPS; ++slot) {
    // A part must exceed 0.7 to count as clear: all slots sit exactly on the limit and one is
    // raised just above it. Eyes and lips then carry the outline, but an eyebrow alone does not.
    std::ranges::fill(scores_.values, 0.7f);
    scores_.values[slot] = 0.71f;
    EXPECT_EQ(score_outline_cap(engine_, face().dense(), scores_),
              slot >= FO_SCORE_LEFT_EYE ? FO_STATUS_OK : FO_STATUS_FACE_LOST);
    EXPECT_EQ(scores_.values[FO_SCORE_LEFT_EYE_2], scores_.values[FO_SCORE_LEFT_EYE]);
    EXPECT_EQ(scores_.values[FO_SCORE_RIGHT_EYE_2], scores_.values[FO_SCORE_RIGHT_EYE]);
  }
  // With equal weights on an even ramp, the scores are as the numbers of points.
  EXPECT_NEAR(scores_.values[FO_SCORE_FACE] / scores_.values[FO_SCORE_CONTOUR], 95.0 / 19, 0.3);
}

}  // namespace
}  // namespace outline
