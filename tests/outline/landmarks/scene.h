// Faces at known places, and models that find them without any trained data.
//
// The frame shows no face: each pixel's colour spells its own position. A scripted network reads
// from its input which part of the frame it was given, and answers with the true points there. So
// the points come back right only if a step's crop and its way back agree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <ostream>
#include <span>
#include <vector>

#include "outline/landmarks/landmark_engine.h"
#include "tests/support/test_frame.h"

namespace outline::scene {

inline constexpr int32_t kWidth = 500;
inline constexpr int32_t kHeight = 400;

// A working frame laid into the image.
struct Face {
  FoPointF centre;
  float scale;   // Pixels of the image per pixel of the working frame.
  int32_t roll;  // Degrees counter-clockwise.

  template <size_t N>
  std::array<FoPointF, N> place(std::array<FoPointF, N> shape) const {
    apply_similarity(frame_to_image(), shape, shape);
    return shape;
  }
  FoSimilarity frame_to_image() const;

  // The true points, and the box whose crop starts the first fit on them.
  Shape41 core() const { return place(fit_mean_shape41); }
  Shape103 dense() const;
  FaceRequest request() const;
  FoRect rect() const;
};

std::ostream& operator<<(std::ostream& out, const Face& face);

// Every descriptor on this frame is non-zero, so scripted tables score a face anywhere on it.
const qelImage& position_frame();
// They score 0 on this one.
const qelImage& blank_frame();

// Enough zeros for any cascade or score row.
const int16_t* zeros();

// Cascades that move nothing, class shapes that keep Face::core() in place, and a level head.
LandmarkTables scripted_tables();

// Answers with `points` of whichever of `faces` lies nearest to the middle of its input. Like the
// next, it reads `faces` at every call.
NetworkFunction scripted_network(const std::vector<Face>& faces,
                                 std::function<std::vector<FoPointF>(const Face&)> points);

// Gives the engine scripted tables, and networks that find `faces`.
void script(LandmarkEngine& engine, const std::vector<Face>& faces);

// Pose tables that answer `yaw` for Face::core() and for its dense shape.
class TurnedHead {
 public:
  explicit TurnedHead(float yaw);
  PoseTables tables() const { return {rows95_.data(), rows41_.data(), rows29_.data()}; }

 private:
  std::vector<float> rows95_, rows41_, rows29_;
};

double largest_distance(std::span<const FoPointF> a, std::span<const FoPointF> b);

}  // namespace outline::scene
