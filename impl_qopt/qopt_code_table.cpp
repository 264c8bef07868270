#include "impl_qopt/qopt_code_table.h"

#include <algorithm>

#include "impl_qopt/qopt_rescale_neon.h"

namespace MRAX {
namespace {

// The most that one lookup instruction reaches.
constexpr size_t kPageSize = 64;

constexpr std::array<uint8_t, 256> kAllCodes = [] {
  std::array<uint8_t, 256> codes{};
  for (size_t i = 0; i < codes.size(); ++i) codes[i] = static_cast<uint8_t>(i);
  return codes;
}();

size_t pages_above(uint8_t floor) { return (UINT8_MAX - floor) / kPageSize + 1; }

template <size_t kPages>
void look_up(const uint8_t* table, uint8_t floor, const uint8_t* input, uint8_t* output,
             size_t count) {
  // Separate variables, because g++ keeps an array of pages in memory.
  const auto page = [table](size_t i) {
    return vld1q_u8_x4(table + std::min(i, kPages - 1) * kPageSize);
  };
  const uint8x16x4_t page0 = page(0);
  const uint8x16x4_t page1 = page(1);
  const uint8x16x4_t page2 = page(2);
  const uint8x16x4_t page3 = page(3);
  transform_codes(output, count, [&](auto load) {
    const uint8x16_t index = vqsubq_u8(load(input), vdupq_n_u8(floor));
    // Indices of other pages fall out of range, which leaves their lanes alone.
    const auto within = [index](uint8_t i) { return vsubq_u8(index, vdupq_n_u8(i * kPageSize)); };
    uint8x16_t result = vqtbl4q_u8(page0, index);
    if constexpr (kPages > 1) result = vqtbx4q_u8(result, page1, within(1));
    if constexpr (kPages > 2) result = vqtbx4q_u8(result, page2, within(2));
    if constexpr (kPages > 3) result = vqtbx4q_u8(result, page3, within(3));
    return result;
  });
}

}  // namespace

CodeTable::CodeTable(const Rescale& rescale, uint8_t floor) : floor_(floor) {
  const WideLanes multiplier = WideLanes::all(rescale.multiplier);
  const WideLanes offset = WideLanes::all(rescale.offset) + multiplier * WideLanes::all(floor);
  const LaneNarrower narrow{WideLanes::all(-rescale.shift)};
  transform_codes(codes_.data(), pages_above(floor) * kPageSize, [=](auto load) {
    return narrow(WideLanes::widen(load(kAllCodes.data())) * multiplier, offset);
  });
}

void CodeTable::apply(const uint8_t* input, uint8_t* output, size_t count) const {
  constexpr std::array kByPages = {look_up<1>, look_up<2>, look_up<3>, look_up<4>};
  kByPages[pages_above(floor_) - 1](codes_.data(), floor_, input, output, count);
}

}  // namespace MRAX
