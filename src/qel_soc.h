// Recognises the phone's system-on-chip and knows where its fast cores are. Each probe runs once
// in a process, and one that finds nothing is not repeated.
#pragma once

#include <cstdint>

// An id stands for every chip with the same arrangement of cores.
enum qelSocId : uint32_t {
  QEL_SOC_NONE = 0,
  QEL_SOC_OTHER = 1,  // sysfs names a chip that is not listed here
  QEL_SOC_SDM660 = 2,
  QEL_SOC_SDM710 = 3,
  QEL_SOC_SM6150 = 4,
  QEL_SOC_SDM636 = 5,
  QEL_SOC_SDM439 = 6,
  QEL_SOC_SDM845 = 7,
  QEL_SOC_SDM855 = 8,
  QEL_SOC_MT_OTHER = 128,
  QEL_SOC_MT6762 = 129,
  QEL_SOC_MT6765 = 130,
  QEL_SOC_MT6771 = 131,
  QEL_SOC_MT6885 = 132,
  QEL_SOC_980 = 257,
};

// From the Hardware line of /proc/cpuinfo, else from sysfs.
qelSocId qelGetSocId();
qelSocId qelGetSocIdFromSysfs();

// Configured CPUs, online or not; at least 1.
int32_t qelGetCpuCount();

// Writes the range of the big cores, which is all CPUs unless the device has eight and a known
// SoC. Returns 0 for eight CPUs of an unknown SoC, else 1.
int32_t qelGetBigCluster(uint32_t* first, uint32_t* last);

// The number of big cores of a known SoC, else 0.
int32_t qelGetSuggestedThreads();
