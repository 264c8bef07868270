// The selection text and the profiling reports.
#include "mrax/mrax_file.h"
#include "tests/mrax/mrax_test.h"

namespace MRAX {
namespace {

// What `report` logs, without the time stamps and line ends.
template <typename Report>
std::vector<std::string> printed_by(Report report, _workspace_* ws) {
  // At the debug level no line of the report is filtered out.
  const LogThreshold threshold(kLogDebug);
  const LogCapture log;
  report(ws);
  std::vector<std::string> lines;
  for (const support::LogLine& line : log.lines()) {
    // The first closing bracket ends the time stamp. A location suffix stays in the text, and the
    // last character, the line end, is dropped.
    const size_t start = line.text.find(']') + 1;
    lines.push_back(line.text.substr(start, line.text.size() - start - 1));
  }
  return lines;
}

TEST(Selection, KeepsLinesOfExactlyTwoPieces) {
  // Lines are split at colons and empty pieces do not count, so ":a::-3" has two pieces and is
  // kept, while "lonely:" and ":28" have one and "relu1:30:30" has three. Blanks around a name are
  // trimmed, "27x" reads as 27 and "x9" as 0, and the second Dense replaces the first.
  const std::string text =
      "\n\t\tDense:30\r\n\n conv/1 : 27x "
      "\nrelu1:30:30\n:28\nlonely:\nplain\n:a::-3\nb:x9\nDense:28";
  const auto expected =
      ElementsAre(Pair("Dense", 28), Pair("a", -3), Pair("b", 0), Pair("conv/1", 27));
  TestWorkspace ws;
  import_selection_alt(&ws, text);
  EXPECT_THAT(ws.registry->layer_backends_alt.entries(), expected);
  // The two ways of importing fill separate maps; the text form must leave this one alone.
  EXPECT_THAT(ws.registry->layer_backends.entries(), IsEmpty());

  const TempFolder folder;
  folder.write("/selection", text);
  // Nonzero means success here. The temporary returned by open_file owns the file until the
  // statement ends, which keeps the raw pointer valid during the import.
  EXPECT_NE(
      import_selection_file(&ws, open_file((folder.path() + "/selection").c_str(), "r").get()), 0);
  EXPECT_THAT(ws.registry->layer_backends.entries(), expected);
  // A folder has no text to read, so the import reports 0.
  EXPECT_EQ(import_selection_file(&ws, open_file(folder.path().c_str(), "r").get()), 0);
}

TEST(LayerMap, FindsItsEntriesInAnyOrder) {
  LayerMap<int> map;
  std::map<std::string, int> expected;
  for (const int key : noise<int>(300)) {
    // Only 11 names for 300 keys, so names recur and existing entries are found again.
    const std::string name = "layer" + std::to_string(key % 11);
    if (key < 4) {
      map.clear();
      expected.clear();
    }
    // A lookup must not insert: the next one for a missing name would then differ from std::map.
    ASSERT_EQ(map.find(name.c_str()) != nullptr, expected.contains(name));
    if (key % 2 == 0) {
      // A new entry has to start at 0, as in std::map. Odd keys skip this step, so that names can
      // also be looked up before they exist.
      ASSERT_EQ(++map[name.c_str()], ++expected[name]);
    }
  }
}

// Fills the registry with two layers whose names differ only in case. Every test gets a fresh
// workspace, so switching on profiling in one does not reach the other.
class Reports : public testing::Test {
 protected:
  Reports() {
    backend_registry& registry = *ws_.registry;
    // The first map holds costs by backend number, the second the sums. Backends 28 and 30 tie on
    // purpose.
    registry.layer_profiles["conv1"] = {{{27, 0.5F}, {28, 0.25F}, {30, 0.25F}}, {{28, 1234567.0}}};
    registry.layer_profiles["Conv1"] = {{{30, 1000.0F}}, {}};
    registry.layer_param_counts = {{"a", 10}, {"b", 20}};
  }

  TestWorkspace ws_;
};

TEST_F(Reports, PickEachLayersFastestBackend) {
  // The tie goes to 28, the lower number. A cost of 1000 is not low enough to select its backend,
  // so Conv1 is written with 0.
  EXPECT_THAT(printed_by(export_selection, &ws_), ElementsAre("Conv1:0", "conv1:28"));
  // 1000 for Conv1 plus 0.25 for conv1: the unselected cost still counts. The text includes the
  // line of the log call, so moving that call in libmrax.cpp changes this expectation.
  EXPECT_THAT(printed_by(print_min_cost, &ws_),
              ElementsAre("MinCost: 1000.250000[libmrax.cpp|print_min_cost|1072]"));
}

TEST_F(Reports, PrintTheirTablesOnlyInProfilingMode) {
  EXPECT_THAT(printed_by(print_profile, &ws_), IsEmpty());
  ws_.profile_all = 1;
  ws_.record_sums = true;
  std::string report = "\n";
  // The added bar makes trailing blanks visible, which are part of the expected layout.
  for (const std::string& line : printed_by(print_profile, &ws_)) report += line + "|\n";
  // Backends 27, 28 and 30 fill the three columns in that order, and a missing entry stays blank.
  // Parameter counts appear doubled: 10 and 20 are printed as 20 and 40, with 60 as their sum.
  EXPECT_EQ(report, R"(
** -------------------------------- Compute Sum -------------------------------- **|
                      ops_name            copt       copt_nhwc       qopt_nhwc|
                         Conv1                                                |
                         conv1                     1.23457e+06                |
** ------------------------------------------------------------------------------ **|
** -------------------------------- Compute Cost -------------------------------- **|
                      ops_name            copt       copt_nhwc       qopt_nhwc|
                         Conv1                                            1000|
                         conv1             0.5            0.25            0.25|
** ------------------------------------------------------------------------------ **|
** -------------------------------- Compute Parmetr Sum -------------------------------- **|
                      ops_name|
                             a              20|
                             b              40|
                  Parmter Sum:              60|
** ------------------------------------------------------------------------------ **|
** -------------------------------- Compute Macs Sum -------------------------------- **|
                      ops_name|
                     Macs Sum:               0|
** ------------------------------------------------------------------------------ **|
)");
  EXPECT_STREQ(get_backend_name(41), "u16_ref_nhwc");
  // 41 is the last number with a name; anything outside the table gives "null" instead of reading
  // past it.
  EXPECT_STREQ(get_backend_name(42), "null");
  EXPECT_STREQ(get_backend_name(-1), "null");
}

}  // namespace
}  // namespace MRAX
