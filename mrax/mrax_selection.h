// The selection text, which pins layers to backends: one "layer name:backend id" per line. White
// space around either is dropped, other lines are ignored, and later lines win.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string_view>

namespace MRAX {

struct _workspace_;

// Add to the registry's `layer_backends` and `layer_backends_alt`. They may throw std::bad_alloc.
void import_selection(_workspace_* ws, std::string_view text);
void import_selection_alt(_workspace_* ws, std::string_view text);

// Reads `file` into `layer_backends`. Non-zero when its end was reached, 0 after a read error.
int32_t import_selection_file(_workspace_* ws, std::FILE* file);

}  // namespace MRAX
