/*
 * Sorts a head pose and lip gap into a class by one fixed order of tests. The two tracking choices
 * first look up their yaw and pitch limits by the previous class; the refine choice uses fixed
 * ones. Regression also counts the frames that disagree before it gives a class up.
 */
#include "outline/landmarks/pose_class.h"

#include <array>
#include <cstddef>

namespace outline {
namespace {

// Degrees, by previous class.
constexpr std::array<float, 14> track_dl_yaw_limits = {25, 20, 25, 25, 25, 15, 15,
                                                       20, 20, 20, 20, 20, 15, 15};
// From frontal the pitch must fall below -25 to become pitch down, but from pitch down (index 3)
// it need only stay below -15. At -20 either class therefore keeps itself.
constexpr std::array<float, 7> track_dl_pitch_limits = {-25, -20, -20, -15, -20, -25, -25};
constexpr std::array<float, 14> track_yaw_limits = {22, 20, 22, 20, 22, 18, 18,
                                                    20, 20, 20, 20, 20, 18, 18};
constexpr std::array<float, 7> track_pitch_limits = {-22, -20, -20, -18, -20, -20, -20};
constexpr float kDefaultYawLimit = 20;
constexpr float kDefaultPitchLimit = -20;
constexpr float kRefinePitchLimit = -15;

constexpr double kOpenMouthGap = 20;
constexpr int32_t kFramesToKeepClass = 4;

template <size_t kCount>
float limit_after(PoseClass previous, const std::array<float, kCount>& limits, float otherwise) {
  // kClassNone is -1, which the cast turns into a huge index, so it takes the default limit
  // instead of reading before the array.
  return static_cast<size_t>(previous) < kCount ? limits[previous] : otherwise;
}

// Yaw is tested first, so a head both turned and lowered gets a yaw class, and an open mouth
// counts only when neither applies.
PoseClass classify(float yaw, float yaw_limit, bool head_down, double lip_gap) {
  if (yaw > yaw_limit) return kClassYawPositive;
  if (yaw < -yaw_limit) return kClassYawNegative;
  if (head_down) return kClassPitchDown;
  return lip_gap > kOpenMouthGap ? kClassMouthOpen : kClassFrontal;
}

}  // namespace

double inner_lip_gap(const Shape41& shape) {
  return length(shape[shape41::kInnerUpperLip] - shape[shape41::kInnerLowerLip]);
}

PoseClass choose_refine_class(const FoHeadPose& pose, double lip_gap) {
  return classify(pose.yaw, kDefaultYawLimit, pose.pitch <= kRefinePitchLimit, lip_gap);
}

PoseClass choose_network_class(PoseClass previous, const FoHeadPose& pose, double lip_gap) {
  return classify(pose.yaw, limit_after(previous, track_dl_yaw_limits, kDefaultYawLimit),
                  pose.pitch < limit_after(previous, track_dl_pitch_limits, kDefaultPitchLimit),
                  lip_gap);
}

PoseClass choose_regression_class(PoseClass previous, const FoHeadPose& pose, double lip_gap,
                                  int32_t& track_class_count) {
  const PoseClass wanted =
      classify(pose.yaw, limit_after(previous, track_yaw_limits, kDefaultYawLimit),
               pose.pitch < limit_after(previous, track_pitch_limits, kDefaultPitchLimit), lip_gap);
  if (previous == kClassNone) return wanted;
  if (wanted == previous) {
    track_class_count = 0;
    return previous;
  }
  // The frames counted need not agree on which class they want. A switch leaves the count at 5, so
  // if the next frame asks for yet another class, it gets it at once.
  return ++track_class_count > kFramesToKeepClass ? wanted : previous;
}

}  // namespace outline
