// Images that the library makes for itself. All planes lie in one guarded block, owned through
// data[0]; the record itself, qelImage, is part of the public header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "qel_outline.h"
#include "src/qel_format.h"

// The result of every image operation.
enum qelStatus : int32_t {
  QEL_OK = 0,
  QEL_INVALID_ARGUMENT = 3,
  QEL_UNSUPPORTED_FORMAT = 4,
  QEL_OUT_OF_MEMORY = 5,
};

// Succeeded when data[0] is set; the pixels are not cleared. An odd size that the format cannot
// have leaves format, width and height set; after any other failure the record is all zero.
qelImage qelCreateImage(int32_t width, int32_t height, uint32_t format);
// Frees the planes and clears data[0].
qelStatus qelFreeImage(qelImage* image);
// Frees the planes and leaves the record as it is.
qelStatus qelReleaseImage(qelImage* image);

namespace qel {

template <typename Sample = uint8_t>
Sample* image_row(const qelImage& image, ptrdiff_t y, int plane = 0) {
  return reinterpret_cast<Sample*>(image.data[plane] + image.pitch[plane] * y);
}

// Owns a created image. False when empty or when creation failed.
class Image {
 public:
  Image() = default;
  Image(int32_t width, int32_t height, uint32_t format)
      : record_(qelCreateImage(width, height, format)) {}
  Image(Image&& other) noexcept : record_(std::exchange(other.record_, {})) {}
  Image& operator=(Image&& other) noexcept {
    std::swap(record_, other.record_);
    return *this;
  }
  ~Image() { qelFreeImage(&record_); }

  explicit operator bool() const { return record_.data[0] != nullptr; }
  qelImage* get() { return &record_; }
  const qelImage* get() const { return &record_; }
  qelImage& operator*() { return record_; }
  const qelImage& operator*() const { return record_; }
  const qelImage* operator->() const { return &record_; }

 private:
  qelImage record_{};
};

}  // namespace qel
