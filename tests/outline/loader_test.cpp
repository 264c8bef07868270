// What each mode loads, and how a load fails when memory or threads run out.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <span>
#include <utility>
#include <vector>

#include "outline/engine_loader.h"
#include "outline/plane_block.h"
#include "tests/outline/caller.h"
#include "tests/support/fault_injection.h"

namespace outline {
namespace {

using support::config_of;
using support::InjectedFault;
using support::Resource;

TEST(Engine, HoldsOnlyWhatItsModeUses) {
  const auto regression = create_face_engine(config_of(FO_CAPTURE_REGRESSION));
  EXPECT_TRUE(regression->models.eyebrow && regression->models.mouth_cap &&
              regression->models.eye[0]);
  EXPECT_EQ(regression->models.eye[0], regression->models.eye[1]);
  EXPECT_FALSE(regression->models.normface5 || regression->landmarks.face_image ||
               regression->parts.work.crop112);

  const auto preview = create_face_engine(config_of(FO_PREVIEW_FULL));
  EXPECT_NE(preview->models.eye[0], preview->models.eye[1]);
  EXPECT_THAT(preview->models.preview, testing::Each(testing::NotNull()));

  const auto unknown = create_face_engine(config_of(6));
  EXPECT_FALSE(unknown->models.normface6 || unknown->landmarks.face_image);
  const auto unknown_capture =
      create_face_engine({.mode = FO_MODE_CAPTURE, .capture_submode = FO_PREVIEW_FULL});
  EXPECT_TRUE(unknown_capture->models.eyebrow && unknown_capture->models.mouth_cap &&
              unknown_capture->models.eye[0]);
  EXPECT_FALSE(unknown_capture->models.normface5 || unknown_capture->landmarks.face_image);
  EXPECT_EQ(create_face_engine({.mode = 2}), nullptr);
}

TEST(Engine, BorrowsCapturesLargeNetworksButNotItsClassifiers) {
  auto lender = create_face_engine(config_of(FO_CAPTURE_NETWORK));
  const auto borrower = create_face_engine(config_of(FO_CAPTURE_NETWORK), lender.get());
  const SharedModel& landmark51 = borrower->models.capture.landmark51;
  EXPECT_EQ(borrower->models.normface5, lender->models.normface5);
  EXPECT_EQ(borrower->models.capture.eye_mid, lender->models.capture.eye_mid);
  EXPECT_NE(borrower->models.eyebrow, lender->models.eyebrow);
  EXPECT_EQ(landmark51, lender->models.capture.landmark51);

  const support::TestFrame face(QEL_FORMAT_BGR, kFrameSide, kFrameSide);
  unload_landmark_model_task(lender.get());
  EXPECT_EQ(run_network(lender->landmarks.networks.landmark51, *face.get()), nullptr);
  destroy_face_engine(lender);
  EXPECT_NE(run_network(borrower->landmarks.networks.landmark51, *face.get()), nullptr);
}

// No network answers to the index of the GPU's input, so the load task can only fill an empty
// place, and with nothing.
TEST(Engine, LoadsTheLandmarkNetworkOnlyWhereThereIsNone) {
  const auto lender = create_face_engine(config_of(FO_CAPTURE_NETWORK));
  const auto borrower = create_face_engine(config_of(FO_CAPTURE_NETWORK), lender.get());
  const support::TestFrame face(QEL_FORMAT_BGR, kFrameSide, kFrameSide);
  for (const auto& engine : {lender.get(), borrower.get()}) {
    const SharedModel live = engine->models.capture.landmark51;
    const float* outputs = run_network(engine->landmarks.networks.landmark51, *face.get());
    ASSERT_NE(outputs, nullptr);
    const std::vector<float> expected(outputs, outputs + 2 * kLayoutShape51);
    load_landmark_model_task(engine);
    EXPECT_EQ(engine->models.capture.landmark51, live);
    outputs = run_network(engine->landmarks.networks.landmark51, *face.get());
    ASSERT_NE(outputs, nullptr);
    EXPECT_EQ(std::vector<float>(outputs, outputs + 2 * kLayoutShape51), expected);
  }
  unload_landmark_model_task(borrower.get());
  load_landmark_model_task(borrower.get());
  EXPECT_EQ(borrower->models.capture.landmark51, nullptr);
  EXPECT_EQ(run_network(borrower->landmarks.networks.landmark51, *face.get()), nullptr);
  EXPECT_NE(run_network(lender->landmarks.networks.landmark51, *face.get()), nullptr);
}

TEST(Engine, ResetsToTheCoreShapeAndToNoOther) {
  LandmarkEngine engine;
  EXPECT_EQ(reset_face_shape(engine, 4), FO_STATUS_INVALID_ARGUMENT);
  EXPECT_EQ(engine.regression.feature_len(), 13185);
  EXPECT_EQ(reset_face_shape(engine, kShapeCore), FO_STATUS_OK);
  EXPECT_EQ(engine.regression.feature_len(), 2953);
}

TEST(PlaneBlock, IsZeroedOrRefused) {
  FoPlaneBlock* plane = create_plane(3, 5, kPlane16Bit);
  EXPECT_THAT(std::span(static_cast<uint16_t*>(plane->data), 15), testing::Each(0));
  free_plane(plane);
  EXPECT_EQ(create_plane(0, 5, kPlane8Bit), nullptr);
  EXPECT_EQ(create_plane(3, 5, 2), nullptr);
}

// Refuses a spread of the requests that `action` makes, one in each run, and expects the heap to be
// as it was after each.
template <typename Action>
void sweep_faults(Resource resource, int64_t runs, const Action& action) {
  int64_t requests = 0;
  {
    const InjectedFault counter(resource, InjectedFault::kNever);
    action(counter);
    requests = counter.requests();
  }
  // The first requests are the library's own, and each is tried; the networks make thousands.
  for (int64_t index = 0; index < requests; index += index < runs ? 1 : 1 + requests / runs) {
    const int64_t live = support::live_allocations();
    action(InjectedFault(resource, index));
    ASSERT_EQ(support::live_allocations(), live) << "request " << index << " of " << requests;
  }
}

class Scarcity : public testing::TestWithParam<uint32_t> {};

INSTANTIATE_TEST_SUITE_P(Submodes, Scarcity, testing::Values(0, 1, 3, 4));

TEST_P(Scarcity, FailsALoadWithoutLeaking) {
  const support::TestFrame photo = support::sample_frame(QEL_FORMAT_BGR);
  const auto outline_photo = [&photo](FoEngineHandle handle) {
    const int32_t angle = 0;
    const FoFaceList faces = {&support::kSampleRect, 1, &angle};
    FoFaceResult* result;
    const FoStatus status = qelfoDetectOutline(handle, photo.get(), &faces, &result);
    return std::pair(status, result->scores->values[FO_SCORE_FACE]);
  };
  const auto expected = outline_photo(support::Handle(config_of(GetParam())));

  const auto load = [&](const InjectedFault& fault) {
    const support::Handle handle(config_of(GetParam()));
    EXPECT_TRUE(handle || fault.happened());
    // A load can do without a few things, such as a pool's own memory context.
    if (handle && fault.happened()) {
      EXPECT_EQ(outline_photo(handle), expected);
    }
  };
  sweep_faults(Resource::kThreadStart, 10, load);
  sweep_faults(Resource::kAllocation, 8, load);
}

}  // namespace
}  // namespace outline
