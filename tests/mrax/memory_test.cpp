// The log, error texts, guarded blocks and the memory pool.
#include <array>
#include <ctime>

#include "mrax/mrax_mem_pool.h"
#include "tests/mrax/mrax_test.h"

namespace MRAX {
namespace {

using testing::MatchesRegex;

// Exercises the logger, the error texts, the guarded heap blocks, the mrax_memp pool and
// save_data, judging much of it by the lines they log. A LogCapture has to be alive before the
// call under test, because its lines are read afterwards. The block and pool tests also pin down
// memory layout, so a change to a header size or to rounding shows up here as changed numbers.
// Failures are provoked by flipping guard bytes, by impossible sizes and by an InjectedFault
// limited to one scope.
TEST(Log, WritesBothForms) {
  const LogCapture log;
  mrax_log(kLogError, 0, "a/b/file.cpp", "function", 12, "x = %d", 5);
  // With 1 as the second argument the text goes out without the [file|function|line] suffix that 0
  // adds. The 5000 characters are more than one line may carry.
  mrax_log(kLogError, 1, "file.cpp", "function", 12, "%s", std::string(5000, 'y').c_str());

  const std::string stamp = R"(\[[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\|ERROR\])";
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 2);
  EXPECT_EQ(lines[0].priority, 6);
  EXPECT_EQ(lines[0].tag, "LOG_MRAX");
  EXPECT_THAT(lines[0].text, MatchesRegex(stamp + R"(x = 5\[file.cpp\|function\|12\])" + "\n"));
  // The newline is optional here because cutting an overlong text may take it away.
  EXPECT_THAT(lines[1].text, MatchesRegex(stamp + "y+\n?"));
  EXPECT_LE(std::ranges::count(lines[1].text, 'y'), 4095);

