/*
 * Reads labelled faces from a csv file and supplies the geometry for judging outlines against
 * them. The bounding square of a face's points is the common base: its side is the unit of the
 * errors and the lip gap, and the square itself is what jittered_rect scales and shifts. The
 * random draws come from a state seeded anew on each call, so no result depends on earlier calls.
 */
#include "bench/accuracy/labels.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <ranges>
#include <sstream>
#include <stdexcept>

namespace accuracy {
namespace {

// file, source, yaw, pitch, then x and y of each point.
constexpr int kLeadingColumns = 4;

// Inner lips run from the left corner over the top: 88 to 90 lie above 94 to 92.
constexpr std::array<std::array<int, 2>, 3> kInnerLipPairs = {{{88, 94}, {89, 93}, {90, 92}}};

// Both limits are fractions of the labelled side, and the shift is taken from the side before
// scaling.
constexpr double kMostScaleChange = 0.1;
constexpr double kMostShift = 0.05;

// SplitMix64: a fixed sequence, unlike the library's distributions, which may differ by vendor.
uint64_t mix(uint64_t& state) {
  uint64_t z = (state += 0x9E3779B97F4A7C15u);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
  return z ^ (z >> 31);
}

// Uniform in [-1, 1).
double symmetric(uint64_t& state) { return static_cast<double>(mix(state) >> 11) * 0x1p-52 - 1; }

// Point i has its x in cell 4 + 2 * i and its y in the next, so point 1 is in cells 6 and 7. The
// source column is counted but not read. Errors from here, including those of stod, reach the
// caller of read_labels as one message with the line number.
LabelledFace parse_row(const std::string& line) {
  std::vector<std::string> cells;
  std::stringstream stream(line);
  for (std::string cell; std::getline(stream, cell, ',');) cells.push_back(cell);
  if (cells.size() != kLeadingColumns + 2 * FO_POINT_COUNT) throw std::invalid_argument("columns");
  LabelledFace face = {.file = cells[0], .yaw = std::stod(cells[2]), .pitch = std::stod(cells[3])};
  for (int i = 0; i < FO_POINT_COUNT; ++i) {
    face.points[i] = {std::stod(cells[kLeadingColumns + 2 * i]),
                      std::stod(cells[kLeadingColumns + 2 * i + 1])};
  }
  return face;
}

}  // namespace

std::vector<LabelledFace> read_labels(const std::string& csv_path) {
  std::ifstream file(csv_path);
  if (!file) throw std::runtime_error("cannot read " + csv_path);
  std::vector<LabelledFace> faces;
  std::string line;
  std::getline(file, line);  // the header
  for (int number = 2; std::getline(file, line); ++number) {
    if (line.empty()) continue;
    try {
      faces.push_back(parse_row(line));
    } catch (const std::exception&) {
      throw std::runtime_error(csv_path + ":" + std::to_string(number) + " is not a labelled face");
    }
  }
  return faces;
}

double side_of(const Shape& shape) { return labelled_square(shape).side; }

Square labelled_square(const Shape& shape) {
  const auto [left, right] = std::ranges::minmax(shape | std::views::transform(&Point::x));
  const auto [top, bottom] = std::ranges::minmax(shape | std::views::transform(&Point::y));
  return {(left + right) / 2, (top + bottom) / 2, std::max(right - left, bottom - top)};
}

// The order of the three draws, scale, x and then y, is part of the result: changing it moves the
// rectangle of every seed and with it the measured figures. Right and bottom are both built from
// one rounded length, which keeps the rectangle square.
FoRect jittered_rect(const Square& square, uint32_t seed) {
  uint64_t state = seed;
  const double side = square.side * (1 + kMostScaleChange * symmetric(state));
  const double x = square.centre_x + kMostShift * square.side * symmetric(state);
  const double y = square.centre_y + kMostShift * square.side * symmetric(state);
  const auto left = static_cast<int32_t>(std::lround(x - side / 2));
  const auto top = static_cast<int32_t>(std::lround(y - side / 2));
  const auto length = static_cast<int32_t>(std::lround(side));
  return {left, top, left + length, top + length};
}

double part_error(std::span<const FoPixelPoint, FO_POINT_COUNT> points, const Shape& truth,
                  const Part& part) {
  double sum = 0;
  for (int32_t i = part.first; i <= part.last; ++i) {
    sum += std::hypot(points[i].x - truth[i].x, points[i].y - truth[i].y);
  }
  // The last index is inclusive, hence the + 1. The side must not be zero, so the labels need at
  // least two distinct points.
  return 100 * sum / (part.last - part.first + 1) / side_of(truth);
}

PartErrors part_errors(std::span<const FoPixelPoint, FO_POINT_COUNT> points, const Shape& truth) {
  PartErrors errors;
  for (int32_t p = 0; p < kPartCount; ++p) errors[p] = part_error(points, truth, kParts[p]);
  return errors;
}

double inner_lip_gap(const Shape& shape) {
  double sum = 0;
  for (const auto& [upper, lower] : kInnerLipPairs) {
    sum += std::hypot(shape[upper].x - shape[lower].x, shape[upper].y - shape[lower].y);
  }
  return 100 * sum / kInnerLipPairs.size() / side_of(shape);
}

// The right edge becomes the top, since the largest x gives the smallest new y. In a picture 300
// wide, {100, 20, 180, 100} becomes {20, 119, 100, 199}.
FoRect turned_rect(const FoRect& rect, int32_t width) {
  return {rect.top, width - 1 - rect.right, rect.bottom, width - 1 - rect.left};
}

}  // namespace accuracy
