// The four pipelines end to end on scripted models: see tests/outline/landmarks/scene.h.

#include "outline/flow/pipelines.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "outline/flow/capture_tasks.h"
#include "outline/flow/face_log.h"
#include "outline/flow/part_tasks.h"
#include "outline/landmarks/capture_steps.h"
#include "tests/outline/landmarks/scene.h"
#include "tests/support/log_capture.h"

namespace outline {
namespace {

using scene::Face;
using testing::Each;
using testing::ElementsAre;

// Four pixels wide, which is too narrow for the face check, so a record made from it ends as an
// invalid argument.
constexpr FoRect kTooNarrow = {10, 10, 14, 100};

// Start shapes stay; nothing moves them and every descriptor scores 0.
PartTables still_part_tables() {
  // The trained start shapes are kept, and only the regressors and score weights are replaced by
  // zeros.
  PartTables t = trained_part_tables();
  const int16_t* zeros = scene::zeros();
  t.eyebrow_regressors_pre = t.eye_regressors_pre = t.lips_regressors_pre = {zeros, zeros};
  t.mouth_score_weights_pre = {zeros, zeros, zeros, zeros};
  for (NoseModelSet& set : t.nose_model_sets_pre) set.regressors = zeros;
  for (NoseModelSet& set : t.nose_model_sets) set.regressors = zeros;
  t.eye_score_weights_pre = t.nose_score_weights_pre = t.nose_score_weights =
      t.eyebrow_score_weights = t.lips_score_weights = t.eyebrow_regressors = t.eye_regressors =
          t.lips_regressors_frontal = t.lips_regressors_down = t.lips_regressors_side =
              t.lips_regressors_closed = t.lips_regressors_open_side = zeros;
  return t;
}

// The outputs are stored inside the closure, so the returned pointer stays valid while that
// function object lives, and a copy answers from its own array. A score of 0.875 gives the outputs
// 0.125 and 0.875.
NetworkFunction classifier_scoring(float score) {
  return [outputs = std::array{1 - score, score}](const qelImage&) { return outputs.data(); };
}

// A null result stands for a network that could not run.
const float* failing_network(const qelImage&) { return nullptr; }

// The mean eye, whatever the crop shows.
const float* eye_network(const qelImage&) {
  static const std::vector<float> outputs = [] {
    std::vector<float> fractions;
    const PartTables tables = trained_part_tables();
    // The network answers in fractions of the frame side, so the shape's pixel positions are
    // divided by it.
    for (FoPointF p : tables.eye_start_shapes_pre[kNormalPose])
      fractions.insert(fractions.end(), {p.x / kFrameSide, p.y / kFrameSide});
    return fractions;
  }();
  return outputs.data();
}

std::vector<FoPointF> points_of(const FoFaceResult& result) {
  std::vector<FoPointF> points;
  for (FoPixelPoint p : std::span(result.points, FO_POINT_COUNT))
    points.push_back({static_cast<float>(p.x), static_cast<float>(p.y)});
  return points;
}

class Pipelines : public testing::Test {
 protected:
  // Builds the pools and engines for one pipeline. The scripted networks follow faces_ as it
  // changes, so a test can move or replace faces after loading without scripting again.
  void load(Pipeline pipeline) {
    pipeline_ = pipeline;
    handle_.task_pool.reset(qelTaskPoolCreate(nullptr, 3, 0, "free", nullptr, 0));
    handle_.task_pool_pinned.reset(qelTaskPoolCreate(nullptr, 2, 0, "pinned", nullptr, 0));
    for (auto& engine : handle_.engines) {
      engine = std::make_unique<FoFaceEngine>(pipeline);
      scene::script(engine->landmarks, faces_);
      engine->parts.tables = still_part_tables();
      PartNetworks& networks = engine->parts.networks;
      networks.eyebrow = networks.mouth_cap = networks.mouth_pre = classifier_scoring(1);
      // The two eyes score differently, so a mix-up of left and right would show in the score
      // slots.
      networks.eye = {classifier_scoring(0.875f), classifier_scoring(0.75f)};
      networks.eye_small = networks.eye_big = eye_network;
      // The lips network answers with the lips of the scene's own dense shape, unlike the other
      // parts, which rest on mean shapes.
      networks.lips_pre.fill(scene::scripted_network(faces_, [](const Face& face) {
        const Shape103 dense = face.dense();
        return std::vector(&dense[shape103::kLips.first], &dense[shape103::kLips.end()]);
      }));
      networks.lips_cap = networks.lips_pre;
    }
  }

