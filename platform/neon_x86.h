// AVX2 forms of the NEON intrinsics in the library's hot loops that SIMDe lacks or computes lane by
// lane. Each gives the instruction's exact result. Only platform/neon.h includes this file.
#pragma once

#include <immintrin.h>
#include <simde/arm/neon.h>

#include <cstdint>
#include <cstring>

// Undefined again below the namespace, so the short name does not reach files that include
// platform/neon.h.
#define QEL_X86_INLINE [[gnu::always_inline]] inline

namespace platform::neon_x86 {

// A 64-bit vector is the low half of an SSE register.
template <typename Vector>
QEL_X86_INLINE __m128i sse(Vector v) {
  // A bit cast needs equal sizes, so an 8-byte vector travels as a double. _mm_set_sd clears the
  // upper half, so the upper 64 bits are then zero, not leftovers.
  if constexpr (sizeof v == 16)
    return __builtin_bit_cast(__m128i, v);
  else
    return _mm_castpd_si128(_mm_set_sd(__builtin_bit_cast(double, v)));
}

// The inverse of sse(). For a 64-bit vector only the low half of the register is kept, so callers
// may leave anything in the upper half.
template <typename Vector>
QEL_X86_INLINE Vector as(__m128i v) {
  if constexpr (sizeof(Vector) == 16)
    return __builtin_bit_cast(Vector, v);
  else
    return __builtin_bit_cast(Vector, _mm_cvtsd_f64(_mm_castsi128_pd(v)));
}

QEL_X86_INLINE __m128i zero() { return _mm_setzero_si128(); }

// Unsigned lanes at twice their width.
QEL_X86_INLINE __m128i low_u8(__m128i v) { return _mm_unpacklo_epi8(v, zero()); }
QEL_X86_INLINE __m128i high_u8(__m128i v) { return _mm_unpackhi_epi8(v, zero()); }
QEL_X86_INLINE __m128i low_u16(__m128i v) { return _mm_unpacklo_epi16(v, zero()); }
QEL_X86_INLINE __m128i high_u16(__m128i v) { return _mm_unpackhi_epi16(v, zero()); }

QEL_X86_INLINE __m128i low_s8(__m128i v) { return _mm_cvtepi8_epi16(v); }
// The sign extension reads only the low eight bytes, so the upper half is moved down first.
QEL_X86_INLINE __m128i high_s8(__m128i v) { return low_s8(_mm_unpackhi_epi64(v, v)); }

// Fills all eight lanes with lane `lane` of `v`, which must be 0 to 7. Each 16-bit control holds
// two byte indices, the lower byte first: lane 3 gives 0x0100 + 0x0606 = 0x0706, which picks bytes
// 6 and 7.
QEL_X86_INLINE __m128i repeat_16(__m128i v, int lane) {
  return _mm_shuffle_epi8(v, _mm_set1_epi16(static_cast<int16_t>(0x0100 + 0x0202 * lane)));
}

// The odd 16-bit lanes of `a` are zero, so each pair holds one product.
QEL_X86_INLINE int32x4_t add_products(int32x4_t sum, __m128i a, __m128i b) {
  // _mm_madd_epi16 multiplies signed 16-bit lanes and adds neighbouring products. Zero extension
  // keeps the sign bit of `a` within its even lane, so signed values still work: the pair (-3, 0)
  // times (5, 5) gives -15 + 0. What the odd lanes of `b` hold does not matter, which is why
  // repeat_16 may fill them all.
  return as<int32x4_t>(_mm_add_epi32(sse(sum), _mm_madd_epi16(a, b)));
}

QEL_X86_INLINE int32x4_t mlal_s16(int32x4_t sum, int16x4_t a, int16x4_t b) {
  return add_products(sum, low_u16(sse(a)), low_u16(sse(b)));
}
QEL_X86_INLINE int32x4_t mlal_high_s16(int32x4_t sum, int16x8_t a, int16x8_t b) {
  return add_products(sum, high_u16(sse(a)), high_u16(sse(b)));
}
// `v` may be a 64-bit or a 128-bit vector. In a 64-bit one only lanes 0 to 3 hold data, since
// sse() clears the rest.
template <typename Lanes>
QEL_X86_INLINE int32x4_t mlal_lane_s16(int32x4_t sum, int16x4_t a, Lanes v, int lane) {
  return add_products(sum, low_u16(sse(a)), repeat_16(sse(v), lane));
}
template <typename Lanes>
QEL_X86_INLINE int32x4_t mlal_high_lane_s16(int32x4_t sum, int16x8_t a, Lanes v, int lane) {
  return add_products(sum, high_u16(sse(a)), repeat_16(sse(v), lane));
}

QEL_X86_INLINE int16x8_t mull_s8(int8x8_t a, int8x8_t b) {
  // The low 16 bits are the whole product: the largest magnitude is -128 * -128 = 16384, which
  // fits a signed lane.
  return as<int16x8_t>(_mm_mullo_epi16(low_s8(sse(a)), low_s8(sse(b))));
}
QEL_X86_INLINE int16x8_t mull_high_s8(int8x16_t a, int8x16_t b) {
  return as<int16x8_t>(_mm_mullo_epi16(high_s8(sse(a)), high_s8(sse(b))));
}
QEL_X86_INLINE int16x8_t mlsl_s8(int16x8_t sum, int8x8_t a, int8x8_t b) {
  return as<int16x8_t>(_mm_sub_epi16(sse(sum), sse(mull_s8(a, b))));
}
QEL_X86_INLINE int16x8_t mlsl_high_s8(int16x8_t sum, int8x16_t a, int8x16_t b) {
  return as<int16x8_t>(_mm_sub_epi16(sse(sum), sse(mull_high_s8(a, b))));
}
QEL_X86_INLINE int32x4_t padalq_s16(int32x4_t sum, int16x8_t v) {
  // Multiplying by ones turns the pairwise multiply-add into a widening sum of neighbours. It
  // cannot overflow: 32767 + 32767 = 65534 in a 32-bit lane.
  return as<int32x4_t>(_mm_add_epi32(sse(sum), _mm_madd_epi16(sse(v), _mm_set1_epi16(1))));
}

// A negative difference wraps, as in the instruction: 3 - 5 gives 65534, which reads as -2 once
// the lanes are taken as signed.
QEL_X86_INLINE uint16x8_t subl_u8(uint8x8_t a, uint8x8_t b) {
  return as<uint16x8_t>(_mm_sub_epi16(low_u8(sse(a)), low_u8(sse(b))));
}
QEL_X86_INLINE uint16x8_t subl_high_u8(uint8x16_t a, uint8x16_t b) {
  return as<uint16x8_t>(_mm_sub_epi16(high_u8(sse(a)), high_u8(sse(b))));
}

// The shift copies the sign bit in, and a shift of 32 leaves nothing but sign bits, as NEON
// defines it. The addition wraps.
QEL_X86_INLINE int32x4_t sraq_n_s32(int32x4_t sum, int32x4_t v, int shift) {
  return as<int32x4_t>(_mm_add_epi32(sse(sum), _mm_srai_epi32(sse(v), shift)));
}

// The instruction computes (2ab + 2^31) >> 32, which equals (ab + 2^30) >> 31 and needs no 65th
// bit. With a = b = 2^30 the result is 2^29.
QEL_X86_INLINE int32x4_t qrdmulhq_s32(int32x4_t a, int32x4_t b) {
  const auto rounded = [](__m128i x, __m128i y) {
    return _mm_add_epi64(_mm_mul_epi32(x, y), _mm_set1_epi64x(int64_t{1} << 30));
  };
  // _mm_mul_epi32 multiplies only lanes 0 and 2, so the odd lanes are shifted down and multiplied
  // separately.
  const __m128i even = rounded(sse(a), sse(b));
  const __m128i odd = rounded(_mm_srli_epi64(sse(a), 32), _mm_srli_epi64(sse(b), 32));
  // Bits 31 to 62 of each sum are the result. The even ones move down to the low half, the odd
  // ones up by one into the high half, and the blend takes lanes 1 and 3 from the odd. Logical
  // shifts suffice because the bits above are dropped.
  const __m128i high = _mm_blend_epi32(_mm_srli_epi64(even, 31), _mm_slli_epi64(odd, 1), 0b1010);
  // Only the square of INT32_MIN gives INT32_MIN here, and that saturates.
  return as<int32x4_t>(_mm_xor_si128(high, _mm_cmpeq_epi32(high, _mm_set1_epi32(INT32_MIN))));
}

// Packing saturates to 16 bits. The second operand is only filler, since as() keeps the low half.
QEL_X86_INLINE int16x4_t qmovn_s32(int32x4_t v) {
  return as<int16x4_t>(_mm_packs_epi32(sse(v), sse(v)));
}
QEL_X86_INLINE int16x8_t qmovn_high_s32(int16x4_t low, int32x4_t v) {
  return as<int16x8_t>(_mm_unpacklo_epi64(sse(low), _mm_packs_epi32(sse(v), sse(v))));
}
// The input is read as signed and clamped to 0..255, so -5 gives 0 and 300 gives 255.
QEL_X86_INLINE uint8x8_t qmovun_s16(int16x8_t v) {
  return as<uint8x8_t>(_mm_packus_epi16(sse(v), sse(v)));
}

// Transposes 2 x 2 blocks of lanes: `kOdd` takes the odd lanes of both vectors, else the even.
template <bool kOdd>
QEL_X86_INLINE uint8x16_t trnq_u8(uint8x16_t a, uint8x16_t b) {
  // Lanes are little-endian, so the even byte is the low one of each 16-bit unit. From a0 a1 a2 a3
  // and b0 b1 b2 b3 the even form makes a0 b0 a2 b2 and the odd form a1 b1 a3 b3.
  const __m128i even = _mm_set1_epi16(0x00FF);
  return as<uint8x16_t>(
      kOdd ? _mm_or_si128(_mm_srli_epi16(sse(a), 8), _mm_andnot_si128(even, sse(b)))
           : _mm_or_si128(_mm_and_si128(sse(a), even), _mm_slli_epi16(sse(b), 8)));
}
template <bool kOdd>
QEL_X86_INLINE uint16x8_t trnq_u16(uint16x8_t a, uint16x8_t b) {
  // The mask 0xAA takes the odd 16-bit lanes from the second operand. Whichever input has its
  // lanes in the wrong place is shifted by one lane beforehand.
  return as<uint16x8_t>(kOdd ? _mm_blend_epi16(_mm_srli_epi32(sse(a), 16), sse(b), 0xAA)
                             : _mm_blend_epi16(sse(a), _mm_slli_epi32(sse(b), 16), 0xAA));
}
template <bool kOdd>
QEL_X86_INLINE uint32x4_t trnq_u32(uint32x4_t a, uint32x4_t b) {
  return as<uint32x4_t>(kOdd ? _mm_blend_epi32(_mm_srli_epi64(sse(a), 32), sse(b), 0b1010)
                             : _mm_blend_epi32(sse(a), _mm_slli_epi64(sse(b), 32), 0b1010));
}

QEL_X86_INLINE int16x8x4_t ld4q_dup_s16(const int16_t* four) {
  // Reads exactly eight bytes and needs no alignment. Result vector i then holds four[i] in every
  // lane.
  const __m128i v = _mm_loadu_si64(four);
  return {{as<int16x8_t>(repeat_16(v, 0)), as<int16x8_t>(repeat_16(v, 1)),
           as<int16x8_t>(repeat_16(v, 2)), as<int16x8_t>(repeat_16(v, 3))}};
}

}  // namespace platform::neon_x86

