// The share of a FoFaceEngine that the landmark steps work on. It is theirs alone: the part steps
// have planes of their own, so the working frame's gradient maps last until the next landmark step.
#pragma once

#include <cstdint>

#include "outline/geometry/densify.h"
#include "outline/geometry/pose.h"
#include "outline/landmarks/face_scores.h"
#include "outline/landmarks/landmark_tables.h"
#include "outline/landmarks/networks.h"
#include "outline/landmarks/pose_class.h"
#include "outline/landmarks/shapes.h"
#include "outline/landmarks/working_frame.h"
#include "outline/sdm/cascade.h"
#include "outline/sdm/sdm_work.h"
#include "src/qel_image.h"

namespace outline {

// Values of `shape_state`.
inline constexpr int32_t kShapeUnset = -1;
inline constexpr int32_t kShapeCore = 5;

// Starts out describing the largest layout; reset_face_shape switches to the core shape.
struct RegressionConfig {
  int32_t desc_len = 128;
  int32_t desc_cells = 4;
  int32_t patch_size = 32;
  int32_t window_size = 32;
  int32_t point_count = kLayoutResult;
  int32_t sdm_iterations = kSdmIterations;

  DescriptorKind descriptor() const {
    return configured_descriptor(patch_size, window_size, desc_cells, desc_len);
  }
  int32_t feature_len() const { return descriptor().feature_count(point_count); }
};

// What a step leaves of the current frame.
struct FrameFit {
  Shape41 frame_shape41{};  // In the working frame.
  Shape41 shape_work_a{};   // The same, as the latest step finished it.
  Shape41 shape41{};        // In the image.

  SquareCrop crop;                 // From the steps that cut a square,
  FoSimilarity face_similarity{};  // and from capture: image to working frame.
  float frame_roll = 0;            // Radians.

  FoHeadPose frame_pose{};
  FoPoseStatus pose_class = kPoseUsable;
  float mouth_gap = 0;  // These three in pixels of the working frame.
  float lip_height = 0;
  float mouth_width = 0;

  RegionScores scores;
  float contour_score = 0;
};

enum TrackState : int32_t { kTrackIdle = 0, kTrackHeld = 1 };

// What preview carries from frame to frame.
struct Tracking {
  TrackState track_state = kTrackIdle;
  Shape41 track_shape41{};  // The last held frame's points, in the image.
  Shape41 shape_work_b{};   // Those of the held frame before it.
  // Set from the frame that finds a face until a frame has tracked it.
  bool parts_simple = false;

  PoseClass prev_track_class = kClassNone;
  int32_t track_class_count = 0;
  Confirmation confirmation;
  TrackHistory track_history;
  BrowScoreHistory brow_score_history;
};

// Construction throws std::bad_alloc when memory is short; no step allocates.
struct LandmarkEngine {
  LandmarkTables tables = trained_landmark_tables();
  LandmarkNetworks networks;
  // Rates a face that tracking is about to lose. Only capture sets it, so preview rates it 0.
  const int16_t* face_score_table = nullptr;

  int32_t shape_state = kShapeUnset;
  RegressionConfig regression;
  FrameFit fit;
  Tracking tracking;

  SdmWork work;
  FoSplineWork spline_work{};
  // B, G, R inputs of the networks, made only for the modes that use them.
  qel::Image face_image;  // The working frame's size.
  qel::Image crop112_a;   // Detection.
  qel::Image crop112_b;   // Tracking.
};

// Configures the engine for the core shape and makes it idle. Refuses any layout but kShapeCore.
FoStatus reset_face_shape(LandmarkEngine& engine, int32_t layout);

// A face as the caller named it, checked.
struct FaceRequest {
  FoFaceBox box;
  FoOrientation code;
  int32_t residual;  // Degrees of roll that remain after the turn `code`.
};

}  // namespace outline
