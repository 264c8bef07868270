// Where a caller's rectangle and angle, which may hold any values, become a face that the steps can
// trust.
#pragma once

#include <cstdint>
#include <optional>

#include "outline/landmarks/landmark_engine.h"
#include "qel_outline.h"

namespace outline {

inline constexpr int32_t kMinFaceBoxSide = 5;
inline constexpr int32_t kMaxFaceBoxSide = 16383;  // Twice this still fits the crops' 16-bit lanes.

constexpr int64_t width_of(const FoRect& rect) { return int64_t{rect.right} - rect.left; }
constexpr int64_t height_of(const FoRect& rect) { return int64_t{rect.bottom} - rect.top; }

// The box is the rectangle less what lies left of or above the image; it may reach past the other
// two edges. Nothing for a negative angle, a corner in the image's last row or column or beyond, a
// side of the rectangle above the upper limit, or a side of the box below the lower one.
std::optional<FaceRequest> check_face(const qelImage& image, const FoFaceList& faces,
                                      int32_t index);

}  // namespace outline
