// The library's colour crops, from packed B, G, R images into square ones.
#include <cstdint>

#include "outline/geometry/colour_warp.h"
#include "outline/models/normface_crop.h"
#include "training/shim/export.h"
#include "training/shim/image.h"

using namespace outline;

// Wraps the caller's buffers as BGR images without copying and hands them to one of three library
// crop routines, whose result is returned unchanged. Rows are packed, so an image's pitch is 3 *
// width, and `crop` must have room for 3 * side * side bytes.
SHIM_EXPORT int shim_warp_bgr(uint8_t* pixels, int width, int height, const FoPointF* points,
                              const FoPointF* reference, int count, uint8_t* crop, int side) {
  const qelImage frame = bgr_image(pixels, width, height);
  qelImage output = bgr_image(crop, side, side);
  // The call needs somewhere to put its similarity; it is dropped on return, so callers get only
  // the pixels.
  FoSimilarity similarity;
  return warp_bgr_by_similarity(&output, &frame, points, reference, count, &similarity);
}

// `square` is the face's x, y and side; `window` receives four values.
SHIM_EXPORT int shim_normface_input(uint8_t* pixels, int width, int height, const int32_t* square,
                                    int32_t* window, uint8_t* crop, int side) {
  const qelImage frame = bgr_image(pixels, width, height);
  qelImage output = bgr_image(crop, side, side);
  // The side is passed twice, as width and height: a `square` of 10, 20, 64 goes in as 10, 20, 64,
  // 64.
  return normface_crop_resize(&output, &frame, square[0], square[1], square[2], square[2], window,
                              0.5F);
}

SHIM_EXPORT int shim_aligned_face(uint8_t* pixels, int width, int height, const float* theta,
                                  const int32_t* window, uint8_t* crop, int side) {
  const qelImage frame = bgr_image(pixels, width, height);
  qelImage output = bgr_image(crop, side, side);
  return get_normface_bili(&frame, theta, window, FoOrientation{1}, &output);
}
