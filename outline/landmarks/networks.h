// How the landmark steps reach their networks: as functions, which the engine binds to loaded
// models and which tests and the training recipe may replace.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "outline/landmarks/pose_class.h"
#include "outline/landmarks/working_frame.h"
#include "outline/models/network_function.h"
#include "outline/models/normface.h"
#include "qel_outline.h"

namespace outline {

using Aligner = std::function<FoStatus(const qelImage& image, FoFaceBox box, FoOrientation code,
                                       FaceAlignment& alignment)>;

// Runs `model`, which must outlive the result, on a list of one face.
Aligner normface_aligner(FoNormfaceModel* model);

// Those that a mode does not use stay empty.
struct LandmarkNetworks {
  Aligner normface5;
  Aligner normface6;
  NetworkFunction landmark51;
  NetworkFunction detection;
  std::array<NetworkFunction, kModelSetCount> tracking;
};

}  // namespace outline
