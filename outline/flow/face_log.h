// The face layer's log. Every line goes to the phone's log and to standard output.
#pragma once

#include <cstdint>

#include "qel_outline.h"

namespace outline {

inline constexpr uint32_t kMaxLogLevel = 5;
inline constexpr uint32_t kLogLevelErrors = 1;  // The level before any load.
inline constexpr uint32_t kLogLevelProgress = 3;

// One level for the whole process; any thread may set it while others log.
void set_log_level(uint32_t level);

// `format` prints `value` as an int and ends its own line.
void log_error(const char* format, FoStatus value);

// The one informational line, which the regression-only preview writes on every call.
void log_preview();

}  // namespace outline
