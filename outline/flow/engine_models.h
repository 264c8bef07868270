// The loaded networks of one engine. The steps reach them through the functions in their own
// groups; this record keeps them alive. Ownership is shared because capture lends its large
// networks from engine 0 to the others, which it can since it handles one face at a time.
#pragma once

#include <array>
#include <memory>

#include "outline/models/model.h"
#include "outline/models/normface.h"

namespace outline {

using SharedModel = std::shared_ptr<FoModel>;
using SharedNormface = std::shared_ptr<FoNormfaceModel>;

// Capture sub-mode 0.
struct CaptureModels {
  SharedModel landmark51;
  SharedModel lips_cap_ft;
  SharedModel lips_cap_pd;
  SharedModel lips_cap_yl;
  SharedModel lips_cap_yr;
  SharedModel eye_big;
  SharedModel eye_mid;
  SharedModel eye_small;
};

// Those that a pipeline does not use stay null.
struct EngineModels {
  // Part classifiers. Preview refines both eyes at once, so it loads one for each.
  SharedModel eyebrow;
  std::array<SharedModel, 2> eye;
  SharedModel mouth_cap;
  SharedModel mouth_pre;

  SharedNormface normface5;
  SharedNormface normface6;

  CaptureModels capture;

  // Preview sub-mode 3: detection, four for tracking, four for the lips.
  std::array<SharedModel, 9> preview;
};

}  // namespace outline
