/*
 * Builds the PartTables record from the trained data and the fixed templates. Start shapes are
 * copied into the record, while regressors and score weights stay pointers into the data arrays.
 * The lips references come last in their chain, as they are picked out of start shapes that must
 * be loaded first.
 */
#include "outline/parts/part_tables.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "data/model_data.h"
#include "outline/parts/part_templates.h"

namespace outline {
namespace {

namespace data = model_data;

// The closed lips below the four nose points, with the six core lip points moved to their frontal
// reference places. Reference entry 4, (45.4, 113.0), lands at 4 + lips20::kLeft. A set that falls
// back to this shape therefore derives exactly kLipsReferenceFrontal.
constexpr NoseAndLipPoints kFrontalLips = [] {
  NoseAndLipPoints shape{};
  std::copy_n(kLipsReferenceFrontal.begin(), kLipsNosePoints, shape.begin());
  std::ranges::copy(lips_closed_shape, shape.begin() + kLipsNosePoints);
  for (size_t i = 0; i < kCoreLipPoints.size(); ++i) {
    shape[kLipsNosePoints + kCoreLipPoints[i]] = kLipsReferenceFrontal[kLipsNosePoints + i];
  }
  return shape;
}();

template <size_t N>
Points<N> start_shape(const float* rows, int32_t row, const Points<N>& frontal) {
  // A row holds N x, y pairs, so row 2 of an 18-point shape begins at float 72. One nonzero
  // coordinate is enough to keep the row.
  Points<N> shape;
  std::memcpy(shape.data(), rows + row * 2 * N, sizeof shape);
  return shape == Points<N>{} ? frontal : shape;
}

// One of `count` cascades of equal size.
const int16_t* cascade_at(std::span<const int16_t> cascades, int32_t index, int32_t count) {
  // The size must be a multiple of `count`: 600 values in 3 cascades put index 2 at offset 400.
  return cascades.data() + cascades.size() / count * index;
}

void load_preview_tables(PartTables& tables) {
  // These pairs are indexed by PartPose, so the normal pose comes first.
  tables.eyebrow_start_shapes_pre = {
      kEyebrowStartPre, start_shape(data::eyebrow_big_pose_shape_pre, 0, kEyebrowStartPre)};
  tables.eyebrow_regressors_pre = {
      data::eyebrow_regressors_pre,
      cascade_at(data::eyebrow_regressors_pre, kBigPose, kPartPoseCount)};
  tables.eye_start_shapes_pre = {kEyeStartPre,
                                 start_shape(data::eye_big_pose_shape_pre, 0, kEyeStartPre)};
  tables.eye_regressors_pre = {data::eye_regressors_pre, data::eye_big_pose_regressors_pre};
  tables.eye_score_weights_pre = data::eye_score_weights_pre;
  for (int32_t set = 0; set < kNoseSetPreCount; ++set) {
    // The frontal set takes the template itself; its row in the data is not read.
    tables.nose_model_sets_pre[set] = {
        set == kNoseFrontalPre ? kNoseStartPre
                               : start_shape(data::nose_start_shapes_pre, set, kNoseStartPre),
        cascade_at(data::nose_regressors_pre, set, kNoseSetPreCount)};
  }
  tables.nose_score_weights_pre = data::nose_score_weights_pre;
  tables.lips_regressors_pre = {data::lips_regressors_pre,
                                cascade_at(data::lips_regressors_pre, 1, 2)};
  tables.mouth_score_weights_pre = {
      data::mouth_score_weights_pre_down, data::mouth_score_weights_pre_open,
      data::mouth_score_weights_pre_frontal, data::mouth_score_weights_pre_turned};
}

void load_capture_tables(PartTables& tables) {
  tables.eyebrow_regressors = data::eyebrow_regressors;
  tables.eye_regressors = data::eye_regressors;
  for (int32_t set = 0; set < kNoseSetCount; ++set) {
    tables.nose_model_sets[set] = {start_shape(data::nose_start_shapes, set, kNoseStartPre),
                                   cascade_at(data::nose_regressors, set, kNoseSetCount)};
  }
  tables.nose_score_weights = data::nose_score_weights;
  for (int32_t set = 0; set < kLipsSetCount; ++set) {
    // The unused rows 1 and 4 are loaded too, so the data must hold all seven.
    tables.lips_start_shapes[set] = start_shape(data::lips_start_shapes, set, kFrontalLips);
  }
  // Must follow the loop above, whose shapes it reads.
  derive_lips_reference_sets(tables);
  tables.lips_open_side_shape = start_shape(data::lips_open_side_shape, 0, kFrontalLips);
  tables.lips_regressors_frontal = data::lips_regressors_frontal;
  tables.lips_regressors_down = data::lips_regressors_down;
  tables.lips_regressors_side = data::lips_regressors_side;
  tables.lips_regressors_closed = data::lips_regressors_closed;
  tables.lips_regressors_open_side = data::lips_regressors_open_side;
  tables.lips_score_weights = data::lips_score_weights;
}

}  // namespace

PartTables trained_part_tables() {
  PartTables tables{};
  tables.eyebrow_score_weights = data::eyebrow_score_weights;
  load_preview_tables(tables);
  load_capture_tables(tables);
  return tables;
}

void derive_lips_reference_sets(PartTables& tables) {
  // Rows 1 and 4 keep this frontal reference as well.
  tables.lips_reference_sets.fill(kLipsReferenceFrontal);
  tables.lips_reference_sets[kLipsSetYawPositive] = kLipsReferenceYawPositive;
  for (const LipsSet set : {kLipsSetOpen, kLipsSetDown, kLipsSetYawNegative}) {
    const std::span start = tables.lips_start_shapes[set];
    LipsReference& reference = tables.lips_reference_sets[set];
    std::ranges::copy(start.first<kLipsNosePoints>(), reference.begin());
    // The ten entries are the four nose points, then the six lip points in core order, the same
    // order that kFrontalLips relies on.
    std::ranges::copy(gather_points(start.last<kLayoutLips>(), kCoreLipPoints),
                      reference.begin() + kLipsNosePoints);
  }
}

}  // namespace outline
