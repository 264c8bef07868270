// The patches of the parts' regression steps, and descriptors in them, for fitting their start
// shapes, regressors and score rows. A step is named by its number here and a variant: a NoseSet
// for the nose, a Side otherwise; the preview steps also go by the yaw.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>

#include "outline/parts/eye.h"
#include "outline/parts/eyebrow.h"
#include "outline/parts/eyebrow_crop.h"
#include "outline/parts/lips_capture.h"
#include "outline/parts/lips_preview.h"
#include "outline/parts/nose.h"
#include "outline/parts/part_crop.h"
#include "outline/parts/part_layout.h"
#include "outline/parts/part_templates.h"
#include "training/shim/export.h"
#include "training/shim/image.h"

using namespace outline;

namespace {

enum PartStep : int32_t {
  kNoseCapture = 0,
  kEyebrowCapture = 1,
  kNosePreview = 2,
  kEyebrowPreview = 3,
  kEyePreview = 4,
  kEyeCapture = 5,
  kLipsPreview = 6,         // the variant tells whether the mouth is open
  kLipsCapture = 7,         // the variant is a LipsVariant
  kLipsNetworkCapture = 8,  // the variant is a LipsNetwork; the cascade is the network's polish
};

// Every step but capture's eyebrow, which has a crop of its own.
std::optional<PartModel> model_of(const PartTables& tables, int32_t step, int32_t variant,
                                  float yaw) {
  const auto side = static_cast<Side>(variant);
  switch (step) {
    case kNoseCapture: return nose_model_cap(tables, static_cast<NoseSet>(variant));
    case kNosePreview: return nose_model_pre(tables, static_cast<NoseSet>(variant));
    case kEyebrowPreview: return eyebrow_model_pre(tables, side, yaw);
    case kEyePreview: return eye_model_pre(tables, side, yaw);
    case kEyeCapture: return eye_model_cap(tables, side);
    case kLipsPreview: return lips_model_pre(tables, variant != 0);
    case kLipsCapture: return lips_model_cap(tables, static_cast<LipsVariant>(variant));
    case kLipsNetworkCapture:
      return lips_network_model_cap(tables, static_cast<LipsNetwork>(variant));
    default: return std::nullopt;
  }
}

// These lips start from the points they are given, so their model has no start shape.
int32_t point_count(int32_t step, const PartModel& model) {
  if (step == kLipsPreview) return kLayoutLips;
  if (step == kLipsNetworkCapture) return kLipsNosePoints + kLayoutLips;
  return static_cast<int32_t>(model.start.size());
}

// Mutable, so that the fit of the capture lips can try its start shapes before they are data.
PartTables& tables() {
  static PartTables tables = trained_part_tables();
  return tables;
}

}  // namespace

// The step's start shape in its patch, its descriptor's patch side and its number of stages.
// Returns the number of points.
SHIM_EXPORT int shim_part_model(int step, int variant, float yaw, FoPointF* start, int* patch,
                                int* stages) {
  if (step == kEyebrowCapture) {
    std::ranges::copy(eyebrow_mean_shape, start);
    *patch = kDescriptor32.patch_width;
    *stages = kSdmIterations;
    return kLayoutEyebrow;
  }
  const std::optional<PartModel> model = model_of(tables(), step, variant, yaw);
  if (!model) return 0;
  std::ranges::copy(model->start, start);
  *patch = model->cascade.descriptor.patch_width;
  *stages = model->cascade.end_stage - model->cascade.first_stage;
  return point_count(step, *model);
}

