// The parameter records that a graph function passes through a dispatcher to a kernel. None of
// them sizes an output: the graph function sets every output's shape before the call.
#pragma once

#include <cstdint>

namespace MRAX {

struct _vtensor_;

struct conv_param {
  uint32_t num_output = 0;
  uint32_t kernel_h = 1;
  uint32_t kernel_w = 1;
  uint32_t pad_top = 0;
  uint32_t pad_left = 0;
  uint32_t pad_bottom = 0;
  uint32_t pad_right = 0;
  uint32_t stride_h = 1;
  uint32_t stride_w = 1;
  uint32_t dilh = 1;  // no kernel computes another dilation
  uint32_t dilw = 1;
  uint32_t group = 1;  // 1, or the channel count for a depthwise convolution
  uint32_t aux0 = 0;   // no kernel reads the aux words
  uint32_t aux1 = 0;
  uint32_t aux2 = 0;
  float aux3 = -1.0F;
};

struct pool_param {
  int32_t kernel_h = 1;
  int32_t kernel_w = 1;
  int32_t stride_h = 1;
  int32_t stride_w = 1;
  int32_t pad_top = 0;
  int32_t pad_left = 0;
  int32_t pad_bottom = 0;  // only uint8 average pooling reads these two, and writes them back
  int32_t pad_right = 0;
};

// y = x * (k + alpha * sum of squares over `local_size` channels) ^ -beta
struct lrn_param {
  float k = 0;
  int32_t local_size = 1;
  float alpha = 0;
  float beta = 0;
};

// Three flags; any non-zero value sets one.
struct interp_param {
  uint32_t align_corners = 0;
  uint32_t nearest = 0;
  uint32_t half_pixel_centers = 0;
};

// y = (shift + scale * x) ^ power
struct power_param {
  float scale = 1;
  float shift = 0;
  float power = 1;
};

struct pad_param {
  int32_t n_before = 0;
  int32_t c_before = 0;
  int32_t h_before = 0;
  int32_t w_before = 0;
  int32_t n_after = 0;
  int32_t c_after = 0;
  int32_t h_after = 0;
  int32_t w_after = 0;
};

struct depth2space_param {
  int32_t block_size = 1;
};

struct space2depth_param {
  int32_t block_size = 1;
};

// Boxes are (y1, x1, y2, x2); sizes and clips are in pixels of the image.
struct rcnn_proposal_param {
  int32_t num_levels = 0;
  float min_size = 0;
  int32_t max_proposals = 0;
  float nms_threshold = 0;
  int32_t pooled_h = 1;
  int32_t pooled_w = 1;
  int32_t canonical_level = 0;
  float clip_top = 0;
  float clip_left = 0;
  float clip_bottom = 0;                   // added to the image height
  float clip_right = 0;                    // added to the image width
  const int32_t* feat_strides = nullptr;   // one per level
  const int32_t* anchor_counts = nullptr;  // one per level
  _vtensor_* anchors = nullptr;            // the base anchors of all levels, level 0 first
};

struct mask_postprocessor_param {
  int32_t num_feature_maps = 0;  // also the index of the image among the inputs
  int32_t min_size = 0;
  float nms_threshold = 0;
  int32_t max_per_class = 0;
  int32_t max_detections = 0;
  int32_t pooled_h = 1;
  int32_t pooled_w = 1;
  int32_t canonical_level = 0;
};

}  // namespace MRAX
