// Puts a made-up phone in the real machine's place while it lives.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "src/qel_machine.h"

namespace support {

// Writes the files, then installs a table of their paths and of callbacks. The callbacks are plain
// functions without an object, so their state is static and two instances must not live at once.
class FakeMachine {
 public:
  using Cpus = std::vector<int>;

  // A null text stands for a missing file.
  explicit FakeMachine(int cpu_count, const char* cpuinfo = nullptr, const char* cpu_type = nullptr)
      : cpuinfo_path_(write_file("cpuinfo", cpuinfo)),
        cpu_type_path_(write_file("cpu_type", cpu_type)),
        machine_{cpuinfo_path_.c_str(), cpu_type_path_.c_str(), count_cpus, count_cpus, record} {
    cpu_count_ = cpu_count;
    qel::replace_machine(&machine_);
  }

  ~FakeMachine() {
    // The table is uninstalled before its memory goes away. The bindings are then emptied, as the
    // static list would otherwise carry over to the next instance.
    qel::replace_machine(nullptr);
    take_bindings();
    std::remove(cpuinfo_path_.c_str());
    std::remove(cpu_type_path_.c_str());
  }

  // The CPUs of each affinity call since the last reading.
  std::vector<Cpus> take_bindings() {
    const std::lock_guard lock(mutex_);
    return std::exchange(bindings_, {});
  }

 private:
  static std::string write_file(const char* name, const char* text) {
    const std::string path = testing::TempDir() + name + std::to_string(getpid());
    if (text) std::ofstream(path) << text;
    return path;
  }

  static int32_t count_cpus() { return cpu_count_; }

  static int32_t record(const qel::CpuSet& set) {
    const std::lock_guard lock(mutex_);
    Cpus& cpus = bindings_.emplace_back();
    for (int cpu = 0; cpu < qel::CpuSet::kCapacity; ++cpu) {
      // Bit cpu % 8 of byte cpu / 8 stands for a CPU: a value of 5 in byte 1 means CPUs 8 and 10.
      if ((set.bits[cpu / 8] >> (cpu % 8)) & 1) cpus.push_back(cpu);
    }
    return cpus.empty() ? -1 : 0;
  }

  static inline int cpu_count_;
  static inline std::mutex mutex_;
  static inline std::vector<Cpus> bindings_;

  // Must stay declared before machine_, which is built from their c_str() pointers, since members
  // are initialised in declaration order.
  std::string cpuinfo_path_, cpu_type_path_;
  qel::Machine machine_;
};

}  // namespace support
