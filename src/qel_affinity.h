// Binds the calling thread to CPUs. The system refuses a set in which no CPU exists, and the
// thread then stays as it was.
#pragma once

#include <cstdint>

#include "src/qel_image.h"

// These two return the system call's result.
int32_t qelBindToCpu(int32_t cpu);
int32_t qelBindToRange(int32_t first, int32_t last);

// A non-zero mask[j] selects CPU j. At most 64 bytes; a null mask binds nothing.
qelStatus qelBindToMask(const uint8_t* mask, int32_t length);

// These three use the range of qelGetBigCluster and return 0. `k` is clamped into the range.
int32_t qelBindToBigCore(int32_t k);
int32_t qelBindToBigCluster();
int32_t qelBindToLittleCores();