#undef QEL_X86_INLINE

#undef vld4q_dup_s16
// SIMDe's header is already included above, so these definitions change only the code that
// follows. They take no macro parameters, and the arguments pass straight to the function or
// template.
#define vld4q_dup_s16 platform::neon_x86::ld4q_dup_s16
#undef vmlal_high_laneq_s16
#define vmlal_high_laneq_s16 platform::neon_x86::mlal_high_lane_s16
#undef vmlal_high_s16
#define vmlal_high_s16 platform::neon_x86::mlal_high_s16
#undef vmlal_laneq_s16
#define vmlal_laneq_s16 platform::neon_x86::mlal_lane_s16
#undef vmlal_s16
#define vmlal_s16 platform::neon_x86::mlal_s16
#undef vmlsl_high_s8
#define vmlsl_high_s8 platform::neon_x86::mlsl_high_s8
#undef vmlsl_s8
#define vmlsl_s8 platform::neon_x86::mlsl_s8
#undef vmull_high_s8
#define vmull_high_s8 platform::neon_x86::mull_high_s8
#undef vmull_s8
#define vmull_s8 platform::neon_x86::mull_s8
#undef vpadalq_s16
#define vpadalq_s16 platform::neon_x86::padalq_s16
#undef vqmovn_high_s32
#define vqmovn_high_s32 platform::neon_x86::qmovn_high_s32
#undef vqmovn_s32
#define vqmovn_s32 platform::neon_x86::qmovn_s32
#undef vqmovun_s16
#define vqmovun_s16 platform::neon_x86::qmovun_s16
#undef vqrdmulhq_s32
#define vqrdmulhq_s32 platform::neon_x86::qrdmulhq_s32
#undef vsraq_n_s32
#define vsraq_n_s32 platform::neon_x86::sraq_n_s32
#undef vsubl_high_u8
#define vsubl_high_u8 platform::neon_x86::subl_high_u8
#undef vsubl_u8
#define vsubl_u8 platform::neon_x86::subl_u8
#undef vtrn1q_u16
// The first transpose instruction takes the even lanes and the second the odd ones, hence false
// and true.
#define vtrn1q_u16 platform::neon_x86::trnq_u16<false>
#undef vtrn1q_u32
#define vtrn1q_u32 platform::neon_x86::trnq_u32<false>
#undef vtrn1q_u8
#define vtrn1q_u8 platform::neon_x86::trnq_u8<false>
#undef vtrn2q_u16
#define vtrn2q_u16 platform::neon_x86::trnq_u16<true>
#undef vtrn2q_u32
#define vtrn2q_u32 platform::neon_x86::trnq_u32<true>
#undef vtrn2q_u8
#define vtrn2q_u8 platform::neon_x86::trnq_u8<true>
