#include "bench/accuracy/scenes.h"

#include <stb/stb_image.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <stdexcept>

namespace accuracy {
namespace {

using support::Bgr;
using support::TestFrame;

// Frames with no face are this big, and their rectangles of these sides.
constexpr int32_t kEmptyFrameSide = 320;
constexpr int32_t kEmptyRectSides[] = {100, 140, 180, 220};
// Scenery keeps this far from the labelled square, in sides, so that hair and chin stay out.
constexpr double kSceneryClearance = 0.3;
constexpr uint8_t kBackground = 128;

Photo turned(const Photo& photo) {
  Photo out = {.width = photo.height, .height = photo.width, .bgr = photo.bgr};
  for (int32_t y = 0; y < photo.height; ++y) {
    for (int32_t x = 0; x < photo.width; ++x) {
      const Point to = turned_point({double(x), double(y)}, photo.width);
      std::ranges::copy(photo.at(x, y), &out.bgr[3 * (int32_t(to.y) * out.width + int32_t(to.x))]);
    }
  }
  return out;
}

Shape turned(Shape shape, int32_t width) {
  for (Point& p : shape) p = turned_point(p, width);
  return shape;
}

TestFrame frame_of(const Photo& photo, uint32_t format) {
  return TestFrame::painted(format, photo.width, photo.height,
                            [&photo](int32_t x, int32_t y) { return photo.at(x, y); });
}

Scene single(const Photo& photo, uint32_t format, const Shape& truth, FoRect rect, int32_t angle,
             int32_t index) {
  return {frame_of(photo, format), {rect}, {angle}, {truth}, {index}};
}

Scene side_by_side(const LabelledPhoto& first, const LabelledPhoto& second) {
  const Photo& a = *first.photo;
  const Photo& b = *second.photo;
  TestFrame frame = TestFrame::painted(
      QEL_FORMAT_BGR, a.width + b.width, std::max(a.height, b.height), [&](int32_t x, int32_t y) {
        const Photo& source = x < a.width ? a : b;
        const int32_t sx = x < a.width ? x : x - a.width;
        return y < source.height ? source.at(sx, y) : Bgr{kBackground, kBackground, kBackground};
      });
  Shape moved = second.face->points;
  for (Point& p : moved) p.x += a.width;
  // Each face keeps the rectangle that it has alone.
  const FoRect own = jittered_rect(labelled_square(second.face->points), second.index);
  return {std::move(frame),
          {jittered_rect(labelled_square(first.face->points), first.index),
           {own.left + a.width, own.top, own.right + a.width, own.bottom}},
          {0, 0},
          {first.face->points, moved},
          {first.index, second.index}};
}

// The largest square beside the labelled one that keeps clear of it, scaled to fill a frame.
Photo scenery(const LabelledPhoto& source) {
  const Photo& photo = *source.photo;
  const Square face = labelled_square(source.face->points);
  const double reach = face.side * (0.5 + kSceneryClearance);
  const auto clamp = [](double v, int32_t most) {
    return std::clamp(static_cast<int32_t>(v), 0, most);
  };
  const int32_t left = clamp(face.centre_x - reach, photo.width);
  const int32_t right = clamp(face.centre_x + reach, photo.width);
  const int32_t top = clamp(face.centre_y - reach, photo.height);
  const int32_t bottom = clamp(face.centre_y + reach, photo.height);
  struct Band {
    int32_t x, y, width, height;
  };
  const Band bands[] = {{0, 0, left, photo.height},
                        {right, 0, photo.width - right, photo.height},
                        {0, 0, photo.width, top},
                        {0, bottom, photo.width, photo.height - bottom}};
  const Band& band = *std::ranges::max_element(
      bands, {}, [](const Band& b) { return std::min(b.width, b.height); });
  const int32_t side = std::max(1, std::min(band.width, band.height));
  const int32_t x0 = band.x + (band.width - side) / 2;
  const int32_t y0 = band.y + (band.height - side) / 2;
  Photo out = {.width = kEmptyFrameSide, .height = kEmptyFrameSide};
  out.bgr.resize(3 * kEmptyFrameSide * kEmptyFrameSide);
  for (int32_t y = 0; y < kEmptyFrameSide; ++y) {
    for (int32_t x = 0; x < kEmptyFrameSide; ++x) {
      const Bgr c = photo.at(std::min(photo.width - 1, x0 + x * side / kEmptyFrameSide),
                             std::min(photo.height - 1, y0 + y * side / kEmptyFrameSide));
      std::ranges::copy(c, &out.bgr[3 * (y * kEmptyFrameSide + x)]);
    }
  }
  return out;
}

// Where frame t of a clip puts the photo: a shift in sides, a roll counter-clockwise and a zoom,
// about the face's centre.
struct Motion {
  double dx, dy, degrees, zoom;
};

Motion motion_at(int32_t frame) {
  const double phase = 2 * std::numbers::pi * frame / kClipFrames;
  return {0.12 * std::sin(phase), 0.08 * std::sin(2 * phase), 15 * std::sin(phase),
          1 + 0.15 * std::sin(phase + 1)};
}

Bgr bilinear(const Photo& photo, double x, double y) {
  x = std::clamp(x, 0.0, photo.width - 1.0);
  y = std::clamp(y, 0.0, photo.height - 1.0);
  const auto x0 = static_cast<int32_t>(x), y0 = static_cast<int32_t>(y);
  const int32_t x1 = std::min(x0 + 1, photo.width - 1), y1 = std::min(y0 + 1, photo.height - 1);
  const double fx = x - x0, fy = y - y0;
  Bgr out;
  for (int c = 0; c < 3; ++c) {
    const double top = photo.at(x0, y0)[c] * (1 - fx) + photo.at(x1, y0)[c] * fx;
    const double bottom = photo.at(x0, y1)[c] * (1 - fx) + photo.at(x1, y1)[c] * fx;
    out[c] = static_cast<uint8_t>(std::lround(top * (1 - fy) + bottom * fy));
  }
  return out;
}

}  // namespace

Scene clip_scene(const LabelledPhoto& source, int32_t frame) {
  const Photo& photo = *source.photo;
  const Square face = labelled_square(source.face->points);
  const Motion m = motion_at(frame);
  const double c = std::cos(m.degrees * std::numbers::pi / 180);
  const double s = std::sin(m.degrees * std::numbers::pi / 180);
  const double cx = face.centre_x, cy = face.centre_y;
  const double dx = m.dx * face.side, dy = m.dy * face.side;
  Shape truth = source.face->points;
  for (Point& p : truth) {
    const double u = p.x - cx, v = p.y - cy;
    p = {cx + dx + m.zoom * (c * u + s * v), cy + dy + m.zoom * (c * v - s * u)};
  }
  const Square moved = labelled_square(truth);
  const bool covered = frame >= kFirstCovered && frame < kFirstCovered + kCoveredFrames;
  const double cover = 0.65 * moved.side;
  TestFrame picture =
      TestFrame::painted(QEL_FORMAT_BGR, photo.width, photo.height, [&](int32_t x, int32_t y) {
        if (covered && std::abs(x - moved.centre_x) < cover &&
            std::abs(y - moved.centre_y) < cover) {
          return Bgr{kBackground, kBackground, kBackground};
        }
        const double u = x - cx - dx, v = y - cy - dy;
        return bilinear(photo, cx + (c * u - s * v) / m.zoom, cy + (s * u + c * v) / m.zoom);
      });
  const auto angle = static_cast<int32_t>(std::lround(m.degrees + 360)) % 360;
  const uint32_t seed = static_cast<uint32_t>(source.index * kClipFrames + frame) ^ 0x5EED0000u;
  return {std::move(picture), {jittered_rect(moved, seed)}, {angle}, {truth}, {source.index}};
}

Bgr Photo::at(int32_t x, int32_t y) const {
  const uint8_t* pixel = &bgr[3 * (ptrdiff_t{y} * width + x)];
  return {pixel[0], pixel[1], pixel[2]};
}

Photo load_photo(const std::string& path) {
  Photo photo;
  const std::unique_ptr<uint8_t, void (*)(void*)> rgb(
      stbi_load(path.c_str(), &photo.width, &photo.height, nullptr, 3), stbi_image_free);
  if (!rgb) throw std::runtime_error("cannot read " + path + ": " + stbi_failure_reason());
  photo.bgr.assign(rgb.get(), rgb.get() + 3 * ptrdiff_t{photo.width} * photo.height);
  for (size_t i = 0; i < photo.bgr.size(); i += 3) std::swap(photo.bgr[i], photo.bgr[i + 2]);
  return photo;
}

Scene labelled_scene(Condition condition, const LabelledPhoto& first, const LabelledPhoto& second) {
  const Shape& truth = first.face->points;
  const FoRect rect = jittered_rect(labelled_square(truth), first.index);
  switch (condition) {
    case Condition::kUpright:
      return single(*first.photo, QEL_FORMAT_BGR, truth, rect, 0, first.index);
    case Condition::kNv21:
      return single(*first.photo, QEL_FORMAT_NV21, truth, rect, 0, first.index);
    case Condition::kPair: return side_by_side(first, second);
    default: break;
  }
  const int32_t turns = turns_of(condition);
  Photo photo = *first.photo;
  Shape points = truth;
  FoRect turned_box = rect;
  for (int32_t turn = 0; turn < turns; ++turn) {
    points = turned(points, photo.width);
    turned_box = turned_rect(turned_box, photo.width);
    photo = turned(photo);
  }
  return single(photo, QEL_FORMAT_BGR, points, turned_box, 90 * turns, first.index);
}

Scene empty_scene(Emptiness kind, int32_t index, const LabelledPhoto& photo) {
  const int32_t side = kEmptyRectSides[index % std::size(kEmptyRectSides)];
  const int32_t shift = index % 7 * 8 - 24;
  const int32_t left = (kEmptyFrameSide - side) / 2 + shift;
  const int32_t top = (kEmptyFrameSide - side) / 2 - shift / 2;
  const FoRect rect = {left, top, left + side, top + side};
  const auto with_frame = [&](TestFrame frame) {
    return Scene{std::move(frame), {rect}, {0}, {}, {-1}};
  };
  switch (kind) {
    case Emptiness::kFlat: {
      const auto level = static_cast<uint8_t>(20 + index * 37 % 216);
      const Bgr colour = {level, static_cast<uint8_t>(255 - level),
                          static_cast<uint8_t>(level / 2)};
      return with_frame(TestFrame::painted(QEL_FORMAT_BGR, kEmptyFrameSide, kEmptyFrameSide,
                                           [colour](int32_t, int32_t) { return colour; }));
    }
    case Emptiness::kNoise:
      return with_frame(TestFrame::noise(QEL_FORMAT_BGR, kEmptyFrameSide, kEmptyFrameSide,
                                         static_cast<uint32_t>(index + 1)));
    case Emptiness::kScenery: return with_frame(frame_of(scenery(photo), QEL_FORMAT_BGR));
  }
  return with_frame(TestFrame(QEL_FORMAT_BGR, kEmptyFrameSide, kEmptyFrameSide));
}

}  // namespace accuracy
