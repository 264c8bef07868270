/*
 * Finds the six-value transform that aligns each face of a frame, up to FO_MAX_FACES of them. A
 * request is checked as a whole before any slot changes. Each face is then cropped into the
 * model's one input image, turned upright in place and fed to the network, and the answer is
 * corrected for the turn and kept in the face's slot. The faces share that image and the
 * workspace, so they run one after another.
 */
#include "outline/models/normface.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>

#include "outline/geometry/reorient.h"
#include "outline/models/normface_crop.h"
#include "outline/models/normface_model.h"
#include "outline/models/runtime.h"

namespace outline {
namespace {

// On every side, in face sides: the window is twice the face.
constexpr float kWindowMargin = 0.5f;

const CompiledNetwork* normface_network(int32_t kind) {
  switch (kind) {
    case kNormfaceKind5: return &compiled::kNormfaceV5;
    case kNormfaceKind6: return &compiled::kNormfaceV6;
    default: return nullptr;
  }
}

int32_t side_of(const FoFaceBox& rect) { return std::max(rect.width, rect.height); }

bool is_face_valid(const FoFaceBox& rect, FoOrientation code, const qelImage& frame) {
  // Only the start and the size are compared with the frame, so a box may run past the right or
  // bottom edge: in a 640 x 480 frame, x = 600 with width 100 passes, but width 640 does not.
  return rect.x >= 0 && rect.y >= 0 && rect.width < frame.width && rect.height < frame.height &&
         side_of(rect) >= 1 && code >= kUpright && code <= kTurnHalf;
}

// A longer list is cut, not refused. The check and the run share this count, so faces beyond it
// are neither validated nor read.
int32_t faces_to_align(const FoNormfaceFaceList& faces) {
  return std::min<int32_t>(faces.count, FO_MAX_FACES);
}

bool is_request_valid(const qelImage* frame, const FoNormfaceFaceList* faces) {
  if (frame == nullptr || frame->data[0] == nullptr || frame->width < 1 || frame->height < 1) {
    return false;
  }
  if (faces == nullptr || faces->count < 1 || faces->rects == nullptr ||
      faces->orientations == nullptr) {
    return false;
  }
  for (int32_t i = 0; i < faces_to_align(*faces); ++i) {
    if (!is_face_valid(faces->rects[i], faces->orientations[i], *frame)) return false;
  }
  return true;
}

// False when there is no memory for the turn.
bool turn_upright(qelImage* image, FoOrientation code) {
  if (code == kUpright) return true;
  qel::Image turned(image->width, image->height, QEL_FORMAT_BGR);
  if (!turned) return false;
  rotate_bgr_90(turned.get(), image, code);
  // One copy takes all rows with their padding, which needs equal pitches in both images. The
  // quarter turns fit the same size because the model's input is square.
  std::copy_n(turned->data[0], turned->pitch[0] * turned->height, image->data[0]);
  return true;
}

}  // namespace

FoNormfaceModel::FoNormfaceModel(int32_t input_side)
    : input_width(input_side),
      input_height(input_side),
      workspace(engine_backends()),
      input(input_width, input_height, QEL_FORMAT_BGR),
      mirror_map(static_cast<size_t>(kBgrChannels) * input_width) {}

FoVersion normface_get_version() { return {1, 0, 5, 0, "qel_normface_1.0.5", "Jan  8 2021"}; }

FoNormfaceModel* normface_load(int32_t kind) {
  begin_load();
  const CompiledNetwork* network = normface_network(kind);
  if (network == nullptr) return nullptr;
  try {
    auto model = std::make_unique<FoNormfaceModel>(network->definition.architecture.input_side);
    // Ownership leaves the unique_ptr only once the network has started; on every other path it
    // destroys the model.
    return model->input && start_network(&model->workspace, *network) ? model.release() : nullptr;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

int32_t normface_free(FoNormfaceModel* model) {
  if (model == nullptr) return 0;
  stop_network(&model->workspace);
  const int32_t result = qelFreeImage(model->input.get());
  delete model;
  return result;
}

int32_t normface_run(FoNormfaceModel* model, int32_t /*unused*/, const qelImage* frame,
                     const FoNormfaceFaceList* faces, FoNormfaceResult** results) {
  if (model == nullptr || results == nullptr || !is_request_valid(frame, faces)) {
    return FO_STATUS_INVALID_ARGUMENT;
  }
  // Starts at the weakest outcome. Faces that give ALIGNMENT_FAILED, FAILED, OK and FAILED move it
  // to FAILED, then to OK, where it stays.
  int32_t status = FO_STATUS_ALIGNMENT_FAILED;
  for (int32_t i = 0; i < FO_MAX_FACES; ++i) {
    FoNormfaceModel::Slot& slot = model->slots[i];
    results[i] = &slot.result;
    // Clears the last run's transform in unused slots too. The crop is not cleared, so read a
    // slot's status first.
    slot.theta = {};
    if (i >= faces_to_align(*faces)) {
      slot.result.status = kNormfaceSlotUnused;
      continue;
    }
    const int32_t prepared = normface_prepare_face(model, frame, faces, i);
    slot.result.status = prepared == FO_STATUS_OK ? FO_STATUS_OK : FO_STATUS_ALIGNMENT_FAILED;
    // One aligned face makes a success; else a failed run or allocation outranks a face that
    // would not align.
    if (prepared == FO_STATUS_OK || status == FO_STATUS_ALIGNMENT_FAILED) status = prepared;
  }
  return status;
}

// Reversing 64 pixels sends index 0 to 63, not 64; the missing pixel is 2 / 64 = 0.03125 in
// theta's units. A half turn reverses both axes and so moves both offsets.
void recentre_for_turn(float* theta, FoOrientation code, int32_t input_side) {
  const float pixel = 2.0f / static_cast<float>(input_side);  // theta spans the window from -1 to 1
  if (code == kTurnClockwise || code == kTurnHalf) theta[5] += pixel;
  if (code == kTurnCounterClockwise || code == kTurnHalf) theta[2] += pixel;
}

int32_t normface_prepare_face(FoNormfaceModel* model, const qelImage* frame,
                              const FoNormfaceFaceList* faces, int32_t index) {
  const FoFaceBox& rect = faces->rects[index];
  FoNormfaceModel::Slot& slot = model->slots[index];
  qelImage* input = model->input.get();
  // The longer side makes a square that keeps the box's top left corner: a 100 x 80 box at (50,
  // 40) becomes 100 x 100, and the margin widens it to 200 x 200 at (0, -10).
  const int32_t cropped = normface_crop_resize(input, frame, rect.x, rect.y, side_of(rect),
                                               side_of(rect), slot.crop.data(), kWindowMargin);
  if (cropped == FO_STATUS_FAILED) return FO_STATUS_FAILED;
  if (cropped != FO_STATUS_OK && cropped != FO_STATUS_UNSUPPORTED)
    return FO_STATUS_ALIGNMENT_FAILED;
  const FoOrientation code = faces->orientations[index];
  if (!turn_upright(input, code)) return FO_STATUS_FAILED;
  if (normface_forward_face(model, input, slot.theta.data()) != 0) return FO_STATUS_FAILED;
  recentre_for_turn(slot.theta.data(), code, model->input_width);
  return FO_STATUS_OK;
}

int32_t normface_forward_face(FoNormfaceModel* model, const qelImage* image, float* theta) {
  MRAX::_workspace_* ws = &model->workspace;
  ws->inputs.front().shape() = {1, kBgrChannels, static_cast<uint32_t>(image->height),
                                static_cast<uint32_t>(image->width)};
  const float* values = run_once(ws, [image](MRAX::_workspace_* fed) {
    feed_pixels(fed, image->data[0], image->width, image->height, image->pitch[0]);
  });
  if (values == nullptr) return 1;
  // The network's channel count decides how many values are written, so `theta` must have room for
  // them; a slot holds six.
  std::copy_n(values, ws->outputs.front().c, theta);
  return 0;
}

void normface_mirror_image(FoNormfaceModel* model, const uint8_t* src, int32_t src_stride,
                           uint8_t* dst, int32_t dst_stride, int32_t rows, int32_t columns,
                           int32_t channels) {
  mirror_image_horizontal(model->mirror_map.data(), src, src_stride, dst, dst_stride, rows, columns,
                          channels);
}

void normface_flip_image(const void* /*unused*/, const uint8_t* src, int32_t src_stride,
                         uint8_t* dst, int32_t dst_stride, int32_t rows, int32_t columns,
                         int32_t channels) {
  // Rows are swapped in pairs from the outside in: 0 with 4, 1 with 3, then 2 with itself when
  // there are five. That last step still matters when `dst` is another image. Saving the upper
  // byte first is what lets `dst` be `src`.
  for (ptrdiff_t top = 0, bottom = rows - 1; top <= bottom; ++top, --bottom) {
    for (int32_t i = 0; i < columns * channels; ++i) {
      const uint8_t upper = src[top * src_stride + i];
      dst[top * dst_stride + i] = src[bottom * src_stride + i];
      dst[bottom * dst_stride + i] = upper;
    }
  }
}

}  // namespace outline
