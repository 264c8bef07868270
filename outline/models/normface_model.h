// The inside of a normface model, and the steps of a run.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "mrax/mrax_workspace.h"
#include "outline/models/normface.h"
#include "src/qel_image.h"

namespace outline {

struct FoNormfaceModel {
  // Throws std::bad_alloc; `input` is empty when its pixels could not be allocated.
  explicit FoNormfaceModel(int32_t input_side);

  // A result and the buffers it points to.
  struct Slot {
    std::array<float, 6> theta = {};
    std::array<int32_t, 16> crop = {};
    FoNormfaceResult result = {theta.data(), crop.data(), kNormfaceSlotUnused};
  };

  int32_t input_width;
  int32_t input_height;
  MRAX::_workspace_ workspace;
  qel::Image input;                 // B, G, R: the upright window of the last face.
  std::vector<int32_t> mirror_map;  // One entry for each byte of an input row.
  std::array<Slot, FO_MAX_FACES> slots;
};

// Cuts the window of face `index`, turns it upright and runs the network; the face's slot receives
// `theta` and the window. Returns FO_STATUS_OK, FO_STATUS_FAILED when an allocation or the run
// fails, or FO_STATUS_ALIGNMENT_FAILED.
int32_t normface_prepare_face(FoNormfaceModel* model, const qelImage* frame,
                              const FoNormfaceFaceList* faces, int32_t index);

// The network reads `theta` off the window after its quarter turn, which moves the input's pixels
// about their own centre. The warp and the point maps turn theta about the window's centre, half an
// input pixel away, which would put them a whole input pixel off along each axis that the turn
// reverses. This moves theta by that pixel, so that the maps land where the network looked.
void recentre_for_turn(float* theta, FoOrientation code, int32_t input_side);

// Runs the network on a B, G, R image, which may be larger than its usual input. Returns 0, or 1
// when the run fails.
int32_t normface_forward_face(FoNormfaceModel* model, const qelImage* image, float* theta);

// Mirror left to right and top to bottom; `dst` may be `src`. For the first, a row has no more
// bytes than a row of the model's input.
void normface_mirror_image(FoNormfaceModel* model, const uint8_t* src, int32_t src_stride,
                           uint8_t* dst, int32_t dst_stride, int32_t rows, int32_t columns,
                           int32_t channels);
void normface_flip_image(const void* unused, const uint8_t* src, int32_t src_stride, uint8_t* dst,
                         int32_t dst_stride, int32_t rows, int32_t columns, int32_t channels);

}  // namespace outline
