// Makes one chosen allocation or thread start fail, and counts live heap blocks. It works by
// wrapping the C library at link time (add `fault_injection` to the test's DEPS), so the product
// needs no hook, and it sees only code that is linked statically into the test.
#pragma once

#include <cstdint>

namespace support {

enum class Resource {
  kAllocation,   // malloc and its relatives, operator new
  kThreadStart,  // pthread_create
};

// While it lives, request number `index` (from 0, over all threads) for `resource` is refused.
class InjectedFault {
 public:
  static constexpr int64_t kNever = -1;

  InjectedFault(Resource resource, int64_t index);
  ~InjectedFault();
  InjectedFault(const InjectedFault&) = delete;
  InjectedFault& operator=(const InjectedFault&) = delete;

  // Requests since construction, the refused one included.
  int64_t requests() const;
  bool happened() const { return index_ != kNever && requests() > index_; }

 private:
  Resource resource_;
  int64_t index_;
};

// Heap blocks taken and not yet given back, and their bytes. Compare two readings.
int64_t live_allocations();
int64_t live_bytes();

}  // namespace support
