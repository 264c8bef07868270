/*
 * Tests how the eye, eyebrow and mouth classifiers cut their 32 x 32 patches, how failures are
 * reported, and how mouth scores are smoothed over frames. Painted frames carry their coordinates
 * as colours, so a patch shows where it was cut from. Gray frames and injected allocation faults
 * cover the paths on which a patch comes out black or scoring fails. The smoothing cases work on a
 * LipsState alone and need no frame.
 */
#include "outline/parts/classifiers.h"

#include "outline/parts/part_templates.h"
#include "tests/outline/parts/part_fixture.h"
#include "tests/support/fault_injection.h"

namespace outline {
namespace {

using support::TestFrame;

// Points that are not listed in indices stay at the origin.
template <size_t N>
Points<N> with_anchors(const Indices<4>& indices, const Points<4>& anchors) {
  Points<N> points{};
  scatter_points(anchors, indices, points);
  return points;
}

const EyePoints kEye = with_anchors<15>({0, 3, 6, 9}, eye_template);
const PerSide<EyebrowPoints> kEyebrows = {with_anchors<10>({0, 3, 5, 8}, eyebrow_templates.left),
                                          with_anchors<10>({0, 2, 5, 8}, eyebrow_templates.right)};

// The parts lie in the frame as in their templates. Blue is x and green is y, so the patch's pixels
// (4, 4) and (27, 27) tell what it covers.
TEST(ClassifierPatches, CoverTheirBoxAndMirrorTheRightSide) {
  // A side of 220 pixels keeps both coordinates within a byte.
  const TestFrame frame = TestFrame::painted(QEL_FORMAT_BGR, 220, 220, [](int x, int y) {
    return support::Bgr{static_cast<uint8_t>(x), static_cast<uint8_t>(y), 0};
  });
  qel::Image patch(32, 32, QEL_FORMAT_BGR);
  const auto covers = [&](FoPointF first, FoPointF last) {
    PointList sources;
    // A mirrored patch swaps the x of the two sources and keeps their y. For the eye, 143.5 frame
    // pixels over 23 patch pixels make a square of about 200.
    for (int i : {4, 27}) {
      const uint8_t* pixel = qel::image_row(*patch, i) + 3 * i;
      sources.push_back({static_cast<float>(pixel[0]), static_cast<float>(pixel[1])});
    }
    return are_near(sources, PointList{first, last}, 2);
  };
  cut_eye_patch(*frame.get(), kEye, kLeftSide, *patch);
  EXPECT_TRUE(covers({25, 25}, {168.5f, 168.5f}));
  cut_eye_patch(*frame.get(), kEye, kRightSide, *patch);
  EXPECT_TRUE(covers({168.5f, 25}, {25, 168.5f}));
  ASSERT_TRUE(cut_eyebrow_patch(*frame.get(), kEyebrows.left, kLeftSide, *patch));
  EXPECT_TRUE(covers({57, 81.5f}, {143, 119}));
  ASSERT_TRUE(cut_eyebrow_patch(*frame.get(), kEyebrows.right, kRightSide, *patch));
  EXPECT_TRUE(covers({141, 81.5f}, {54.5f, 119}));
  ASSERT_TRUE(cut_mouth_patch(*frame.get(), lips_closed_shape, lips_closed_shape, *patch));
  EXPECT_TRUE(covers({52, 88}, {145.5f, 144}));
}

TEST(ClassifierPatches, AreBlackForAFrameWithoutColour) {
  const TestFrame gray = TestFrame::noise(QEL_FORMAT_GRAY, 220, 220);
  const std::function<void(qelImage&)> cuts[] = {
      [&](qelImage& patch) { cut_eye_patch(*gray.get(), kEye, kRightSide, patch); },
      [&](qelImage& patch) {
        EXPECT_TRUE(cut_eyebrow_patch(*gray.get(), kEyebrows.left, kLeftSide, patch));
      },
      [&](qelImage& patch) {
        EXPECT_TRUE(cut_mouth_patch(*gray.get(), lips_closed_shape, lips_closed_shape, patch));
      }};
  for (const auto& cut : cuts) {
    // The patch starts as noise, so zeros show that the cut wrote it.
    TestFrame patch = TestFrame::noise(QEL_FORMAT_BGR, 32, 32, 1, /*padding=*/0);
    cut(*patch.get());
    EXPECT_THAT(patch.packed(), testing::Each(0));
  }
}

// Scored as it stands, the black patch would be a success with the wrong score.
TEST(ClassifierPatches, FailWhenScalingRunsOutOfMemory) {
  const TestFrame frame = TestFrame::noise(QEL_FORMAT_BGR, 220, 220);
  TestFrame patch = TestFrame::noise(QEL_FORMAT_BGR, 32, 32, 1, /*padding=*/0);
  {
    const support::InjectedFault fault(support::Resource::kAllocation, 1);
    EXPECT_FALSE(cut_eyebrow_patch(*frame.get(), kEyebrows.left, kLeftSide, *patch.get()));
  }
  // The fault has ended with its scope, so this check is free to allocate.
  EXPECT_THAT(patch.packed(), testing::Each(0));
}

// The first four boxes leave a margin of about 10 on either side, with even sizes: 79 wide gives
// 100, and 42 tall gives 62. The height is at least 0.6 of the width, so 19 tall gives 60. In the
// last row, a width of 350 is held to 200 x 120.
TEST(MouthPatchBox, HasAMarginAnAspectAndEvenSides) {
  const struct {
    FoPointF low;
    FoPointF high;
    FoFaceBox box;
  } cases[] = {{{60, 100}, {139, 119}, {49, 79, 100, 60}},
               {{60, 100}, {139, 138}, {49, 89, 100, 60}},
               {{60, 100}, {139, 142}, {49, 89, 100, 62}},
               {{60, 100}, {90, 112}, {49, 89, 50, 32}},
               {{-50, 2}, {300, 9}, {0, -50, 200, 120}}};
  for (const auto& [low, high, box] : cases) {
    LipPoints lips;
    lips.fill(low);
    // One far point is enough, as the box follows the extremes and not the mean.
    lips[7] = high;
    EXPECT_EQ(mouth_patch_box(lips), box) << high.x << ", " << high.y;
  }
}

TEST(Classifiers, FailWithoutAPatch) {
  PartFixture f;
  for (const float outside : {-30.0f, 209.0f, 1e20f, INFINITY, NAN}) {
    LipPoints lips;
    lips.fill({outside, 100});
    EXPECT_EQ(
        score_mouth_state_pre(f.engine, *f.frame.get(), lips, lips_closed_shape, f.score, f.score),
        FO_STATUS_FAILED)
        << outside;
  }
  // A failed mouth score leaves the score and the history as they were, while the failed eyebrow
  // score below writes 1.
  EXPECT_EQ(f.score, kUnwritten);
  EXPECT_EQ(f.engine.state.lips.mouth_state_history, kEmptyScoreHistory);

  const support::InjectedFault fault(support::Resource::kAllocation, 0);
  EXPECT_EQ(score_eyebrow_state(f.engine, f.frame.get(), kEyebrows.left, kLeftSide, f.score),
            FO_STATUS_FAILED);
  EXPECT_EQ(f.score, 1);
}

// A score far from the earlier ones is stored but left out of the mean, and the steady flag turns
// false. The next score decides: if it is back near the older ones it replaces the jump, and if it
// agrees with the jump both count. With just two earlier scores, as in the second row, nothing is
// left out.
TEST(MouthHistory, LeavesOutJumpsAndDropsSpikes) {
  constexpr float kNo = kNoScore;
  const struct {
    ScoreHistory before;
    bool was_steady;
    float score;
    ScoreHistory after;
    bool steady;
    float smoothed;
  } cases[] = {
      {{kNo, kNo, kNo, kNo, kNo}, false, 0.7f, {0.7f, kNo, kNo, kNo, kNo}, true, 0.7f},
      {{0.2f, 0.1f, kNo, kNo, kNo}, true, 0.9f, {0.9f, 0.2f, 0.1f, kNo, kNo}, true, 0.4f},
      {{0.2f, 0.2f, 0.2f, kNo, kNo}, true, 0.9f, {0.9f, 0.2f, 0.2f, 0.2f, kNo}, false, 0.2f},
      {{0.9f, 0.2f, 0.2f, 0.2f, 0.2f}, false, 0.3f, {0.3f, 0.2f, 0.2f, 0.2f, 0.2f}, true, 0.22f},
      {{0.1f, 0.8f, 0.8f, 0.8f, kNo}, false, 0.6f, {0.6f, 0.8f, 0.8f, 0.8f, kNo}, true, 0.75f},
      {{0.9f, 0.2f, 0.2f, 0.2f, 0.2f}, false, 0.8f, {0.8f, 0.9f, 0.2f, 0.2f, 0.2f}, true, 0.46f},
      {{0.9f, 0.7f, 0.7f, 0.7f, 0.7f}, true, 0.3f, {0.3f, 0.9f, 0.7f, 0.7f, 0.7f}, false, 0.75f},
  };
  // Counting rows from 0: in row 3, 0.3 replaces the spike of 0.9, so the mean is (0.3 + 4 * 0.2)
  // / 5 = 0.22. In row 5, 0.8 confirms 0.9: (0.8 + 0.9 + 3 * 0.2) / 5 = 0.46. In row 6, 0.3 is
  // left out and the oldest 0.7 drops off: (0.9 + 3 * 0.7) / 4 = 0.75.
  for (const auto& c : cases) {
    SCOPED_TRACE(&c - cases);
    LipsState state = {.mouth_state_history = c.before, .mouth_flag = c.was_steady};
    // This call updates the state, so it must come before the two checks on it.
    EXPECT_FLOAT_EQ(smooth_mouth_state(c.score, state), c.smoothed);
    EXPECT_EQ(state.mouth_state_history, c.after);
    EXPECT_EQ(state.mouth_flag, c.steady);
  }
}

}  // namespace
}  // namespace outline
