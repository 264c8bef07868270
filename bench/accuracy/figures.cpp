/*
 * Turns the measured outcomes into means, shares and counts, and gives them out in two forms:
 * tables for a reader, and named figures that can be written, read back and compared. The tally
 * functions do the counting, and both figures_of and print_tables build on them, so the tables and
 * the recorded figures follow the same rules. A figure's name steers its later path: its ending
 * selects the margin by which falls judges it, and read_figures refuses a name with no known
 * ending. A value with nothing to average stays empty and is written as n/a.
 */
#include "bench/accuracy/figures.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <istream>
#include <ostream>
#include <sstream>
#include <stdexcept>

namespace accuracy {
namespace {

// One line of the tables. The outcomes of all its sub-modes are pooled, so a row with two
// sub-modes counts each face twice. The key becomes part of a figure's name and must hold no
// space, because read_figures splits a line at white space.
struct Row {
  const char* name;
  const char* key;
  std::vector<uint32_t> submodes;
};

const Row kRows[] = {
    {"capture 0", "capture0", {FO_CAPTURE_NETWORK}},
    {"preview 3", "preview3", {FO_PREVIEW_FULL}},
    {"capture 1 and 2", "capture12", {FO_CAPTURE_REGRESSION, FO_CAPTURE_REGRESSION_ALIAS}},
    {"preview 4 and 5", "preview45", {FO_PREVIEW_REGRESSION, FO_PREVIEW_REGRESSION_ALIAS}},
};

// Indexed by the same kind number as kEmptinesses, so it needs a name for each entry there, in the
// same order.
constexpr const char* kEmptinessNames[] = {"flat", "noise", "scenery"};

// How far a figure may worsen before it counts as fallen, in the figure's own unit: percent of the
// side for errors, degrees for the pose, percentage points for shares.
struct Margin {
  const char* suffix;
  double margin;
  int better;  // +1 when higher is better, -1 when lower is, 0 when it must be equal
};

// margin_of takes the first suffix that fits. The leading dot makes it match the whole last part
// of a name, so both "bgr.capture0.error" and "bgr.capture0.lips.error" get 0.05.
constexpr Margin kMargins[] = {
    {".error", 0.05, -1},  {".yaw", 0.2, -1},   {".pitch", 0.2, -1}, {".ok", 0.5, +1},
    {".refused", 0.5, +1}, {".agree", 0.5, +1}, {".found", 0.5, +1}, {".setting", 0, 0},
};

// Running sums over faces or frames. The errors are summed over the ok ones only, while the share
// is taken of all measured ones. A refusal therefore lowers the share and leaves the mean error
// alone, and the two have to be read together.
struct Tally {
  int32_t measured = 0, ok = 0;
  double error = 0;
  PartErrors part_errors{};

