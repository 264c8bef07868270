#include "bench/accuracy/sheet.h"

#include <stb/stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "bench/accuracy/figures.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb/stb_easy_font.h>
#pragma GCC diagnostic pop

namespace accuracy {
namespace {

constexpr int32_t kTile = 256;  // pixels of one face on the sheet
constexpr int32_t kColumns = 4;
constexpr double kSpan = 1.4;  // the labelled sides that a tile shows
constexpr int32_t kTextScale = 2;

using Rgb = std::array<uint8_t, 3>;
constexpr Rgb kLabelColour = {0, 230, 0};
constexpr Rgb kFoundColour = {255, 30, 30};
constexpr Rgb kLineColour = {255, 230, 0};
constexpr Rgb kTextColour = {255, 255, 255};
constexpr Rgb kTextBackground = {0, 0, 0};
constexpr Rgb kOutside = {128, 128, 128};

// Finer than the tables' parts, so that a shift of one side or of the irises shows on its own.
constexpr Part kOffsetParts[] = {
    {"contour", 0, 18},        {"eyebrow 19-28", 19, 28},  {"eyebrow 29-38", 29, 38},
    {"eye 39-50", 39, 50},     {"eye 51-62", 51, 62},      {"nose", 63, 74},
    {"lips outer", 75, 86},    {"lips inner", 87, 94},     {"pupil 95-97", 95, 97},
    {"pupil 98-100", 98, 100}, {"nose 101-102", 101, 102},
};

class Canvas {
 public:
  Canvas(int32_t width, int32_t height)
      : width_(width), height_(height), rgb_(3 * size_t(width) * height) {}

  void set(int32_t x, int32_t y, Rgb colour) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    std::ranges::copy(colour, &rgb_[3 * (size_t(y) * width_ + x)]);
  }

  void fill(int32_t left, int32_t top, int32_t right, int32_t bottom, Rgb colour) {
    for (int32_t y = top; y < bottom; ++y)
      for (int32_t x = left; x < right; ++x) set(x, y, colour);
  }

  void line(Point from, Point to, Rgb colour) {
    const int32_t steps =
        1 + static_cast<int32_t>(std::max(std::abs(to.x - from.x), std::abs(to.y - from.y)));
    for (int32_t i = 0; i <= steps; ++i) {
      const double t = double(i) / steps;
      set(std::lround(from.x + t * (to.x - from.x)), std::lround(from.y + t * (to.y - from.y)),
          colour);
    }
  }

  void text(int32_t x, int32_t y, const std::string& words) {
    std::vector<char> characters(words.begin(), words.end());
    characters.push_back('\0');
    struct Vertex {
      float x, y, z;
      uint8_t colour[4];
    };
    std::vector<Vertex> quads(4 * 64 * words.size() + 4);
    const int count = stb_easy_font_print(0, 0, characters.data(), nullptr, quads.data(),
                                          static_cast<int>(quads.size() * sizeof(Vertex)));
    const int32_t width = stb_easy_font_width(characters.data());
    const int32_t height = stb_easy_font_height(characters.data());
    fill(x, y, x + kTextScale * (width + 2), y + kTextScale * (height + 2), kTextBackground);
    for (int q = 0; q < count; ++q) {
      const Vertex& a = quads[4 * q];
      const Vertex& b = quads[4 * q + 2];
      fill(x + kTextScale * int32_t(a.x + 1), y + kTextScale * int32_t(a.y + 1),
           x + kTextScale * int32_t(b.x + 1), y + kTextScale * int32_t(b.y + 1), kTextColour);
    }
  }

  void write(const std::string& path) const {
    if (!stbi_write_png(path.c_str(), width_, height_, 3, rgb_.data(), 3 * width_))
      throw std::runtime_error("cannot write " + path);
  }

 private:
  int32_t width_, height_;
  std::vector<uint8_t> rgb_;
};

// Where a tile shows the photo, in coordinates where pixel k spans [k, k + 1): tile pixel u spans
// left + [u, u + 1) * step. Labels and found points have pixel centres at whole numbers.
struct View {
  double left, top, step;