// Crops the step's patch from `core` (41 points of the image) or `outline` (103), whichever the
// step is given, and moves `count` points of the image into it: all of the part's, or none.
// Non-zero when it cannot.
SHIM_EXPORT int shim_crop_part(void* work, int step, int variant, float yaw, uint8_t* pixels,
                               int width, int height, const FoPointF* core, const FoPointF* outline,
                               FoPointF* points, int count) {
  const qelImage image = bgr_image(pixels, width, height);
  const CoreShapeIn core_shape(core, kLayoutShape41);
  SdmWork& sdm = *static_cast<SdmWork*>(work);
  const std::span moved(points, static_cast<size_t>(count));
  if (step == kEyebrowCapture) {
    const auto side = static_cast<Side>(variant);
    if ((count != 0 && count != kLayoutEyebrow) || !can_crop_eyebrow(core_shape, side)) return -1;
    EyebrowCrop crop;
    if (const FoStatus status = crop_eyebrow(image, core_shape, side, sdm, crop)) return status;
    if (count == 0) return FO_STATUS_OK;
    EyebrowPoints eyebrow;
    std::ranges::copy(moved, eyebrow.begin());
    crop.to_patch(eyebrow);
    std::ranges::copy(eyebrow, points);
    return FO_STATUS_OK;
  }
  const std::optional<PartModel> model = model_of(tables(), step, variant, yaw);
  if (!model) return -1;
  const bool on_core = step == kNoseCapture || step == kEyeCapture || step == kLipsCapture ||
                       step == kLipsNetworkCapture;
  const std::span<const FoPointF> given =
      on_core ? std::span<const FoPointF>(core_shape) : std::span(outline, 103);
  PartCrop crop;
  if (const FoStatus status = crop_part(image, given, model->alignment, sdm, crop)) return status;
  // A mirror trades the places of all the part's points.
  if (count == point_count(step, *model)) crop.to_patch(moved);
  return count == 0 || count == point_count(step, *model) ? FO_STATUS_OK : -1;
}

// The descriptors of `count` points in the last patch, of side 15, 24 or 32: count times their
// length, and the bias.
SHIM_EXPORT int shim_describe(void* work, int patch, const FoPointF* points, int count,
                              int16_t* features) {
  const DescriptorKind kind = patch == 15   ? kDescriptor15
                              : patch == 24 ? kDescriptor24
                                            : kDescriptor32;
  SdmWork& sdm = *static_cast<SdmWork*>(work);
  describe_points(kind, sdm.maps, {points, static_cast<size_t>(count)}, sdm.set);
  std::copy_n(sdm.set.features.begin(), kind.feature_count(count), features);
  return kind.length;
}

// Puts the capture lips' start shapes (sets by LipsSet, 24 points each) and the open side shape in
// place of the data's, and derives the crops' references from them as the library does.
SHIM_EXPORT void shim_set_lips_starts(const FoPointF* starts, const FoPointF* open_side) {
  PartTables& part_tables = tables();
  for (auto& start : part_tables.lips_start_shapes) {
    std::copy_n(starts, start.size(), start.begin());
    starts += start.size();
  }
  std::copy_n(open_side, part_tables.lips_open_side_shape.size(),
              part_tables.lips_open_side_shape.begin());
  derive_lips_reference_sets(part_tables);
}

// Where the step's points go in the outline: the nose's outputs, or all the points of an eyebrow
// or an eye. Writes the indices into the fit's points, then those into the outline, and returns
// their number.
SHIM_EXPORT int shim_part_results(int step, int variant, int32_t* fitted, int32_t* outline) {
  const auto side = static_cast<Side>(variant);
  std::span<const int32_t> results;
  if (step == kNoseCapture || step == kNosePreview) {
    std::ranges::copy(kNoseOutputs, fitted);
    std::ranges::copy(kNoseResults, outline);
    return static_cast<int>(kNoseOutputs.size());
  }
  if (step == kLipsCapture || step == kLipsNetworkCapture) {
    const PartModel model =
        step == kLipsCapture ? lips_model_cap(tables(), static_cast<LipsVariant>(variant))
                             : lips_network_model_cap(tables(), static_cast<LipsNetwork>(variant));
    const int32_t count = point_count(step, model);
    int32_t at = 0;
    if (count > kLayoutLips) {
      for (const int32_t index : kLipsNoseResults) outline[at++] = index;
    }
    for (const int32_t index : kLipResults) outline[at++] = index;
    for (int32_t i = 0; i < count; ++i) fitted[i] = i;
    return count;
  }
  if (step == kLipsPreview) {
    results = kLipResults;
  } else if (step == kEyePreview || step == kEyeCapture) {
    results = kEyeResults[side];
  } else {
    results = kEyebrowResults[side];
  }
  for (size_t i = 0; i < results.size(); ++i) fitted[i] = static_cast<int32_t>(i);
  std::ranges::copy(results, outline);
  return static_cast<int>(results.size());
}
