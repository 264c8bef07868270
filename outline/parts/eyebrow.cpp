/*
 * Places the points of an eyebrow by a regression cascade, in one step for preview and one for
 * capture. Both crop the part, refine a start shape on the maps of their work area and bring the
 * points back to the frame. Preview scores the fit alone and smooths the points over frames
 * through engine.state; capture blends the fit with the classifier and writes just the points that
 * score well.
 */
#include "outline/parts/eyebrow.h"

#include "outline/parts/classifiers.h"
#include "outline/parts/eyebrow_crop.h"
#include "outline/parts/part_rules.h"
#include "outline/parts/part_templates.h"

namespace outline {
namespace {

constexpr PerSide<Indices<4>> kOutlineAnchors = {{19, 22, 24, 27}, {29, 31, 34, 36}};
constexpr float kBigPoseYaw = 25;
constexpr float kTrustedScore = 0.5f;

// The points must still be in patch coordinates, and `work` must still hold the maps they were
// fitted on.
float score_fit(const PartTables& tables, const EyebrowPoints& points, SdmWork& work) {
  return score_points(kDescriptor32, tables.eyebrow_score_weights, work.maps, points, work.set);
}

}  // namespace

// Right eyebrows are mirrored in both poses, so the tables need one start shape and one cascade
// for each pose, not for each side.
PartModel eyebrow_model_pre(const PartTables& tables, Side side, float yaw) {
  const PartPose pose = part_pose(side, yaw, kBigPoseYaw);
  return {{kOutlineAnchors[side], eyebrow_templates[side],
           mirror_if(side != kLeftSide, kPreviewMirrorAxis, kEyebrowPartners)},
          tables.eyebrow_start_shapes_pre[pose],
          {kDescriptor15, tables.eyebrow_regressors_pre[pose]}};
}

FoStatus refine_eyebrow_sdm_pre(PartEngine& engine, const qelImage* frame, Side side,
                                OutlineIn shape_in, OutlineOut shape_out, float& score) {
  if (frame == nullptr) return FO_STATUS_INVALID_ARGUMENT;
  const PartModel model = eyebrow_model_pre(engine.tables, side, engine.context.yaw);
  SdmWork& work = engine.work.eyebrow[side];
  PartCrop crop;
  EyebrowPoints points;
  if (const FoStatus status = fit_part(*frame, shape_in, model, work, crop, points)) return status;
  score = score_fit(engine.tables, points, work);

  crop.to_image(points);
  // Done in frame coordinates, because the crop itself moves from frame to frame.
  smooth_over_frames(engine.context, engine.state.brow_prev_points[side], points);
  scatter_points(points, kEyebrowResults[side], shape_out);
  return FO_STATUS_OK;
}

Cascade eyebrow_cascade_cap(const PartTables& tables, int32_t sdm_iterations) {
  return {.descriptor = kDescriptor32,
          .stages = tables.eyebrow_regressors,
          .end_stage = sdm_iterations};
}

FoStatus refine_eyebrow_sdm_cap(PartEngine& engine, const qelImage* image, Side side,
                                CoreShapeIn core, OutlineOut points103, float& score) {
  if (image == nullptr) return FO_STATUS_UNSUPPORTED;
  // An eyebrow that cannot be cropped is a result and not an error: it scores 0 and its points
  // stay as they were.
  if (!can_crop_eyebrow(core, side)) {
    score = 0;
    return FO_STATUS_OK;
  }
  SdmWork& work = engine.work.capture();
  EyebrowCrop crop;
  if (const FoStatus status = crop_eyebrow(*image, core, side, work, crop)) return status;
  EyebrowPoints points = eyebrow_mean_shape;
  run_cascade(eyebrow_cascade_cap(engine.tables, engine.context.sdm_iterations), work.maps, points,
              work.set);
  const float fit_score = score_fit(engine.tables, points, work);

  crop.to_image(points);
  float classifier_score = 0;
  if (const FoStatus status = score_eyebrow_state(engine, image, points, side, classifier_score))
    return status;
  score = blend_eyebrow_scores(fit_score, classifier_score);
  // A score of exactly 0.5 is not enough. The status is OK either way, so the score alone tells
  // the caller whether the points were written.
  if (score > kTrustedScore) scatter_points(points, kEyebrowResults[side], points103);
  return FO_STATUS_OK;
}

}  // namespace outline
