// numpy's packed images as the library's records.
#pragma once

#include <cstdint>

#include "qel_outline.h"

inline qelImage bgr_image(uint8_t* pixels, int32_t width, int32_t height) {
  return {.format = QEL_FORMAT_BGR,
          .width = width,
          .height = height,
          .data = {pixels},
          .pitch = {3 * width}};
}
