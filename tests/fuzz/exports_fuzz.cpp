// Drives the five exports with what a careless or hostile caller might hand them: any sub-mode or
// configuration, every frame format and some unknown ones, sizes from 1 pixel up, odd sizes, padded
// and malformed pitches, rectangles and angles over all of i32, face counts around the limits, null
// pointers, and sequences of frames on one handle. Every plane is an allocation of its own that
// ends with its last byte, so an overread is seen. What must hold is that every call ends in a
// documented status and that each face record agrees with its own status.
//
// The input is read from its front, field by field, and missing bytes read as 0:
//
//   u8 configuration: 0-5 the sub-modes, 6 an unknown mode, 7 a raw 24-byte FoLoadConfig follows
//   u8 frames on the handle, minus one (modulo 4)
//   per frame:
//     u8 null pointers: bit 0 handle, 1 image, 2 face list, 3 rectangles, 4 angles, 5 results,
//        6 also ask for the lips status, 7 a null plane (the plane is the padding byte's top bits)
//     u8 format: index into kFormats, or past its end a raw u32 follows
//     u8 pixels: 0 the sample photo, 1 noise, else that gray value
//     u8 photo scale: 1, 1/2, 2, 1/4
//     i16, i16 the photo's offset in the frame
//     u16, u16 width and height; 0 sizes the frame to the photo
//     u8 padding: bits 0-4 bytes added to each row, bit 5 a raw i32 pitch follows for the plane
//        in bits 6-7
//     i8 face count, then for each of the first eight faces:
//       u8 rectangle kind: 0 the photo's face moved by four i8 in steps of 4 pixels, 1 four raw
//          i32, 2 four i16
//       u8 angle kind: even an i16 follows, odd an i32
#include <stb/stb_image.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "qel_outline.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/outline/caller.h"
#include "tests/support/test_frame.h"

