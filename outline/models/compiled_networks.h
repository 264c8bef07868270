// The networks as the engine sees them: each definition joined with its pack from data/, behind
// three functions of its own, because the engine's callbacks carry no context.
#pragma once

#include <cstdint>

#include "mrax/mrax_workspace.h"
#include "outline/models/definition.h"

namespace outline {

// A definition and the `model_callbacks` that its loader hands to impl_init.
struct CompiledNetwork {
  const net::Network& definition;
  MRAX::init_callback init;
  MRAX::forward_callback forward;
  MRAX::uninit_callback uninit;
};

// X(network name, its definition in `net`)
#define QEL_FOR_EACH_NETWORK(X)                                                        \
  X(outline_mouth_detection_v7_bigblur_bn, kOutlineMouthClassifier)                    \
  X(mouth_detection_v7_0_bn, kMouthClassifier)                                         \
  X(outline_eyebrow_detection_v1_bn, kEyebrowClassifier)                               \
  X(outline_eye_detection_v11_bigblur_bn, kEyeClassifier)                              \
  X(landmark_net_conv_resnet_block_prune_half_two_thirds_51_pnts_v4_2_bn, kLandmark51) \
  X(outline_pre_trk_112_eye_smallpose_1_0_0, kEyeSmallPose)                            \
  X(outline_pre_trk_112_eye_midpose_1_0_0, kEyeMidPose)                                \
  X(outline_pre_trk_112_eye_bigpose_1_0_0, kEyeBigPose)                                \
  X(normface_v5_mobile_v2_version1_bn, kNormfaceV5)                                    \
  X(normface_v6_0_pitch_up_bn, kNormfaceV6)                                            \
  X(outline_preview_det_v1_nobn, kPreviewDetection)                                    \
  X(outline_preview_tracking_112_ft_quant_1_1_2_5, kTrackingFt)                        \
  X(outline_preview_tracking_112_pd_quant_1_1_2_2, kTrackingPd)                        \
  X(outline_preview_tracking_112_yl_quant_1_1_2_2, kTrackingYl)                        \
  X(outline_preview_tracking_112_yr_quant_1_1_2_2, kTrackingYr)                        \
  X(outline_pre_trk_112_lips_ft_1_0_0, kLipsFt)                                        \
  X(outline_pre_trk_112_lips_pd_quant_1_0_8_1, kLipsPd)                                \
  X(outline_pre_trk_112_lips_yl_quant_1_0_8_1, kLipsYl)                                \
  X(outline_pre_trk_112_lips_yr_quant_1_0_8_1, kLipsYr)

// <name>_init binds the weights, <name>_forward runs the graph and <name>_uninit has nothing to
// release; all return 0. compiled::<definition> holds the three.
#define QEL_DECLARE_NETWORK(name, definition)                  \
  int32_t name##_init(MRAX::_workspace_* ws);                  \
  int32_t name##_forward(MRAX::_workspace_* ws, void* unused); \
  int32_t name##_uninit(MRAX::_workspace_* ws);                \
  namespace compiled {                                         \
  extern const CompiledNetwork definition;                     \
  }

QEL_FOR_EACH_NETWORK(QEL_DECLARE_NETWORK)
#undef QEL_DECLARE_NETWORK

}  // namespace outline
