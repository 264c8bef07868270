/*
 * Gathers the trained model arrays into one struct of pointers and cuts single shapes out of the
 * packed ones. The regressor and weight data are not copied, whereas class_shape returns a copy
 * that a cascade may overwrite.
 */
#include "outline/landmarks/landmark_tables.h"

#include <cstddef>
#include <cstring>

#include "data/model_data.h"
#include "outline/sdm/cascade.h"

namespace outline {
namespace {

constexpr size_t kCascadeSize = size_t{kSdmIterations} * kDescriptor24.matrix_size(kLayoutShape41);

// The sets lie end to end, one cascade each. Taking the array by reference makes its length part
// of the type, so a table of another size does not compile.
CascadeSets split_sets(const int16_t (&sets)[kModelSetCount * kCascadeSize]) {
  return {sets, sets + kCascadeSize, sets + 2 * kCascadeSize, sets + 3 * kCascadeSize};
}

}  // namespace

LandmarkTables trained_landmark_tables() {
  return {
      .track_box_shapes = model_data::track_box_shapes,
      .track_start_shapes = model_data::track_start_shapes,
      .pose_class_mean_shapes = model_data::pose_class_mean_shapes,
      .fit_stage_regressors = model_data::fit_stage_regressors,
      .normface_stage_regressors = model_data::normface_stage_regressors,
      .refine_stage_regressors = split_sets(model_data::refine_stage_regressors),
      .track_stage_regressors = split_sets(model_data::track_stage_regressors),
      .face_score_weights = model_data::face_score_weights,
      .brow_region_weights = model_data::brow_region_weights,
      .nose_region_weights = model_data::nose_region_weights,
      .outline_face_weights = model_data::outline_face_weights,
      .outline_contour_weights = model_data::outline_contour_weights,
      .pose = trained_pose_tables(),
  };
}

// Each class takes 82 floats, so class 2 starts at float 164. The index is not checked.
Shape41 class_shape(const float* class_shapes, PoseClass pose_class) {
  Shape41 shape;
  std::memcpy(shape.data(), class_shapes + pose_class * 2 * kLayoutShape41, sizeof shape);
  return shape;
}

}  // namespace outline
