// A first-fit allocator inside one block of memory, for workspaces that must not touch the system
// heap. The block is a chain of cells, each a 40-byte header and a payload; free neighbours are
// always merged.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace MRAX {

class mrax_memp {
 public:
  // Works in the caller's `buffer`, or allocates `size` bytes when that is null. A block too small
  // for one allocation gives a pool in which every allocation fails.
  mrax_memp(void* buffer, uint64_t size);

  // Both may be called from several threads. Sizes are rounded up to a multiple of 32.
  void* just_alloc(uint64_t size);
  void just_free(void* payload);

  [[nodiscard]] bool contains(const void* address) const;

 private:
  struct Cell;

  std::unique_ptr<void, decltype(&std::free)> owned_{nullptr, &std::free};
  Cell* first_ = nullptr;
  Cell* end_ = nullptr;  // a header without payload that closes the chain
  std::mutex mutex_;
};

}  // namespace MRAX
