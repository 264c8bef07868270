// The one function of the phone's logging library, libzadilog.so.
#pragma once

namespace platform {

// Android's log priorities.
inline constexpr int kLogDebug = 3;
inline constexpr int kLogInfo = 4;
inline constexpr int kLogWarning = 5;
inline constexpr int kLogError = 6;

}  // namespace platform

extern "C" [[gnu::visibility("default"), gnu::format(printf, 3, 4)]] int __z_android_log_print(
    int priority, const char* tag, const char* format, ...);
