// The capture lips steps. A failed network or classifier leaves everything unwritten.
// part_engine.h tells what all steps have in common.
#pragma once

#include "outline/parts/part_crop.h"
#include "outline/parts/part_engine.h"

namespace outline {

// Aligned on the core shape. Its cascade polishes the network's points, after four nose points.
PartModel lips_network_model_cap(const PartTables& tables, LipsNetwork network,
                                 int32_t sdm_iterations = kSdmIterations);

// Cuts the mouth into work.mouth_image, and from that fills work.crop112 and the planes of
// work.capture(). `crop` relates the image to the 200 x 200 patch.
FoStatus crop_lips_for_network(const qelImage& image, CoreShapeIn core,
                               const PartAlignment& alignment, PartWork& work, PartCrop& crop);

// Expects the nose refined. Clears the reserved words of `lips_status`. 3 for a null image.
FoStatus refine_lip_dl_cap(PartEngine& engine, const qelImage* image, CoreShapeIn core,
                           OutlineOut points103, float& score, FoLipsStatus& lips_status);

// Those of positive yaw are fitted in a mirror, with the tables of negative yaw.
enum class LipsVariant {
  kFrontal,
  kOpen,
  kOpenYawNegative,
  kOpenYawPositive,
  kDown,
  kYawNegative,
  kYawPositive,
  kClosed,
};

LipsVariant lips_variant(const PartContext& context);

// Aligned on the core shape. The start shape has 20 points, or 24 with the nose points in front.
PartModel lips_model_cap(const PartTables& tables, LipsVariant variant,
                         int32_t sdm_iterations = kSdmIterations);

// An implausible or poorly scoring fit is no failure: the lips of `points103` are scored and kept
// in its place. 3 for a null image.
FoStatus refine_lip_sdm_cap(PartEngine& engine, const qelImage* image, CoreShapeIn core,
                            OutlineOut points103, float& score);

}  // namespace outline
