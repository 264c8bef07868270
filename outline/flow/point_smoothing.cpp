/*
 * Filters a frame's points against those of the frame before. It first decides whether the whole
 * face must restart, then holds, restarts or steps each point, and only at the end replaces the
 * remembered points, since every earlier comparison needs the old ones.
 */
#include "outline/flow/point_smoothing.h"

#include <algorithm>
#include <cstdlib>

#include "outline/flow/face_request.h"

namespace outline {
namespace {

// A variance in squared pixels, so a standard deviation of about 7 pixels. If one point moves 80
// pixels and the other 102 stay, the variance is about 61.5 and the filters restart; at 70 pixels
// it is about 47 and they do not.
constexpr double kJumpJitter = 50;
constexpr double kHoldDistance = 2;  // Pixels. A point that moved less stays where it was.
// A face less wide or high than the image divided by this is not filtered.
constexpr int32_t kSmallFaceDivisor = 8;

// How far a prediction may lie from the measurement: a hundredth of the face, if that is a pixel.
float prediction_slack(int64_t face_side) {
  // A side of 250 gives 2.5 pixels. A side of 99 gives 0.99, which becomes 0 and pins the
  // prediction to the measurement.
  const float slack = static_cast<float>(face_side) / 100;
  return slack < 1 ? 0 : slack;
}

// The unsigned difference stays right when the frame counter wraps: 1 minus 4294967295 is 2. A gap
// of 2 means that a frame went by unfiltered, so the velocities are stale. Sizes are taken as
// absolute values, so a flipped rectangle counts by its extent.
bool must_restart(const PointSmoothing& smoothing, const Shape103& points, int32_t image_width,
                  int32_t image_height) {
  return shape_jitter(smoothing.smoothed_points, points) > kJumpJitter ||
         smoothing.frame_count - smoothing.kalman_frame >= 2 ||
         std::abs(height_of(smoothing.face_rect)) < image_height / kSmallFaceDivisor ||
         std::abs(width_of(smoothing.face_rect)) < image_width / kSmallFaceDivisor;
}

}  // namespace

double shape_jitter(const Shape103& a, const Shape103& b) {
  std::array<double, kLayoutResult> distances;
  double sum = 0;
  for (int32_t i = 0; i < kLayoutResult; ++i) {
    distances[i] = length(a[i] - b[i]);
    sum += distances[i];
  }
  constexpr double kCount = kLayoutResult;
  const double mean = sum / kCount;
  double squares = 0;
  for (double distance : distances) squares += (distance - mean) * (distance - mean);
  return squares / kCount;
}

void kalman_point_init(PointSmoothing& smoothing, int32_t index) {
  smoothing.kalman[index] = kalman_start(smoothing.smoothed_shape[index]);
  smoothing.kalman_frame = smoothing.frame_count;
}

void kalman_point_step(PointSmoothing& smoothing, int32_t index) {
  FoPointF& point = smoothing.smoothed_shape[index];
  FoKalman& filter = smoothing.kalman[index];
  const float slack_x = prediction_slack(width_of(smoothing.face_rect));
  const float slack_y = prediction_slack(height_of(smoothing.face_rect));

  // The clamp has to sit between prediction and update: it limits how far a wrong velocity can
  // drag the point before the measurement is weighed in.
  kalman_predict(&filter);
  filter.x[0] = std::clamp(filter.x[0], point.x - slack_x, point.x + slack_x);
  filter.x[1] = std::clamp(filter.x[1], point.y - slack_y, point.y + slack_y);
  kalman_update(&filter, point);
  point = {filter.x[0], filter.x[1]};
  smoothing.kalman_frame = smoothing.frame_count;
}

void smooth_face_points(PointSmoothing& smoothing, const Shape103& points, int32_t image_width,
                        int32_t image_height) {
  if (must_restart(smoothing, points, image_width, image_height)) smoothing.kalman_reset.set();
  smoothing.smoothed_shape = points;
  for (int32_t i = 0; i < kLayoutResult; ++i) {
    // The distance is to the last output, not the last measurement, so slow drift adds up. From
    // 100, a measurement of 101 is held at 100, and 102 on the next frame is 2 away and let
    // through.
    if (length(points[i] - smoothing.smoothed_points[i]) < kHoldDistance) {
      smoothing.kalman_reset.set(i);
      smoothing.smoothed_shape[i] = smoothing.smoothed_points[i];
    }
    if (smoothing.kalman_reset[i]) {
      kalman_point_init(smoothing, i);
    } else {
      kalman_point_step(smoothing, i);
    }
  }
  smoothing.smoothed_points = smoothing.smoothed_shape;
}

}  // namespace outline
