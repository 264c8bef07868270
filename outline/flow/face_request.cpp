#include "outline/flow/face_request.h"

#include <algorithm>

namespace outline {

std::optional<FaceRequest> check_face(const qelImage& image, const FoFaceList& faces,
                                      int32_t index) {
  FoRect rect = faces.rects[index];
  if (rect.left >= image.width - 1 || rect.top >= image.height - 1) return std::nullopt;
  if (width_of(rect) > kMaxFaceBoxSide || height_of(rect) > kMaxFaceBoxSide) return std::nullopt;
  rect.left = std::max(rect.left, 0);
  rect.top = std::max(rect.top, 0);
  if (width_of(rect) < kMinFaceBoxSide || height_of(rect) < kMinFaceBoxSide) return std::nullopt;

  FaceRequest face = {.box = {rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top}};
  if (get_orientation_code(faces.angles[index], &face.code, &face.residual) != 0)
    return std::nullopt;
  return face;
}

}  // namespace outline
