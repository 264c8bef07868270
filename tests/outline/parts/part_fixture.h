// A part engine that owes nothing to data/: its regressors move nothing and its networks answer
// what the test tells them to. The test lays a step's patch onto the frame through kPlacement, so
// it knows where every point of the patch must come back.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <list>
#include <ostream>
#include <vector>

#include "outline/parts/part_crop.h"
#include "outline/parts/part_engine.h"
#include "tests/support/test_frame.h"

namespace outline {

using PointList = std::vector<FoPointF>;
using IndexList = std::vector<int32_t>;

inline void PrintTo(FoPointF point, std::ostream* out) { *out << point.x << ", " << point.y; }

// From a patch to the frame: scaled by 0.75, rolled by 37 degrees, and partly above the top edge.
inline constexpr FoSimilarity kPlacement = {0.6f, 0.45f, 110, -30};

// Stands for a point or score that no step has written.
inline constexpr float kUnwritten = -7;

IndexList index_run(int32_t first, int32_t last);
PointList moved(std::span<const FoPointF> points, FoPointF by);
PointList mirrored(std::span<const FoPointF> points, float axis, std::span<const int32_t> partners);
PointList placed(std::span<const FoPointF> points);

testing::AssertionResult are_near(std::span<const FoPointF> actual,
                                  std::span<const FoPointF> expected, float tolerance = 0.01f);

class PartFixture {
 public:
  PartFixture();

  // Stages that each move every point by `step`.
  const int16_t* moving_stages(const DescriptorKind& kind, int32_t points, int32_t stages,
                               FoPointF step);
  // A score row of equal weights. On the noise of `frame`, 20 points score about 0.2 x `weight`.
  const int16_t* score_row(size_t length, int16_t weight);
  // A network that finds `points` in a crop of the given side.
  NetworkFunction answer(std::span<const FoPointF> points, float side);

  // Puts the listed points of `shape` where kPlacement carries `in_patch`.
  static void place(std::span<FoPointF> shape, const IndexList& indices,
                    std::span<const FoPointF> in_patch);
  PointList outline_points(std::span<const int32_t> indices) const;

  support::TestFrame frame = support::TestFrame::noise(QEL_FORMAT_NV21, 240, 220);
  PartEngine engine{NetworkCrops::kCapture};
  Points<kLayoutShape41> core;
  Points<kLayoutResult> outline;
  float score = kUnwritten;
  FoLipsStatus lips_status = {{7, 7, 7}, kUnwritten};

  float classifier_score = 0.9f;  // What all four classifiers say.

 private:
  float classifier_outputs_[2] = {};
  std::list<std::vector<int16_t>> tables_;
};

}  // namespace outline
