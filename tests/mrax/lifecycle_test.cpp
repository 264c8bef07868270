// A workspace's life, with a two-layer network on toy backends.
#include <optional>
#include <stdexcept>

#include "mrax/mrax_common_ops.h"
#include "mrax/mrax_mem_pool.h"
#include "tests/mrax/mrax_test.h"

namespace MRAX {
namespace {

void float_init(_workspace_* ws) {
  ws->registry->kernels.set<OpType::kLeakyRelu>(
      kBackendCoptNhwc,
      [](const char* name, _workspace_* w, _vtensor_* in, _vtensor_* out, float slope) {
        // Turns a failed scratch allocation into an error that the dispatcher can report.
        if (threadpool_scratch_buffer(w) == nullptr) return kErrOutOfMemory;
        return common_ops_leaky_relu_f(name, w, in, out, LAYOUT_NHWC, slope);
      });
  threadpool_holder_create(ws);
}

void quantized_init(_workspace_* ws) {
  ws->registry->kernels.set<OpType::kNolinearMap>(kBackendQoptNhwc, [](auto... args) {
    return common_ops_nolinear_map_q(args..., LAYOUT_NHWC, kOverwrite);
  });
  ws->registry->qopt_pool = threadpool_create(*ws->registry);
}

// The first three register copt, COPT and QOPT in that order. The last one is for teardown and
// releases the pool that quantized_init() made.
constexpr backend_set kToyBackends{[](_workspace_*) {}, float_init, quantized_init,
                                   [](_workspace_* ws) { ws->registry->qopt_pool.reset(); }};

int32_t bind_weights(_workspace_* ws) {
  static constexpr uint8_t kTable[] = {0, 10, 20, 30};
  ws->weights.push_back(std::make_unique<_vtensor_>(vtensor_ctor_u8(ws, kTable, "table")));
  ws->weights[0]->shape() = {1, 1, 1, 4};
  // The input shape has to be set before loading, since each list gets one tensor of the shape of
  // input 0.
  for (auto* tensors : {&ws->inputs, &ws->blobs, &ws->outputs}) {
    tensors->resize(1, vtensor_ctor_empty(ws));
    tensors->front().shape() = ws->input_shapes.at(0);
  }
  // The warm-up sends the graph through the dispatchers as a dry run. With two layers it accounts
  // for two of the six kernel calls expected later; the two frames make the other four.
  ws->dry_run = true;
  warmup(ws);
  ws->dry_run = false;
  return 0;
}

int32_t run_graph(_workspace_* ws, void* /*unused*/) {
  _vtensor_* blob = ws->blobs.data();
  blob->next_quant = quant_of(0.5F, 20);
  ops_nolinear_map("map", ws, ws->inputs.data(), blob, "", ws->weights[0].get());
  ops_leaky_relu("leaky", ws, blob, ws->outputs.data(), 0.1F);
  dispose(blob);
  return 0;
}

int32_t release(_workspace_* /*ws*/) { return 0; }

int32_t start(_workspace_* ws, const char* filter, std::span<char> pool = {}) {
  return impl_init(ws, bind_weights, run_graph, release, filter, 0, pool.data(), pool.size());
}

// Loads the network and runs two frames, as a loader would. True when it reports success, in
// which case the output must be right.
bool load_and_run(_workspace_* ws, std::span<char> pool = {}) {
  constexpr uint32_t kShape[] = {1, 2, 1, 2};
  constexpr uint8_t kImage[] = {0, 1, 2, 3};
  // These two calls report a failed allocation by throwing. From start() on, it shows in a return
  // value, a null pointer or the status.
  try {
    set_input_shape(ws, 0, kShape);
    // The filter's first name makes QOPT the default, but the leaky kernel is registered with
    // COPT, so this layer has to be sent to 28.
    import_selection(ws, "leaky:28");
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (start(ws, "QOPT|COPT", pool) < 0) return false;
  init(ws);
  for (int frame = 0; frame < 2; ++frame) {
    if (ws->status < 0) return false;
    img2tensor_nchw(ws->inputs.data(), kImage, 2, 1, 4, 2);
    forward(ws);
    const float* result = ws->status < 0 ? nullptr : f32(ws->outputs.data());
    if (result == nullptr) return false;
    // Pixels (0, 1) and (2, 3) become the planes 0, 2 and 1, 3. The table turns them into 0, 20,
    // 10, 30, which at scale 0.5 and zero point 20 mean -10, 0, -5, 5. The slope of 0.1 then
    // leaves -1, 0, -0.5, 5.
    EXPECT_TRUE(std::ranges::equal(std::span(result, 4), std::array{-1.0F, 0.0F, -0.5F, 5.0F}));
  }
  return true;
}

TEST(Lifecycle, RunsANetworkAndLeavesNothingBehind) {
  std::vector<char> buffer(4096);
  const LogCapture log;
  for (const std::span<char> pool : {std::span<char>(), std::span(buffer)}) {
    // One turn calls uninit() and then impl_uninit(), the other leaves it all to the destructor.
    // Both must free everything.
    for (const bool orderly : {true, false}) {
      const int64_t before = support::live_allocations();
      {
        _workspace_ ws(kToyBackends);
        ASSERT_TRUE(load_and_run(&ws, pool));
        EXPECT_EQ(ws.kernel_calls, 6);
        EXPECT_TRUE(pool.empty() || ws.registry->mem_pool->contains(f32(ws.outputs.data())));
        if (orderly) {
          uninit(&ws);
          impl_uninit(&ws);
          EXPECT_TRUE(ws.registry->kernels.of<OpType::kLeakyRelu>().empty());
          EXPECT_FALSE(ws.registry->holder || ws.registry->qopt_pool || ws.registry->mem_pool);
        }
      }
      EXPECT_EQ(support::live_allocations(), before);
    }
  }
  EXPECT_THAT(log.lines(), IsEmpty());
}

// Refuses the allocation at index 0, then at index 1 and so on, until a round makes too few
// requests to reach the index. That last round must succeed, and each earlier one must report its
// failure. Even rounds are torn down explicitly and odd ones by the destructor alone, so both ways
// are tried on half-built workspaces.
TEST(Lifecycle, EveryFailedAllocationIsReportedAndLeaksNothing) {
  const int64_t before = support::live_allocations();
  bool refused = true;
  for (int64_t index = 0; refused; ++index) {
    const LogCapture log;
    const InjectedFault fault(Resource::kAllocation, index);
    _workspace_ ws(kToyBackends);
    const bool succeeded = load_and_run(&ws);
    refused = fault.happened();
    EXPECT_NE(succeeded, refused) << index;
    if (index % 2 == 0) impl_uninit(&ws);
  }
  EXPECT_EQ(support::live_allocations(), before);
}

TEST(Lifecycle, AWorkspaceWithoutARegistryRefusesOrDoesNothing) {
  std::optional<_workspace_> ws;
  {
    // Refusing the very first allocation leaves the workspace without a registry, which the
    // constructor reports in the status instead of throwing. The optional lets the workspace
    // outlive the fault.
    const InjectedFault fault(Resource::kAllocation, 0);
    ws.emplace(kToyBackends);
  }
  ASSERT_FALSE(ws->registry);
  EXPECT_EQ(ws->status, kErrException);
  import_selection(&*ws, "leaky:28");
  EXPECT_EQ(start(&*ws, "QOPT"), kErrException);
  EXPECT_EQ(ops_relu("relu", &*ws, nullptr, nullptr), kErrException);

  const LogThreshold threshold(kLogDebug);
  const LogCapture log;
  ws->profile_all = 1;
  export_selection(&*ws);
  print_min_cost(&*ws);
  print_profile(&*ws);
  print_profile_X(&*ws, {27}, 1);
  print_profile_Y(&*ws, 0);
  EXPECT_THAT(log.lines(), IsEmpty());

  _vtensor_ t = vtensor_ctor_dims(&*ws, 1, 1, 1, 2);
  // With scale 1 and zero point 0, -3 clamps to 0 and 300 to 255, although the codes are read as
  // 16-bit values.
  t.quant = quant_of(1, 0);
  std::ranges::copy(std::array{-3.0F, 300.0F}, f32(&t, LAYOUT_NHWC, kOverwrite));
  const uint16_t* codes = u16(&t, LAYOUT_NHWC, kRead);
  ASSERT_NE(codes, nullptr);
  EXPECT_THAT(std::span(codes, 2), ElementsAre(0, 255)) << "codes of the default width";
  impl_uninit(&*ws);
}

TEST(Lifecycle, BlocksReturnToTheAllocatorTheyCameFrom) {
  std::vector<char> first(4096), second(4096);
  const LogCapture log;
  _workspace_ ws(kToyBackends);
  void* from_heap = alloc_memory(&ws, 8);
  start(&ws, "QOPT", first);
  void* from_pool = alloc_memory(&ws, 8);
  // A second start must not replace the pool: from_pool goes back to the first buffer and comes
  // out again at the next request. from_heap is older than either pool and has to return to the
  // heap.
  start(&ws, "QOPT", second);
  free_memory(&ws, from_heap);
  free_memory(&ws, from_pool);
  EXPECT_EQ(alloc_memory(&ws, 8), from_pool);
  EXPECT_THAT(log.lines(), IsEmpty());
}

TEST(Lifecycle, TheFilterChoosesBackendsAndTheDefault) {
  // The order of names decides the default but not the order of registration: QOPT|COPT gives 30
  // and still registers COPT first. Empty pieces and gpu are passed over, and xQOPTx is enough to
  // register QOPT. OPT|QOPT registers QOPT but leaves the default at 0, which makes the start
  // fail.
  const struct {
    const char* filter;
    const char* registered;
    int32_t ops_spec;
    const char* line;
  } kCases[] = {
      {"QOPT|COPT", "COPT QOPT ", 30, "Leave Status = 0x0 Success ops_spec 30"},
      {"COPT|QOPT", "COPT QOPT ", 28, "Enter filter = COPT|QOPT, nthread = 0"},
      {"|QOPT|", "QOPT ", 30, "set QOPT success"},
      {"gpu||copt|xQOPTx", "copt QOPT ", 27, "ops_spec 27"},
      {"QOP", "", 0, "Leave Status = 0xf0000003 Success ops_spec 0"},
      {"OPT|QOPT", "QOPT ", 0, "default ops_spc not init Errorcode = 0xf0000003"},
      {"", "", 0, "filter  not support, Errorcode = 0xf0000003 support: QOPT|copt|COPT"},
  };
  static std::string registered;
  const LogThreshold threshold(kLogInfo);
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.filter);
    const LogCapture log;
    registered.clear();
    _workspace_ ws({[](_workspace_*) { registered += "copt "; },
                    [](_workspace_*) { registered += "COPT "; },
                    [](_workspace_*) { registered += "QOPT "; }});
    EXPECT_EQ(start(&ws, test.filter), test.ops_spec != 0 ? 0 : kErrInvalidArgument);
    EXPECT_EQ(registered, test.registered);
    EXPECT_EQ(ws.registry->ops_spec, test.ops_spec);
    // A request for 0 threads becomes 1, except that an empty filter leaves the count at 0.
    EXPECT_EQ(ws.nthread, *test.filter != '\0' ? 1 : 0);
    EXPECT_EQ(ws.status, 0);
    EXPECT_TRUE(log.contains(test.line));
  }
}

TEST(Lifecycle, RegistrationStopsAtTheFirstFailure) {
  const LogCapture log;
  _workspace_ ws({[](_workspace_*) { throw std::runtime_error("boom"); },
                  [](_workspace_* w) { w->status = kErrOutOfMemory; }, quantized_init});
  EXPECT_EQ(impl_init(&ws, bind_weights, nullptr, release, "QOPT", 1, nullptr, 0),
            kErrNullArgument);
  EXPECT_EQ(start(&ws, "copt|QOPT"), kErrException);
  EXPECT_TRUE(log.contains("Errorcode = 0xf0000018 catchinfo = boom[libmrax.cpp|impl_init|"));
  EXPECT_EQ(ws.status, 0);
  // COPT registers before QOPT whatever the filter's order, so its failure keeps quantized_init()
  // from running and no pool is made.
  EXPECT_EQ(start(&ws, "QOPT|COPT"), kErrOutOfMemory);
  EXPECT_FALSE(ws.registry->qopt_pool);
}

TEST(Lifecycle, ForwardTellsWhetherTheGraphRan) {
  // forward() gives 1 when the graph callback returns, even with an error in the status, and 0
  // when it throws or damages the workspace. After each of these the next forward() is refused.
  const std::tuple<forward_callback, int32_t, int32_t> kCases[] = {
      {[](_workspace_* ws, void*) { return ws->status = kErrNotSupported; }, 1, kErrNotSupported},
      {[](_workspace_*, void*) -> int32_t { throw std::runtime_error("graph"); }, 0, kErrException},
      {[](_workspace_* ws, void*) -> int32_t { return ws->magic = 0; }, 0, kErrBadWorkspace},
  };
  const LogCapture log;
  for (const auto& [graph, result, status] : kCases) {
    _workspace_ ws(kToyBackends);
    impl_init(&ws, release, graph, release, "QOPT", 1, nullptr, 0);
    EXPECT_EQ(forward(&ws), result);
    EXPECT_EQ(get_status(&ws), status);
    EXPECT_EQ(forward(&ws), 0);
  }
  EXPECT_TRUE(log.contains("Error code -268435452, Please Check"));
}

TEST(Lifecycle, EntriesRefuseAnUnboundOrDamagedWorkspace) {
  void (*const entries[])(_workspace_*) = {init, uninit,
                                           [](_workspace_* ws) { EXPECT_EQ(forward(ws), 0); },
                                           [](_workspace_* ws) { EXPECT_EQ(warmup(ws), 0); }};
  const LogCapture log;
  for (const auto entry : entries) {
    _workspace_ ws(kToyBackends);
    entry(&ws);
    EXPECT_EQ(std::exchange(ws.status, 0), kErrNullArgument);
    start(&ws, "QOPT");
    ws.magic = 0;
    entry(&ws);
    EXPECT_EQ(ws.status, kErrBadWorkspace);
    EXPECT_EQ(start(&ws, "QOPT"), kErrBadWorkspace);
    // The magic is still 0 here. Teardown has to free the pool of a damaged workspace, where the
    // other entries refuse to act.
    impl_uninit(&ws);
    EXPECT_FALSE(ws.registry->qopt_pool) << "teardown carries on";
  }
}

}  // namespace
}  // namespace MRAX
