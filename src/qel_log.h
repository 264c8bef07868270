// The base library's log voice: each line goes to the Android log and then to standard output,
// and both are handed the format and its arguments, so neither cuts a long line.
#pragma once

#include <cstdio>

#include "platform/log.h"

// A macro, so that the compiler checks the format against its arguments, which it evaluates twice.
#define QEL_LOG_ERROR(...)                                                \
  do {                                                                    \
    __z_android_log_print(::platform::kLogError, "LOG_DBG", __VA_ARGS__); \
    std::printf(__VA_ARGS__);                                             \
  } while (false)

namespace qel {

// Reports that a working block could not be had at `line` of the source file `file`.
void log_null_block(const char* file, int line);

}  // namespace qel
