// The frame in which the network steps polish and score the core shape, and its descriptors, for
// fitting the score rows of the face and its regions.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>

#include "outline/geometry/transform.h"
#include "outline/landmarks/working_frame.h"
#include "outline/sdm/cascade.h"
#include "training/shim/export.h"
#include "training/shim/image.h"

using namespace outline;

SHIM_EXPORT void* shim_sdm_work_create() { return std::make_unique<SdmWork>().release(); }

SHIM_EXPORT void shim_sdm_work_destroy(void* work) { delete static_cast<SdmWork*>(work); }

// Crops around `shape` (41 points of the image) as crop_around_shape does, and writes the shape
// in the frame, truncated as the step truncates it. `more` points of the image go into the frame
// the same way, but are not truncated.
SHIM_EXPORT int shim_crop_around_shape(void* work, uint8_t* pixels, int width, int height,
                                       const FoPointF* shape, FoPointF* in_frame, FoPointF* more,
                                       int more_count) {
  const qelImage image = bgr_image(pixels, width, height);
  Shape41 core;
  std::copy_n(shape, kLayoutShape41, core.begin());
  FoFaceBox box{};
  get_square_box(core.data(), kLayoutShape41, &box);
  SquareCrop crop;
  Shape41 framed;
  const FoStatus status =
      crop_around_shape(image, core, box, kUpright, *static_cast<SdmWork*>(work), crop, framed);
  if (status != FO_STATUS_OK) return status;
  std::copy(framed.begin(), framed.end(), in_frame);

  FoAffine level{};
  invert_affine(&crop.unrotate, &level);
  shift_scale_points(more, more, more_count, crop.crop_box.x, crop.crop_box.y, crop.scale);
  transform_points_affine(more, more, more_count, &level);
  return FO_STATUS_OK;
}

// The 24 x 24 descriptors of `count` points in the last crop: count * 72 values and the bias.
SHIM_EXPORT void shim_describe_24(void* work, const FoPointF* points, int count,
                                  int16_t* features) {
  SdmWork& sdm = *static_cast<SdmWork*>(work);
  describe_points(kDescriptor24, sdm.maps, {points, static_cast<size_t>(count)}, sdm.set);
  std::copy_n(sdm.set.features.begin(), kDescriptor24.feature_count(count), features);
}

// The last crop's gray plane, 200 x 200.
SHIM_EXPORT void shim_sdm_gray(void* work, uint8_t* out) {
  const SdmWork& sdm = *static_cast<SdmWork*>(work);
  std::copy_n(sdm.gray.data, sdm.gray.size(), out);
}

// Moves `count` points of the last crop by one stage of a cascade, as the library runs it, with
// descriptors of patch side 15, 24 or 32.
SHIM_EXPORT void shim_run_stage(void* work, int patch, const int16_t* matrix, FoPointF* points,
                                int count) {
  const DescriptorKind kind = patch == 15   ? kDescriptor15
                              : patch == 24 ? kDescriptor24
                                            : kDescriptor32;
  SdmWork& sdm = *static_cast<SdmWork*>(work);
  const Cascade cascade = {.descriptor = kind, .stages = matrix, .end_stage = 1};
  run_cascade(cascade, sdm.maps, {points, static_cast<size_t>(count)}, sdm.set);
}
