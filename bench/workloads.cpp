/*
 * Holds the fixed table of named workloads and hands it out as a span. An entry's set_up is a
 * lambda without captures, which converts to a plain function pointer, so listing or searching the
 * table loads nothing; the work starts when a caller invokes set_up. The engine entries come in
 * pairs, one for each ConvPath, over two layers and five networks. The frame entries combine four
 * sub-modes with four scenes.
 */
#include "bench/workloads.h"

#include "bench/engine_workloads.h"
#include "bench/frame_workloads.h"
#include "qel_outline.h"

namespace bench {
namespace {

namespace net = outline::compiled;
using enum ConvPath;
using enum FrameScene;

// A run does 50 * 50 * 32 outputs of 24 * 9 products each, about 17.3 million multiply-adds, from
// an input of 52 x 52.
constexpr LayerShape kConv3x3 = {.kernel = 3, .in_c = 24, .out_c = 32, .out_side = 50};
// A kernel of 1 keeps the side at 24, and 24 * 24 * 96 * 96 gives about 5.3 million multiply-adds.
constexpr LayerShape kConv1x1 = {.kernel = 1, .in_c = 96, .out_c = 96, .out_side = 24};

// Names must be unique, because the command-line lookup takes the first match, and free of spaces,
// so that each can be typed as one argument and told apart in the usage line.
constexpr Workload kWorkloads[] = {
    {"conv3x3", [] { return set_up_layer(kConv3x3, kDefault); }},
    {"conv3x3_xzp", [] { return set_up_layer(kConv3x3, kXzp); }},
    {"conv1x1", [] { return set_up_layer(kConv1x1, kDefault); }},
    {"conv1x1_xzp", [] { return set_up_layer(kConv1x1, kXzp); }},
    {"eye", [] { return set_up_network(net::kEyeSmallPose, kDefault); }},
    {"eye_xzp", [] { return set_up_network(net::kEyeSmallPose, kXzp); }},
    {"tracking", [] { return set_up_network(net::kTrackingFt, kDefault); }},
    {"tracking_xzp", [] { return set_up_network(net::kTrackingFt, kXzp); }},
    {"normface", [] { return set_up_network(net::kNormfaceV5, kDefault); }},
    {"normface_xzp", [] { return set_up_network(net::kNormfaceV5, kXzp); }},
    {"detection", [] { return set_up_network(net::kPreviewDetection, kDefault); }},
    {"detection_xzp", [] { return set_up_network(net::kPreviewDetection, kXzp); }},
    {"landmark51", [] { return set_up_network(net::kLandmark51, kDefault); }},
    {"landmark51_xzp", [] { return set_up_network(net::kLandmark51, kXzp); }},
    {"preview3", [] { return set_up_frame(FO_PREVIEW_FULL, kHd); }},
    {"preview4", [] { return set_up_frame(FO_PREVIEW_REGRESSION, kHd); }},
    {"capture0", [] { return set_up_frame(FO_CAPTURE_NETWORK, kHd); }},
    {"capture1", [] { return set_up_frame(FO_CAPTURE_REGRESSION, kHd); }},
    {"preview3_4000x3000", [] { return set_up_frame(FO_PREVIEW_FULL, kLarge); }},
    {"preview4_4000x3000", [] { return set_up_frame(FO_PREVIEW_REGRESSION, kLarge); }},
    {"capture0_4000x3000", [] { return set_up_frame(FO_CAPTURE_NETWORK, kLarge); }},
    {"capture1_4000x3000", [] { return set_up_frame(FO_CAPTURE_REGRESSION, kLarge); }},
    {"preview3_five", [] { return set_up_frame(FO_PREVIEW_FULL, kFive); }},
    {"preview4_five", [] { return set_up_frame(FO_PREVIEW_REGRESSION, kFive); }},
    {"capture0_five", [] { return set_up_frame(FO_CAPTURE_NETWORK, kFive); }},
    {"capture1_five", [] { return set_up_frame(FO_CAPTURE_REGRESSION, kFive); }},
    {"preview3_one_of_five", [] { return set_up_frame(FO_PREVIEW_FULL, kOneOfFive); }},
    {"preview4_one_of_five", [] { return set_up_frame(FO_PREVIEW_REGRESSION, kOneOfFive); }},
    {"capture0_one_of_five", [] { return set_up_frame(FO_CAPTURE_NETWORK, kOneOfFive); }},
    {"capture1_one_of_five", [] { return set_up_frame(FO_CAPTURE_REGRESSION, kOneOfFive); }},
};

}  // namespace

// The span refers to an array of static storage, so iterators and references taken from it stay
// valid after the span itself is gone.
std::span<const Workload> workloads() { return kWorkloads; }

}  // namespace bench
