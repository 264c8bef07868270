// uint8 concatenation along the channels; inputs in another record than the output's are rescaled.

#include <cstring>

#include "impl_qopt/qopt_kernel.h"
#include "impl_qopt/qopt_ops.h"
#include "impl_qopt/qopt_rescale.h"
#include "mrax/mrax_neon.h"
#include "mrax/mrax_operands.h"

namespace MRAX {
namespace {

struct Source {
  const uint8_t* codes;
  int32_t channels;
  bool no_need_requant;
  Rescale rescale;

  void write(size_t pixel, uint8_t* dst) const {
    const uint8_t* src = codes + pixel * channels;
    if (no_need_requant) {
      std::memcpy(dst, src, channels);
    } else {
      requantize_u8(src, dst, channels, rescale.multiplier, rescale.offset, rescale.shift);
    }
  }
};

}  // namespace

int32_t qopt_ops_concat_nhwc(const char* /*name*/, _workspace_* ws, const TensorList* in,
                             _vtensor_* out) {
  if (!enter_kernel(ws)) return 0;
  // One spare entry, because an empty block cannot be had.
  const GuardedArray<Source> sources = make_guarded<Source>(in->size() + 1);
  if (!sources || out == nullptr) return report_error(kQoptNoData);
  for (size_t i = 0; i < in->size(); ++i) {
    _vtensor_* input = (*in)[i];
    const uint8_t* codes = u8(input, LAYOUT_NHWC, kRead);
    if (codes == nullptr) {
      MRAX_LOG(kLogError, "Malloc failed for no_need_requant");
      return kQoptOutOfMemory;
    }
    const bool same = Quant(input->quant) == Quant(out->next_quant);
    const auto rescale = same ? Rescale{} : requantize_rescale(input->quant, out->next_quant);
    if (!rescale) return report_error(kQoptInvalidArgument);
    sources[i] = {codes, static_cast<int32_t>(input->c), same, *rescale};
  }
  uint8_t* dst = u8(out, LAYOUT_NHWC, kOverwrite);
  if (dst == nullptr) return report_error(kQoptNoData);

  for (int32_t pixel = 0; pixel < pixel_count(out); ++pixel) {
    for (size_t i = 0; i < in->size(); ++i) {
      sources[i].write(pixel, dst);
      dst += sources[i].channels;
    }
  }
  commit_next_quant(out);
  return 0;
}

}  // namespace MRAX
