/*
 * Binds a network's parameters to a workspace and executes its layers in table order, taking
 * records and array positions from the plan. bind_weights has to come first, because it fills the
 * weight list that run_graph indexes and sizes the blobs and both ends. Pass then handles each
 * layer in the same way: it sizes the output, announces its record, calls the kernel, commits the
 * record and releases inputs that have had their last reader.
 */
#include "outline/models/interpreter.h"

#include <bit>
#include <cstring>
#include <memory>
#include <string>

#include "mrax/libmrax.h"

namespace outline::net {
namespace {

using MRAX::_vtensor_;
using MRAX::_workspace_;

static_assert(std::endian::native == std::endian::little, "packs are bound in place");
// bind_weights stores an Order as a tensor's layout by a plain cast, so the values have to match.
static_assert(static_cast<uint32_t>(Order::kNchw) == MRAX::LAYOUT_NCHW &&
              static_cast<uint32_t>(Order::kNhwc) == MRAX::LAYOUT_NHWC &&
              static_cast<uint32_t>(Order::kChwn) == MRAX::LAYOUT_CHWN);

MRAX::tensor_shape to_shape(Dims dims) { return {dims.n, dims.c, dims.h, dims.w}; }

void set_current(_vtensor_* tensor, const Record& record) {
  MRAX::set_current_quant(tensor, record.zero_point, record.min, record.max, record.scale);
}

// Weights are uint8 codes and biases int32, while means and slopes take the float default. The
// casts rely on each array's offset keeping the pack's alignment to 4.
_vtensor_ borrow(_workspace_* ws, Kind kind, const uint8_t* bytes, const char* name) {
  switch (kind) {
    case Kind::kWeight: return MRAX::vtensor_ctor_u8(ws, bytes, name);
    case Kind::kBias:
      return MRAX::vtensor_ctor_i32(ws, reinterpret_cast<const int32_t*>(bytes), name);
    default: return MRAX::vtensor_ctor_f32(ws, reinterpret_cast<const float*>(bytes), name);
  }
}

// The pads may be lopsided: same(0, 1) adds one row at the bottom and one column at the right.
// With a 3 x 3 kernel and stride 2, a side of 112 then gives (112 + 1 - 3) / 2 + 1 = 56.
MRAX::conv_param conv_param_of(const Layer& layer) {
  const Filter& filter = layer.filter;
  return {.num_output = filter.outputs,
          .kernel_h = filter.kernel.h,
          .kernel_w = filter.kernel.w,
          .pad_top = filter.pad.before,
          .pad_left = filter.pad.before,
          .pad_bottom = filter.pad.after,
          .pad_right = filter.pad.after,
          .stride_h = filter.stride.h,
          .stride_w = filter.stride.w,
          .group = layer.group,
          .aux1 = filter.pad.same_rule};
}

// Max pooling does not read the last two pads; they mark the "same" rule.
MRAX::pool_param pool_param_of(const Filter& window) {
  return {.kernel_h = window.kernel.h,
          .kernel_w = window.kernel.w,
          .stride_h = window.stride.h,
          .stride_w = window.stride.w,
          .pad_top = window.pad.before,
          .pad_left = window.pad.before,
          .pad_bottom = window.pad.same_rule,
          .pad_right = window.pad.same_rule};
}

// One pass over a network's layers.
class Pass {
 public:
  Pass(_workspace_* ws, model_param_pack pack) : ws_(ws), pack_(pack) {}

  void run(const Layer& layer, const Step& step) {
    _vtensor_* out = tensor(layer.output);
    // The shape follows from the tensors as they are now and not from the default input, so a
    // different input size carries through the whole graph.
    out->shape() = to_shape(output_dims(layer, [this](Slot slot) {
      const _vtensor_* in = tensor(slot);
      return Dims{in->n, in->c, in->h, in->w};
    }));
    const Record record = read_record(step.record, pack_);
    // An activation in place has one tensor as both input and output. Its new record is therefore
    // only announced here and committed after the kernel, which leaves the input's record current
    // in between.
    MRAX::set_next_quant(out, record.zero_point, record.min, record.max, record.scale);
    dispatch(layer, step, out);
    MRAX::commit_next_quant(out);
    // Inputs are released only after the kernel has read them. One that a later layer still needs,
    // such as the side branch of a sum, is kept.
    for (size_t i = 0; i < layer.input_count; ++i) {
      if (step.is_last_reader[i]) MRAX::dispose(tensor(layer.input_slots[i]));
    }
  }

 private:
  // The two ends are negative slots and must be sorted out before the cast, which would turn -1
  // into a huge index.
  _vtensor_* tensor(Slot slot) const {
    if (slot == kInput) return &ws_->inputs.front();
    if (slot == kOutput) return &ws_->outputs.front();
    return &ws_->blobs[static_cast<size_t>(slot)];
  }

