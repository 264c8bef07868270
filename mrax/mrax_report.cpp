/*
 * Writes the profiler's records to the debug log: the fastest backend of each layer, the total of
 * the fastest times, and tables of output sums, times, parameter counts and MACs. print_profile
 * gathers the backends that were timed and hands them to the per-backend tables as columns, then
 * prints the two count tables. All the functions just read the registry, and return silently when
 * the workspace has none. The line numbers they log are fixed literals, independent of where the
 * calls stand.
 */
#include "mrax/mrax_report.h"

#include <cstdio>
#include <string>
#include <string_view>

#include "mrax/mrax_log.h"
#include "mrax/mrax_registry.h"
#include "mrax/mrax_workspace.h"

namespace MRAX {
namespace {

constexpr const char* kSource = "libmrax.cpp";
constexpr size_t kNameWidth = 30;
constexpr size_t kValueWidth = 16;

// The default argument is evaluated at the call, so the log shows the calling function's name. The
// text goes through "%s" because a layer name may contain a percent sign.
void print(const std::string& text, int32_t line, const char* function = __builtin_FUNCTION()) {
  mrax_log(kLogDebug, /*short_form=*/1, kSource, function, line, "%s", text.c_str());
}

constexpr const char* kSumTitle =
    "** -------------------------------- Compute Sum -------------------------------- **";
constexpr const char* kCostTitle =
    "** -------------------------------- Compute Cost -------------------------------- **";
constexpr const char* kParameterTitle =
    "** -------------------------------- Compute Parmetr Sum -------------------------------- **";
constexpr const char* kMacTitle =
    "** -------------------------------- Compute Macs Sum -------------------------------- **";
constexpr const char* kClosingRule =
    "** ------------------------------------------------------------------------------ **";

// The min keeps the unsigned subtraction from wrapping. Text longer than the width is not cut, it
// pushes the rest of its row to the right.
std::string right_aligned(std::string_view text, size_t width) {
  return std::string(width - std::min(width, text.size()), ' ').append(text);
}

// A backend without a record gives a blank field of full width, which keeps the later columns in
// place.
template <typename Number>
std::string value_field(const std::map<int32_t, Number>& by_backend, int32_t backend) {
  char text[32] = "";
  if (const auto found = by_backend.find(backend); found != by_backend.end()) {
    std::snprintf(text, sizeof text, "%g", static_cast<double>(found->second));
  }
  return right_aligned(text, kValueWidth);
}

// Prints twice the stored count: 50 appears as 100.
std::string count_row(std::string_view label, int64_t count) {
  return right_aligned(label, kNameWidth) + right_aligned(std::to_string(2 * count), kValueWidth);
}

struct Fastest {
  int32_t backend = 0;
  float seconds = 1000.0F;  // a backend that takes this long is never chosen
};

// Equal times go to the lowest id, as the map is walked in ascending order and only a smaller time
// replaces the best. Without any usable time the result is backend 0 with 1000 seconds.
Fastest fastest_of(const layer_profile& profile) {
  Fastest best;
  for (const auto& [backend, seconds] : profile.times) {
    if (seconds < best.seconds) best = {backend, seconds};
  }
  return best;
}

}  // namespace

// Logs one "name:backend" entry per layer. Times of 0.004 s on backend 27 and 0.003 s on 28 give
// "name:28".
void export_selection(_workspace_* ws) {
  if (!ws->registry) return;
  for (const auto& [name, profile] : ws->registry->layer_profiles.entries()) {
    mrax_log(kLogDebug, /*short_form=*/1, kSource, __func__, 889, "%s:%d", name.c_str(),
             fastest_of(profile).backend);
  }
}

// Sums the smallest time of each layer, in seconds. A layer without times adds the 1000 seconds
// that fastest_of starts from.
void print_min_cost(_workspace_* ws) {
  if (!ws->registry) return;
  float total = 0;
  for (const auto& [name, profile] : ws->registry->layer_profiles.entries()) {
    total += fastest_of(profile).seconds;
  }
  MRAX_LOG_AT(LogSite::here(1072, __func__, kSource), kLogDebug, "MinCost: %f", total);
}

void print_profile(_workspace_* ws) {
  if (ws->profile_all == 0 || !ws->registry) return;
  // The union over all layers, since a layer may lack times for some backends; each row then has
  // the same columns, in ascending id order.
  std::set<int32_t> backends;
  for (const auto& [name, profile] : ws->registry->layer_profiles.entries()) {
    for (const auto& [backend, seconds] : profile.times) backends.insert(backend);
  }
  if (ws->record_sums && !ws->use_gpu) print_profile_X(ws, backends, 0);
  print_profile_X(ws, backends, 1);
  print_profile_Y(ws, 0);
  print_profile_Y(ws, 1);
}

// Mode 0 prints the sums, any other mode the times. Each row is built as one string because every
// print call makes a separate log entry.
void print_profile_X(_workspace_* ws, const std::set<int32_t>& backends, int32_t mode) {
  if (!ws->registry) return;
  const bool sums = mode == 0;
  print(sums ? kSumTitle : kCostTitle, sums ? 1083 : 1087);

  std::string row = right_aligned("ops_name", kNameWidth);
  for (const int32_t backend : backends)
    row += right_aligned(get_backend_name(backend), kValueWidth);
  print(row, 1096);

  for (const auto& [name, profile] : ws->registry->layer_profiles.entries()) {
    row = right_aligned(name, kNameWidth);
    for (const int32_t backend : backends) {
      row += sums ? value_field(profile.sums, backend) : value_field(profile.times, backend);
    }
    print(row, 1127);
  }
  print(kClosingRule, 1129);
}

void print_profile_Y(_workspace_* ws, int32_t mode) {
  if (!ws->registry) return;
  const bool parameters = mode == 0;
  print(parameters ? kParameterTitle : kMacTitle, parameters ? 1146 : 1150);
  print(right_aligned("ops_name", kNameWidth), 1157);

  const backend_registry& registry = *ws->registry;
  int64_t total = 0;
  // Both operands are const maps of the same type, so the loop walks the chosen one without
  // copying it. The total adds up the stored counts and is doubled once, in count_row: 100 and 50
  // show as 200 and 100, their total as 300.
  for (const auto& [name, count] : parameters ? registry.layer_param_counts : registry.layer_macs) {
    print(count_row(name, count), 1165);
    total += count;
  }
  print(count_row(parameters ? "Parmter Sum:" : "Macs Sum:", total), 1170);
  print(kClosingRule, 1172);
}

}  // namespace MRAX
