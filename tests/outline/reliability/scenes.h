// Frames and face lists that a camera could give, and what the library makes of them, in a form
// that compares and prints.
#pragma once

#include <cstdint>
#include <ostream>
#include <span>
#include <vector>

#include "qel_outline.h"
#include "tests/support/test_frame.h"

namespace reliability {

struct FaceOutcome {
  FoStatus status;
  std::vector<int32_t> points;  // x, y of FO_POINT_COUNT points, or none for a failed face
  // A face that succeeded has full counts; one that failed, zero counts and zeroed records.
  bool well_formed;
};

// One call: its status, and each face's when the call wrote results.
struct Outcome {
  FoStatus status;
  std::vector<FaceOutcome> faces;
};

bool operator==(const FaceOutcome& a, const FaceOutcome& b);
bool operator==(const Outcome& a, const Outcome& b);
std::ostream& operator<<(std::ostream& out, const Outcome& outcome);

// A call of qelfoDetectOutline with every face upright, set up beforehand so that the call itself
// is the only thing that allocates.
class Call {
 public:
  Call(const qelImage* frame, std::span<const FoRect> rects);
  FoStatus operator()(FoEngineHandle handle);
  Outcome outcome() const;

 private:
  const qelImage* frame_;
  std::vector<int32_t> angles_;
  FoFaceList faces_;
  FoStatus status_ = FO_STATUS_INVALID_ARGUMENT;
  FoFaceResult* results_[FO_MAX_FACES] = {};
};

Outcome outline_frame(FoEngineHandle handle, const qelImage* frame, std::span<const FoRect> rects);

// A frame and the faces that the caller names in it.
struct Scene {
  const support::TestFrame* frame;
  std::vector<FoRect> rects;
};

// A video of the sample photo in which the face comes and goes: now alone, now with a second
// rectangle on the background, now gone from an empty frame, now moved. It repeats every kPeriod
// frames. Some lists are longer than a sub-mode serves.
class Video {
 public:
  static constexpr int32_t kPeriod = 8;

  explicit Video(uint32_t format = QEL_FORMAT_NV21);
  Scene at(int64_t index) const;

 private:
  support::TestFrame photo_, shifted_, empty_;
};

}  // namespace reliability
