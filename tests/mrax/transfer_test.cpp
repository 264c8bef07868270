// Loading inputs, reading outputs, copies and statistics.
#include "tests/mrax/mrax_test.h"

namespace MRAX {
namespace {

// Moves data into tensors from images and input buffers, out again as typed output pointers, and
// from one tensor to another. Asking a tensor for another type or layout converts it, and dtype
// and layout then describe the current data, with a dtype of 0 meaning none. Contents are
// therefore compared through values_of, which reads them in a known layout. Errors surface in two
// ways: the image loaders and copies set ws.status, while loadinputdata and getoutputdata return
// the code and leave the status at 0.
TEST(Img2tensor, LoadsStridedImagesInBothLayouts) {
  TestWorkspace ws;
  // Widths just below, at and above a multiple of 16, with 3 and 4 channels, reach both the block
  // loops and their tails.
  for (const tensor_shape& s :
       {tensor_shape{1, 3, 2, 15}, {1, 3, 3, 16}, {1, 3, 2, 37}, {1, 4, 2, 17}}) {
    const uint32_t stride = s.w * s.c + 5;
    // The last row lacks its 5 spare bytes, so a loader that reads whole strides runs off the end.
    // For a width of 15 the stride is 50 and two rows have 95 bytes.
    const Bytes image = noise<uint8_t>(s.h * stride - 5);
    Bytes expected(tensor_count(&s));
    for_each_element(s, [&](uint32_t, uint32_t c, uint32_t y, uint32_t x) {
      // Expected in NHWC for both loaders, since values_of converts whatever layout the tensor was
      // given.
      expected[offset_nhwc_nhwc(&s, 0, y, x, c)] = image[y * stride + x * s.c + c];
    });
    for (const auto load : {img2tensor_nchw, img2tensor_nhwc}) {
      _vtensor_* t = ws.output(s);
      load(t, image.data(), s.w, s.h, stride, s.c);
      EXPECT_EQ(values_of<uint8_t>(t), expected) << s.w;
    }
  }
}

TEST(Img2tensor, RefusesAWrongOrMissingImage) {
  TestWorkspace ws;
  const LogCapture log;
  _vtensor_* t = ws.output({1, 3, 2, 2});
  // The image has two channels where the tensor wants three.
  img2tensor_nchw(t, Bytes(8).data(), 2, 2, 4, 2);
  EXPECT_EQ(ws.status, kErrInvalidArgument);
  EXPECT_TRUE(log.contains("img2tensor n = 1, c = 3, 2, h = 2, 2, w = 2, 2"));
  img2tensor_nchw(t, nullptr, 2, 2, 6, 3);
  EXPECT_EQ(ws.status, kErrNullArgument);
  // After two refusals the tensor must not claim to hold data.
  EXPECT_EQ(t->dtype, 0);
}

TEST(LoadInput, FillsTheInputOrSaysWhyNot) {
  TestWorkspace ws;
  ws.inputs.push_back(vtensor_ctor_dims(&ws, 1, 2, 1, 2));
  // 4 * 2^15 * 2^15 is 2^32, which wraps to 0 in 32 bits and must not pass for a small input.
  const uint32_t dims[] = {1, 2, 1, 2}, wrapping[] = {1, 4, 1 << 15, 1 << 15};
  const Bytes image = ramp<uint8_t>(4);
  const Floats values = ramp<float>(4);
  // With 4 as the last argument the data are bytes in NHWC order; without it they are floats in
  // NCHW order.
  EXPECT_EQ(loadinputdata(&ws, 0, image.data(), dims, 4), 0);
  EXPECT_EQ(values_of<uint8_t>(ws.inputs.data()), image);
  EXPECT_EQ(loadinputdata(&ws, 0, values.data(), dims), 0);
  EXPECT_EQ(values_of<float>(ws.inputs.data(), LAYOUT_NCHW), values);

  const LogCapture log;
  EXPECT_EQ(loadinputdata(&ws, 1, values.data(), dims), kErrInvalidArgument);
  EXPECT_EQ(loadinputdata(&ws, -1, image.data(), dims, 4), kErrInvalidArgument);
  EXPECT_TRUE(log.contains("MRAX_LoadInputData Error -268435453, wrong index -1"));
  EXPECT_EQ(loadinputdata(&ws, 0, values.data(), nullptr), kErrNullArgument);
  EXPECT_EQ(loadinputdata(&ws, 0, nullptr, dims), kErrNullArgument);
  EXPECT_EQ(loadinputdata(&ws, 0, values.data(), wrapping), kErrInvalidArgument);
  EXPECT_EQ(ws.status, 0);
  EXPECT_EQ(loadinputdata(&ws, 0, image.data(), wrapping, 4), kErrInvalidArgument);

  // The messages checked below are not all printed at the normal level.
  const LogThreshold threshold(kLogDebug);
  ws.use_gpu = true;
  EXPECT_EQ(loadinputdata(&ws, 0, image.data(), dims, 4), 0);
  // In this mode the tensor refers to the caller's buffer instead of a copy, so image has to
  // outlive its use.
  EXPECT_EQ(u8(ws.inputs.data(), LAYOUT_NHWC, kRead), image.data());
  // The GPU entry only logs that it is not available, and the load still succeeds.
  EXPECT_TRUE(log.contains("These is only on GPU Version host_to_cl_u8"));
  EXPECT_TRUE(log.contains("---alloc_mapbuffer_u8---- cost: "));
}

TEST(GetOutput, HandsOutTheChosenTypeOrSaysWhyNot) {
  TestWorkspace ws;
  const Bytes codes = ramp<uint8_t>(4);
  _vtensor_* t = &ws.outputs.emplace_back(vtensor_ctor_dims(&ws, 0, 0, 0, 0));
  // Scale 1 and zero point 0 keep codes and real values equal.
  t->quant = quant_of(1, 0);
  uint32_t dims[4];
  void* data = nullptr;
  const auto get = [&](uint32_t layout, uint32_t type) {
    // Binds the codes afresh on each call, so a conversion made for one type does not influence
    // the next.
    bind_u8_nhwc(t, codes.data(), 1, 2, 1, 2);
    return getoutputdata(&ws, 0, dims, &data, layout, type);
  };
  // The types that honour the requested layout, with the dtype they leave behind. Type 3 is
  // checked separately below.
  for (const auto& [type, dtype] : {std::pair{0, ON_DATA_HVX_U8},
                                    {1, ON_DATA_CPU_U8},
                                    {2, ON_DATA_CPU_F32},
                                    {4, ON_DATA_CPU_I32},
                                    {6, ON_DATA_CPU_F16}}) {
    EXPECT_EQ(get(LAYOUT_NHWC, type), 0);
    EXPECT_EQ(t->dtype, dtype);
    EXPECT_EQ(t->layout, LAYOUT_NHWC);
  }
  ASSERT_EQ(get(LAYOUT_NHWC, 3), 0);
  EXPECT_THAT(dims, ElementsAre(1, 2, 1, 2));
  // Type 3 delivers floats channel by channel although NHWC was asked for: the codes 1, 2, 3, 4
  // come out as 1, 3, 2, 4.
  EXPECT_EQ(static_cast<float*>(data)[1], 3);

  const LogCapture log;
  EXPECT_EQ(get(LAYOUT_NHWC, 5), kErrNotSupported);
  EXPECT_EQ(getoutputdata(&ws, 1, dims, &data, LAYOUT_NHWC, 1), kErrInvalidArgument);
  EXPECT_TRUE(log.contains("MRAX_GetOutputData Error -268435453, wrong index 1"));
  EXPECT_TRUE(log.contains("MRAX_GetOutputData Error -268435452, wrong dtype 5"));
  EXPECT_EQ(getoutputdata(&ws, 0, dims, nullptr, LAYOUT_NHWC, 1), kErrNullArgument);
  EXPECT_EQ(ws.status, 0);
  EXPECT_EQ(get(LAYOUT_CNHW, 1), kErrNotSupported);
  // A refused request leaves null, not the pointer of an earlier success.
  EXPECT_EQ(data, nullptr);
}

TEST(GpuOnly, EveryEntryNamesItselfAndGivesNothing) {
  const std::pair<void* (*)(_vtensor_*, int32_t, int32_t), const char*> kEntries[] = {
      {host_to_cl_u8, "host_to_cl_u8"},
      {host_to_cl_f32, "host_to_cl_f32"},
      {host_to_cl_f16, "host_to_cl_f16"},
      {host_to_image_f16, "host_to_image_f16"},
      {cl_f32, "cl_f32"},
      {cl_f16, "cl_f16"},
      {cl_u8, "cl_u8"},
      {image_f16, "image_f16"},
  };
  TestWorkspace ws;
  _vtensor_* t = ws.output({1, 1, 1, 1});
  const LogThreshold threshold(kLogWarning);
  for (const auto& [entry, name] : kEntries) {
    // A new capture per entry, so the message of an earlier one cannot satisfy the check.
    const LogCapture log;
    EXPECT_EQ(entry(t, LAYOUT_NHWC, kRead), nullptr);
    // The bracket opens the location suffix and so marks the end of the name, which must match in
    // full.
    EXPECT_TRUE(log.contains(std::string("These is only on GPU Version ") + name + "[")) << name;
  }
  const LogCapture log;
  t->layout = LAYOUT_NHWC;
  EXPECT_EQ(acl_cl_tensor(t), nullptr);
  // The layout is changed even though no tensor is returned.
  EXPECT_EQ(t->layout, LAYOUT_NCHW);
  EXPECT_TRUE(log.contains("branch run error"));
}

TEST(Copies, CarryTheCurrentDataAndItsRecords) {
  TestWorkspace ws;
  const tensor_shape shape{1, 2, 1, 3};
  const quant_param quant = quant_of(1, 0);
  _vtensor_* halves = ws.tensor(shape, ramp<float>(6), LAYOUT_NHWC);
  // Reading as half floats makes these the current data, so the third source covers that type.
  f16(halves, LAYOUT_NHWC, kRead);
  for (_vtensor_* src : {ws.tensor(shape, ramp<uint8_t>(6), LAYOUT_NHWC, quant),
                         ws.tensor(shape, ramp<int32_t>(6), LAYOUT_NHWC, quant), halves}) {
    _vtensor_ clone = clone_tensor(src);
    // A destination of another shape, which copy_tensor has to resize.
    _vtensor_* smaller = ws.tensor({1, 1, 1, 1}, ramp<uint8_t>(1));
    copy_tensor(src, smaller);
    // Copying a tensor onto itself must leave it unchanged; the comparisons with src below depend
    // on that.
    copy_tensor(src, src);
    for (_vtensor_* copy : {&clone, smaller}) {
      EXPECT_EQ(copy->dtype, src->dtype);
      EXPECT_EQ(copy->next_quant, src->next_quant);
      EXPECT_EQ(values_of<float>(copy), ramp<float>(6));
    }
  }

  _vtensor_* dst = ws.output(shape, quant);
  const float* buffer = f32(dst);
  copy_tensor(ws.tensor(shape, ramp<float>(6)), dst);
  // With equal shapes the buffer is reused, so pointers taken earlier remain valid.
  EXPECT_EQ(f32(dst, LAYOUT_NHWC), buffer);
  EXPECT_EQ(dst->next_quant, quant) << "floats bring no record";
  EXPECT_EQ(ws.status, 0);
}

TEST(Copies, ClaimNoDataThatTheyLack) {
  TestWorkspace ws;
  const LogCapture log;
  _vtensor_* src = ws.tensor({1, 2, 1, 3}, ramp<float>(6));
  _vtensor_* dst = ws.output({1, 2, 1, 1});
  // Unlike copy_tensor, copy_clone does not resize: a width of 3 does not go into 1.
  copy_clone(src, dst);
  EXPECT_TRUE(log.contains("t2->w = 1, w = 3"));
  EXPECT_EQ(ws.status, kErrInvalidArgument);
  {
    const InjectedFault fault(Resource::kAllocation, 0);
    // Growing from 2 to 6 values needs new memory, which the fault denies. The destination then
    // has to end up empty, not half described.
    copy_tensor(src, dst);
  }
  EXPECT_EQ(ws.status, kErrOutOfMemory);
  EXPECT_EQ(dst->dtype, 0);
}

TEST(Statistics, UseRealValues) {
  TestWorkspace ws;
  // The codes stand for -5, -3, -2 and -0.5. All are negative, so a maximum that starts from 0
  // would be noticed.
  _vtensor_* t = ws.tensor<uint8_t>({1, 2, 1, 2}, {0, 4, 6, 9}, LAYOUT_NCHW, quant_of(0.5F, 10));
  EXPECT_EQ(tensor_max(t), -0.5);
  EXPECT_EQ(tensor_min(t), -5);
  EXPECT_EQ(tensor_sum(t), -10.5);
  // Computing statistics converts the tensor itself: NCHW bytes before, NHWC floats afterwards.
  EXPECT_EQ(t->dtype, ON_DATA_CPU_F32);
  EXPECT_EQ(t->layout, LAYOUT_NHWC);
}

}  // namespace
}  // namespace MRAX
