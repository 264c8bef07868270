/*
 * Adapts a loaded normface model to the Aligner call: one box and its orientation go in as a list
 * of one, and the result's theta and crop are copied out beside that orientation.
 */
#include "outline/landmarks/networks.h"

#include <algorithm>

namespace outline {

Aligner normface_aligner(FoNormfaceModel* model) {
  return [model](const qelImage& image, FoFaceBox box, FoOrientation code,
                 FaceAlignment& alignment) -> FoStatus {
    const FoNormfaceFaceList normface_faces = {.rects = &box, .count = 1, .orientations = &code};
    std::array<FoNormfaceResult*, FO_MAX_FACES> slots;
    if (const FoStatus status = normface_run(model, 0, &image, &normface_faces, slots.data()))
      return status;
    // A failed run has returned by now, so it leaves `alignment` as the caller passed it.
    std::copy_n(slots[0]->theta, alignment.theta.size(), alignment.theta.begin());
    std::copy_n(slots[0]->crop, alignment.crop.size(), alignment.crop.begin());
    alignment.code = code;
    return FO_STATUS_OK;
  };
}

}  // namespace outline