  std::optional<double> mean_error() const { return mean_of(error); }
  std::optional<double> part_error(int32_t part) const { return mean_of(part_errors[part]); }
  std::optional<double> mean_of(double sum) const {
    // With no success there is no mean, and an empty value keeps that apart from an error of zero.
    return ok > 0 ? std::optional(sum / ok) : std::nullopt;
  }
  std::optional<double> share() const {
    return measured > 0 ? std::optional(100.0 * ok / measured) : std::nullopt;
  }
};

Tally tally(const Measurements& m, int32_t condition, const Row& row) {
  Tally t;
  for (uint32_t submode : row.submodes) {
    for (const Outcome& o : m.labelled[condition][submode]) {
      // Faces that the plan's sampling left out must not count as failures.
      if (!o.measured) continue;
      ++t.measured;
      if (o.status != FO_STATUS_OK) continue;
      ++t.ok;
      t.error += o.error;
      for (int32_t p = 0; p < kPartCount; ++p) t.part_errors[p] += o.part_errors[p];
    }
  }
  return t;
}

struct Refusals {
  int32_t frames = 0, refused = 0;
};

// Counts the refused frames of one kind, or of all kinds when kind is negative. The statuses lie
// in equal blocks, one for each kind, so the index divided by the block length gives the kind:
// with 4 frames of each, index 5 belongs to kind 1. An empty list never enters the loop, so the
// zero block length is not divided by.
Refusals refusals(const Measurements& m, uint32_t submode, int32_t kind) {
  Refusals r;
  const std::vector<FoStatus>& statuses = m.empty[submode];
  const size_t per_kind = statuses.size() / std::size(kEmptinesses);
  for (size_t i = 0; i < statuses.size(); ++i) {
    if (kind >= 0 && i / per_kind != static_cast<size_t>(kind)) continue;
    ++r.frames;
    r.refused += statuses[i] != FO_STATUS_OK;
  }
  return r;
}

// A clip's frames count from the third on, as in the table, and leave out the covered ones and the
// three after them, in which preview may still be finding the face again.
constexpr int32_t kSettlingFrames = kPreviewFrames - 1;
// This is also the window in which a clip counts as found again. Raising it makes that figure
// easier to reach and leaves fewer frames in the clip's tally.
constexpr int32_t kRefindFrames = 3;

// clips and found count whole clips, while frames counts single frames within them. The part
// errors in frames are not filled.
struct ClipTally {
  int32_t clips = 0, found = 0;
  Tally frames;
};

ClipTally clip_tally(const Measurements& m, const Row& row) {
  ClipTally t;
  constexpr int32_t kUncovered = kFirstCovered + kCoveredFrames;
  for (uint32_t submode : row.submodes) {
    for (const std::vector<Outcome>& clip : m.clips[submode]) {
      if (clip.empty()) continue;
      ++t.clips;
      // One success among the first three uncovered frames is enough. The range is read without a
      // length check, so a clip that is not empty must hold all of its kClipFrames outcomes.
      t.found += std::any_of(clip.begin() + kUncovered, clip.begin() + kUncovered + kRefindFrames,
                             [](const Outcome& o) { return o.status == FO_STATUS_OK; });
      for (int32_t frame = kSettlingFrames; frame < kClipFrames; ++frame) {
        if (frame >= kFirstCovered && frame < kUncovered + kRefindFrames) continue;
        ++t.frames.measured;
        if (clip[frame].status != FO_STATUS_OK) continue;
        ++t.frames.ok;
        t.frames.error += clip[frame].error;
      }
    }
  }
  return t;
}

struct PoseTally {
  int32_t ok = 0;
  double yaw = 0, pitch = 0;
};

// Sums absolute differences, so that errors to opposite sides do not cancel out: +3 and -3 degrees
// give a mean of 3, not 0. Outcomes are matched to labels by index, which needs one outcome for
// each face in the upright frames.
PoseTally pose_tally(const std::vector<LabelledFace>& faces, const Measurements& m) {
  PoseTally p;
  const std::vector<Outcome>& outcomes = m.labelled[0][FO_CAPTURE_NETWORK];
  for (size_t i = 0; i < faces.size(); ++i) {
    if (outcomes[i].status != FO_STATUS_OK) continue;
    ++p.ok;
    p.yaw += std::abs(outcomes[i].yaw - faces[i].yaw);
    p.pitch += std::abs(outcomes[i].pitch - faces[i].pitch);
  }
  return p;
}

struct LipsTally {
  int32_t closed = 0, open = 0;      // among the labels
  int32_t judged = 0, agreeing = 0;  // of those, with status 0
  int32_t closed_called_open = 0, open_called_closed = 0;
};

// Judges the lips flag only on mouths whose label is clear. A gap of 0.3 is closed and one of 9 is
// open, while 3 is skipped, as are the limits 0.5 and 8 themselves. The closed and open counts
// include faces that were refused; of the judged ones, each either agrees or falls into one of the
// two mismatch counts.
LipsTally lips_tally(const std::vector<LabelledFace>& faces, const Measurements& m) {
  LipsTally l;
  const std::vector<Outcome>& outcomes = m.labelled[0][FO_PREVIEW_FULL];
  for (size_t i = 0; i < faces.size(); ++i) {
    const double gap = inner_lip_gap(faces[i].points);
    const bool closed = gap < kMostClosedGap;
    if (!closed && gap <= kLeastOpenGap) continue;
    ++(closed ? l.closed : l.open);
    if (outcomes[i].status != FO_STATUS_OK) continue;
    ++l.judged;
    l.agreeing += outcomes[i].lips_closed == closed;
    l.closed_called_open += closed && !outcomes[i].lips_closed;
    l.open_called_closed += !closed && outcomes[i].lips_closed;
  }
  return l;
}

// Text beyond 511 characters is cut off without an error, so longer sentences need a larger
// buffer. The attribute lets the compiler check the arguments against the format.
__attribute__((format(printf, 1, 2))) std::string printed(const char* format, ...) {
  char text[512];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  return text;
}

// Multiplying by the double first avoids an integer division. The pose means use it with a part of
// 1 and the sum as scale: a sum of 90 degrees over 60 faces gives 90 * 1 / 60 = 1.5.
std::optional<double> ratio(int32_t part, int32_t whole, double scale = 100) {
  return whole > 0 ? std::optional(scale * part / whole) : std::nullopt;
}

// The file of reached figures is written through this too, so its values are rounded to two
// decimals.
std::string shown(std::optional<double> value, const char* unit = "") {
  return value ? printed("%.2f%s", *value, unit) : "n/a";
}

const Margin& margin_of(const std::string& name) {
  for (const Margin& m : kMargins) {
    if (name.ends_with(m.suffix)) return m;
  }
  throw std::runtime_error("no figure is called " + name);
}

}  // namespace

Figures figures_of(const std::vector<LabelledFace>& faces, const Measurements& m,
                   const Plan& plan) {
  // The settings are kept as figures so that a comparison between runs with different plans is
  // reported. Names tie a run to the recorded file: after renaming a figure, falls reports the old
  // name as no longer measured.
  Figures f = {{"faces.setting", double(faces.size())},
               {"every.setting", double(plan.every)},
               {"empty.setting", double(plan.empty_per_kind)},
               {"clips.setting", double(plan.clip_every)}};
  for (int32_t c = 0; c < kConditionCount; ++c) {
    for (const Row& row : kRows) {
      const Tally t = tally(m, c, row);
      const std::string key = printed("%s.%s", kConditionNames[c].key, row.key);
      f.push_back({key + ".error", t.mean_error()});
      f.push_back({key + ".ok", t.share()});
    }
  }
  for (const Row& row : kRows) {
    const Tally t = tally(m, 0, row);
    for (int32_t p = 0; p < kPartCount; ++p)
      f.push_back({printed("bgr.%s.%s.error", row.key, kParts[p].name), t.part_error(p)});
  }
  const PoseTally pose = pose_tally(faces, m);
  f.push_back({"pose.yaw", ratio(1, pose.ok, pose.yaw)});
  f.push_back({"pose.pitch", ratio(1, pose.ok, pose.pitch)});
  for (uint32_t submode = 0; submode < kSubmodeCount; ++submode) {
    const Refusals r = refusals(m, submode, -1);
    f.push_back({printed("noface.submode%u.refused", submode), ratio(r.refused, r.frames)});
  }
  const LipsTally lips = lips_tally(faces, m);
  f.push_back({"lips.agree", ratio(lips.agreeing, lips.judged)});
  for (const Row& row : kRows) {
    const ClipTally t = clip_tally(m, row);
    // A row without clips adds no figures at all, rather than empty ones, so falls reports any
    // that were recorded earlier as no longer measured.
    if (t.clips == 0) continue;
    const std::string key = printed("clips.%s", row.key);
    f.push_back({key + ".error", t.frames.mean_error()});
    f.push_back({key + ".ok", t.frames.share()});
    f.push_back({key + ".found", ratio(t.found, t.clips)});
  }
  return f;
}

void print_tables(std::ostream& out, const std::vector<LabelledFace>& faces,
                  const Measurements& m) {
  out << "| sub-mode | error | faces with status 0 |\n|---|---|---|\n";
  for (const Row& row : kRows) {
    const Tally t = tally(m, 0, row);
    // The strings from shown are temporaries that live until the end of this statement, so their
    // c_str pointers stay valid while printed reads them.
    out << printed("| %s | %s | %s (%d of %d) |\n", row.name, shown(t.mean_error()).c_str(),
                   shown(t.share(), " %").c_str(), t.ok, t.measured);
  }

  out << "\n| upright BGR: error of each part |";
  for (const Part& part : kParts) out << ' ' << part.name << " |";
  out << ' ' << kEveryPoint.name << " |\n|---|";
  // Runs one step past the parts, for the column over all points.
  for (int32_t p = 0; p <= kPartCount; ++p) out << "---|";
  out << '\n';
  for (const Row& row : kRows) {
    const Tally t = tally(m, 0, row);
    out << "| " << row.name << " |";
    for (int32_t p = 0; p < kPartCount; ++p) out << ' ' << shown(t.part_error(p)) << " |";
    out << ' ' << shown(t.mean_error()) << " |\n";
  }

  out << "\n| frames: error, faces with status 0 |";
  for (const Row& row : kRows) out << ' ' << row.name << " |";
  // One cell for the label and one for each entry of kRows; a new row there needs another cell
  // here.
  out << "\n|---|---|---|---|---|\n";
  // Starts at 1 because the first table already shows condition 0, the upright frames.
  for (int32_t c = 1; c < kConditionCount; ++c) {
    out << "| " << kConditionNames[c].name << " |";
    for (const Row& row : kRows) {
      const Tally t = tally(m, c, row);
      out << printed(" %s, %d of %d |", shown(t.mean_error()).c_str(), t.ok, t.measured);
    }
    out << '\n';
  }

  out << "\n| no face: refused |";
  for (uint32_t submode = 0; submode < kSubmodeCount; ++submode)
    out << " sub-mode " << submode << " |";
  out << "\n|---|---|---|---|---|---|---|\n";
  // Kind -1 gives the line for all kinds together. The size is converted to a signed type because,
  // compared with an unsigned one, -1 would become a huge number and the loop would not run.
  for (int32_t kind = -1; kind < int32_t{std::size(kEmptinesses)}; ++kind) {
    out << "| " << (kind < 0 ? "all" : kEmptinessNames[kind]) << " |";
    for (uint32_t submode = 0; submode < kSubmodeCount; ++submode) {
      const Refusals r = refusals(m, submode, kind);
      out << printed(" %d of %d |", r.refused, r.frames);
    }
    out << '\n';
  }

  const PoseTally pose = pose_tally(faces, m);
  out << printed(
      "\nPose in capture 0, upright BGR, over %d faces with status 0: mean absolute error of yaw "
      "%s "
      "and of pitch %s degrees.\n",
      pose.ok, shown(ratio(1, pose.ok, pose.yaw)).c_str(),
      shown(ratio(1, pose.ok, pose.pitch)).c_str());
  const LipsTally lips = lips_tally(faces, m);
  out << printed(
      "Lips flag in preview 3, upright BGR: of %d closed mouths (inner-lip gap below %g %% of the "
      "side) and %d open ones (above %g %%), %d have status 0, and the flag agrees on %d (%s); it "
      "calls %d closed ones open and %d open ones closed.\n",
      lips.closed, kMostClosedGap, lips.open, kLeastOpenGap, lips.judged, lips.agreeing,
      shown(ratio(lips.agreeing, lips.judged), " %").c_str(), lips.closed_called_open,
      lips.open_called_closed);

  // Frames are counted from 0 in the code and from 1 in the text, hence the + 1 on the first
  // covered frame. The last one needs none, since its index is already one less than the sum.
  out << printed(
      "\n| clips of %d frames, covered from frame %d to %d | frames with status 0 | error | found "
      "again within %d frames |\n|---|---|---|---|\n",
      kClipFrames, kFirstCovered + 1, kFirstCovered + kCoveredFrames, kRefindFrames);
  for (const Row& row : kRows) {
    const ClipTally t = clip_tally(m, row);
    if (t.clips == 0) continue;
    out << printed("| %s, %d clips | %s (%d of %d) | %s | %d of %d |\n", row.name, t.clips,
                   shown(t.frames.share(), " %").c_str(), t.frames.ok, t.frames.measured,
                   shown(t.frames.mean_error()).c_str(), t.found, t.clips);
  }
}

void write_figures(std::ostream& out, const Figures& figures) {
  for (const Figure& f : figures) out << f.name << ' ' << shown(f.value) << '\n';
}

Figures read_figures(std::istream& in) {
  Figures figures;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string name, value;
    if (!(words >> name >> value)) throw std::runtime_error("not a figure: " + line);
    // Called only for its exception, so that a misspelt name stops the reading here.
    margin_of(name);
    figures.push_back({name, value == "n/a" ? std::nullopt : std::optional(std::stod(value))});
  }
  return figures;
}

