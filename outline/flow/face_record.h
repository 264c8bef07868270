// One face's result: the values that the steps write, and the caller's record that points at them.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "outline/landmarks/shapes.h"
#include "qel_outline.h"

namespace outline {

class FaceRecord {
 public:
  FaceRecord() = default;
  FaceRecord(const FaceRecord&) = delete;
  FaceRecord& operator=(const FaceRecord&) = delete;

  // Each coordinate plus a half, truncated toward zero. FO_STATUS_UNSUPPORTED if one is not finite.
  FoStatus set_points(const Shape103& outline);

  // Completes the caller's record by `status`; after a failure it shows nothing but zeros.
  FoFaceResult* publish();

  FoStatus status = FO_STATUS_OK;
  FoPartScores scores{};
  FoHeadPose pose{};

 private:
  std::array<FoPixelPoint, FO_POINT_COUNT> points_{};
  std::array<uint32_t, FO_POINT_COUNT> point_extra_{};
  FoFaceResult result_{};
};

bool is_finite(const Shape103& outline);

// The status of a call: success if any of its faces succeeded, else that of the last.
FoStatus call_status(std::span<FoFaceResult* const> results);

}  // namespace outline