  // The date is the local one, with the month counted from 1.
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char date[16] = "";
  std::strftime(date, sizeof date, "[%Y-%m-%d ", &local);
  EXPECT_TRUE(lines[0].text.starts_with(date)) << lines[0].text;
}

TEST(Log, PrintsFromTheThresholdUp) {
  // Pairs a threshold with how many of the four levels still print. The out-of-range thresholds 7
  // and -1 behave like 3: only errors get through.
  for (const auto& [level, printed] : {std::pair{0, 4}, {1, 3}, {2, 2}, {3, 1}, {7, 1}, {-1, 1}}) {
    const LogThreshold threshold(level);
    const LogCapture log;
    for (int32_t i = kLogDebug; i <= kLogError; ++i) mrax_log(i, 1, "", "", 0, "line");
    ASSERT_EQ(log.lines().size(), printed) << level;
    // Priorities rise from 3 for debug to 6 for error, so the first printed line has 7 minus the
    // count: threshold 1 prints three lines, beginning at priority 4.
    EXPECT_EQ(log.lines().front().priority, 7 - printed);
  }
}

TEST(Errors, HaveTextsAndNameTheirReporter) {
  EXPECT_STREQ(get_error_text(0), "Success");
  EXPECT_STREQ(get_error_text(kErrInvalidArgument), "Invalid Arg");
  EXPECT_STREQ(get_error_text(kErrSyscallFailed), "Syscall Error");
  EXPECT_STREQ(get_error_text(kErrException), "Unknow Error");
  EXPECT_STREQ(get_error_text(kErrNullArgument + 1), "Unknow Error");
  // A code composed with a module gets a third text, different from the fallback for the plain
  // unlisted code above.
  EXPECT_STREQ(get_error_text(make_error(Module::kQopt, Reason::kNullArgument)), "Error None");

  const LogCapture log;
  report_error(make_error(Module::kQopt, Reason::kNullArgument));
  // Module 21 is 0x15, which stands in bits 12 to 19 of 0xf001501a. The location is that of the
  // reporting caller.
  EXPECT_TRUE(log.contains("return error 0xf001501a in moudle 21[memory_test.cpp|TestBody|"));
}

TEST(GuardedBlock, ReportsDamageAndFreesOnlyWithAnIntactHeader) {
  const LogCapture log;
  auto* block = static_cast<uint8_t*>(mrax_malloc_default(101, "f", "g", 1));
  // Hands over a copy of the pointer, since mrax_free_default nulls what it is given even when it
  // refuses to free. The test can then go on using block.
  const auto frees = [block] {
    void* pointer = block;
    const int64_t before = support::live_allocations();
    mrax_free_default(&pointer, "../x/f", "g", 2);
    EXPECT_EQ(pointer, nullptr);
    return support::live_allocations() < before;
  };
  {
    // This byte lies in the header before the payload. Flipping the same bit twice restores it, so
    // the later free finds the header intact.
    block[-24] ^= 1;
    EXPECT_FALSE(frees());
    // 133 is the payload of 101 bytes plus 32 bytes of guards. The file and line are those of the
    // free call, with the path cut to its last part.
    EXPECT_TRUE(log.contains("first, size = 133, flag = 0, in file f, in func g, in line 2"));
    block[-24] ^= 1;
  }
  // The first byte behind the payload belongs to the tail guard; damage there is reported, but the
  // block is still released.
  block[101] ^= 1;
  frees();  // a leak checker notices if it does not
  EXPECT_TRUE(log.contains("last, size = 133"));
}

TEST(GuardedBlock, RefusesEmptyAndImpossibleSizes) {
  const LogCapture log;
  TestWorkspace ws;
  EXPECT_FALSE(make_guarded<float>(0));
  EXPECT_TRUE(log.contains("size is 0, in file memory_test.cpp, in func TestBody, in line"));
  // The count is 2^62 + 1, so four bytes apiece would wrap to a request for only 4 bytes.
  EXPECT_FALSE(make_guarded<float>(SIZE_MAX / 4 + 2));
  // Adding the 32 guard bytes would wrap this size to 23.
  EXPECT_EQ(mrax_malloc_default(UINT64_MAX - 8, "f", "g", 1), nullptr);
  // The whole block's size, as the system was to be asked for it.
  EXPECT_EQ(mrax_malloc_default(PTRDIFF_MAX, "f", "g", 1), nullptr);
  // PTRDIFF_MAX + 32 is 2^63 + 31, of which the message shows only the low part, 31.
  EXPECT_TRUE(log.contains("size is 31, in file f, in func g, in line 1 malloc failed"));
  // A negative size is refused and reported as 0.
  EXPECT_EQ(mem_alloc(ws.registry.get(), -1), nullptr);
  EXPECT_TRUE(log.contains("size is 0, in file libmrax.cpp, in func mem_alloc, in line"));
  // As a 32-bit byte count, 2^30 + 1 floats would wrap to 4.
  EXPECT_FALSE(Scratch<float>(&ws, (size_t{1} << 30) + 1));
}

TEST(MemoryPool, SplitsFirstFitAndMergesOnBothSides) {
  const LogCapture log;
  alignas(32) std::array<char, 1024> buffer;
  mrax_memp pool(buffer.data(), buffer.size());
  void* a = pool.just_alloc(1);
  void* b = pool.just_alloc(33);
  void* c = pool.just_alloc(32);
  // Cells have a 40-byte header and payloads rounded up to 32: 1 becomes 32 and 33 becomes 64,
  // which gives the offsets 40, 112 and 216.
  EXPECT_EQ(a, &buffer[40]);
  EXPECT_EQ(b, &buffer[40 + 32 + 40]);
  EXPECT_EQ(c, &buffer[40 + 32 + 40 + 64 + 40]);

  pool.just_free(b);
  // Splitting the 64 bytes would leave 32, less than the 40 a header needs.
  EXPECT_EQ(pool.just_alloc(32), b) << "the rest is too small for a cell: it gets all 64 bytes";
  void* d = pool.just_alloc(1);
  EXPECT_GT(d, c);
  // The order covers the merge cases: a and c have no free neighbour, d joins c with the rest
  // behind it, and b joins a with everything after.
  for (void* block : {a, c, d, b}) pool.just_free(block);
  EXPECT_THAT(log.lines(), IsEmpty());

  EXPECT_EQ(pool.just_alloc(929), nullptr);
  EXPECT_TRUE(log.contains("MRAX Alloc failed."));
  // Of the buffer, 96 bytes cannot be handed out: 1024 - 96 = 928, while 929 would round up to
  // 960. Getting the address of a again shows that one cell spans everything.
  EXPECT_EQ(pool.just_alloc(928), a);
}

TEST(MemoryPool, SurvivesMisuse) {
  const LogCapture log;
  // Without a buffer the pool obtains its own 256 bytes, of which 256 - 96 = 160 can be handed
  // out, so the next request takes them all.
  mrax_memp own(nullptr, 256);
  void* block = own.just_alloc(160);
  ASSERT_NE(block, nullptr);
  own.just_free(static_cast<char*>(block) + 8);
  EXPECT_TRUE(log.contains("ptr = "));
  // Still full: the refused free of a shifted pointer has given nothing back.
  EXPECT_EQ(own.just_alloc(1), nullptr);
  // Rounding this up to a multiple of 32 would wrap to 0.
  EXPECT_EQ(own.just_alloc(UINT64_MAX), nullptr);

  // Even 127 bytes leave only 31 after the overhead of 96, one short of the smallest payload.
  // Freeing into such a pool has to be harmless as well.
  for (const size_t size : {1, 40, 127}) {
    std::vector<char> buffer(size);
    mrax_memp tiny(buffer.data(), size);
    EXPECT_EQ(tiny.just_alloc(1), nullptr);
    tiny.just_free(buffer.data());
  }
  EXPECT_TRUE(log.contains("dwSize = 1, pCellHeader = "));

  const auto fatal_lines = [&log] {
    return std::ranges::count_if(log.lines(), [](const support::LogLine& line) {
      return line.text.find("[FATALERROR] mrax_memp alloc failed.") != std::string::npos;
    });
  };
  // The log has been collecting since the start of the test, so only the difference counts.
  const auto before = fatal_lines();
  {
    const InjectedFault fault(Resource::kAllocation, 0);
    const mrax_memp unbacked(nullptr, 256);
  }
  EXPECT_EQ(fatal_lines() - before, 2) << "once for the block, once for the cells";
}

TEST(SaveData, StaysInsideItsFolder) {
  const TempFolder folder;
  const std::filesystem::path before = std::filesystem::current_path();
  // save_data writes to res_out below the current folder, hence the switch. It is undone before
  // TempFolder removes the directory.
  std::filesystem::current_path(folder.path());
  // Slashes in both names turn into underscores, so "../tag" cannot climb out of res_out. Only 3
  // of the 6 characters are to be written.
  save_data("../tag", "conv/1", "abcdef", 3);
  std::filesystem::current_path(before);
  EXPECT_EQ(std::filesystem::file_size(folder.path() + "/res_out/.._tag_08_conv_1.bin"), 3);
}

}  // namespace
}  // namespace MRAX
