/*
 * Cuts a part's patch out of the frame and carries points between the two. The warp finds the
 * similarity that brings the anchors to their reference places, and PartCrop keeps it with the
 * mirror for later conversions. fit_part then runs the cascade on the maps that crop_part leaves
 * in the work area.
 */
#include "outline/parts/part_crop.h"

#include <algorithm>
#include <utility>

#include "outline/geometry/colour_warp.h"
#include "outline/geometry/gray_warp.h"
#include "outline/geometry/reorient.h"

namespace outline {
namespace {

// An alignment may not have more anchors than this, since cut_patch gathers them in a fixed array.
constexpr size_t kMaxAnchors = 14;

template <typename Patch, typename Warp>
FoStatus cut_patch(const Warp& warp, const qelImage& frame, std::span<const FoPointF> shape,
                   const PartAlignment& alignment, Patch& patch, PartCrop& crop) {
  Points<kMaxAnchors> anchors;
  std::ranges::transform(alignment.anchors, anchors.begin(), [&](int32_t i) { return shape[i]; });
  crop.mirror = alignment.mirror;
  const FoStatus status = warp(&patch, &frame, anchors.data(), alignment.reference.data(),
                               static_cast<int32_t>(alignment.anchors.size()), &crop.similarity);
  // The similarity stays that of the unmirrored patch; only the pixels turn here.
  if (status == FO_STATUS_OK && crop.mirror) mirror_pixels(patch);
  return status;
}

}  // namespace

void Mirror::apply(std::span<FoPointF> points) const {
  for (int32_t i = 0; std::cmp_less(i, partners.size()); ++i) {
    // Swapping from the lower index alone trades a pair once; the partner's x is flipped when the
    // loop reaches it. With kEyebrowPartners, 0 and 5 swap at i = 0, and x = 150 becomes 50 on an
    // axis of 200.
    if (i < partners[i]) std::swap(points[i], points[partners[i]]);
    points[i].x = static_cast<float>(axis - points[i].x);
  }
}

void PartCrop::to_patch(std::span<FoPointF> points) const {
  apply_similarity(similarity, points, points);
  mirror.apply(points);
}

void PartCrop::to_image(std::span<FoPointF> points) const {
  // The mirror is its own inverse, so undoing to_patch only takes the reverse order.
  mirror.apply(points);
  apply_inverse_similarity(similarity, points, points);
}

FoStatus crop_part(const qelImage& frame, std::span<const FoPointF> shape,
                   const PartAlignment& alignment, SdmWork& work, PartCrop& crop) {
  const FoStatus status =
      cut_patch(warp_gray_by_similarity, frame, shape, alignment, work.gray, crop);
  // Runs after the mirroring, so that the maps match the mirrored pixels.
  if (status == FO_STATUS_OK) work.compute_maps();
  return status;
}

FoStatus crop_part_bgr(const qelImage& frame, std::span<const FoPointF> shape,
                       const PartAlignment& alignment, qelImage& patch, PartCrop& crop) {
  return cut_patch(warp_bgr_by_similarity, frame, shape, alignment, patch, crop);
}

FoStatus fit_part(const qelImage& frame, std::span<const FoPointF> shape, const PartModel& model,
                  SdmWork& work, PartCrop& crop, std::span<FoPointF> points) {
  if (const FoStatus status = crop_part(frame, shape, model.alignment, work, crop)) return status;
  // An empty start copies nothing, and the cascade goes on from what the caller put in `points`.
  std::ranges::copy(model.start, points.begin());
  run_cascade(model.cascade, work.maps, points, work.set);
  return FO_STATUS_OK;
}

void mirror_pixels(const FoGrayPlane& plane) {
  mirror_image_horizontal(nullptr, plane.data, plane.width, plane.data, plane.width, plane.height,
                          plane.width, /*channels=*/1);
}

void mirror_pixels(const qelImage& bgr) {
  mirror_image_horizontal(nullptr, bgr.data[0], bgr.pitch[0], bgr.data[0], bgr.pitch[0], bgr.height,
                          bgr.width, /*channels=*/3);
}

}  // namespace outline
