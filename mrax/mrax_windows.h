// Sliding windows clipped to the input, for pooling and for convolutions that read no padded copy.
// Only the few windows at the borders are clipped, so an axis is walked as runs of outputs that use
// the same taps, and inner loops need no bounds tests.
#pragma once

#include <algorithm>
#include <cstdint>

namespace MRAX {

// The taps of one window that lie inside the input.
struct WindowTaps {
  int32_t first;   // index within the kernel
  int32_t count;   // 0 for a window wholly outside; `first` and `source` are then 0
  int32_t source;  // input position that tap `first` reads
};

// Consecutive outputs whose windows use the same taps. `taps.source` is that of the first.
struct WindowRun {
  int32_t first;
  int32_t count;
  WindowTaps taps;
};

struct WindowAxis {
  int32_t input;
  int32_t output;
  int32_t kernel;
  int32_t stride;  // at least 1
  int32_t pad;     // before the first input position

  constexpr int32_t origin(int32_t position) const { return position * stride - pad; }

  constexpr WindowTaps taps(int32_t position) const {
    const int32_t start = origin(position);
    const int32_t source = std::max(start, 0);
    const int32_t count = std::min(start + kernel, input) - source;
    return count > 0 ? WindowTaps{source - start, count, source} : WindowTaps{};
  }

  // The longest run that starts at `position`: all the unclipped windows, or one clipped window.
  constexpr WindowRun run(int32_t position) const {
    const int32_t start = origin(position);
    const int32_t slack = input - kernel - start;
    if (start < 0 || slack < 0) return {position, 1, taps(position)};
    return {position, std::min(slack / stride + 1, output - position), {0, kernel, start}};
  }

  template <typename Visitor>
  void for_each_run(Visitor visit) const {
    for (int32_t position = 0; position < output;) {
      const WindowRun next = run(position);
      visit(next);
      position += next.count;
    }
  }
};

struct Windows {
  WindowAxis rows;
  WindowAxis columns;
};

}  // namespace MRAX
