// Tensors, their accessors, and layout conversion.
#include <map>
#include <set>

#include "mrax/mrax_helpers.h"
#include "tests/mrax/mrax_test.h"

namespace MRAX {
namespace {

template <typename T>
std::vector<T> copy_of(const T* data, size_t count) {
  return data != nullptr ? std::vector<T>(data, data + count) : std::vector<T>{};
}

// The elements 1, 2, 3, ... of an NCHW tensor in the order of `layout`.
template <typename T>
std::vector<T> ramp_in(uint32_t layout, const tensor_shape& s) {
  std::vector<T> values(tensor_count(&s));
  for_each_element(s, [&](uint32_t n, uint32_t c, uint32_t h, uint32_t w) {
    const std::map<uint32_t, uint32_t> position{{LAYOUT_NCHW, offset_nchw_nchw(&s, n, c, h, w)},
                                                {LAYOUT_NHWC, offset_nhwc_nhwc(&s, n, h, w, c)},
                                                {LAYOUT_HWCN, ((h * s.w + w) * s.c + c) * s.n + n},
                                                {LAYOUT_CHWN, ((c * s.h + h) * s.w + w) * s.n + n},
                                                {LAYOUT_HWNC, ((h * s.w + w) * s.n + n) * s.c + c},
                                                {LAYOUT_CNHW, ((c * s.n + n) * s.h + h) * s.w + w}};
    values[position.at(layout)] = static_cast<T>(position.at(LAYOUT_NCHW) + 1);
  });
  return values;
}

template <typename T>
void check_layout_pairs(const tensor_shape& s) {
  const std::set<std::pair<uint32_t, uint32_t>> supported{{1, 2}, {2, 1}, {1, 5}, {1, 7}, {5, 1},
                                                          {1, 6}, {6, 1}, {5, 2}, {6, 5}, {10, 2},
                                                          {2, 5}, {6, 2}, {2, 6}};
  for (const uint32_t from : {1, 2, 5, 6, 7, 10}) {
    for (const uint32_t to : {1, 2, 5, 6, 7, 10}) {
      const bool possible = from == to || supported.contains({from, to});
      std::vector<T> data = ramp_in<T>(from, s);
      EXPECT_EQ(format_trans(nullptr, from, to, data.data(), s.n, s.c, s.h, s.w, 1, 1, 1),
                possible ? 0 : kErrNotSupported);
      EXPECT_EQ(data, ramp_in<T>(possible ? to : from, s)) << from << " -> " << to;
    }
  }
}

TEST(FormatTrans, MovesEveryElementOrRefusesThePair) {
  const LogCapture log;
  for (const tensor_shape& shape :
       {tensor_shape{2, 3, 4, 5}, {1, 3, 5, 7}, {4, 1, 3, 3}, {2, 5, 1, 1}}) {
    check_layout_pairs<uint8_t>(shape);
    check_layout_pairs<float>(shape);
  }
  EXPECT_TRUE(log.contains("[LIBMRAX ERR] format_trans error: (5->6)"));
}

TEST(Access, RemapsArgMaxPositionsBetweenIndexLayouts) {
  TestWorkspace ws;
  const Floats nhwc{0, 1, 29, 3, 7, 35, 6, 4, 2, 33, 34, 5};
  _vtensor_* index = ws.tensor({2, 3, 1, 2}, nhwc, LAYOUT_NHWC_INDEX);
  const LogCapture log;
  EXPECT_EQ(f32(index, LAYOUT_NCHW_INDEX), nullptr) << "it refers to no tensor yet";
  EXPECT_EQ(ws.status, kErrNotSupported);

  index->ref_c = 3;
  index->ref_w = 4;
  EXPECT_THAT(values_of<float>(index, LAYOUT_NCHW_INDEX),
              ElementsAre(0, 1, 0, 2, 9, 11, 2, 11, 1, 11, 0, 1));
  index->ref_c = 50;
  EXPECT_EQ(f32(index, LAYOUT_NHWC_INDEX), nullptr);
  index->ref_c = 3;
  EXPECT_EQ(values_of<float>(index, LAYOUT_NHWC_INDEX), nhwc);
}

TEST(Access, ConvertsBetweenTypes) {
  TestWorkspace ws;
  const quant_param quant = quant_of(0.5F, 10);
  const auto floats = [&] {
    return ws.tensor<float>({1, 1, 1, 3}, {1.25F, -7, 200}, LAYOUT_NCHW, quant);
  };
  const auto codes = [&] {
    return ws.tensor<uint8_t>({1, 1, 1, 3}, {7, 12, 255}, LAYOUT_NCHW, quant);
  };
  const auto sums = [&] {
    return ws.tensor<int32_t>({1, 1, 1, 3}, {12, -4, 410}, LAYOUT_NCHW, quant);
  };
  const auto via = [](auto accessor, _vtensor_* t) {
    return copy_of(accessor(t, LAYOUT_NCHW, kRead), 3);
  };

  EXPECT_THAT(via(u8, floats()), ElementsAre(13, 0, 255));
  EXPECT_THAT(via(hvx_u8, floats()), ElementsAre(13, 0, 255));
  EXPECT_THAT(via(i32, floats()), ElementsAre(13, -4, 410));
  EXPECT_THAT(via(u16, floats()), ElementsAre(13, 0, 255));
  EXPECT_THAT(via(f16, floats()), ElementsAre(0x3D00, 0xC700, 0x5A40));
  EXPECT_THAT(via(f32, codes()), ElementsAre(-1.5, 1, 122.5));
  EXPECT_THAT(via(hvx_u8, codes()), ElementsAre(7, 12, 255));
  EXPECT_THAT(via(i32, codes()), ElementsAre(7, 12, 255));
  EXPECT_THAT(via(u16, codes()), ElementsAre(7, 12, 255));
  EXPECT_THAT(via(f16, codes()), ElementsAre(0xBE00, 0x3C00, 0x57A8));
  EXPECT_THAT(via(f32, sums()), ElementsAre(1, -7, 200));
  EXPECT_THAT(via(f16, sums()), ElementsAre(0x3C00, 0xC700, 0x5A40));

  ws.registry->u16_bits = 16;
  _vtensor_* t = floats();
  EXPECT_THAT(via(u16, t), ElementsAre(13, 0, 410));
  EXPECT_THAT(via(f32, t), ElementsAre(1.5, -5, 200));
  via(f16, t);
  EXPECT_THAT(via(f32, t), ElementsAre(1.5, -5, 200));
  EXPECT_EQ(ws.status, 0);
}

TEST(Access, RequantisesU16OverItsRange) {
  TestWorkspace ws;
  const uint16_t codes[] = {0, 1000, 1500};
  _vtensor_ t = vtensor_ctor_half(&ws, codes, /*is_u16=*/1, "t");
  t.shape() = {1, 3, 1, 1};
  set_current_quant(&t, 1000, -1, 1, 0.001F);
  EXPECT_THAT(values_of<uint8_t>(&t), ElementsAre(0, 127, 191));
  EXPECT_EQ(t.quant, (quant_param{-1, 1, 2.0F / 255, 127}));
}

TEST(Access, NeverWritesToABorrowedArray) {
  static constexpr uint8_t kWeights[] = {1, 2, 3, 4, 5, 6};  // in read-only memory
  TestWorkspace ws;
  _vtensor_* t = ws.output({});
  set_current_quant(t, 0, 0, 255, 1);

  bind_u8_nchw(t, kWeights, 1, 2, 1, 3);
  EXPECT_EQ(u8(t, LAYOUT_NCHW, kRead), kWeights);
  dispose(t);
  EXPECT_EQ(u8(t, LAYOUT_NCHW, kRead), kWeights) << "it stays attached";
  EXPECT_THAT(values_of<uint8_t>(t, LAYOUT_NHWC), ElementsAre(1, 4, 2, 5, 3, 6));

  bind_u8_nchw(t, kWeights, 1, 2, 1, 3);
  f32(t)[0] = 9;
  EXPECT_THAT(values_of<uint8_t>(t, LAYOUT_NCHW), ElementsAre(9, 2, 3, 4, 5, 6));
}

TEST(Access, OverwriteOnlyRelabels) {
  TestWorkspace ws;
  _vtensor_* t = ws.tensor({1, 2, 1, 2}, ramp<int32_t>(4), LAYOUT_NCHW);
  EXPECT_EQ(copy_of(i32(t, LAYOUT_NHWC, kOverwrite), 4), ramp<int32_t>(4));
  EXPECT_EQ(t->layout, LAYOUT_NHWC);
  EXPECT_NE(u8(t, LAYOUT_CHWN, kOverwrite), nullptr) << "a missing type rule does not matter";
  EXPECT_EQ(ws.status, 0);
}

TEST(Access, ReadsTheCurrentBufferAndSharesTheHvxOne) {
  TestWorkspace ws;
  const int64_t before = support::live_allocations();
  {
    _vtensor_ t = vtensor_ctor_dims(&ws, 1, 1, 1, 1);
    t.quant = quant_of(1, 0);
    uint8_t* shared = hvx_u8(&t, LAYOUT_NHWC, kOverwrite);
    EXPECT_EQ(u8(&t, LAYOUT_NHWC, kRead), shared);
    dispose(&t);

    *u8(&t, LAYOUT_NHWC, kOverwrite) = 1;
    hvx_u8(&t, LAYOUT_NHWC, kRead);
    *u8(&t, LAYOUT_NHWC, kRead) = 2;
    EXPECT_EQ(*f32(&t), 2) << "the HVX buffer is stale";
  }
  EXPECT_EQ(support::live_allocations(), before);
}

TEST(Access, FollowsAShapeThatGrows) {
  TestWorkspace ws;
  const LogCapture log;
  for (_vtensor_* t : {ws.output({1, 1, 1, 4}), ws.tensor({1, 1, 1, 4}, ramp<float>(4))}) {
    std::fill_n(f32(t, LAYOUT_NHWC, kOverwrite), 4, 1.0F);
    t->n = 100;
    ws.status = 0;
    EXPECT_EQ(f32(t, LAYOUT_NHWC, kRead), nullptr);
    EXPECT_EQ(u8(t, LAYOUT_NHWC, kRead), nullptr);
    EXPECT_EQ(ws.status, kErrInvalidArgument);
    std::fill_n(f32(t, LAYOUT_NHWC, kOverwrite), 400, 2.0F);
    EXPECT_EQ(tensor_sum(t), 800);
  }
}

TEST(Access, FailureLeavesTheTensorAsItWas) {
  const struct {
    uint32_t layout;
    int64_t refused_allocation;
    int32_t status;
    const char* line;
  } kCases[] = {
      {LAYOUT_NHWC, 0, kErrOutOfMemory, "f32: data_f32 = "},
      {LAYOUT_NHWC, 1, kErrOutOfMemory, ", 6, 4 Malloc failed"},
      {LAYOUT_CNHW, InjectedFault::kNever, kErrNotSupported, "format_trans error: (1->10)"},
  };
  for (const auto& test : kCases) {
    TestWorkspace ws;
    _vtensor_* t = ws.tensor({1, 2, 1, 3}, ramp<uint8_t>(6), LAYOUT_NCHW, quant_of(1, 0));
    const LogCapture log;
    {
      const InjectedFault fault(Resource::kAllocation, test.refused_allocation);
      EXPECT_EQ(f32(t, test.layout), nullptr);
    }
    EXPECT_EQ(ws.status, test.status);
    EXPECT_TRUE(log.contains(test.line)) << test.line;
    EXPECT_EQ(t->dtype, ON_DATA_CPU_U8);
    EXPECT_EQ(values_of<float>(t, LAYOUT_NCHW), ramp<float>(6));
  }
}

TEST(Access, RefusesWhatItCannotProduce) {
  TestWorkspace ws;
  const LogCapture log;
  EXPECT_EQ(u8(nullptr, LAYOUT_NHWC, kRead), nullptr);
  EXPECT_EQ(u8(ws.tensor({1, 1, 1, 2}, ramp<int32_t>(2)), LAYOUT_NHWC, kRead), nullptr);
  EXPECT_EQ(ws.status, kErrNotSupported);
  EXPECT_EQ(u8(ws.output({1, 0, 2, 2}), LAYOUT_NHWC, kOverwrite), nullptr);
  EXPECT_EQ(ws.status, kErrOutOfMemory);
  EXPECT_TRUE(log.contains("mem_required = 0"));
}

TEST(Tensor, MovesKeepDataWhileCopiesAndDisposeDropIt) {
  TestWorkspace ws;
  ws.blobs.resize(1, vtensor_ctor_empty(&ws));
  ws.blobs[0].shape() = {1, 1, 1, 1};
  ws.blobs[0].name = "blob";
  ws.blobs[0].fusion_mark = kFusable;
  ws.blobs[0].storage->activation_done = 1;
  ws.blobs[0].storage->cache = make_guarded<char>(8).release();
  *f32(ws.blobs.data()) = 7;
  ws.blobs.resize(100, vtensor_ctor_empty(&ws));
  _vtensor_* t = ws.blobs.data();
  EXPECT_EQ(*f32(t), 7);

  const _vtensor_ copy = vtensor_copy_ctor(*t);
  EXPECT_EQ(copy.dtype, ON_DATA_CPU_F32);
  EXPECT_EQ(copy.storage->data_f32.data, nullptr);

  const int64_t before = support::live_allocations();
  dispose(t);
  EXPECT_EQ(support::live_allocations(), before - 2);
  EXPECT_EQ(t->dtype + t->layout, 0);
  EXPECT_EQ(t->fusion_mark, kFusable);
  EXPECT_EQ(t->storage->activation_done, 1);

  vtensor_reset(t, /*with_storage=*/true);
  EXPECT_EQ(t->shape(), tensor_shape{});
  EXPECT_EQ(t->fusion_mark, kNotFusable);
  EXPECT_EQ(t->name, "blob");
}

}  // namespace
}  // namespace MRAX