  FoFaceEngine& engine(int32_t slot = 0) { return *handle_.engines[slot]; }

  // Names the scene's faces, and after them the `extra` rectangles.
  FoStatus detect(const qelImage& image = scene::position_frame(),
                  const std::vector<FoRect>& extra = {}) {
    std::vector<FoRect> rects;
    std::vector<int32_t> angles;
    for (const Face& face : faces_) {
      rects.push_back(face.rect());
      angles.push_back(face.roll);
    }
    rects.insert(rects.end(), extra.begin(), extra.end());
    // The added places are zero, so the extra rectangles are upright.
    angles.resize(rects.size());
    // Old pointers are cleared, so a record that this call does not deliver shows as null.
    results_ = {};
    // The order must follow the Pipeline values after kNone, because the index below is the value
    // less one.
    constexpr std::array kEntries = {detect_outline_cap, detect_outline_sdm_cap, detect_outline_pre,
                                     detect_outline_sdm_pre};
    return kEntries[static_cast<size_t>(pipeline_) - 1](
        handle_, image, {rects.data(), static_cast<int32_t>(rects.size()), angles.data()},
        results_.data());
  }

  float score(int32_t face, FoScoreSlot slot) const { return results_[face]->scores->values[slot]; }

  void expect_outlined(size_t index) {
    const Face& face = faces_[index];
    SCOPED_TRACE(testing::PrintToString(face));
    const FoFaceResult& result = *results_[index];
    ASSERT_EQ(result.status, FO_STATUS_OK);
    EXPECT_THAT((std::array{result.point_count, result.score_count, result.pose_count}),
                ElementsAre(103, 10, 3));
    // Angles are compared around the circle, so a roll reported as -20 agrees with a face turned
    // by 340.
    EXPECT_NEAR(std::remainder(result.pose->roll - face.roll, 360), 0, 3);

    // The parts come back as their mean shapes, which are close to the scene's but not the same.
    Shape103 truth = face.dense();
    // Points 95 to 97 are set at a quarter, a half and three quarters of the way from point 39 to
    // 45, and points 98 to 100 likewise from 51 to 57.
    for (int32_t i = 0; i < 3; ++i) {
      const float along = 0.25f * (i + 1);
      truth[95 + i] = truth[39] + (truth[45] - truth[39]) * along;
      truth[98 + i] = truth[51] + (truth[57] - truth[51]) * along;
    }
    truth[101] = midpoint(truth[24], truth[29]);
    truth[102] = midpoint(truth[66], truth[71]);
    // The allowance grows with the face: at scale 1.2 a point may be 14 pixels off.
    EXPECT_LT(scene::largest_distance(points_of(result), truth), 2 + 10 * face.scale);
  }

  // A failed record has to be empty throughout, so a caller who overlooks the status can't pick up
  // points from an earlier frame.
  void expect_failed(size_t index, FoStatus status) {
    const FoFaceResult& result = *results_[index];
    EXPECT_EQ(result.status, status);
    EXPECT_THAT((std::array{result.point_count, result.score_count, result.pose_count}), Each(0));
    EXPECT_THAT(points_of(result), Each(FoPointF{}));
    EXPECT_THAT(result.scores->values, Each(0));
    EXPECT_EQ(result.pose->roll, 0);
  }

