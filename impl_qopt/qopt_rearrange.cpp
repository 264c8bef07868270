// The uint8 layers that move codes, or look them up, without rescaling them.

#include <cstring>

#include "impl_qopt/qopt_kernel.h"
#include "impl_qopt/qopt_ops.h"
#include "mrax/mrax_common_ops.h"
#include "mrax/mrax_operands.h"

namespace MRAX {
namespace {

// The frame of a kernel that has only move(src, dst) to do.
template <typename Move>
int32_t move_codes(_workspace_* ws, _vtensor_* in, _vtensor_* out, Move move,
                   LogSite site = LogSite::here()) {
  if (!enter_kernel(ws)) return 0;
  const auto [src, dst] = fetch_operands<uint8_t>(in, out, LAYOUT_NHWC);
  if (dst == nullptr) return report_error(kQoptNoData, site);
  move(src, dst);
  // The commit follows the move, so a move may still change the next record, as the softmax does.
  commit_next_quant(out);
  return 0;
}

}  // namespace

int32_t qopt_ops_reshape_nhwc(const char* /*name*/, _workspace_* ws, _vtensor_* in,
                              _vtensor_* out) {
  return move_codes(ws, in, out, [=](const uint8_t* src, uint8_t* dst) {
    // memmove allows the two tensors to share memory. The count is the output's, so the input must
    // hold at least as many codes.
    std::memmove(dst, src, tensor_count(out));
  });
}

// Passes the scores through, record and all: their order is what the softmax would keep.
int32_t qopt_ops_softmax_nhwc(const char* /*name*/, _workspace_* ws, _vtensor_* in,
                              _vtensor_* out) {
  return move_codes(ws, in, out, [=](const uint8_t* src, uint8_t* dst) {
    std::memmove(dst, src, tensor_count(out));
    // The codes are unchanged, so they keep their meaning only under the input's record. It has to
    // be set here, inside the move, because move_codes commits right afterwards.
    copy_quant_to_next(out, in);
  });
}

int32_t qopt_ops_padding_nhwc(const char* /*name*/, _workspace_* ws, _vtensor_* in,
                              _vtensor_* out) {
  return move_codes(ws, in, out, [=](const uint8_t* src, uint8_t* dst) {
    // The whole output is filled first, and the channels that the input lacks keep this code. The
    // fill comes before the input is read, so the two tensors must not share memory.
    std::memset(dst, static_cast<uint8_t>(out->next_quant.zep), tensor_count(out));
    const size_t pixels = pixel_count(out);
    // With 3 channels going to 4, pixel 2 copies codes 6 to 8 to places 8 to 10, and place 11
    // keeps the fill. The output needs at least as many channels as the input, or a pixel would
    // run into the next.
    for (size_t p = 0; p < pixels; ++p) std::memcpy(dst + p * out->c, src + p * in->c, in->c);
  });
}

int32_t qopt_ops_nolinear_map_nhwc(const char* name, _workspace_* ws, _vtensor_* in, _vtensor_* out,
                                   const char* function, _vtensor_* table) {
  // This wrapper and the four below neither enter the kernel nor commit a record themselves; they
  // return what the common op returns. Here the layout is an argument, while the others choose it
  // by the function they call.
  return common_ops_nolinear_map_q(name, ws, in, out, function, table, LAYOUT_NHWC, kOverwrite);
}

int32_t qopt_ops_pad_nhwc(const char* name, _workspace_* ws, _vtensor_* in, _vtensor_* out,
                          const pad_param* param) {
  return common_ops_pad_q_nhwc(name, ws, in, out, param);
}

int32_t qopt_ops_depth2space_nhwc(const char* name, _workspace_* ws, _vtensor_* in, _vtensor_* out,
                                  const depth2space_param* param) {
  return common_ops_depth2space_q_nhwc(name, ws, in, out, param);
}

int32_t qopt_ops_space2depth_nhwc(const char* name, _workspace_* ws, _vtensor_* in, _vtensor_* out,
                                  const space2depth_param* param) {
  return common_ops_space2depth_q_nhwc(name, ws, in, out, param);
}

int32_t qopt_ops_tf_split_nhwc(const char* name, _workspace_* ws, _vtensor_* in,
                               const TensorList* out, int32_t axis) {
  return common_ops_tf_split_q_nhwc(name, ws, in, out, axis);
}

}  // namespace MRAX
