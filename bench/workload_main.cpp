// workload NAME RUNS: sets one workload up and runs it RUNS times. One run's cost is the difference
// between the instruction counts for 2 runs and for 1; the first run also converts weights.

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <optional>
#include <string_view>

#include "bench/workloads.h"

namespace {

std::optional<unsigned> parse_count(std::string_view text) {
  unsigned count = 0;
  const auto [end, error] = std::from_chars(text.begin(), text.end(), count);
  if (error != std::errc() || end != text.end()) return std::nullopt;
  return count;
}

int usage() {
  std::fputs("usage: workload NAME RUNS\nNAME is one of:", stderr);
  for (const bench::Workload& workload : bench::workloads())
    std::fprintf(stderr, " %s", workload.name);
  std::fputs("\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return usage();
  const auto all = bench::workloads();
  const auto workload = std::ranges::find(all, std::string_view(argv[1]), &bench::Workload::name);
  const std::optional<unsigned> runs = parse_count(argv[2]);
  if (workload == all.end() || !runs) return usage();

  const bench::Run run = workload->set_up();
  bool ok = static_cast<bool>(run);
  for (unsigned i = 0; ok && i < *runs; ++i) ok = run();
  if (!ok) std::fprintf(stderr, "%s failed\n", workload->name);
  return ok ? 0 : 1;
}
