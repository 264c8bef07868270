#include "outline/flow/association.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "outline/flow/face_request.h"

namespace outline {
namespace {

constexpr int32_t kMissesToKeepFace = 5;

int64_t centre_x(const WideBox& box) { return box.x + box.width / 2; }
int64_t centre_y(const WideBox& box) { return box.y + box.height / 2; }

bool are_near_and_alike(const WideBox& a, const WideBox& b) {
  const int64_t reach = (a.width + a.height + b.width + b.height) / 8;
  const float ratio =
      static_cast<float>(a.height + a.width) / static_cast<float>(b.height + b.width);
  return std::abs(centre_x(a) - centre_x(b)) < reach &&
         std::abs(centre_y(a) - centre_y(b)) < reach && ratio > 0.5f && ratio < 1.5f;
}

bool is_centred_in(const WideBox& a, const WideBox& b) {
  const auto in_middle_half = [](int64_t centre, int64_t start, int64_t side) {
    return start + side / 4 < centre && centre < start + 3 * side / 4;
  };
  return in_middle_half(centre_x(a), b.x, b.width) && in_middle_half(centre_y(a), b.y, b.height);
}

bool is_inside(const WideBox& a, const WideBox& b) {
  return a.x > b.x && a.x + a.width < b.x + b.width && a.y > b.y && a.y + a.height < b.y + b.height;
}

bool is_idle(const FoFaceEngine& engine) {
  return engine.landmarks.tracking.track_state == kTrackIdle;
}

WideBox box_of(const FoFaceEngine& engine) {
  FoFaceBox box{};
  if (!is_idle(engine)) get_square_box(engine.landmarks.fit.shape41.data(), kLayoutShape41, &box);
  return {box.x, box.y, box.width, box.height};
}

// Here alone the rectangle includes its right and bottom edges.
WideBox box_of(const FoRect& rect) {
  return {rect.left, rect.top, width_of(rect) + 1, height_of(rect) + 1};
}

bool is_taken(const FaceMap& map, int32_t slot) {
  return std::ranges::find(map, slot) != map.end();
}

int32_t find_tracking_engine(const FaceEngines& engines, const FaceMap& map, const FoRect& rect) {
  for (int32_t slot = 0; slot < FO_MAX_FACES; ++slot) {
    if (!is_taken(map, slot) && faces_overlap(box_of(*engines[slot]), box_of(rect))) return slot;
  }
  return kNoEngine;
}

// There are as many engines as faces, so one is always left.
int32_t find_engine_for_new_face(const FaceEngines& engines, const FaceMap& map) {
  int32_t stalest = kNoEngine;
  for (int32_t slot = 0; slot < FO_MAX_FACES; ++slot) {
    if (is_taken(map, slot)) continue;
    if (is_idle(*engines[slot])) return slot;
    if (stalest == kNoEngine || engines[slot]->miss_count >= engines[stalest]->miss_count)
      stalest = slot;
  }
  return stalest;
}

}  // namespace

bool faces_overlap(const WideBox& engine_box, const WideBox& face_box) {
  if (engine_box.width == 0 || face_box.width == 0) return false;
  return are_near_and_alike(engine_box, face_box) || is_centred_in(engine_box, face_box) ||
         is_centred_in(face_box, engine_box) || is_inside(engine_box, face_box) ||
         is_inside(face_box, engine_box);
}

FaceMap associate_faces_pre(const FoFaceList& faces, const FaceEngines& engines) {
  const int32_t count = std::min<int32_t>(faces.count, FO_MAX_FACES);
  FaceMap map = kEmptyFaceMap;
  for (int32_t i = 0; i < count; ++i) map[i] = find_tracking_engine(engines, map, faces.rects[i]);

  for (int32_t slot = 0; slot < FO_MAX_FACES; ++slot) {
    FoFaceEngine& engine = *engines[slot];
    if (is_taken(map, slot)) {
      engine.miss_count = 0;
    } else if (++engine.miss_count > kMissesToKeepFace) {
      reset_for_new_face(engine);
    } else {
      reset_missed_face(engine);
    }
  }

  for (int32_t i = 0; i < count; ++i) {
    if (map[i] != kNoEngine) continue;
    map[i] = find_engine_for_new_face(engines, map);
    FoFaceEngine& engine = *engines[map[i]];
    if (!is_idle(engine)) engine.landmarks.tracking.shape_work_b = {};
    reset_for_new_face(engine);
  }
  return map;
}

}  // namespace outline
