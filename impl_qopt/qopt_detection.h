// The float routines that the two detection kernels share.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "mrax/mrax_op_types.h"

namespace MRAX {

// Laid out as in the tensors.
struct Box {
  float y1;
  float x1;
  float y2;
  float x2;
};

inline constexpr uint32_t kBoxValues = 4;

inline Box box_at(const float* values, size_t index) {
  values += index * kBoxValues;
  return {values[0], values[1], values[2], values[3]};
}

struct roi_align_param {
  int32_t image_width;
  int32_t image_height;
  int32_t pooled_h;
  int32_t pooled_w;
  int32_t canonical_level;  // a box of 224 x 224 pixels samples level canonical_level - 2
};

// The indices of `scores` from the highest score down; NaN comes last.
std::vector<int32_t> order_by_score(std::span<const float> scores);

// Non-maximum suppression: the indices of at most `top_k` boxes, best first, no two of which have
// an intersection over union above `threshold`. A box without area overlaps nothing.
std::vector<int32_t> qopt_nms_f32(std::span<const Box> boxes, std::span<const float> scores,
                                  int32_t top_k, float threshold);

// Softmax over the channels. The output takes the input's shape.
kernel_decl<OpType::kSoftmax> qopt_ops_softmax_nhwc_f32;

// Samples a bilinear patch for each of the output's n boxes. `in` holds at least one feature map,
// the one for the smallest boxes first, and then the boxes in fractions of the image. Samples
// outside the map are 0.
int32_t qopt_roi_align_multilevel_f32(const char* name, _workspace_* ws, const TensorList* in,
                                      _vtensor_* out, const roi_align_param* param);

}  // namespace MRAX
