// The frames that the measurement shows the library: a labelled photo as it is, as NV21, turned by
// a quarter turn or beside another one, and frames with no face in them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bench/accuracy/labels.h"
#include "tests/support/test_frame.h"

namespace accuracy {

// A decoded photo as packed B, G, R.
struct Photo {
  int32_t width = 0, height = 0;
  std::vector<uint8_t> bgr;

  support::Bgr at(int32_t x, int32_t y) const;
};

// Throws std::runtime_error for a file that cannot be decoded.
Photo load_photo(const std::string& path);

// One call's frame and faces. `truth` holds the labels of the faces in the frame's pixels, and
// `labelled[i]` the index among the labels of face i, or -1 where it is not measured.
struct Scene {
  support::TestFrame frame;
  std::vector<FoRect> rects;
  std::vector<int32_t> angles;
  std::vector<Shape> truth;
  std::vector<int32_t> labelled;
};

enum class Condition { kUpright, kNv21, kTurn90, kTurn180, kTurn270, kPair };

// The quarter turns counter-clockwise that a condition gives the photo.
constexpr int32_t turns_of(Condition condition) {
  return condition == Condition::kTurn90    ? 1
         : condition == Condition::kTurn180 ? 2
         : condition == Condition::kTurn270 ? 3
                                            : 0;
}

struct LabelledPhoto {
  const LabelledFace* face;
  const Photo* photo;
  int32_t index;
};

// `second` is read only by kPair.
Scene labelled_scene(Condition condition, const LabelledPhoto& first, const LabelledPhoto& second);

// A clip of preview frames: the photo moved, turned and zoomed about the face from frame to frame,
// with the face covered for a few frames. Each frame names the face by a rectangle of its own.
inline constexpr int32_t kClipFrames = 30;
inline constexpr int32_t kFirstCovered = 20;
inline constexpr int32_t kCoveredFrames = 3;

Scene clip_scene(const LabelledPhoto& source, int32_t frame);

enum class Emptiness { kFlat, kNoise, kScenery };

// The frame with no face: number `index` of its kind, cut from `photo` for scenery.
Scene empty_scene(Emptiness kind, int32_t index, const LabelledPhoto& photo);

}  // namespace accuracy
