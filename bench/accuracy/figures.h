// The measured figures by name, as printed in the tables and kept in the file of reached figures.
// A name's last part says which way is better: `error`, `yaw` and `pitch` fall as the library
// improves, `ok`, `refused`, `agree` and `found` rise, and the plan's settings must match exactly.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "bench/accuracy/measure.h"

namespace accuracy {

struct ConditionName {
  const char* name;
  const char* key;
};

inline constexpr ConditionName kConditionNames[] = {
    {"upright BGR", "bgr"},
    {"NV21", "nv21"},
    {"turned 90, angle 90", "turn90"},
    {"turned 180, angle 180", "turn180"},
    {"turned 270, angle 270", "turn270"},
    {"each face in a frame of two", "pair"},
};
static_assert(std::size(kConditionNames) == kConditionCount);

struct Figure {
  std::string name;
  std::optional<double> value;  // none where no face passed
};

using Figures = std::vector<Figure>;

// Limits of closed and open mouths, in percent of the side.
inline constexpr double kMostClosedGap = 0.5;
inline constexpr double kLeastOpenGap = 8;

Figures figures_of(const std::vector<LabelledFace>& faces, const Measurements& measurements,
                   const Plan& plan);

// The tables for a reader.
void print_tables(std::ostream& out, const std::vector<LabelledFace>& faces,
                  const Measurements& measurements);

void write_figures(std::ostream& out, const Figures& figures);
// Throws std::runtime_error for a line that is not a figure.
Figures read_figures(std::istream& in);

// One line for each figure that is worse than the reached one by more than its margin, or that a
// plan with other settings makes incomparable.
std::vector<std::string> falls(const Figures& reached, const Figures& now);

}  // namespace accuracy
