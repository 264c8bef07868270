/*
 * Fits the twenty lip points on a captured image in one of two ways. refine_lip_dl_cap takes them
 * from a network and polishes them with the later stages of a cascade; refine_lip_sdm_cap runs a
 * whole cascade chosen by pose and mouth gap, and falls back on the lips it was given when the
 * result is implausible. Both work in the patch whose gradient maps lie in work.capture(), so
 * fitting and scoring must follow the crop and use its coordinates. Points go back to the image
 * after the classifier has succeeded.
 */
#include "outline/parts/lips_capture.h"

#include <algorithm>
#include <cmath>

#include "outline/geometry/colour.h"
#include "outline/geometry/pose.h"
#include "outline/geometry/shape_fixes.h"
#include "outline/parts/classifiers.h"
#include "outline/parts/part_rules.h"
#include "outline/parts/part_templates.h"
#include "src/imgproc/qel_resize.h"

namespace outline {
namespace {

constexpr Indices<4> kNetworkAnchors = {35, 36, 37, 38};
// The network's points stand in for the result of stages 0 to 2, so the cascade enters at stage 3.
constexpr int32_t kFirstPolishStage = 3;

constexpr Indices<10> kPatchAnchors = {28, 29, 30, 31, 35, 36, 37, 38, 39, 40};
// Entries are positions in kPatchAnchors, not numbers of the core shape: position 4 (point 35)
// trades places with position 6 (point 37), while position 5 (point 36) stays its own partner.
constexpr Indices<10> kAnchorPartners = {3, 2, 1, 0, 6, 5, 4, 7, 8, 9};
constexpr auto kLowerContour = kIndicesOf<IndexRange{3, 13}>;
constexpr Indices<13> kContourPartners = {12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0};

// Pixels of the patch.
constexpr float kCrossingTolerance = 2;
constexpr double kThinLipsHeight = 10;
constexpr double kLeastContourMargin = 5;

constexpr float kPoorFitScore = 0.3f;

LipPoints last_twenty(std::span<const FoPointF> points) {
  // A fit has either 20 points or 24 with the nose in front; counting from the end serves both.
  LipPoints lips;
  std::ranges::copy(points.last<kLayoutLips>(), lips.begin());
  return lips;
}

// Points of any layout, in the patch and mirrored as it is.
template <size_t N>
Points<N> in_patch(const PartCrop& crop, Points<N> points, const Indices<N>& partners) {
  apply_similarity(crop.similarity, points, points);
  // Takes just the axis from the crop's mirror, since its partner table belongs to the layout of
  // the fit and not to this one.
  if (crop.mirror) Mirror{crop.mirror.axis, partners}.apply(points);
  return points;
}

float score_fit(PartEngine& engine, const LipPoints& lips) {
  // Reads the maps of the latest crop, so `lips` must be in that patch and mirrored if it is.
  SdmWork& work = engine.work.capture();
  return score_points(kDescriptor32, engine.tables.lips_score_weights, work.maps, lips, work.set);
}

// The classifier is given the lips where they stand in the patch, mirrored or not.
FoStatus score_lips(PartEngine& engine, const qelImage& image, const PartCrop& crop,
                    const LipPoints& lips, float fit_score, float& score) {
  LipPoints in_image;
  apply_inverse_similarity(crop.similarity, lips, in_image);
  float classifier_score = 0;
  const FoStatus status = score_mouth_state_cap(engine, image, lips, in_image, classifier_score);
  // `score` keeps its old value when the classifier fails, so callers can simply return the
  // status.
  if (status == FO_STATUS_OK) score = blend_lips_scores(fit_score, classifier_score);
  return status;
}

// Below this height, lips without a gap are pressed together.
float thin_lip_height(float pitch) {
  // For a lowered head the limit shrinks by a third of a pixel per degree: pitch -30 gives 10 - 15
  // / 3 = 5. From -45 down it is zero or less, and no positive lip height passes it.
  if (pitch > 10) return 12;
  return pitch < -15 ? 10 + (pitch + 15) / 3 : 10;
}

LipsVariant open_variant(float yaw) {
  if (yaw < -25) return LipsVariant::kOpenYawNegative;
  return yaw > 25 ? LipsVariant::kOpenYawPositive : LipsVariant::kOpen;
}

bool are_crossed(const LipPoints& lips) {
  // y grows downward, so a positive difference means that the outer edge has slipped past the
  // inner one. Up to 2 pixels of this are tolerated.
  return lips[lips20::kTop].y - lips[lips20::kInnerTop].y > kCrossingTolerance ||
         lips[lips20::kInnerBottom].y - lips[lips20::kBottom].y > kCrossingTolerance;
}

// Pulls `lips` back inside the face if need be. False when the `given` lips are the better choice.
bool keep_inside_face(const PartCrop& crop, CoreShapeIn core, OutlineIn points103,
                      const LipPoints& given, LipPoints& lips) {
  const auto anchors = in_patch(crop, gather_points(core, kPatchAnchors), kAnchorPartners);
  const auto contour = in_patch(crop, gather_points(points103, kLowerContour), kContourPartners);
  // Skips the nose anchors, so that the box spans the mouth alone. The starting bounds are inside
  // out, and the first point within the patch replaces them.
  const Bounds mouth =
      bounds_of(std::span(anchors).subspan(kLipsNosePoints), {{kFrameSide, kFrameSide}, {0, 0}});
  // A mouth with a diagonal of 120 pixels gets a margin of 8; one of 60 would get 4 and is raised
  // to 5.
  const double margin = std::max(length(mouth.high - mouth.low) / 15, kLeastContourMargin);
  std::array<int32_t, kLayoutLips> outside{};
  int32_t rejected = 0;
  fix_lips_outside_contour(lips.data(), anchors.data(), given.data(), contour.data(),
                           outside.data(), &rejected, static_cast<float>(margin));
  return rejected == 0;
}

}  // namespace

PartModel lips_network_model_cap(const PartTables& tables, LipsNetwork network,
                                 int32_t sdm_iterations) {
  // The start shape is empty because refine_lip_dl_cap brings its own starting points and calls
  // run_cascade directly.
  return {{kNetworkAnchors, lips_net_reference_quads[network]},
          {},
          {kDescriptor32, tables.lips_regressors_frontal, kFirstPolishStage, sdm_iterations}};
}

FoStatus crop_lips_for_network(const qelImage& image, CoreShapeIn core,
                               const PartAlignment& alignment, PartWork& work, PartCrop& crop) {
  if (const FoStatus status = crop_part_bgr(image, core, alignment, *work.mouth_image, crop))
    return status;
  // The gray plane comes from the same cut as the network's input, before that is reduced to 112
  // pixels. One crop therefore describes both, and the polishing sees the finer pixels.
  bgr_to_gray_neon(&work.capture().gray, work.mouth_image.get());
  work.capture().compute_maps();
  const qelStatus resized =
      qelResize(work.mouth_image.get(), work.crop112.get(), QEL_RESIZE_BILINEAR);
  return resized == QEL_OK ? FO_STATUS_OK : FO_STATUS_FAILED;
}

FoStatus refine_lip_dl_cap(PartEngine& engine, const qelImage* image, CoreShapeIn core,
                           OutlineOut points103, float& score, FoLipsStatus& lips_status) {
  if (image == nullptr) return FO_STATUS_UNSUPPORTED;
  const LipsNetwork network = lips_network(engine.context.yaw, engine.context.pitch);
  const PartModel model =
      lips_network_model_cap(engine.tables, network, engine.context.sdm_iterations);
  PartCrop crop;
  if (const FoStatus status =
          crop_lips_for_network(*image, core, model.alignment, engine.work, crop))
    return status;
  const float* outputs = run_network(engine.networks.lips_cap[network], *engine.work.crop112);
  if (outputs == nullptr) return FO_STATUS_FAILED;

  NoseAndLipPoints points;
  // The cascade expects the nose points in front of the lips. They are read from `points103`,
  // which is why the nose has to be refined earlier.
  apply_similarity(crop.similarity, gather_points(points103, kLipsNoseResults), points);
  // Scaled to the side of the patch rather than to that of the network's input, since the maps are
  // in patch pixels.
  std::ranges::copy(network_points<kLayoutLips>(outputs, kFrameSide),
                    points.begin() + kLipsNosePoints);
  SdmWork& work = engine.work.capture();
  run_cascade(model.cascade, work.maps, points, work.set);

  LipPoints lips = last_twenty(points);
  if (const FoStatus status =
          score_lips(engine, *image, crop, lips, score_fit(engine, lips), score))
    return status;
  std::ranges::fill(lips_status.reserved, 0);
  crop.to_image(lips);
  scatter_points(lips, kLipResults, points103);
  return FO_STATUS_OK;
}

LipsVariant lips_variant(const PartContext& context) {
  const float yaw = context.yaw;
  const float pitch = context.pitch;
  const float gap = context.mouth_gap;
  // The order of the tests decides: the open pose class wins over any measured gap, and thin lips
  // with a gap of at most 2 count as closed before yaw or pitch picks a set.
  if (context.pose_class == kPoseMouthOpen) return open_variant(yaw);
  if (context.lip_height < thin_lip_height(pitch) && std::abs(yaw) <= 30 && gap <= 2) {
    return LipsVariant::kClosed;
  }
  // The gap needed for an open mouth falls as the head tilts either way: 12 at pitch 0, 7 at pitch
  // -20, and never below 5.
  if (gap > std::max(12 - std::abs(pitch) / 4, 5.0f)) return open_variant(yaw);
  // A nearly shut mouth on a head that is not lowered switches to the side models earlier. Yaw 28
  // at pitch 0 is kYawPositive with a gap of 3, but kFrontal with a gap of 6.
  const float yaw_limit = gap < 5 && pitch > -15 ? 25 : 30;
  if (yaw < -yaw_limit) return LipsVariant::kYawNegative;
  if (yaw > yaw_limit) return LipsVariant::kYawPositive;
  return pitch < -25 ? LipsVariant::kDown : LipsVariant::kFrontal;
}

PartModel lips_model_cap(const PartTables& tables, LipsVariant variant, int32_t sdm_iterations) {
  using enum LipsVariant;
  const auto model = [&](LipsSet set, std::span<const FoPointF> start, const int16_t* stages,
                         Mirror mirror = {}) {
    return PartModel{{kPatchAnchors, tables.lips_reference_sets[set], mirror},
                     start,
                     {.descriptor = kDescriptor32, .stages = stages, .end_stage = sdm_iterations}};
  };
  const auto& starts = tables.lips_start_shapes;
  switch (variant) {
    case kOpen: return model(kLipsSetOpen, starts[kLipsSetOpen], tables.lips_regressors_frontal);
    case kOpenYawNegative:
    case kOpenYawPositive:
      // Cut to the twenty lip points, so the mirror has to use kLipPartners; a mirror's partner
      // table must fit the length of its start shape.
      return model(kLipsSetOpen, std::span(tables.lips_open_side_shape).last(kLayoutLips),
                   tables.lips_regressors_open_side,
                   mirror_if(variant == kOpenYawPositive, kCaptureMirrorAxis, kLipPartners));
    case kDown: return model(kLipsSetDown, starts[kLipsSetDown], tables.lips_regressors_down);
    case kYawNegative:
      return model(kLipsSetYawNegative, starts[kLipsSetYawNegative], tables.lips_regressors_side);
    case kYawPositive:
      // Start shape and regressors are those of negative yaw, but the reference for the alignment
      // is the one of positive yaw.
      return model(kLipsSetYawPositive, starts[kLipsSetYawNegative], tables.lips_regressors_side,
                   {kCaptureMirrorAxis, kNoseAndLipPartners});
    case kClosed: return model(kLipsSetFrontal, lips_closed_shape, tables.lips_regressors_closed);
    case kFrontal: break;
  }
  return model(kLipsSetFrontal, starts[kLipsSetFrontal], tables.lips_regressors_frontal);
}

FoStatus refine_lip_sdm_cap(PartEngine& engine, const qelImage* image, CoreShapeIn core,
                            OutlineOut points103, float& score) {
  if (image == nullptr) return FO_STATUS_UNSUPPORTED;
  const LipsVariant variant = lips_variant(engine.context);
  const PartModel model = lips_model_cap(engine.tables, variant, engine.context.sdm_iterations);
  NoseAndLipPoints room;
  // `room` holds the longest layout; the span narrows it to the number of points that this variant
  // starts from.
  const std::span fitted = std::span(room).first(model.start.size());
  PartCrop crop;
  if (const FoStatus status = fit_part(*image, core, model, engine.work.capture(), crop, fitted))
    return status;
  // The nose points of a 24-point fit have done their work; from here on the crop serves the lips.
  if (crop.mirror) crop.mirror.partners = kLipPartners;
  LipPoints lips = last_twenty(fitted);
  LipPoints given = gather_points(points103, kLipResults);
  // Brings the old lips into the same patch, mirrored alike, so that they can be compared with the
  // fit and scored on the same maps.
  crop.to_patch(given);

  // Closed lips less than 10 patch pixels high skip the contour check, but not the test for
  // crossing.
  const bool pressed = variant == LipsVariant::kClosed &&
                       length(lips[lips20::kTop] - lips[lips20::kBottom]) < kThinLipsHeight;
  if (are_crossed(lips) || (!pressed && !keep_inside_face(crop, core, points103, given, lips))) {
    // Leaves `points103` as it is and reports how well the given lips score.
    return score_lips(engine, *image, crop, given, score_fit(engine, given), score);
  }

  float fit_score = score_fit(engine, lips);
  // Unlike the rejection above, the given lips go on from here: they still get the crossing fix
  // and are written back.
  if (fit_score < kPoorFitScore) {
    lips = given;
    fit_score = score_fit(engine, lips);
  }
  if (const FoStatus status = score_lips(engine, *image, crop, lips, fit_score, score))
    return status;
  // to_image is split in two here, because fix_lip_crossing is to see the lips unmirrored but
  // still in the pixels of the patch.
  crop.mirror.apply(lips);
  fix_lip_crossing(lips.data(), kLayoutLips, engine.context.pitch);
  apply_inverse_similarity(crop.similarity, lips, lips);
  scatter_points(lips, kLipResults, points103);
  return FO_STATUS_OK;
}

}  // namespace outline
