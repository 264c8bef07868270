/*
 * Converts a tensor's elements from one type to another through its quantisation record. A caller
 * asks find_retype_rule for a pair of type codes and gets a function out of kRules; calling it
 * runs the matching converter over all elements. The rule from U16 to U8 alone takes temporary
 * memory and rewrites the record, and it alone can return false.
 */
#include "mrax/mrax_retype.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "mrax/mrax_log.h"
#include "mrax/mrax_neon.h"
#include "mrax/mrax_registry.h"
#include "mrax/mrax_workspace.h"
#include "platform/saturate.h"

namespace MRAX {
namespace {

int32_t count_of(const _vtensor_* t) { return static_cast<int32_t>(tensor_count(t)); }
// The zero point is stored unsigned, so a negative one is held wrapped: 0xFFFFFFFF comes back as
// -1.
int32_t zero_of(const _vtensor_* t) { return static_cast<int32_t>(t->quant.zep); }

template <typename Code>
void dequantize(const quant_param& quant, const Code* src, float* dst, size_t count) {
  // The difference wraps as unsigned and is then read as signed, so codes below the zero point
  // come out negative: with scale 0.5 and zep 5, code 3 gives 0xFFFFFFFE, read as -2, and so -1.0.
  std::transform(src, src + count, dst, [quant](Code q) {
    return quant.scale *
           static_cast<float>(static_cast<int32_t>(static_cast<uint32_t>(q) - quant.zep));
  });
}

float unrounded_code(const _vtensor_* t, float x) {
  return x / t->quant.scale + static_cast<float>(zero_of(t));
}

void f32_from_u8(_vtensor_* t, const uint8_t* src, float* dst) {
  MRAX_LOG(kLogDebug, "ON_DATA_CPU_U8 : %d", ON_DATA_CPU_U8);
  dequantize_u8_to_f32(src, zero_of(t), dst, count_of(t), t->quant.scale);
}

void f32_from_f16(_vtensor_* t, const uint16_t* src, float* dst) {
  f16_to_f32(dst, src, count_of(t));
}

template <typename Code>
void f32_from_codes(_vtensor_* t, const Code* src, float* dst) {
  dequantize(t->quant, src, dst, tensor_count(t));
}

void u8_from_f32(_vtensor_* t, const float* src, uint8_t* dst) {
  quantize_f32_to_u8(src, zero_of(t), dst, tensor_count(t), t->quant.scale);
}

// The codes keep their values, and so their record.
template <typename Code>
void codes_from_u8(_vtensor_* t, const uint8_t* src, Code* dst) {
  // Source and destination are one buffer when the u8 and HVX slots share it; there is then
  // nothing to copy.
  if (static_cast<const void*>(src) != dst) std::copy_n(src, tensor_count(t), dst);
}

// Codes may leave the 8-bit range: with scale 0.5 and zep 10, 200.0 becomes 410 and -20.0 becomes
// -30.
void quantization_no_clamp(_vtensor_* t, const float* src, int32_t* dst) {
  std::transform(src, src + tensor_count(t), dst,
                 [t](float x) { return platform::round_to(unrounded_code(t, x)); });
}

void u16_from_f32(_vtensor_* t, const float* src, uint16_t* dst) {
  const backend_registry* registry = t->ws->registry.get();
  // The largest code is 2^bits - 1, so 10 bits give 1023; larger values are cut to it before
  // rounding.
  const float top =
      std::exp2(static_cast<float>(registry != nullptr ? registry->u16_bits : kDefaultU16Bits)) -
      1.0F;
  std::transform(src, src + tensor_count(t), dst, [t, top](float x) {
    return platform::round_to<uint16_t>(std::min(unrounded_code(t, x), top));
  });
}

void f16_from_f32(_vtensor_* t, const float* src, uint16_t* dst) {
  f32_to_f16(dst, src, tensor_count(t));
}

void f16_from_u8(_vtensor_* t, const uint8_t* src, uint16_t* dst) {
  dequantize_u8_to_f16(dst, src, zero_of(t), count_of(t), t->quant.scale);
}

void f16_from_i32(_vtensor_* t, const int32_t* src, uint16_t* dst) {
  // Going through 64 floats on the stack at a time avoids a workspace allocation that could fail:
  // 150 elements take rounds of 64, 64 and 22.
  std::array<float, 64> reals{};
  for (size_t done = 0; done < tensor_count(t); done += reals.size()) {
    const size_t count = std::min(reals.size(), tensor_count(t) - done);
    dequantize(t->quant, src + done, reals.data(), count);
    f32_to_f16(dst + done, reals.data(), count);
  }
}

// Spreads 256 codes over the record's range, which changes its scale and zero point.
bool u8_from_u16(_vtensor_* t, const void* src, void* dst) {
  auto* reals = static_cast<float*>(alloc_memory(t->ws, tensor_count(t) * sizeof(float)));
  if (reals == nullptr) return false;
  quant_param& quant = t->quant;
  const LogSite site = LogSite::here(__LINE__, "u8");

  MRAX_LOG_AT(site, kLogDebug, "U16 min = %f, max = %f, scale = %f, zep = %d", quant.min, quant.max,
              quant.scale, quant.zep);
  // The codes must become reals while the record still describes them; scale and zep are
  // overwritten next, and u8_from_f32 reads the new ones.
  f32_from_codes(t, static_cast<const uint16_t*>(src), reals);
  // The range itself stays. With min -1 and max 3, scale becomes 4 / 255, about 0.0157, and zep
  // 63, cut from 63.75.
  quant.scale = (quant.max - quant.min) / 255.0F;
  quant.zep = platform::trunc_to((0.0F - quant.min) / (quant.max - quant.min) * 255.0F);
  MRAX_LOG_AT(site, kLogDebug, "U8 min = %f, max = %f, scale = %f, zep = %d", quant.min, quant.max,
              quant.scale, quant.zep);
  u8_from_f32(t, reals, static_cast<uint8_t*>(dst));
  free_memory(t->ws, reals);
  return true;
}

// Wraps a typed converter in the untyped RetypeRule signature. It returns true because these
// converters have no way to report failure.
template <typename From, typename To, void (*kConvert)(_vtensor_*, const From*, To*)>
bool typed(_vtensor_* t, const void* src, void* dst) {
  kConvert(t, static_cast<const From*>(src), static_cast<To*>(dst));
  return true;
}

struct Row {
  uint32_t from;
  uint32_t to;
  RetypeRule rule;
};

constexpr Row kRules[] = {
    {ON_DATA_CPU_U8, ON_DATA_CPU_F32, typed<uint8_t, float, f32_from_u8>},
    {ON_DATA_CPU_F32, ON_DATA_CPU_U8, typed<float, uint8_t, u8_from_f32>},
    {ON_DATA_HVX_U8, ON_DATA_CPU_F32, typed<uint8_t, float, f32_from_u8>},
    {ON_DATA_CPU_F16, ON_DATA_CPU_F32, typed<uint16_t, float, f32_from_f16>},
    {ON_DATA_CPU_I32, ON_DATA_CPU_F32, typed<int32_t, float, f32_from_codes>},
    {ON_DATA_CPU_U16, ON_DATA_CPU_F32, typed<uint16_t, float, f32_from_codes>},
    {ON_DATA_HVX_U8, ON_DATA_CPU_U8, typed<uint8_t, uint8_t, codes_from_u8>},
    {ON_DATA_CPU_U16, ON_DATA_CPU_U8, u8_from_u16},
    {ON_DATA_CPU_U8, ON_DATA_HVX_U8, typed<uint8_t, uint8_t, codes_from_u8>},
    {ON_DATA_CPU_F32, ON_DATA_HVX_U8, typed<float, uint8_t, u8_from_f32>},
    {ON_DATA_CPU_F32, ON_DATA_CPU_I32, typed<float, int32_t, quantization_no_clamp>},
    {ON_DATA_CPU_U8, ON_DATA_CPU_I32, typed<uint8_t, int32_t, codes_from_u8>},
    {ON_DATA_CPU_U8, ON_DATA_CPU_U16, typed<uint8_t, uint16_t, codes_from_u8>},
    {ON_DATA_CPU_F32, ON_DATA_CPU_U16, typed<float, uint16_t, u16_from_f32>},
    {ON_DATA_CPU_F32, ON_DATA_CPU_F16, typed<float, uint16_t, f16_from_f32>},
    {ON_DATA_CPU_U8, ON_DATA_CPU_F16, typed<uint8_t, uint16_t, f16_from_u8>},
    {ON_DATA_CPU_I32, ON_DATA_CPU_F16, typed<int32_t, uint16_t, f16_from_i32>},
};

}  // namespace

RetypeRule find_retype_rule(uint32_t from, uint32_t to) {
  // No pair occurs twice in the table, so its order does not matter. Equal codes match no row and
  // give null.
  for (const Row& row : kRules) {
    if (row.from == from && row.to == to) return row.rule;
  }
  return nullptr;
}

}  // namespace MRAX
