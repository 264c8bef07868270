/*
 * Turns a picture and a list of rectangles into one library call, and what comes back into values
 * that compare and print. A Video paints its three pictures once and lends pointers to them, so it
 * must outlive its scenes. A Call is built, invoked, then asked for its outcome, which
 * outline_frame does in one go. The Outcome holds its own copies of the points.
 */
#include "tests/outline/reliability/scenes.h"

#include <algorithm>

#include "tests/outline/caller.h"

namespace reliability {
namespace {

using support::kSampleRect;

constexpr int32_t kShift = 24;
// Moved just as shifted_photo moves the picture, so it frames the same face there.
constexpr FoRect kShiftedRect = {kSampleRect.left - kShift, kSampleRect.top + kShift,
                                 kSampleRect.right - kShift, kSampleRect.bottom + kShift};
constexpr FoRect kBackground = {10, 420, 110, 520};
constexpr FoRect kCorner = {-30, -30, 90, 90};

// Compares raw bytes, any padding included.
bool is_zero(const auto& record) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
  return std::all_of(bytes, bytes + sizeof record, [](uint8_t b) { return b == 0; });
}

bool is_well_formed(const FoFaceResult& face) {
  if (face.status == FO_STATUS_OK) {
    return face.point_count == FO_POINT_COUNT && face.score_count == FO_SCORE_COUNT &&
           face.pose_count == 3;
  }
  // The points are checked up to FO_POINT_COUNT although the count is zero, so coordinates left
  // from an earlier frame show up.
  return face.point_count == 0 && face.score_count == 0 && face.pose_count == 0 &&
         std::all_of(face.points, face.points + FO_POINT_COUNT, is_zero<FoPixelPoint>) &&
         is_zero(*face.scores) && is_zero(*face.pose);
}

}  // namespace

bool operator==(const FaceOutcome& a, const FaceOutcome& b) {
  return a.status == b.status && a.points == b.points && a.well_formed == b.well_formed;
}
bool operator==(const Outcome& a, const Outcome& b) {
  return a.status == b.status && a.faces == b.faces;
}

std::ostream& operator<<(std::ostream& out, const Outcome& outcome) {
  out << "status " << outcome.status << ", faces";
  for (const FaceOutcome& face : outcome.faces) {
    out << " [" << face.status;
    // The first point alone keeps messages short; outcomes that differ in later points print
    // alike.
    if (!face.points.empty()) out << " at " << face.points[0] << "," << face.points[1];
    if (!face.well_formed) out << " malformed";
    out << "]";
  }
  return out;
}

// The list borrows the caller's rectangles, which must live until the call is made.
Call::Call(const qelImage* frame, std::span<const FoRect> rects)
    : frame_(frame),
      angles_(rects.size(), 0),
      faces_{rects.data(), static_cast<int32_t>(rects.size()), angles_.data()} {}

FoStatus Call::operator()(FoEngineHandle handle) {
  // Clears the last call's pointers, since outcome() takes the first null as the end of the
  // results.
  std::ranges::fill(results_, nullptr);
  return status_ = qelfoDetectOutline(handle, frame_, &faces_, results_);
}

Outcome Call::outcome() const {
  Outcome outcome = {status_, {}};
  for (const FoFaceResult* face : results_) {
    if (!face) break;
    FaceOutcome& seen =
        outcome.faces.emplace_back(face->status, std::vector<int32_t>(), is_well_formed(*face));
    for (int32_t i = 0; i < face->point_count; ++i)
      seen.points.insert(seen.points.end(), {face->points[i].x, face->points[i].y});
  }
  return outcome;
}

Outcome outline_frame(FoEngineHandle handle, const qelImage* frame, std::span<const FoRect> rects) {
  Call call(frame, rects);
  call(handle);
  return call.outcome();
}

namespace {

// The sample photo moved kShift pixels to the left and down.
support::TestFrame shifted_photo(uint32_t format) {
  const support::TestFrame photo = support::sample_frame(QEL_FORMAT_BGR);
  return support::TestFrame::painted(
      format, photo.width(), photo.height(), [&](int32_t x, int32_t y) {
        // Looks up the source of each target pixel: (76, 124) shows the photo's (100, 100). Past
        // the edge the border pixel repeats, as in the top 24 rows.
        return photo.bgr(std::clamp(x + kShift, 0, photo.width() - 1),
                         std::clamp(y - kShift, 0, photo.height() - 1));
      });
}

}  // namespace

Video::Video(uint32_t format)
    : photo_(support::sample_frame(format)),
      shifted_(shifted_photo(format)),
      empty_(support::TestFrame::painted(format, photo_.width(), photo_.height(),
                                         [](int32_t, int32_t) {
                                           return support::Bgr{90, 100, 110};
                                         })) {}

// The index must not be negative; 11 gives scene 3.
Scene Video::at(int64_t index) const {
  switch (index % kPeriod) {
    case 0: return {&photo_, {kSampleRect}};
    case 1: return {&photo_, {kSampleRect, kBackground}};
    case 2: return {&photo_, {kBackground, kSampleRect, kCorner}};
    case 3: return {&shifted_, {kShiftedRect}};
    // The first and last rectangles are equal, so one face is asked for twice.
    case 4: return {&shifted_, {kShiftedRect, kSampleRect, kBackground, kCorner, kShiftedRect}};
    case 5: return {&empty_, {kSampleRect}};
    case 6: return {&empty_, {kBackground, kCorner}};
    default: return {&photo_, {kCorner}};
  }
}

}  // namespace reliability
