// Pose normalisation: from a face's rectangle to `theta`, the transform that aligns the face. A
// small network looks at a window of twice the face's size; geometry's NormfaceMap then cuts the
// aligned face, and carries points back, through `theta` and that same window.
#pragma once

#include <cstdint>
#include <memory>

#include "outline/geometry/orientation.h"
#include "outline/geometry/points.h"
#include "qel_outline.h"

namespace outline {

enum FoNormfaceKind : int32_t {
  kNormfaceKind5 = 5,  // 64 x 64 input.
  kNormfaceKind6 = 6,  // 32 x 32 input.
};

// One run at a time.
struct FoNormfaceModel;

inline constexpr int32_t kNormfaceSlotUnused = -1;

// Owned by the model and rewritten by its next run.
struct FoNormfaceResult {
  float* theta;    // Six values.
  int32_t* crop;   // The window's x, y, width and height; it may reach beyond the frame.
  int32_t status;  // FO_STATUS_OK, FO_STATUS_ALIGNMENT_FAILED or kNormfaceSlotUnused.
};

struct FoNormfaceFaceList {
  const FoFaceBox* rects = nullptr;
  int32_t stride = 4;  // Not read.
  int32_t count = 0;
  const FoOrientation* orientations = nullptr;
  const int32_t* extra = nullptr;  // Not read.
};

FoVersion normface_get_version();

// Null for an unknown kind and on any failure.
FoNormfaceModel* normface_load(int32_t kind);

// Accepts null. Returns what qelFreeImage made of the input image.
int32_t normface_free(FoNormfaceModel* model);

// Aligns the first FO_MAX_FACES faces and points all FO_MAX_FACES `results` at the model's slots.
// Returns FO_STATUS_OK if any face was aligned; else FO_STATUS_FAILED if an allocation or a run
// failed for one of them; else FO_STATUS_ALIGNMENT_FAILED. A frame without colour is no failure
// here: the network sees black, and the warp that follows reports the format.
//
// FO_STATUS_INVALID_ARGUMENT, with nothing touched, refuses a null or empty argument, an unknown
// orientation, and a rectangle that starts left of or above the frame, has no positive side, or is
// as wide or as high as the frame.
int32_t normface_run(FoNormfaceModel* model, int32_t unused, const qelImage* frame,
                     const FoNormfaceFaceList* faces, FoNormfaceResult** results);

struct NormfaceDeleter {
  void operator()(FoNormfaceModel* model) const { normface_free(model); }
};
using NormfacePtr = std::unique_ptr<FoNormfaceModel, NormfaceDeleter>;

}  // namespace outline
