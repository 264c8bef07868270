/*
 * A first-fit allocator inside one buffer, either the caller's or its own. Cells lie back to back,
 * each a header followed by its payload, and a walk steps from one to the next by size until the
 * sentinel end_. Allocation splits a free cell and freeing merges it with free neighbours, both
 * under the mutex.
 */
#include "mrax/mrax_mem_pool.h"

#include <cstddef>
#include <functional>
#include <new>

#include "mrax/mrax_log.h"

namespace MRAX {
namespace {

constexpr uint64_t kGranule = 32;
constexpr uint64_t kLargestRequest = (uint64_t{1} << 31) - kGranule;

}  // namespace

// The header takes 40 bytes, so payloads are only 8-byte aligned although the area starts on a
// 32-byte boundary.
struct mrax_memp::Cell {
  uint64_t size;  // of the payload
  uint64_t in_use;
  uint64_t unused[3];

  std::byte* payload() { return reinterpret_cast<std::byte*>(this + 1); }
  Cell* next() { return reinterpret_cast<Cell*>(payload() + size); }
  void absorb_next() { size += sizeof(Cell) + next()->size; }

  static Cell* create_free(void* address, uint64_t size) { return new (address) Cell{size, 0, {}}; }
};

mrax_memp::mrax_memp(void* buffer, uint64_t size) {
  if (buffer == nullptr) {
    if (posix_memalign(&buffer, kGranule, size) == 0) {
      owned_.reset(buffer);
    } else {
      buffer = nullptr;
      MRAX_LOG(kLogError, "[FATALERROR] mrax_memp alloc failed.");
    }
  }

  size_t area = size;
  // Moves a caller's buffer up to the next 32-byte boundary and takes the skipped bytes off area.
  if (buffer != nullptr && std::align(kGranule, 0, buffer, area) != nullptr) {
    area -= area % kGranule;
    // Room for the first header, the sentinel and one granule: 1024 bytes leave a payload of 944.
    if (area >= 2 * sizeof(Cell) + kGranule) {
      first_ = Cell::create_free(buffer, area - 2 * sizeof(Cell));
      end_ = Cell::create_free(first_->next(), UINT64_MAX);
      return;
    }
  }
  MRAX_LOG(kLogError, "[FATALERROR] mrax_memp alloc failed.");
}

void* mrax_memp::just_alloc(uint64_t size) {
  if (size == 0 || first_ == nullptr) {
    MRAX_LOG(kLogError, "dwSize = %d, pCellHeader = %p", static_cast<int>(size),
             static_cast<void*>(first_));
    return nullptr;
  }
  // Tested before rounding up, which would wrap for a size near 2^64.
  if (size <= kLargestRequest) {
    const uint64_t need = (size + kGranule - 1) / kGranule * kGranule;
    const std::lock_guard lock(mutex_);
    for (Cell* cell = first_; cell != end_; cell = cell->next()) {
      if (cell->in_use != 0 || cell->size < need) continue;
      // Splits only if the rest can hold a header and a granule; otherwise the whole cell is
      // handed out. A request for 100 takes 128 of 944 and leaves a cell of 776.
      if (cell->size >= need + sizeof(Cell) + kGranule) {
        Cell::create_free(cell->payload() + need, cell->size - need - sizeof(Cell));
        cell->size = need;
      }
      cell->in_use = 1;
      return cell->payload();
    }
  }
  MRAX_LOG(kLogError, "MRAX Alloc failed.");
  return nullptr;
}

void mrax_memp::just_free(void* payload) {
  const std::lock_guard lock(mutex_);
  Cell* previous = nullptr;
  for (Cell* cell = first_; cell != end_; previous = cell, cell = cell->next()) {
    if (cell->payload() != payload) continue;
    cell->in_use = 0;
    // The next cell goes first, so that the previous one can then absorb both. No two free cells
    // stay adjacent.
    if (cell->next() != end_ && cell->next()->in_use == 0) cell->absorb_next();
    if (previous != nullptr && previous->in_use == 0) previous->absorb_next();
    return;
  }
  MRAX_LOG(kLogError, "ptr = %p, pCellHeader = %p", payload, static_cast<void*>(first_));
}

bool mrax_memp::contains(const void* address) const {
  // std::less orders pointers even when they belong to unrelated objects, where a plain < is
  // unspecified.
  const std::less<const void*> before;
  return !before(address, first_) && before(address, end_);
}

}  // namespace MRAX
