// The shim shows the library's own definitions and code to the Python recipe, through ctypes.
#pragma once

#define SHIM_EXPORT extern "C" __attribute__((visibility("default")))
