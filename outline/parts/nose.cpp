/*
 * Fits the nose with a cascade chosen by yaw and pitch, for preview frames and for captured
 * images. Both steps pass through fit_nose, which aligns the patch, runs the cascade, scores the
 * points and returns them in the image. The preview step then smooths them against the points kept
 * in the engine's state, while the capture step uses them directly. Just the points listed in
 * kNoseOutputs are scored and written; the others serve the fit.
 */
#include "outline/parts/nose.h"

#include "outline/parts/part_rules.h"
#include "outline/parts/part_templates.h"

namespace outline {
namespace {

// From the inner ends of the left eyebrow and eye, around the nose, to those on the right.
constexpr Indices<14> kOutlineAnchors = {24, 45, 63, 65, 66, 67, 68, 69, 70, 71, 72, 74, 51, 29};
// Shares nose_reference with kOutlineAnchors, so the two lists must keep the same length and
// order.
constexpr Indices<14> kCoreAnchors = {11, 19, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 21, 13};

// Indexed by NoseSet. Both directions of yaw share one set of tables, which nose_model_pre makes
// up for with a mirror.
constexpr std::array<NoseSetPre, kNoseSetCount> kPreviewSets = {kNoseTurnedPre, kNoseTurnedPre,
                                                                kNoseDownPre, kNoseFrontalPre};

// Fits and scores the nose, and leaves its points in the image.
FoStatus fit_nose(const qelImage& frame, std::span<const FoPointF> shape, const PartModel& model,
                  const int16_t* score_weights, SdmWork& work, NosePoints& nose, float& score) {
  PartCrop crop;
  if (const FoStatus status = fit_part(frame, shape, model, work, crop, nose)) return status;
  // Scored before to_image, since the maps are in the pixels of the patch.
  score = score_points(kDescriptor32, score_weights, work.maps, gather_points(nose, kNoseOutputs),
                       work.set);
  crop.to_image(nose);
  return FO_STATUS_OK;
}

}  // namespace

NoseSet nose_set(float yaw, float pitch) {
  // Yaw goes before pitch: yaw 25 with pitch -30 gives kNoseYawPositive. The limits themselves
  // belong to the middle, so yaw 20 with pitch -15 is kNoseFrontal.
  if (yaw < -20) return kNoseYawNegative;
  if (yaw > 20) return kNoseYawPositive;
  return pitch < -15 ? kNoseDown : kNoseFrontal;
}

PartModel nose_model_pre(const PartTables& tables, NoseSet set) {
  const NoseModelSet& model = tables.nose_model_sets_pre[kPreviewSets[set]];
  return {{kOutlineAnchors, nose_reference,
           mirror_if(set == kNoseYawPositive, kPreviewMirrorAxis, kNosePartners)},
          model.start,
          {kDescriptor15, model.regressors}};
}

FoStatus refine_nose_sdm_pre(PartEngine& engine, const qelImage* frame, OutlineIn shape_in,
                             OutlineOut shape_out, float& score) {
  if (frame == nullptr) return FO_STATUS_INVALID_ARGUMENT;
  const PartContext& context = engine.context;
  const PartModel model = nose_model_pre(engine.tables, nose_set(context.yaw, context.pitch));
  NosePoints nose;
  if (const FoStatus status =
          fit_nose(*frame, shape_in, model, engine.tables.nose_score_weights_pre, engine.work.nose,
                   nose, score)) {
    return status;
  }
  // Done in image coordinates, as the patch is aligned anew for every frame. The score was taken
  // earlier and describes the unsmoothed fit.
  smooth_over_frames(context, engine.state.nose_prev_points, nose);
  scatter_points(gather_points(nose, kNoseOutputs), kNoseResults, shape_out);
  return FO_STATUS_OK;
}

PartModel nose_model_cap(const PartTables& tables, NoseSet set, int32_t sdm_iterations) {
  // Unlike the preview's, each direction of yaw is looked up under its own entry, so no mirror is
  // set.
  const NoseModelSet& model = tables.nose_model_sets[set];
  return {{kCoreAnchors, nose_reference},
          model.start,
          {.descriptor = kDescriptor32, .stages = model.regressors, .end_stage = sdm_iterations}};
}

FoStatus refine_nose_sdm_cap(PartEngine& engine, const qelImage* image, CoreShapeIn core,
                             OutlineOut points103, float& score) {
  if (image == nullptr) return FO_STATUS_UNSUPPORTED;
  const PartContext& context = engine.context;
  const PartModel model =
      nose_model_cap(engine.tables, nose_set(context.yaw, context.pitch), context.sdm_iterations);
  NosePoints nose;
  if (const FoStatus status = fit_nose(*image, core, model, engine.tables.nose_score_weights,
                                       engine.work.capture(), nose, score)) {
    return status;
  }
  scatter_points(gather_points(nose, kNoseOutputs), kNoseResults, points103);
  return FO_STATUS_OK;
}

}  // namespace outline
