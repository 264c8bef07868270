// What the engine's tests share.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sched.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "mrax/mrax_kernel.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/fault_injection.h"
#include "tests/support/log_capture.h"

namespace MRAX {

using support::InjectedFault;
using support::LogCapture;
using support::LogThreshold;
using support::quant_of;
using support::Resource;
using support::TestWorkspace;
using support::values_of;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::Key;
using testing::Pair;

using Bytes = std::vector<uint8_t>;
using Floats = std::vector<float>;

// 1, 2, 3, ...
template <typename T>
std::vector<T> ramp(size_t count) {
  std::vector<T> values(count);
  // Counting happens in T, so a uint8_t ramp goes back to 0 after 255, while
  // ramp<uint16_t>(0xFFFF) just reaches 65535.
  std::iota(values.begin(), values.end(), T{1});
  return values;
}

// Whole numbers from 0 to 255, the same on every call.
template <typename T>
std::vector<T> noise(size_t count, uint32_t seed = 1) {
  // The standard fixes the sequence of minstd_rand, so expectations built on it hold with any
  // library.
  std::minstd_rand random(seed);
  std::vector<T> values(count);
  for (T& value : values) value = static_cast<T>(random() >> 8 & 0xFF);
  return values;
}

// Calls visit(n, c, h, w) for every element.
template <typename Visit>
void for_each_element(const tensor_shape& shape, Visit visit) {
  for (uint32_t i = 0; i < tensor_count(&shape); ++i) {
    const uint32_t plane = i / tensor_plane_size(&shape);
    // Elements come with w fastest, then h, c and n, whatever layout a tensor has. In a shape of
    // 1, 2, 2, 3 a plane has 6 elements, so i = 10 gives plane 1 and visits (0, 1, 1, 1).
    visit(plane / shape.c, plane % shape.c, i / shape.w % shape.h, i % shape.w);
  }
}

// The CPUs on which the calling thread may run.
inline std::vector<int32_t> allowed_cpus() {
  cpu_set_t set;
  sched_getaffinity(0, sizeof set, &set);
  std::vector<int32_t> cpus;
  // Goes upwards, so front() is the lowest allowed CPU.
  for (int32_t cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
  }
  return cpus;
}

// A folder that is removed with everything in it.
class TempFolder {
 public:
  TempFolder() : path_(testing::TempDir() + "mraxXXXXXX") {
    // mkdtemp replaces the six X in place, so path_ holds the real name only after this call.
    EXPECT_NE(mkdtemp(path_.data()), nullptr);
  }
  ~TempFolder() { std::filesystem::remove_all(path_); }

  const std::string& path() const { return path_; }

  void write(const std::string& name, const std::string& content) const {
    // name is appended as it is and therefore has to start with a slash. Parent folders are made
    // on the way.
    std::filesystem::create_directories(std::filesystem::path(path_ + name).parent_path());
    // The temporary stream is flushed and closed at the end of the statement, so the content can
    // be read right afterwards.
    std::ofstream(path_ + name) << content;
  }

 private:
  std::string path_;
};

}  // namespace MRAX
