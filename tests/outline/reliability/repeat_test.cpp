// The same frames give the same results on every run, and the same within a pixel on every
// machine. Each run writes its results to outcomes.txt; where OUTCOMES_OF_HOST names the file of
// the host preset's run, they are compared with it, so `make test-host test-aarch64` compares the
// two.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/outline/caller.h"
#include "tests/outline/reliability/scenes.h"

namespace reliability {
namespace {

constexpr int64_t kFrames = Video::kPeriod;
constexpr int32_t kMostPixels = 1;

// One line for each frame of each sub-mode in each format: the sub-mode, the format, the frame,
// the call's status, and for each face its status and the coordinates of its points.
std::vector<std::string> play_all() {
  std::vector<std::string> lines;
  for (const uint32_t format : {QEL_FORMAT_NV21, QEL_FORMAT_BGR}) {
    const Video video(format);
    for (uint32_t submode = 0; submode <= FO_PREVIEW_REGRESSION_ALIAS; ++submode) {
      const support::Handle handle(support::config_of(submode));
      for (int64_t frame = 0; frame < kFrames; ++frame) {
        const Scene scene = video.at(frame);
        const Outcome outcome = outline_frame(handle, scene.frame->get(), scene.rects);
        std::ostringstream line;
        line << submode << ' ' << format << ' ' << frame << ' ' << outcome.status;
        for (const FaceOutcome& face : outcome.faces) {
          line << " | " << face.status;
          for (const int32_t coordinate : face.points) line << ' ' << coordinate;
        }
        lines.push_back(line.str());
      }
    }
  }
  return lines;
}

std::vector<std::string> words_of(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// Coordinates may differ by a pixel, every other word not at all.
bool agree(const std::string& ours, const std::string& theirs) {
  const std::vector<std::string> a = words_of(ours), b = words_of(theirs);
  if (a.size() != b.size()) return false;
  int after_bar = -1;
  for (size_t i = 0; i < a.size(); ++i) {
    after_bar = a[i] == "|" ? 0 : after_bar + (after_bar >= 0);
    const bool coordinate = after_bar > 1 && b[i] != "|";
    if (coordinate ? std::abs(std::stoi(a[i]) - std::stoi(b[i])) > kMostPixels : a[i] != b[i])
      return false;
  }
  return true;
}

const std::vector<std::string>& results() {
  static const std::vector<std::string> lines = play_all();
  return lines;
}

TEST(Results, AreTheSameOnEveryRun) {
  EXPECT_EQ(play_all(), results());
  std::ofstream out("outcomes.txt");
  for (const std::string& line : results()) out << line << '\n';
}

TEST(Results, AgreeWithTheHostsWithinAPixel) {
  const char* path = std::getenv("OUTCOMES_OF_HOST");
  std::ifstream host(path ? path : "");
  if (!host) GTEST_SKIP() << "no results of the host preset to compare with";
  std::vector<std::string> theirs;
  for (std::string line; std::getline(host, line);) theirs.push_back(line);
  ASSERT_EQ(theirs.size(), results().size());
  for (size_t i = 0; i < theirs.size(); ++i)
    EXPECT_TRUE(agree(results()[i], theirs[i])) << results()[i] << "\nhost: " << theirs[i];
}

}  // namespace
}  // namespace reliability
