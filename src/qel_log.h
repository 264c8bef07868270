// The base library's log voice: each line goes to the Android log and to standard output.
#pragma once

namespace qel {

[[gnu::format(printf, 1, 2)]] void log_error(const char* format, ...);

// Reports that a working block could not be had at `line` of the source file `file`.
void log_null_block(const char* file, int line);

}  // namespace qel
