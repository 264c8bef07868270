// Workloads of the whole library: one call of qelfoDetectOutline on the face of the sample photo,
// pasted into an NV21 camera frame, on all of the handle's threads.
#pragma once

#include <cstdint>

#include "bench/workloads.h"

namespace bench {

enum class FrameScene : uint8_t {
  kHd,         // the photo in a 1280 x 720 frame, one face
  kLarge,      // the same in a 4000 x 3000 frame
  kFive,       // five photos at half size side by side in a 1280 x 720 frame, five faces
  kOneOfFive,  // the same frame, and only the first face
};

// The set-up loads a handle of `submode` and outlines the frame once, so that a preview run is a
// tracked frame. A run fails only when the call does; how many calls gave each status, the set-up's
// included, is written to standard error at the end, since stand-in parameters let few faces
// succeed.
Run set_up_frame(uint32_t submode, FrameScene scene);

}  // namespace bench