  Point tile_point(double x, double y) const {
    return {(x + 0.5 - left) / step - 0.5, (y + 0.5 - top) / step - 0.5};
  }
};

View view_of(const LabelledFace& face) {
  const Square square = labelled_square(face.points);
  const double span = kSpan * square.side;
  return {square.centre_x + 0.5 - span / 2, square.centre_y + 0.5 - span / 2, span / kTile};
}

void draw_tile(Canvas& canvas, int32_t left, int32_t top, const LabelledFace& face,
               const Photo& photo, const Outcome& outcome, int32_t rank) {
  const View view = view_of(face);
  for (int32_t v = 0; v < kTile; ++v) {
    for (int32_t u = 0; u < kTile; ++u) {
      const auto x = static_cast<int32_t>(std::floor(view.left + (u + 0.5) * view.step));
      const auto y = static_cast<int32_t>(std::floor(view.top + (v + 0.5) * view.step));
      const bool inside = x >= 0 && y >= 0 && x < photo.width && y < photo.height;
      const support::Bgr bgr = inside ? photo.at(x, y) : support::Bgr{};
      canvas.set(left + u, top + v, inside ? Rgb{bgr[2], bgr[1], bgr[0]} : kOutside);
    }
  }
  const auto at = [&](Point p) { return Point{left + p.x, top + p.y}; };
  const bool found = outcome.offsets.size() == FO_POINT_COUNT;
  Shape points = face.points;
  for (int32_t i = 0; found && i < FO_POINT_COUNT; ++i) {
    points[i] = {face.points[i].x + outcome.offsets[i].x, face.points[i].y + outcome.offsets[i].y};
    canvas.line(at(view.tile_point(face.points[i].x, face.points[i].y)),
                at(view.tile_point(points[i].x, points[i].y)), kLineColour);
  }
  for (const Point& label : face.points) {
    const Point p = at(view.tile_point(label.x, label.y));
    const auto x = static_cast<int32_t>(std::lround(p.x));
    const auto y = static_cast<int32_t>(std::lround(p.y));
    canvas.fill(x - 1, y, x + 2, y + 1, kLabelColour);
    canvas.fill(x, y - 1, x + 1, y + 2, kLabelColour);
  }
  for (int32_t i = 0; found && i < FO_POINT_COUNT; ++i) {
    const Point p = at(view.tile_point(points[i].x, points[i].y));
    const auto x = static_cast<int32_t>(std::lround(p.x));
    const auto y = static_cast<int32_t>(std::lround(p.y));
    canvas.fill(x, y, x + 2, y + 2, kFoundColour);
  }
  char words[64];
  if (outcome.status == FO_STATUS_OK) {
    std::snprintf(words, sizeof words, "%d  %.2f %%", rank, outcome.error);
  } else {
    std::snprintf(words, sizeof words, "%d  status %u", rank, outcome.status);
  }
  canvas.text(left, top, words);
}

// The failed faces in order, then the `worst` with the largest error.
std::vector<int32_t> chosen(const std::vector<Outcome>& outcomes, int32_t worst) {
  std::vector<int32_t> failed, ok;
  for (int32_t i = 0; i < static_cast<int32_t>(outcomes.size()); ++i)
    (outcomes[i].status == FO_STATUS_OK ? ok : failed).push_back(i);
  const auto count = std::min<size_t>(ok.size(), worst);
  std::ranges::partial_sort(ok, ok.begin() + count, std::greater{},
                            [&](int32_t i) { return outcomes[i].error; });
  failed.insert(failed.end(), ok.begin(), ok.begin() + count);
  return failed;
}

// A frame's offset as it lies in the upright photo.
Point upright(Point offset, int32_t turns) {
  for (int32_t t = 0; t < turns; ++t) offset = {-offset.y, offset.x};
  return offset;
}

struct PartTally {
  double dx = 0, dy = 0, error = 0;
};

struct PartTallies {
  int32_t faces = 0;  // with status 0
  std::array<PartTally, std::size(kOffsetParts)> parts{};
};

// Each part's mean offset and error over the faces with status 0 of one kind of frame.
PartTallies part_tallies(const std::vector<LabelledFace>& faces,
                         const std::vector<Outcome>& outcomes, int32_t turns) {
  PartTallies t;
  for (size_t f = 0; f < faces.size(); ++f) {
    if (outcomes[f].offsets.size() != FO_POINT_COUNT) continue;
    ++t.faces;
    const double scale = 100 / side_of(faces[f].points);
    for (size_t p = 0; p < std::size(kOffsetParts); ++p) {
      const Part& part = kOffsetParts[p];
      const double count = part.last - part.first + 1;
      for (int32_t i = part.first; i <= part.last; ++i) {
        const Point d = upright(outcomes[f].offsets[i], turns);
        t.parts[p].dx += d.x * scale / count;
        t.parts[p].dy += d.y * scale / count;
        t.parts[p].error += std::hypot(d.x, d.y) * scale / count;
      }
    }
  }
  for (PartTally& part : t.parts) {
    if (t.faces > 0) part = {part.dx / t.faces, part.dy / t.faces, part.error / t.faces};
  }
  return t;
}

void write_list(std::ostream& out, uint32_t submode, const std::vector<LabelledFace>& faces,
                const Measurements& measurements, const std::vector<int32_t>& tiles) {
  const std::vector<Outcome>& outcomes = measurements.labelled[0][submode];
  char line[256];
  std::snprintf(line, sizeof line,
                "Sub-mode %u, upright BGR, tiles by rows of %d: labels green, found points red.\n"
                "tile  file                    status  error  side  yaw    pitch  found yaw  "
                "found pitch\n",
                submode, kColumns);
  out << line;
  for (size_t t = 0; t < tiles.size(); ++t) {
    const LabelledFace& face = faces[tiles[t]];
    const Outcome& o = outcomes[tiles[t]];
    std::snprintf(line, sizeof line, "%-5zu %-23s %-7u %-6.2f %-5.0f %-6.1f %-6.1f %-10.1f %.1f\n",
                  t + 1, face.file.c_str(), o.status, o.error, side_of(face.points), face.yaw,
                  face.pitch, o.yaw, o.pitch);
    out << line;
  }

  out << "\nEach part's mean offset (x right, y down in the upright photo) and mean error, in "
         "percent of the side, over the faces with status 0 of each kind of frame:\n";
  PartTallies tallies[kConditionCount];
  out << "part          ";
  for (int32_t c = 0; c < kConditionCount; ++c) {
    tallies[c] = part_tallies(faces, measurements.labelled[c][submode], turns_of(kConditions[c]));
    std::snprintf(line, sizeof line, " | %-7s %3d faces", kConditionNames[c].key, tallies[c].faces);
    out << line;
  }
  out << '\n';
  for (size_t p = 0; p < std::size(kOffsetParts); ++p) {
    std::snprintf(line, sizeof line, "%-14s", kOffsetParts[p].name);
    out << line;
    for (int32_t c = 0; c < kConditionCount; ++c) {
      const PartTally& t = tallies[c].parts[p];
      std::snprintf(line, sizeof line, " | %+5.2f %+5.2f %5.2f", t.dx, t.dy, t.error);
      out << line;
    }
    out << '\n';
  }
}

}  // namespace

void write_sheet(const std::string& stem, uint32_t submode, int32_t worst,
                 const std::vector<LabelledFace>& faces, const std::vector<Photo>& photos,
                 const Measurements& measurements) {
  const std::vector<Outcome>& outcomes = measurements.labelled[0][submode];
  const std::vector<int32_t> tiles = chosen(outcomes, worst);
  const auto rows = static_cast<int32_t>((tiles.size() + kColumns - 1) / kColumns);
  Canvas canvas(kColumns * kTile, std::max(1, rows) * kTile);
  for (size_t t = 0; t < tiles.size(); ++t) {
    const int32_t i = tiles[t];
    draw_tile(canvas, static_cast<int32_t>(t % kColumns) * kTile,
              static_cast<int32_t>(t / kColumns) * kTile, faces[i], photos[i], outcomes[i],
              static_cast<int32_t>(t + 1));
  }
  canvas.write(stem + ".png");
  std::ofstream list(stem + ".txt");
  write_list(list, submode, faces, measurements, tiles);
  if (!list.flush()) throw std::runtime_error("cannot write " + stem + ".txt");
}

}  // namespace accuracy
