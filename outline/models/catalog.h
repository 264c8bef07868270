// The definitions of all nineteen networks, for code that walks over them.
#pragma once

#include "outline/models/definition.h"
#include "outline/models/networks/classifiers.h"
#include "outline/models/networks/detection.h"
#include "outline/models/networks/eyes.h"
#include "outline/models/networks/landmark51.h"
#include "outline/models/networks/lips.h"
#include "outline/models/networks/normface.h"
#include "outline/models/networks/tracking.h"

namespace outline::net {

// Gathers pointers to the network definitions so that a loop can visit them without naming them;
// nothing is copied. A position here is not a FoCaptureModelIndex: kLandmark51 stands at 4 in this
// table, while kCaptureLandmark51 is 0.
inline constexpr const Network* kNetworks[] = {
    &kOutlineMouthClassifier,
    &kMouthClassifier,
    &kEyebrowClassifier,
    &kEyeClassifier,
    &kLandmark51,
    &kEyeSmallPose,
    &kEyeMidPose,
    &kEyeBigPose,
    &kNormfaceV5,
    &kNormfaceV6,
    &kPreviewDetection,
    &kTrackingFt,
    &kTrackingPd,
    &kTrackingYl,
    &kTrackingYr,
    &kLipsFt,
    &kLipsPd,
    &kLipsYl,
    &kLipsYr,
};

}  // namespace outline::net
