// The working frames of the 41-point cascades, their descriptors and the cascade itself, for
// fitting and measuring the stage regressors. Each crop also takes `more` points of the image into
// its frame (the labels, say), as the step would see them there.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "outline/geometry/gray_warp.h"
#include "outline/geometry/transform.h"
#include "outline/landmarks/shapes.h"
#include "outline/landmarks/working_frame.h"
#include "outline/sdm/cascade.h"
#include "training/shim/export.h"
#include "training/shim/image.h"

using namespace outline;

namespace {

Shape41 shape41_of(const FoPointF* points) {
  Shape41 shape;
  std::copy_n(points, kLayoutShape41, shape.begin());
  return shape;
}

void into_frame(const SquareCrop& crop, FoPointF* more, int count) {
  FoAffine level{};
  invert_affine(&crop.unrotate, &level);
  shift_scale_points(more, more, count, crop.crop_box.x, crop.crop_box.y, crop.scale);
  transform_points_affine(more, more, count, &level);
}

SdmWork& work_of(void* work) { return *static_cast<SdmWork*>(work); }

std::span<const FoPointF> offsets_if(int on) {
  return on ? std::span<const FoPointF>(contour_sample_offsets) : std::span<const FoPointF>();
}

}  // namespace

SHIM_EXPORT void* shim_cascade_work_create() { return std::make_unique<SdmWork>().release(); }

SHIM_EXPORT void shim_cascade_work_destroy(void* work) { delete static_cast<SdmWork*>(work); }

// The start shapes that the library defines, by name; null for an unknown one.
SHIM_EXPORT const FoPointF* shim_cascade_shape(const char* name) {
  const std::string_view wanted = name;
  if (wanted == "init_shape") return init_shape.data();
  if (wanted == "fit_mean_shape41") return fit_mean_shape41.data();
  if (wanted == "normface_start_shape") return normface_start_shape.data();
  if (wanted == "pitch_down_mean_shape") return pitch_down_mean_shape.data();
  return nullptr;
}

// The first fit's frame: the caller's upright `box` (x, y, width, height) with its margin, turned
// by `residual` degrees.
SHIM_EXPORT int shim_cascade_crop_box(void* work, uint8_t* pixels, int width, int height,
                                      const int32_t* box, int residual, FoPointF* more,
                                      int more_count) {
  const qelImage image = bgr_image(pixels, width, height);
  SquareCrop crop;
  const FoStatus status = crop_face_box(image, {box[0], box[1], box[2], box[3]}, kUpright, residual,
                                        work_of(work), crop);
  if (status == FO_STATUS_OK) into_frame(crop, more, more_count);
  return status;
}

// The tracking frame: `box_shape` (112 x 112) laid on the `previous` shape of the image, levelled
// by `roll` radians.
SHIM_EXPORT int shim_cascade_crop_tracked(void* work, uint8_t* pixels, int width, int height,
                                          const FoPointF* previous, const FoPointF* box_shape,
                                          float roll, const int32_t* box, FoPointF* more,
                                          int more_count) {
  const qelImage image = bgr_image(pixels, width, height);
  SquareCrop crop;
  const FoStatus status =
      crop_tracked_face(image, shape41_of(previous), shape41_of(box_shape), roll,
                        {box[0], box[1], box[2], box[3]}, kUpright, work_of(work), crop);
  if (status == FO_STATUS_OK) into_frame(crop, more, more_count);
  return status;
}

// The frame in which a network's points are polished: the levelled square around `shape`, which
// comes into it truncated, as the step has it, in `in_frame`.
SHIM_EXPORT int shim_cascade_crop_around(void* work, uint8_t* pixels, int width, int height,
                                         const FoPointF* shape, FoPointF* in_frame, FoPointF* more,
                                         int more_count) {
  const qelImage image = bgr_image(pixels, width, height);
  const Shape41 core = shape41_of(shape);
  FoFaceBox box{};
  get_square_box(core.data(), kLayoutShape41, &box);
  SquareCrop crop;
  Shape41 framed;
  const FoStatus status =
      crop_around_shape(image, core, box, kUpright, work_of(work), crop, framed);
  if (status != FO_STATUS_OK) return status;
  std::copy(framed.begin(), framed.end(), in_frame);
  into_frame(crop, more, more_count);
  return FO_STATUS_OK;
}

// The frame in which `shape` of the image lies on `reference` (init_shape when null), as capture's
// second fit has it.
SHIM_EXPORT int shim_cascade_crop_onto(void* work, uint8_t* pixels, int width, int height,
                                       const FoPointF* shape, const FoPointF* reference,
                                       FoPointF* more, int more_count) {
  const qelImage image = bgr_image(pixels, width, height);
  SdmWork& sdm = work_of(work);
  FoSimilarity similarity{};
  const FoStatus status =
      warp_gray_by_similarity(&sdm.gray, &image, shape, reference ? reference : init_shape.data(),
                              kLayoutShape41, &similarity);
  if (status != FO_STATUS_OK) return status;
  sdm.compute_maps();
  apply_similarity(similarity, {more, static_cast<size_t>(more_count)},
                   {more, static_cast<size_t>(more_count)});
  return FO_STATUS_OK;
}

// The 24 x 24 feature vector of 41 points of the last frame, the contour's sample offsets added
// when `offsets` is set: 2953 values.
SHIM_EXPORT void shim_cascade_describe(void* work, const FoPointF* points, int offsets,
                                       int16_t* features) {
  SdmWork& sdm = work_of(work);
  describe_points(kDescriptor24, sdm.maps, {points, kLayoutShape41}, sdm.set, offsets_if(offsets));
  std::copy_n(sdm.set.features.begin(), kDescriptor24.feature_count(kLayoutShape41), features);
}

// Runs stages first to end - 1 of `stages` on 41 points of the last frame, in place.
SHIM_EXPORT void shim_cascade_run(void* work, const int16_t* stages, int first, int end,
                                  int offsets, FoPointF* points) {
  SdmWork& sdm = work_of(work);
  const Cascade cascade = {.descriptor = kDescriptor24,
                           .stages = stages,
                           .first_stage = first,
                           .end_stage = end,
                           .sample_offsets = offsets_if(offsets)};
  run_cascade(cascade, sdm.maps, {points, kLayoutShape41}, sdm.set);
}

// The last frame's gray plane, 200 x 200.
SHIM_EXPORT void shim_cascade_gray(void* work, uint8_t* out) {
  const SdmWork& sdm = work_of(work);
  std::copy_n(sdm.gray.data, sdm.gray.size(), out);
}

// Makes a gray plane of 200 x 200 the frame again, as a crop had left it.
SHIM_EXPORT void shim_cascade_set_gray(void* work, const uint8_t* pixels) {
  SdmWork& sdm = work_of(work);
  std::copy_n(pixels, sdm.gray.size(), sdm.gray.data);
  sdm.compute_maps();
}

// The roll of 41 points in radians, as the steps take it.
SHIM_EXPORT float shim_cascade_eye_roll(const FoPointF* points) {
  return eye_roll(shape41_of(points));
}

// The 24 x 24 feature vector of any `count` points of the last frame: count * 72 values and the
// bias.
SHIM_EXPORT void shim_cascade_describe_points(void* work, const FoPointF* points, int count,
                                              int16_t* features) {
  SdmWork& sdm = work_of(work);
  describe_points(kDescriptor24, sdm.maps, {points, static_cast<size_t>(count)}, sdm.set);
  std::copy_n(sdm.set.features.begin(), kDescriptor24.feature_count(count), features);
}
