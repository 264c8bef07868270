/*
 * Builds camera frames in memory from a decoded photo and runs the outline library on them. A
 * scene becomes a Layout, from which FrameRun makes the frame, loads an engine, pastes the photos
 * and derives the face rectangles. set_up_frame tests the handle and the pasting before it makes a
 * first call, then returns a closure that shares the FrameRun. Each call adds its statuses to a
 * tally, which is printed when the last copy of the closure goes and the engine is unloaded.
 */
#include "bench/frame_workloads.h"

#include <stb/stb_image.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "qel_outline.h"

namespace bench {
namespace {

// The face in the sample photo, and where the photo goes.
constexpr FoRect kPhotoFace = {170, 155, 354, 339};

struct Paste {
  int32_t left, top, shrink;
};

struct Layout {
  int32_t width, height;
  std::vector<Paste> photos;
  int32_t faces;
};

Layout layout_of(FrameScene scene) {
  switch (scene) {
    case FrameScene::kHd: return {1280, 720, {{384, 60, 1}}, 1};
    case FrameScene::kLarge: return {4000, 3000, {{1744, 1200, 1}}, 1};
    case FrameScene::kFive:
    case FrameScene::kOneOfFive: {
      Layout five = {1280, 720, {}, scene == FrameScene::kFive ? 5 : 1};
      // The left edges are 0, 256, 512, 768 and 1024, which divide the 1280 columns evenly; a
      // halved photo wider than 256 would run into its neighbour.
      for (int32_t i = 0; i < 5; ++i) five.photos.push_back({256 * i, 210, 2});
      return five;
    }
  }
  return {};
}

// An NV21 frame with packed planes: video-range BT.601, the chroma of each 2 x 2 block from its
// top-left pixel.
class Frame {
 public:
  // Both planes start at 128, a grey without colour, which remains wherever no photo is pasted.
  // The V and U bytes of a 2 x 2 block take two bytes per two columns, so a chroma row is as long
  // as a luma row, but there are half as many.
  explicit Frame(const Layout& layout)
      : luma_(static_cast<size_t>(layout.width) * layout.height, 128),
        chroma_(static_cast<size_t>(layout.width) * (layout.height / 2), 128),
        image_{.format = QEL_FORMAT_NV21, .width = layout.width, .height = layout.height} {
    // image_ holds raw pointers into the two vectors, so neither may be resized after this.
    image_.data[0] = luma_.data();
    image_.data[1] = chroma_.data();
    image_.pitch[0] = image_.pitch[1] = layout.width;
  }

  // Shrinking takes single source pixels without averaging: at shrink 2, pixel (10, 5) of the
  // paste comes from (20, 10) of the photo. The layout must keep the whole paste inside the frame,
  // since put indexes the planes directly.
  bool paste_photo(const Paste& paste) {
    int width = 0, height = 0;
    const std::unique_ptr<uint8_t, void (*)(void*)> rgb(
        stbi_load(QEL_SAMPLE_PHOTO, &width, &height, nullptr, 3), stbi_image_free);
    if (!rgb) return false;
    for (int32_t y = 0; y < height / paste.shrink; ++y) {
      for (int32_t x = 0; x < width / paste.shrink; ++x) {
        const uint8_t* p = rgb.get() + 3 * (paste.shrink * y * width + paste.shrink * x);
        put(paste.left + x, paste.top + y, p[0], p[1], p[2]);
      }
    }
    return true;
  }

  const qelImage* get() const { return &image_; }

 private:
  // White gives a luma of 16 + 219 = 235 and black 16. Pure red has gray 76.245, so its V is 128 +
  // 127.5 * 224 / 255 = 240.
  void put(int32_t x, int32_t y, double r, double g, double b) {
    const double gray = 0.299 * r + 0.587 * g + 0.114 * b;
    luma_[y * image_.width + x] = static_cast<uint8_t>(std::lround(16 + gray * 219 / 255));
    if (x % 2 == 0 && y % 2 == 0) {
      // With x even, x is also the byte offset of the block's pair, V first: pixel (6, 4) writes
      // bytes 6 and 7 of chroma row 2.
      uint8_t* vu = &chroma_[y / 2 * image_.width + x];
      vu[0] = static_cast<uint8_t>(std::lround(128 + (r - gray) / 1.402 * 224 / 255));
      vu[1] = static_cast<uint8_t>(std::lround(128 + (b - gray) / 1.772 * 224 / 255));
    }
  }

  std::vector<uint8_t> luma_, chroma_;
  qelImage image_;
};

struct FrameRun {
  FrameRun(uint32_t submode, const Layout& layout) : frame(layout) {
    FoLoadConfig config = {.mode = submode < FO_PREVIEW_FULL ? FO_MODE_CAPTURE : FO_MODE_PREVIEW,
                           .capture_submode = submode,
                           .preview_submode = submode};
    handle = qelfoLoadEngine(&config);
    for (const Paste& paste : layout.photos) {
      // The face's corners shrink and move with the photo. For the second of the five, at left
      // 256, top 210 and shrink 2, the rectangle is 341, 287, 433, 379.
      rects.push_back({paste.left + kPhotoFace.left / paste.shrink,
                       paste.top + kPhotoFace.top / paste.shrink,
                       paste.left + kPhotoFace.right / paste.shrink,
                       paste.top + kPhotoFace.bottom / paste.shrink});
      // After one failed paste the flag stays false and the remaining photos are not decoded.
      pasted = pasted && frame.paste_photo(paste);
    }
    // kOneOfFive pastes five photos but asks for one face, so the other rectangles are dropped
    // here, before the angles are sized to match.
    rects.resize(layout.faces);
    angles.assign(rects.size(), 0);
  }

  ~FrameRun() {
    std::string line = "calls by status, the call's: each face's:";
    for (const auto& [seen, calls] : statuses) line += " " + seen + " x" + std::to_string(calls);
    std::fprintf(stderr, "%s\n", line.c_str());
    qelfoUnloadEngine(&handle);
  }

  bool run() {
    const FoFaceList faces = {rects.data(), static_cast<int32_t>(rects.size()), angles.data()};
    FoFaceResult* results[FO_MAX_FACES] = {};
    const FoStatus status = qelfoDetectOutline(handle, frame.get(), &faces, results);
    // The key is the call's status, a colon and the statuses of the faces that got a result: a
    // call of status 0 with faces of 0 and 3 is counted under "0:03".
    std::string seen = std::to_string(status) + ":";
    for (const FoFaceResult* face : results) {
      if (face) seen += std::to_string(face->status);
    }
    ++statuses[seen];
    return status != FO_STATUS_FAILED && status != FO_STATUS_INVALID_ARGUMENT;
  }

  Frame frame;
  FoEngineHandle handle = nullptr;
  bool pasted = true;
  std::vector<FoRect> rects;
  std::vector<int32_t> angles;
  std::map<std::string, int> statuses;
};

}  // namespace

Run set_up_frame(uint32_t submode, FrameScene scene) {
  const auto state = std::make_shared<FrameRun>(submode, layout_of(scene));
  if (!state->handle || !state->pasted || !state->run()) return {};
  return [state] { return state->run(); };
}

}  // namespace bench
