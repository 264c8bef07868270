/*
 * Switches an engine to the 41-point core shape and makes it idle; any other layout is refused
 * before anything changes.
 */
#include "outline/landmarks/landmark_engine.h"

namespace outline {

FoStatus reset_face_shape(LandmarkEngine& engine, int32_t layout) {
  if (layout != kShapeCore) return FO_STATUS_INVALID_ARGUMENT;
  // The whole struct is replaced, so sdm_iterations is carried over by hand to keep its current
  // value.
  engine.regression = {.desc_len = kDescriptor24.length,
                       .desc_cells = kDescriptor24.cells,
                       .patch_size = kDescriptor24.patch_width,
                       .window_size = kDescriptor24.patch_height,
                       .point_count = kLayoutShape41,
                       .sdm_iterations = engine.regression.sdm_iterations};
  engine.tracking.track_state = kTrackIdle;
  engine.shape_state = kShapeCore;
  return FO_STATUS_OK;
}

}  // namespace outline
