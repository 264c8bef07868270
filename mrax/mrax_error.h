// Error codes: 0xF0000000 | module << 12 | reason. Every error is negative; 0 and positive results
// are successes.
#pragma once

#include <cstdint>

#include "mrax/mrax_log.h"

namespace MRAX {

enum class Module : uint8_t { kCore = 0, kQoptRunner = 5, kCopt = 9, kQopt = 21 };

enum class Reason : uint16_t {
  kOutOfMemory = 0x01,
  kInvalidArgument = 0x03,
  kNotSupported = 0x04,
  kCannotOpenFile = 0x0C,
  kInvalidPointer = 0x13,
  kSyscallFailed = 0x15,
  kException = 0x18,
  kBadWorkspace = 0x19,
  kNullArgument = 0x1A,
};

constexpr int32_t make_error(Module module, Reason reason) {
  return static_cast<int32_t>(0xF0000000U | static_cast<uint32_t>(module) << 12 |
                              static_cast<uint32_t>(reason));
}

// The errors of the engine core.
inline constexpr int32_t kErrOutOfMemory = make_error(Module::kCore, Reason::kOutOfMemory);
inline constexpr int32_t kErrInvalidArgument = make_error(Module::kCore, Reason::kInvalidArgument);
inline constexpr int32_t kErrNotSupported = make_error(Module::kCore, Reason::kNotSupported);
inline constexpr int32_t kErrCannotOpenFile = make_error(Module::kCore, Reason::kCannotOpenFile);
inline constexpr int32_t kErrInvalidPointer = make_error(Module::kCore, Reason::kInvalidPointer);
inline constexpr int32_t kErrSyscallFailed = make_error(Module::kCore, Reason::kSyscallFailed);
inline constexpr int32_t kErrException = make_error(Module::kCore, Reason::kException);
inline constexpr int32_t kErrBadWorkspace = make_error(Module::kCore, Reason::kBadWorkspace);
inline constexpr int32_t kErrNullArgument = make_error(Module::kCore, Reason::kNullArgument);

// The text for a code's reason, "Unknow Error" when there is none.
const char* get_error_text(int32_t code);

// Logs the engine's standard failure line for `code` and returns `code`:
//   if (src == nullptr) return report_error(kErrNullArgument);
[[gnu::cold]] int32_t report_error(int32_t code, LogSite site = LogSite::here());

}  // namespace MRAX
