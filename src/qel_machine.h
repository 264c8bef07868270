// Everything that the base library asks of the machine it runs on, behind one object, so that a
// test can put a phone of its own making in its place.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>

namespace qel {

// The kernel's 1024-bit CPU set.
struct CpuSet {
  // `cpu` is 0 to kCapacity - 1.
  void add(int cpu) { bits[cpu / 8] |= 1 << (cpu % 8); }
  bool operator==(const CpuSet&) const = default;

  static constexpr int kCapacity = 1024;
  std::array<uint8_t, kCapacity / 8> bits{};
};

// A value that the first reader computes, while any other waits for it.
template <typename T>
class Cached {
 public:
  template <typename Compute>
  T get(Compute compute) {
    std::call_once(once_, [&] { value_ = compute(); });
    return value_;
  }

 private:
  std::once_flag once_;
  T value_{};
};

struct Machine {
  const char* cpuinfo_path;
  const char* cpu_type_path;
  int32_t (*configured_cpus)();
  int32_t (*online_cpus)();
  // Binds the calling thread; 0 or -1.
  int32_t (*set_affinity)(const CpuSet& cpus);

  Cached<uint32_t> soc_id;
  Cached<uint32_t> sysfs_soc_id;
  Cached<int32_t> cpu_count;
};

Machine& machine();

// For tests, while no pool is running. Null restores the real machine.
void replace_machine(Machine* replacement);

}  // namespace qel