namespace {

constexpr std::array<uint32_t, 6> kFormats = {QEL_FORMAT_BGR,  QEL_FORMAT_NV21, QEL_FORMAT_NV12,
                                              QEL_FORMAT_GRAY, QEL_FORMAT_YV12, QEL_FORMAT_YUV420P};
constexpr int kMostFaces = 8;
constexpr int64_t kMostPixels = int64_t{1} << 22;
constexpr int32_t kMostPitch = 32767;  // that the library accepts
constexpr int64_t kMostRelaidBytes = int64_t{1} << 28;

using fuzz::Reader;

struct Photo {
  int width = 0, height = 0;
  std::unique_ptr<uint8_t, void (*)(void*)> rgb{nullptr, stbi_image_free};
};

const Photo& sample_photo() {
  static const Photo photo = [] {
    Photo loaded;
    loaded.rgb.reset(stbi_load(QEL_SAMPLE_PHOTO, &loaded.width, &loaded.height, nullptr, 3));
    FUZZ_CHECK(loaded.rgb != nullptr);
    return loaded;
  }();
  return photo;
}

// Handles log nothing: logging only slows the run. Capture keeps nothing between calls, so its
// handles live for the whole run; a preview handle remembers faces, so each input gets a fresh one
// and a failure can be replayed.
FoEngineHandle handle_for(Reader& in, std::optional<support::Handle>& own) {
  static std::array<std::unique_ptr<support::Handle>, FO_PREVIEW_FULL> capture;
  const uint8_t choice = in.next<uint8_t>() % 8;
  if (choice < FO_PREVIEW_FULL) {
    if (!capture[choice])
      capture[choice] = std::make_unique<support::Handle>(support::config_of(choice, 0));
    FUZZ_CHECK(*capture[choice] != nullptr);
    return *capture[choice];
  }
  FoLoadConfig config = support::config_of(choice, 0);
  if (choice == 6) config.mode = 2;
  if (choice == 7) {
    config = in.next<FoLoadConfig>();
    if (config.log_level <= 5) config.log_level = 0;  // valid levels only add output
  }
  own.emplace(config);
  if (choice < 6) FUZZ_CHECK(*own != nullptr);
  if (choice == 6 || config.log_level > 5) FUZZ_CHECK(*own == nullptr);
  return *own;
}

struct Frame {
  support::TestFrame pixels;
  double scale;
  int32_t dx, dy;
  std::vector<uint8_t> relaid;  // a plane laid out anew for a pitch of the input's choosing
};

// Gives a plane the pitch that the input names. The library cannot tell a pitch that it accepts
// from a true one, so such a plane is laid out anew with it, ending with its last byte as a
// caller's would. Any other pitch is set over the pixels where they stay, so that a read that
// trusts it is caught.
void set_pitch(Frame& frame, int plane, int32_t pitch) {
  qelImage& image = *frame.pixels.get();
  const auto [row_bytes, rows] =
      support::TestFrame::extent_of(image.format, image.width, image.height, plane);
  const bool semi_planar = image.format == QEL_FORMAT_NV12 || image.format == QEL_FORMAT_NV21;
  // A semi-planar chroma pitch of 0 names the luma's.
  const int32_t read_with = pitch == 0 && semi_planar && plane == 1 ? image.pitch[0] : pitch;
  if (rows >= 1 && row_bytes >= 1 && image.data[plane] != nullptr && read_with >= row_bytes &&
      read_with <= kMostPitch) {
    const int64_t bytes = int64_t{read_with} * (rows - 1) + row_bytes;
    if (bytes > kMostRelaidBytes) return;  // more than a test may hold: the true pitch stays
    frame.relaid.assign(static_cast<size_t>(bytes), 0);
    for (int32_t r = 0; r < rows; ++r) {
      std::memcpy(&frame.relaid[static_cast<size_t>(r) * read_with],
                  image.data[plane] + static_cast<ptrdiff_t>(r) * image.pitch[plane], row_bytes);
    }
    image.data[plane] = frame.relaid.data();
  }
  image.pitch[plane] = pitch;
}

Frame read_frame(Reader& in, uint32_t format, uint8_t nulls) {
  const uint8_t content = in.next<uint8_t>();
  const double scale = std::array{1.0, 0.5, 2.0, 0.25}[in.next<uint8_t>() % 4];
  const int32_t dx = in.next<int16_t>() % 512;
  const int32_t dy = in.next<int16_t>() % 512;
  int32_t width = in.next<uint16_t>();
  int32_t height = in.next<uint16_t>();
  const Photo& photo = sample_photo();
  if (width == 0) width = std::max(1, static_cast<int32_t>(photo.width * scale) + std::abs(dx));
  if (height == 0) height = std::max(1, static_cast<int32_t>(photo.height * scale) + std::abs(dy));
  height =
      static_cast<int32_t>(std::min<int64_t>(height, std::max<int64_t>(1, kMostPixels / width)));

  const uint8_t padding = in.next<uint8_t>();
  Frame frame{support::TestFrame::painted(
                  format, width, height,
                  [&](int32_t x, int32_t y) -> support::Bgr {
                    if (content == 1) {
                      const uint32_t hash = (x * 73856093U) ^ (y * 19349663U);
                      return {uint8_t(hash), uint8_t(hash >> 8), uint8_t(hash >> 16)};
                    }
                    if (content > 1) return {content, content, content};
                    const int32_t px = static_cast<int32_t>((x - dx) / scale);
                    const int32_t py = static_cast<int32_t>((y - dy) / scale);
                    if (px < 0 || py < 0 || px >= photo.width || py >= photo.height) return {};
                    const uint8_t* rgb = photo.rgb.get() + 3 * (ptrdiff_t{py} * photo.width + px);
                    return {rgb[2], rgb[1], rgb[0]};
                  },
                  padding & 31),
              scale, dx, dy};

  qelImage* image = frame.pixels.get();
  const int plane = (padding >> 6) % 3;
  if (padding & 32) set_pitch(frame, plane, in.next<int32_t>());
  if ((nulls & 128) != 0) image->data[plane] = nullptr;
  return frame;
}

FoRect read_rect(Reader& in, const Frame& frame) {
  switch (in.next<uint8_t>() % 3) {
    case 0: {
      const auto at = [&](int32_t v, int32_t offset) {
        return static_cast<int32_t>(v * frame.scale) + offset + 4 * in.next<int8_t>();
      };
      const int32_t left = at(support::kSampleRect.left, frame.dx),
                    top = at(support::kSampleRect.top, frame.dy);
      const int32_t right = at(support::kSampleRect.right, frame.dx);
      return {left, top, right, at(support::kSampleRect.bottom, frame.dy)};
    }
    case 1: return in.next<FoRect>();
    default: {
      const auto v = in.next<std::array<int16_t, 4>>();
      return {v[0], v[1], v[2], v[3]};
    }
  }
}

void check_result(const FoFaceResult& face) {
  const FoStatus status = face.status;
  FUZZ_CHECK(status <= FO_STATUS_ALIGNMENT_FAILED);
  const bool ok = status == FO_STATUS_OK;
  FUZZ_CHECK(face.point_count == (ok ? FO_POINT_COUNT : 0));
  FUZZ_CHECK(face.score_count == (ok ? FO_SCORE_COUNT : 0));
  FUZZ_CHECK(face.pose_count == (ok ? 3 : 0));
  FUZZ_CHECK(face.points != nullptr && face.scores != nullptr && face.pose != nullptr);
  if (ok) return;
  const auto zero = [](const void* bytes, size_t size) {
    return std::all_of(static_cast<const uint8_t*>(bytes),
                       static_cast<const uint8_t*>(bytes) + size, [](uint8_t b) { return b == 0; });
  };
  FUZZ_CHECK(zero(face.points, FO_POINT_COUNT * sizeof(FoPixelPoint)));
  FUZZ_CHECK(zero(face.scores, sizeof(FoPartScores)) && zero(face.pose, sizeof(FoHeadPose)));
}

void run_frame(Reader& in, FoEngineHandle handle) {
  const uint8_t nulls = in.next<uint8_t>();
  const uint8_t format_choice = in.next<uint8_t>();
  const uint32_t format =
      format_choice < kFormats.size() ? kFormats[format_choice] : in.next<uint32_t>();
  const Frame frame = read_frame(in, format, nulls);

  const int32_t count = in.next<int8_t>();
  const size_t entries = std::max(count, 0);
  // Exact sizes, so that a read past the caller's count is seen.
  std::vector<FoRect> rects(entries);
  std::vector<int32_t> angles(entries);
  for (size_t i = 0; i < entries; ++i) {
    if (i >= kMostFaces) {
      rects[i] = rects[i % kMostFaces];
      angles[i] = angles[i % kMostFaces];
      continue;
    }
    rects[i] = read_rect(in, frame);
    angles[i] = in.next<uint8_t>() % 2 == 0 ? in.next<int16_t>() : in.next<int32_t>();
  }
  const FoFaceList faces = {(nulls & 8) ? nullptr : rects.data(), count,
                            (nulls & 16) ? nullptr : angles.data()};

  FoFaceResult sentinel{};
  const size_t slots = std::min<size_t>(entries, FO_MAX_FACES);
  std::vector<FoFaceResult*> results(std::max<size_t>(slots, 1), &sentinel);
  const FoStatus status =
      qelfoDetectOutline((nulls & 1) ? nullptr : handle, (nulls & 2) ? nullptr : frame.pixels.get(),
                         (nulls & 4) ? nullptr : &faces, (nulls & 32) ? nullptr : results.data());
  FUZZ_CHECK(status <= FO_STATUS_ALIGNMENT_FAILED);
  if ((nulls & 63) != 0 || count < 1 || handle == nullptr) FUZZ_CHECK(status == 2);

  // Nothing is written, or the first faces are, in order, and each agrees with its status.
  const auto written = std::ranges::find(results, &sentinel) - results.begin();
  FUZZ_CHECK(std::all_of(results.begin() + written, results.end(),
                         [&](const FoFaceResult* r) { return r == &sentinel; }));
  bool any_ok = false;
  for (ptrdiff_t i = 0; i < written; ++i) {
    FUZZ_CHECK(results[i] != nullptr);
    check_result(*results[i]);
    any_ok |= results[i]->status == FO_STATUS_OK;
  }
  if ((nulls & 63) != 0 || count < 1 || handle == nullptr) FUZZ_CHECK(written == 0);
  FUZZ_CHECK(written == 0 ? status != FO_STATUS_OK : any_ok == (status == FO_STATUS_OK));

  if ((nulls & 64) != 0) {
    FoLipsStatus lips_sentinel{};
    std::vector<FoLipsStatus*> lips(std::max<size_t>(entries, 1), &lips_sentinel);
    FUZZ_CHECK(qelfoGetLipsStatus((nulls & 1) ? nullptr : handle, (nulls & 4) ? nullptr : &faces,
                                  lips.data()) <= FO_STATUS_ALIGNMENT_FAILED);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in(data, size);
  std::optional<support::Handle> own;
  const FoEngineHandle handle = handle_for(in, own);
  const int frames = 1 + in.next<uint8_t>() % 4;
  for (int i = 0; i < frames; ++i) run_frame(in, handle);
  const FoVersion version = qelfoGetOutlineVersion();
  FUZZ_CHECK(version.version_text != nullptr && version.build_date != nullptr);
  return 0;
}
