// The handle through which the face layer holds a network, whichever set it came from.
//
// Loaders return null on any failure. Runners take packed B, G, R pixels of exactly the network's
// input size, `stride` bytes a row. They return kRunOk and point `*result` at the outputs, which
// stay valid until the handle's next run or its unload, or kRunFailed with `*result` untouched.
// A failed run costs that run alone: the next starts afresh. One handle serves one run at a time.
#pragma once

#include <cstdint>
#include <memory>

namespace outline {

struct FoModel;

inline constexpr int32_t kRunOk = 0;
inline constexpr int32_t kRunFailed = 1;

// Destroys a handle of any set; null is accepted. Returns 0.
int32_t unload_model(FoModel* model);

struct ModelDeleter {
  void operator()(FoModel* model) const { unload_model(model); }
};
using ModelPtr = std::unique_ptr<FoModel, ModelDeleter>;

}  // namespace outline
