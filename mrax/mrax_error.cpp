/*
 * Turns an error code into a text and writes the log line for a failure, both by taking the code's
 * bit fields apart.
 */
#include "mrax/mrax_error.h"

#include <iterator>

namespace MRAX {
namespace {

// Also fills the table's slots for reasons that have no text, which keeps the later texts at their
// index.
constexpr const char* kUnknown = "Unknow Error";

// By reason.
constexpr const char* kErrorTexts[] = {"Success",
                                       "Out of Memory",
                                       kUnknown,
                                       "Invalid Arg",
                                       "Arg Not Implemented",
                                       "No Memory",
                                       "Bad State",
                                       "Func Not Implemented",
                                       "Expired",
                                       "Buffer OverFlow",
                                       "Buffer Error",
                                       "File Not Exist",
                                       "File Cannot Open",
                                       "Ops Not Implemented",
                                       "Image Not Implemented",
                                       "Buffer UnderFlow",
                                       "Double Free",
                                       "File Error",
                                       "Thirdparty Error",
                                       "Invalid Pointer",
                                       "Ops Not Init",
                                       "Syscall Error",
                                       "Queue Overflow",
                                       "Invalid call",
                                       kUnknown,
                                       kUnknown,
                                       "Error None"};

}  // namespace

const char* get_error_text(int32_t code) {
  // The low twelve bits are the index, whatever the module: 0xF0015004 has reason 4, "Arg Not
  // Implemented". Reasons past the end of the table get kUnknown, and code 0 reads "Success".
  const uint32_t reason = code & 0xFFF;
  return reason < std::size(kErrorTexts) ? kErrorTexts[reason] : kUnknown;
}

int32_t report_error(int32_t code, LogSite site) {
  // The mask drops the leading 0xF and the sign bits that the shift brings in, so 0xF0015004 logs
  // module 0x15, which is 21.
  MRAX_LOG_AT(site, kLogError, "return error 0x%x in moudle %d", code, (code >> 12) & 0xFF);
  return code;
}

}  // namespace MRAX
