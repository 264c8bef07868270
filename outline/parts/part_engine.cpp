/*
 * Allocates the images of a PartWork up front, according to the landmark networks that its engine
 * will run.
 */
#include "outline/parts/part_engine.h"

#include <new>

namespace outline {
namespace {

qel::Image square_bgr_image(int32_t side) {
  qel::Image image(side, side, QEL_FORMAT_BGR);
  if (!image) throw std::bad_alloc();
  return image;
}

}  // namespace

PartWork::PartWork(NetworkCrops crops) {
  for (qel::Image* patch : {&patch_images.mouth, &patch_images.eye.left, &patch_images.eye.right,
                            &patch_images.eyebrow.left, &patch_images.eyebrow.right}) {
    *patch = square_bgr_image(kClassifierSide);
  }
  // Preview and capture both need crop112; with kNone it stays empty, as mouth_image does outside
  // capture.
  if (crops != NetworkCrops::kNone) crop112 = square_bgr_image(kNetworkCropSide);
  if (crops == NetworkCrops::kCapture) mouth_image = square_bgr_image(kFrameSide);
}

}  // namespace outline
