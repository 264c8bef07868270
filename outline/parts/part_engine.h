// A face engine's share of the part steps: all that they read, remember and work in.
//
// The six preview steps of one face may run side by side, as each takes only its own part's state
// and work area. The capture steps share one work area and run one after another.
//
// Every step takes the caller's frame and gives FO_STATUS_OK, FO_STATUS_FAILED when a network or an
// allocation fails, or the status of a crop that could not be made, in which case it has written
// nothing. A step's input and output shapes may be the same array.
#pragma once

#include "outline/parts/part_layout.h"
#include "outline/parts/part_networks.h"
#include "outline/parts/part_state.h"
#include "outline/parts/part_tables.h"
#include "outline/sdm/sdm_work.h"
#include "src/qel_image.h"

namespace outline {

inline constexpr int32_t kClassifierSide = 32;

// The 32 x 32 B, G, R inputs of the classifiers.
struct PatchImages {
  qel::Image mouth;
  PerSide<qel::Image> eye;
  PerSide<qel::Image> eyebrow;
};

// Which landmark networks an engine makes colour crops for.
enum class NetworkCrops { kNone, kPreview, kCapture };

struct PartWork {
  // Throws std::bad_alloc.
  explicit PartWork(NetworkCrops crops);

  PerSide<SdmWork> eyebrow;
  PerSide<SdmWork> eye;
  SdmWork nose;
  SdmWork lips;

  PatchImages patch_images;
  qel::Image crop112;      // The input of the eye and lips networks.
  qel::Image mouth_image;  // 200 x 200; capture's lips crop before it is scaled to crop112.

  // Reusing one area keeps a capture's planes in the cache.
  SdmWork& capture() { return lips; }
};

struct PartEngine {
  // Throws std::bad_alloc. The networks are bound afterwards.
  explicit PartEngine(NetworkCrops crops) : work(crops) {}

  PartContext context;
  PartState state;
  PartWork work;
  PartNetworks networks;
  PartTables tables = trained_part_tables();
};

}  // namespace outline
