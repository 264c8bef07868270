// The labelled faces of a folder's validation.csv and the arithmetic that judges an outline of one.
// Labels are in pixels of the photo with pixel centres at whole numbers; a face's side is the
// larger of the width and height of its 103 points, and every error is in percent of it.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "qel_outline.h"

namespace accuracy {

struct Point {
  double x, y;
};

using Shape = std::array<Point, FO_POINT_COUNT>;

struct LabelledFace {
  std::string file;  // relative to the folder of the csv
  double yaw, pitch;
  Shape points;
};

// Throws std::runtime_error naming the line that cannot be read.
std::vector<LabelledFace> read_labels(const std::string& csv_path);

double side_of(const Shape& shape);

// The square of the face's side, centred on the bounding box of its points.
struct Square {
  double centre_x, centre_y, side;
};
Square labelled_square(const Shape& shape);

// The caller's rectangle: the labelled square scaled by 0.9 to 1.1 and shifted by up to 5 % of the
// side in each direction, the same for the same seed on every machine.
FoRect jittered_rect(const Square& square, uint32_t seed);

// The parts that the tables give an error for. The points between the eyebrows and at the tip of
// the nose (101, 102) count only among all 103, as does no part's.
struct Part {
  const char* name;  // one word where a figure's name holds it
  int32_t first, last;
};

inline constexpr Part kParts[] = {
    {"contour", 0, 18}, {"eyebrows", 19, 38}, {"eyes", 39, 62},
    {"nose", 63, 74},   {"lips", 75, 94},     {"pupils", 95, 100},
};
inline constexpr int32_t kPartCount = std::size(kParts);
inline constexpr Part kEveryPoint = {"all 103", 0, FO_POINT_COUNT - 1};

using PartErrors = std::array<double, kPartCount>;

// Mean distance of a part's points from the labels, in percent of the labels' side.
double part_error(std::span<const FoPixelPoint, FO_POINT_COUNT> points, const Shape& truth,
                  const Part& part);
inline double mean_error(std::span<const FoPixelPoint, FO_POINT_COUNT> points, const Shape& truth) {
  return part_error(points, truth, kEveryPoint);
}
PartErrors part_errors(std::span<const FoPixelPoint, FO_POINT_COUNT> points, const Shape& truth);

// The opening between the upper and lower inner lip, in percent of the side.
double inner_lip_gap(const Shape& shape);

// What a quarter turn counter-clockwise does to a point of a width x height picture.
inline Point turned_point(Point p, int32_t width) { return {p.y, width - 1 - p.x}; }
FoRect turned_rect(const FoRect& rect, int32_t width);

}  // namespace accuracy