  // The kernel receives a pointer to this list, so it is a member and not a local. The next call
  // refills it.
  const MRAX::TensorList* input_list(const Layer& layer) {
    inputs_.clear();
    inputs_.reserve(kMaxInputs);
    for (const Slot slot : layer.inputs()) inputs_.push_back(tensor(slot));
    return &inputs_;
  }

  // After a failure the workspace's status makes every dispatcher return at once.
  int32_t dispatch(const Layer& layer, const Step& step, _vtensor_* out) {
    const char* name = layer.name;
    _vtensor_* in = tensor(layer.inputs().front());
    // A layer's arrays lie side by side: if first_array is 5, a convolution finds its weights at 5
    // and its bias at 6.
    const auto array = [&](size_t i) { return ws_->weights[step.first_array + i].get(); };
    switch (layer.op) {
      case Op::kData: return MRAX::ops_data(name, ws_, in, out, array(0), kDataScale);
      case Op::kConv: {
        const MRAX::conv_param param = conv_param_of(layer);
        return MRAX::ops_conv(name, ws_, in, out, array(0), array(1), &param);
      }
      case Op::kRelu: return MRAX::ops_relu(name, ws_, in, out);
      case Op::kPrelu: return MRAX::ops_prelu(name, ws_, in, out, array(0));
      case Op::kMaxPooling: {
        const MRAX::pool_param param = pool_param_of(layer.filter);
        return MRAX::ops_maxpooling(name, ws_, in, out, /*index=*/nullptr, &param);
      }
      case Op::kEsum: return MRAX::ops_esum(name, ws_, input_list(layer), out);
      case Op::kConcat: return MRAX::ops_concat(name, ws_, input_list(layer), out);
    }
    return 0;
  }

  _workspace_* ws_;
  model_param_pack pack_;
  MRAX::TensorList inputs_;
};

}  // namespace

Record read_record(const RecordSource& source, model_param_pack pack) {
  if (!source.in_pack()) return source.fixed;
  Record record;
  // The pack stores min, max, scale and zero point in the order of Record's fields, so those must
  // not be rearranged. Copying the bytes also spares the offset any alignment rule.
  std::memcpy(&record, pack + source.pack_offset, sizeof record);
  // A stand-in pack is all zeros, and kernels divide by scales.
  return record == Record{} ? kDataRecord : record;
}

void bind_weights(_workspace_* ws, const Plan& plan, model_param_pack pack) {
  ws->weights.resize(plan.arrays().size());
  for (size_t i = 0; i < plan.arrays().size(); ++i) {
    const model_param_array& array = plan.arrays()[i];
    auto tensor = std::make_unique<_vtensor_>(
        borrow(ws, array.kind, pack + array.offset, plan.array_name(array).c_str()));
    tensor->shape() = to_shape(array.dims);
    tensor->layout = static_cast<uint32_t>(array.order);
    set_current(tensor.get(), read_record(array.record, pack));
    ws->weights[i] = std::move(tensor);
  }

  const _vtensor_ empty = MRAX::vtensor_ctor_empty(ws);
  ws->blobs.resize(plan.architecture().blob_count, empty);
  ws->inputs.resize(1, empty);
  ws->outputs.resize(1, empty);
  // This has to be set before the warm-up, since the shapes of all layers derive from it. The
  // workspace's first requested shape takes precedence over the plan's default.
  ws->inputs.front().shape() =
      ws->input_shapes.empty() ? to_shape(plan.input_dims()) : ws->input_shapes.front();

  // While this flag is set, run_graph leaves out its begin and end hooks. It must be cleared again
  // below, or real runs would go without them.
  ws->dry_run = true;
  if (plan.network().warm_up) MRAX::warmup(ws);
  MRAX::dispose(&ws->inputs.front());
  MRAX::dispose(&ws->outputs.front());
  ws->dry_run = false;
  MRAX::binder_end_hook(ws);
}

void run_graph(_workspace_* ws, const Plan& plan, model_param_pack pack) {
  if (!ws->dry_run) MRAX::graph_begin_hook(ws);
  // Pixels enter as plain codes: with scale 1 and zero point 0, byte 200 stands for 200. The data
  // layer then makes it (200 - 127.5) * 0.0078125, about 0.566.
  set_current(&ws->inputs.front(), kInputRecord);
  Pass pass(ws, pack);
  const std::span<const Layer> layers = plan.layers();
  const std::span<const Step> steps = plan.steps();
  // Step i belongs to layer i, and the table's order matters because layers read slots that
  // earlier ones wrote.
  for (size_t i = 0; i < layers.size(); ++i) pass.run(layers[i], steps[i]);
  if (!ws->dry_run) MRAX::graph_end_hook(ws);
}

}  // namespace outline::net
