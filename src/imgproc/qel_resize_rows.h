// The two halves of a separable resize in fixed point: a source row to a wide row of the
// destination's width, and two wide rows to a destination row.
#pragma once

#include <cstdint>

// Column x of the result mixes source pixels x0[x] and x1[x], the second with the weight
// f[x] / 256, or f[x] / 2^bits. `m` counts destination pixels.
void qelHRowBgr(const uint8_t* src, uint16_t* out, int32_t m, const uint16_t* x0,
                const uint16_t* x1, const uint16_t* f);
// Takes bytes 2, 1, 0 of four-byte pixels.
void qelHRowBgrx(const uint8_t* src, uint16_t* out, int32_t m, const uint16_t* x0,
                 const uint16_t* x1, const uint16_t* f);
void qelHRowGray32(const uint8_t* src, uint32_t* out, int32_t m, const uint16_t* x0,
                   const uint16_t* x1, const uint16_t* f, uint32_t bits);
// Clamps both indices into a source row of `n` pixels. `bits` is at most 8.
void qelHRowGrayBits(const uint8_t* src, uint16_t* out, int32_t m, const uint16_t* x0,
                     const uint16_t* x1, const uint16_t* f, uint32_t bits, int32_t n);

// `r1` has the weight f / 256, or f / 4096 for Q12. Only the first of the three rounds.
void qelVBlend8Round(const uint16_t* r0, const uint16_t* r1, uint8_t* out, int32_t count,
                     uint32_t f);
void qelVBlend8(const uint16_t* r0, const uint16_t* r1, uint8_t* out, int32_t count, uint32_t f);
void qelVBlendQ12(const uint32_t* r0, const uint32_t* r1, uint8_t* out, int32_t count, uint32_t f);

namespace qel {

// The same for 16-bit samples, int16_t or uint16_t. Wide rows hold two's complement, so one blend
// floors signed samples and truncates unsigned ones.
template <typename Sample>
void hrow_16(const Sample* src, uint32_t* out, int32_t m, const uint16_t* x0, const uint16_t* x1,
             const uint16_t* f);
void vblend_16(const uint32_t* r0, const uint32_t* r1, uint16_t* out, int32_t count, uint32_t f);

}  // namespace qel
