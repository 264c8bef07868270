// What the tests of the exports need to act as a caller.
#pragma once

#include <stb/stb_image.h>

#include <cstdint>
#include <memory>

#include "qel_outline.h"
#include "tests/support/test_frame.h"

namespace support {

// Both submode fields get the same number, and the mode follows from it, so a test names a single
// value.
inline FoLoadConfig config_of(uint32_t submode, uint32_t log_level = 1) {
  return {.mode = submode < FO_PREVIEW_FULL ? FO_MODE_CAPTURE : FO_MODE_PREVIEW,
          .capture_submode = submode,
          .preview_submode = submode,
          .log_level = log_level};
}

class Handle {
 public:
  // The configuration is taken by value because loading may write to it. A refused load leaves the
  // handle null, which tests can check through the conversion.
  explicit Handle(FoLoadConfig config) : handle_(qelfoLoadEngine(&config)) {}
  // A copy would unload the same engine handle a second time.
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { qelfoUnloadEngine(&handle_); }

  operator FoEngineHandle() const { return handle_; }

 private:
  FoEngineHandle handle_;
};

// The face in the sample photo.
inline constexpr FoRect kSampleRect = {170, 155, 354, 339};

inline TestFrame sample_frame(uint32_t format) {
  int width = 0, height = 0;
  const std::unique_ptr<uint8_t, void (*)(void*)> rgb(
      stbi_load(QEL_SAMPLE_PHOTO, &width, &height, nullptr, 3), stbi_image_free);
  return TestFrame::painted(format, width, height, [&](int32_t x, int32_t y) {
    // The decoder was asked for three channels, so the rows are packed RGB. The bytes are swapped
    // to BGR below.
    const uint8_t* pixel = rgb.get() + 3 * (y * width + x);
    return Bgr{pixel[2], pixel[1], pixel[0]};
  });
}

}  // namespace support