  // Declared before handle_, so the engines, whose networks read these faces, are destroyed first.
  std::vector<Face> faces_ = {{{250, 200}, 1.2f, 10}};
  Pipeline pipeline_ = Pipeline::kNone;
  FoHandle handle_;
  std::array<FoFaceResult*, 7> results_{};
};

class EachPipeline : public Pipelines, public testing::WithParamInterface<Pipeline> {
 protected:
  EachPipeline() { load(GetParam()); }
  // How many faces of a list get a record: three in the full preview and five in the other
  // pipelines.
  size_t handled(size_t count) const {
    return std::min<size_t>(count, GetParam() == Pipeline::kPreviewFull ? 3 : 5);
  }
};

INSTANTIATE_TEST_SUITE_P(All, EachPipeline,
                         testing::Values(Pipeline::kCaptureNetwork, Pipeline::kCaptureRegression,
                                         Pipeline::kPreviewFull, Pipeline::kPreviewRegression));

TEST_P(EachPipeline, OutlinesAsManyFacesAsItHandlesAsTheyArrive) {
  const Face crowd[] = {{{90, 100}, 0.9f, 0},   {{250, 100}, 0.7f, 100}, {{410, 100}, 0.8f, 190},
                        {{70, 300}, 0.7f, 260}, {{190, 300}, 0.7f, 340}, {{310, 300}, 0.7f, 0},
                        {{430, 300}, 0.7f, 0}};
  // The repeated counts meet engines that already know their faces, and the rising ones mix known
  // faces with new ones. Seven is above both limits.
  for (size_t count : {1, 1, 2, 3, 7, 7}) {
    faces_.assign(crowd, crowd + count);
    ASSERT_EQ(detect(), FO_STATUS_OK) << count;
    for (size_t i = 0; i < handled(count); ++i) expect_outlined(i);
    EXPECT_THAT(std::span(results_).subspan(handled(count)), Each(nullptr));
  }
}

TEST_P(EachPipeline, FailsOnlyWhenEveryHandledFaceDoesAndThenAsTheLast) {
  EXPECT_EQ(detect(scene::position_frame(), {kTooNarrow}), FO_STATUS_OK);
  expect_outlined(0);
  expect_failed(1, FO_STATUS_INVALID_ARGUMENT);

  qelImage unknown = scene::position_frame();
  unknown.format = 99;
  // The first face fails for its format and the six narrow ones for their rectangles. The call
  // returns the last handled face's status, which differs from the first's.
  EXPECT_EQ(detect(unknown, std::vector(6, kTooNarrow)), FO_STATUS_INVALID_ARGUMENT);
  expect_failed(0, FO_STATUS_UNSUPPORTED);
}

TEST_F(Pipelines, CaptureTakesTheNetworksContourAndFillsEveryScoreSlot) {
  load(Pipeline::kCaptureNetwork);
  ASSERT_EQ(detect(), FO_STATUS_OK);
  const Shape51 truth = faces_[0].place(mean_shape51);
  // The first 19 points must lie within 1.2 pixels of the scene. The published points are whole
  // pixels, so rounding takes up part of that.
  EXPECT_LT(scene::largest_distance(std::span(truth).first(19), points_of(*results_[0])), 1.2);
  // From slot 2 on, the classifier values 0.875 and 0.75 stand in slots 4 and 5 for the eyes and
  // again in slots 8 and 9.
  EXPECT_THAT(std::span(results_[0]->scores->values).subspan(2),
              ElementsAre(0.75f, 0.75f, 0.875f, 0.75f, 0, 0.65f, 0.875f, 0.75f));

  // With both eyes at only 0.5, the same face in the same frame counts as lost.
  engine().parts.networks.eye = {classifier_scoring(0.5f), classifier_scoring(0.5f)};
  EXPECT_EQ(detect(), FO_STATUS_FACE_LOST);
  expect_failed(0, FO_STATUS_FACE_LOST);
}

TEST_P(EachPipeline, ReportsTheYawAndHandsItToTheParts) {
  const scene::TurnedHead head(15);
  engine().landmarks.tables.pose = head.tables();
  ASSERT_EQ(detect(), FO_STATUS_OK);
  EXPECT_NEAR(results_[0]->pose->yaw, 15, 0.5);
  // The regression preview is left out here, so for it only the published yaw is checked.
  if (GetParam() != Pipeline::kPreviewRegression) {
    EXPECT_NEAR(engine().parts.context.yaw, 15, 0.5);
  }
}

TEST_F(Pipelines, RegressionPreviewRepeatsTheFaceScoreAndFitsAgainAfterALoss) {
  load(Pipeline::kPreviewRegression);
  // The network is removed to show that this pipeline gets by without it.
  engine().landmarks.networks.normface5 = nullptr;
  // Progress lines are wanted from the first detection only. The level goes back to errors before
  // the later calls, so the log must end up with a single line.
  set_log_level(kLogLevelProgress);
  const support::LogCapture log;
  ASSERT_EQ(detect(), FO_STATUS_OK);
  set_log_level(kLogLevelErrors);
  // Slots 2, 3 and 6 must differ from the face score, and the other slots must repeat it.
  for (int32_t slot = 0; slot < FO_SCORE_COUNT; ++slot) {
    EXPECT_EQ(results_[0]->scores->values[slot] == score(0, FO_SCORE_FACE),
              slot != 2 && slot != 3 && slot != 6)
        << slot;
  }
  // The blank frame makes the engine lose its face. The face then returns 30 pixels further on, so
  // an outline there shows a new fit.
  EXPECT_EQ(detect(scene::blank_frame()), FO_STATUS_FACE_LOST);
  faces_[0].centre.x += 30;
  ASSERT_EQ(detect(), FO_STATUS_OK);
  expect_outlined(0);
  EXPECT_THAT(log.lines(), ElementsAre(support::LogLine{4, "HBZ", "PREVIEW\n"}));
}

class FullPreview : public Pipelines {
 protected:
  FullPreview() { load(Pipeline::kPreviewFull); }
};

TEST_F(FullPreview, DetectsOnceThenTracksUntilThePartsLoseTheFace) {
  int detections = 0;
  NetworkFunction& detection = engine().landmarks.networks.detection;
  // The capture copies the old function before the assignment replaces it, so the wrapper counts
  // the calls and still gives the scripted answer.
  detection = [&detections, inner = detection](const qelImage& crop) {
    return ++detections, inner(crop);
  };
  for (int frame = 0; frame < 4; ++frame) {
    // Eight pixels a frame is a move that tracking can follow, so the four frames need one
    // detection.
    faces_[0].centre.x += 8;
    ASSERT_EQ(detect(), FO_STATUS_OK);
    expect_outlined(0);
  }
  EXPECT_EQ(detections, 1);
  EXPECT_EQ(score(0, FO_SCORE_CONTOUR), score(0, FO_SCORE_FACE));
  EXPECT_THAT(std::span(results_[0]->scores->values).subspan(4),
              ElementsAre(0.875f, 0.75f, 0, 0.65f, 0.875f, 0.75f));

  // Saved so that the covered left eye and mouth can be undone below.
  const PartNetworks uncovered = engine().parts.networks;
  engine().parts.networks.eye.left = engine().parts.networks.mouth_pre = classifier_scoring(0);
  EXPECT_EQ(detect(), FO_STATUS_FACE_LOST);
  expect_failed(0, FO_STATUS_FACE_LOST);
  // Losing the face also resets the lips history to -1, so old values don't reach the next face.
  EXPECT_THAT(engine().parts.state.lips.lips_history, Each(-1));

  engine().parts.networks = uncovered;
  EXPECT_EQ(detect(), FO_STATUS_OK);
  // After the loss the engine has to detect again, which makes the second call of the network.
  EXPECT_EQ(detections, 2);
}

TEST_F(FullPreview, GivesTheSmallestOfThreeFacesNeitherPartsNorFilter) {
  faces_ = {{{90, 200}, 0.9f, 0}, {{250, 200}, 0.7f, 0}, {{410, 200}, 0.7f, 0}};
  const auto refined = [this] {
    EXPECT_EQ(detect(), FO_STATUS_OK);
    std::array<bool, 3> flags{};
    // A nose score that differs from the face score is the sign that the parts were refined.
    for (int32_t i = 0; i < 3; ++i) flags[i] = score(i, FO_SCORE_NOSE) != score(i, FO_SCORE_FACE);
    return flags;
  };
  // In the first frame none of the three faces gets its parts. From the second frame the first of
  // the two faces of scale 0.7 is the one left out.
  EXPECT_THAT(refined(), Each(false));
  // Set by hand to show that a face left out has its lips flag cleared, not carried over.
  engine(1).lips_status.flag = 1;
  EXPECT_THAT(refined(), ElementsAre(true, false, true));
  EXPECT_EQ(engine(1).lips_status.flag, 0);
  // The filter never ran for the face left out, while engine 2 has been through it in both frames.
  EXPECT_EQ(engine(1).smoothing.kalman_frame, 0U);
  EXPECT_EQ(engine(2).smoothing.kalman_frame, 2U);
}

TEST_F(FullPreview, LogsEachFailedPartAndThenTheFirst) {
  engine().parts.networks.eye.right = engine().parts.networks.mouth_pre = failing_network;
  const support::LogCapture log;
  EXPECT_EQ(detect(), FO_STATUS_FAILED);
  expect_failed(0, FO_STATUS_FAILED);
  ASSERT_EQ(log.lines().size(), 3U);
  // The parts run in parallel, so these two lines may come in either order. Only the closing line,
  // which names the first failed part, has a fixed place.
  EXPECT_TRUE(log.contains("multi thread right refine_eye_pupil_bigpose_sdm_pre error 1\n"));
  EXPECT_TRUE(log.contains("multi thread refine_lip_dl_pre error 1\n"));
  EXPECT_EQ(log.lines().back(),
            (support::LogLine{6, "HBZ", "ERROR: single face right eye thread error 1\n"}));

  // Level 0 silences errors too, so the count stays at three although the call fails again. The
  // level is shared, so it is put back before the check.
  set_log_level(0);
  EXPECT_EQ(detect(), FO_STATUS_FAILED);
  set_log_level(kLogLevelErrors);
  EXPECT_EQ(log.lines().size(), 3U);
}

TEST_F(FullPreview, LeavesTrackingToTheLandmarkStepWhenTheDenseShapeFails) {
  // The first frame makes the engine track, so the second goes through the tracking networks
  // replaced below.
  ASSERT_EQ(detect(), FO_STATUS_OK);
  // One contour point lost: tracking holds the face, but no curve goes through its points.
  engine().landmarks.networks.tracking.fill(scene::scripted_network(faces_, [](const Face& face) {
    const Shape41 core = face.core();
    std::vector<FoPointF> points(core.begin(), core.end());
    points[0] = {NAN, NAN};
    return points;
  }));
  EXPECT_EQ(detect(), FO_STATUS_UNSUPPORTED);
  expect_failed(0, FO_STATUS_UNSUPPORTED);
  // The failed dense shape ends the record but not the tracking, which the next frame can take up.
  EXPECT_EQ(engine().landmarks.tracking.track_state, kTrackHeld);
}

TEST_F(FullPreview, NeverPassesOffAnOldResultWhenATaskThrowsOrCannotStart) {
  ASSERT_EQ(detect(), FO_STATUS_OK);
  engine().landmarks.networks.tracking[0] = [](const qelImage&) -> const float* {
    // The exception has to be turned into a status, as one that left the task would not reach the
    // caller as a result.
    throw std::runtime_error("tracking");
  };
  EXPECT_EQ(detect(), FO_STATUS_FAILED);

  // Scripting again replaces the throwing network, and a good frame then leaves a fresh result
  // that must not be handed out below.
  scene::script(engine().landmarks, faces_);
  ASSERT_EQ(detect(), FO_STATUS_OK);
  // Without this pool the tasks can't be started, and the record must come back empty.
  handle_.task_pool_pinned.reset();
  EXPECT_EQ(detect(), FO_STATUS_FAILED);
  expect_failed(0, FO_STATUS_FAILED);
}

TEST_F(FullPreview, TwoPartTasksGiveWhatSixDo) {
  ASSERT_EQ(detect(), FO_STATUS_OK);
  const Shape103 dense = faces_[0].dense();
  // Refining changes the part state, so it is saved here and put back before the second way, and
  // both start alike.
  const PartState before = engine().parts.state;
  engine().shape = dense;
  ASSERT_EQ(refine_parts_in_parallel(handle_, engine(), scene::position_frame()), FO_STATUS_OK);

  engine().parts.state = before;
  // Each task gets its own copy of the shape, so neither sees the other's changes before the
  // halves are merged.
  Shape103 upper = dense, lower = dense, merged;
  FoPartTask task = {&engine(), &scene::position_frame(), &upper, &before.gaze};
  refine_eyebrows_and_eyes_task(&task);
  task.shape = &lower;
  refine_nose_and_lips_task(&task);
  merge_face_halves(merged, upper, lower);
  // The halves meet one point before the right eye's last. The lips follow a nose that has moved.
  EXPECT_EQ(std::exchange(merged[62], upper[62]), dense[62]);
  EXPECT_LT(scene::largest_distance(merged, engine().shape), 0.01);
}

TEST_F(Pipelines, CaptureTasksAlignAndCompleteAFace) {
  load(Pipeline::kCaptureNetwork);
  const qelImage& image = scene::position_frame();
  FoNormfaceTask align = {&engine(), &image, faces_[0].request()};
  normface_task(&align);
  ASSERT_EQ(align.status, FO_STATUS_OK);
  // The frame holds half of x in its first channel, so a face centred at x = 250 must give about
  // 125 at pixel 100, 100 of the aligned image.
  EXPECT_NEAR(qel::image_row(*engine().landmarks.face_image, 100)[3 * 100], faces_[0].centre.x / 2,
              1);

  FoCaptureTask complete = {&engine(), &image};
  Shape51 net51;
  // This call fills the task's core points, which capture_parts_task needs to complete the face.
  ASSERT_EQ(fit_landmarks_cnn_cap(engine().landmarks, image, align.face, complete.core, net51),
            FO_STATUS_OK);
  capture_parts_task(&complete);
  // The task leaves its outcome in the engine, so the record is published by hand for
  // expect_outlined to read.
  results_[0] = engine().result.publish();
  expect_outlined(0);

  const support::LogCapture log;
  // The capture network can't read gray frames, so aligning must fail and leave its line in the
  // log.
  const support::TestFrame gray(QEL_FORMAT_GRAY, scene::kWidth, scene::kHeight);
  align.image = gray.get();
  normface_task(&align);
  EXPECT_TRUE(log.contains("get_normface_bili 3\n"));
}

}  // namespace
}  // namespace outline
