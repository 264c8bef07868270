#include "bench/workloads.h"

#include "bench/engine_workloads.h"

namespace bench {
namespace {

namespace net = outline::compiled;
using enum ConvPath;

constexpr LayerShape kConv3x3 = {.kernel = 3, .in_c = 24, .out_c = 32, .out_side = 50};
constexpr LayerShape kConv1x1 = {.kernel = 1, .in_c = 96, .out_c = 96, .out_side = 24};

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
};

}  // namespace

std::span<const Workload> workloads() { return kWorkloads; }

}  // namespace bench