// Walks the reached figures, so a figure that is new in this run is not judged until it is
// recorded. A missing name is reported even if its reached value was empty, because that check
// comes first.
std::vector<std::string> falls(const Figures& reached, const Figures& now) {
  std::vector<std::string> lines;
  for (const Figure& before : reached) {
    const auto after = std::ranges::find(now, before.name, &Figure::name);
    if (after == now.end()) {
      lines.push_back(before.name + " is no longer measured");
      continue;
    }
    const Margin& m = margin_of(before.name);
    const std::optional<double> reached_value = before.value;
    const std::optional<double> value = after->value;
    if (!reached_value) continue;  // nothing was reached yet
    // A figure that had a value and now has none counts as fallen.
    bool fell = !value;
    if (value) {
      const double change = *value - *reached_value;
      // Multiplying by better turns every worsening negative. An error going from 1.30 to 1.36
      // gives -1 * 0.06 = -0.06, which is below -0.05 and falls; 1.34 gives -0.04 and passes.
      // Settings are whole numbers, which two decimals keep exactly, so they can be compared for
      // equality.
      fell = m.better == 0 ? change != 0 : m.better * change < -m.margin;
    }
    if (fell) {
      lines.push_back(printed("%s: %s now, %s reached", before.name.c_str(),
                              shown(after->value).c_str(), shown(before.value).c_str()));
    }
  }
  return lines;
}

}  // namespace accuracy
