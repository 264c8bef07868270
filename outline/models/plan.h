// What follows from a network's definition: its parameter arrays in binder order, the layout of
// its pack, the source of every record, and when each blob dies. The library works it out at
// compile time, so a table that contradicts itself does not build.
//
// A pack (data/README.md) is the arrays in binder order, each at a multiple of four bytes, then the
// records that the definition leaves open: those of arrays first, then those of layer outputs.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "outline/models/definition.h"

namespace outline::net {

inline constexpr size_t kMaxLayers = 85;
inline constexpr size_t kMaxArrays = 108;

struct Dims {
  uint32_t n = 0;
  uint32_t c = 0;
  uint32_t h = 0;
  uint32_t w = 0;

  constexpr uint32_t count() const { return n * c * h * w; }
  constexpr bool operator==(const Dims&) const = default;
};

// A record is either fixed by the definition or stored in the pack.
struct RecordSource {
  Record fixed = {};
  uint32_t pack_offset = 0;  // In bytes; 0 for a fixed record.

  constexpr bool in_pack() const { return pack_offset != 0; }
};

// One parameter array: u8 for a weight, i32 for a bias, f32 for the mean and for a slope.
struct model_param_array {
  Kind kind = Kind::kMean;
  uint8_t layer = 0;  // Index into the layer table.
  Order order = Order::kNchw;
  Dims dims = {};
  uint32_t offset = 0;  // In the pack, in bytes.
  RecordSource record = {};

  constexpr uint32_t bytes() const { return dims.count() * (kind == Kind::kWeight ? 1 : 4); }
};

// What a row of the layer table does not say itself.
struct Step {
  Dims dims = {};             // Of the output, at the default input size.
  RecordSource record = {};   // Of the output.
  bool keeps_record = false;  // `record` is that of the layer's input.
  uint8_t first_array = 0;    // A convolution's bias follows its weight.
  std::array<bool, kMaxInputs> is_last_reader = {};
};

namespace detail {

constexpr uint32_t convolved(uint32_t size, int64_t kernel, int64_t stride, Padding pad) {
  const int64_t travel = int64_t{size} + pad.before + pad.after - kernel;
  return static_cast<uint32_t>(std::max<int64_t>(travel / stride + 1, 0));
}

// Pooling rounds up, so the last window may reach past the input.
constexpr uint32_t pooled(uint32_t size, int64_t kernel, int64_t stride, Padding pad) {
  const int64_t travel = int64_t{size} + pad.before + pad.after - (pad.same_rule ? stride : kernel);
  return static_cast<uint32_t>((travel > 0 ? travel + stride - 1 : travel) / stride + 1);
}

}  // namespace detail

// The dims of a layer's output; `dims_of` gives those of a slot.
template <class DimsOfSlot>
constexpr Dims output_dims(const Layer& layer, DimsOfSlot dims_of) {
  const Filter& filter = layer.filter;
  Dims dims = dims_of(layer.inputs().front());
  switch (layer.op) {
    case Op::kData: return {1, 3, dims.h, dims.w};
    case Op::kConv:
      return {dims.n, filter.outputs,
              detail::convolved(dims.h, filter.kernel.h, filter.stride.h, filter.pad),
              detail::convolved(dims.w, filter.kernel.w, filter.stride.w, filter.pad)};
    case Op::kMaxPooling:
      return {dims.n, dims.c, detail::pooled(dims.h, filter.kernel.h, filter.stride.h, filter.pad),
              detail::pooled(dims.w, filter.kernel.w, filter.stride.w, filter.pad)};
    case Op::kConcat:
      for (const Slot slot : layer.inputs().subspan(1)) dims.c += dims_of(slot).c;
      return dims;
    default: return dims;
  }
}

class Plan {
 public:
  explicit constexpr Plan(const Network& network) : network_(&network) {
    for (size_t index = 0; index < layers().size(); ++index) plan_layer(index);
    place_records();
  }

  constexpr const Network& network() const { return *network_; }
  constexpr const Architecture& architecture() const { return network_->architecture; }
  constexpr std::span<const Layer> layers() const { return architecture().layers; }
  // One for each layer.
  constexpr std::span<const Step> steps() const { return {steps_.data(), layers().size()}; }
  // In binder order.
  constexpr std::span<const model_param_array> arrays() const {
    return {arrays_.data(), array_count_};
  }
  constexpr Dims input_dims() const {
    return {1, 3, architecture().input_side, architecture().input_side};
  }
  constexpr uint32_t pack_bytes() const { return pack_bytes_; }

  // The index of the layer whose result layer `reader` finds in blob `slot`.
  constexpr size_t producer(size_t reader, Slot slot) const {
    while (reader-- > 0) {
      if (layers()[reader].output == slot) return reader;
    }
    throw std::logic_error("a layer reads a blob that none has written");
  }

  // For example "wq_outline_preview_det_v1_nobn_weight_net1_conv1_data".
  std::string array_name(const model_param_array& array) const {
    constexpr const char* kKinds[] = {"_mean_", "_weight_", "_bias_", "_slope_"};
    std::string name = "wq_";
    name.append(network_->name).append(kKinds[static_cast<size_t>(array.kind)]);
    name.append(layers()[array.layer].name).append("_data");
    std::ranges::replace(name, '/', '_');
    return name;
  }

 private:
  constexpr void plan_layer(size_t index) {
    const Layer& layer = layers()[index];
    const auto dims_of = [&](Slot slot) {
      return slot == kInput ? input_dims() : steps_[producer(index, slot)].dims;
    };
    if (layer.output >= static_cast<int>(architecture().blob_count)) {
      throw std::logic_error("a layer writes outside the blob list");
    }

    Step& step = steps_[index];
    step.dims = output_dims(layer, dims_of);
    step.keeps_record = (layer.op == Op::kRelu && architecture().relu_keeps_record) ||
                        (layer.op == Op::kMaxPooling && architecture().pooling_keeps_record);
    for (size_t i = 0; i < layer.inputs().size(); ++i) {
      const Slot slot = layer.inputs()[i];
      step.is_last_reader[i] = slot != kInput && slot != layer.output && !read_after(index, slot);
    }

    step.first_array = static_cast<uint8_t>(array_count_);
    const Dims per_channel{1, 1, 1, step.dims.c};
    if (layer.op == Op::kData) add_array(Kind::kMean, index, per_channel);
    if (layer.op == Op::kPrelu) add_array(Kind::kSlope, index, per_channel);
    if (layer.op == Op::kConv) {
      const uint32_t depth = dims_of(layer.inputs().front()).c / layer.group;
      const Extent kernel = layer.filter.kernel;
      add_array(Kind::kWeight, index, {step.dims.c, depth, kernel.h, kernel.w},
                layer.group == 1 ? architecture().weight_order : architecture().depthwise_order);
      add_array(Kind::kBias, index, per_channel);
    }
  }

  constexpr bool read_after(size_t index, Slot slot) const {
    for (const Layer& later : layers().subspan(index + 1)) {
      for (const Slot input : later.inputs()) {
        if (input == slot) return true;
      }
    }
    return false;
  }

  constexpr void add_array(Kind kind, size_t layer, Dims dims, Order order = Order::kNchw) {
    model_param_array& array = arrays_[array_count_++];
    array = {kind, static_cast<uint8_t>(layer), order, dims, pack_bytes_};
    pack_bytes_ += (array.bytes() + 3) / 4 * 4;
  }

  constexpr void place_records() {
    size_t fixed_count = 0;
    const auto place = [&](Kind kind, size_t layer) -> RecordSource {
      if (layers()[layer].op == Op::kData) return {kind == Kind::kMean ? kMeanRecord : kDataRecord};
      const std::string_view name = layers()[layer].name;
      for (const FixedRecord& row : network_->records) {
        if (row.kind != kind || row.layer != name) continue;
        ++fixed_count;
        return {row.record};
      }
      const uint32_t offset = pack_bytes_;
      pack_bytes_ += sizeof(Record);
      return {.pack_offset = offset};
    };

    for (size_t i = 0; i < array_count_; ++i) {
      arrays_[i].record = place(arrays_[i].kind, arrays_[i].layer);
    }
    for (size_t i = 0; i < layers().size(); ++i) {
      steps_[i].record = steps_[i].keeps_record
                             ? steps_[producer(i, layers()[i].inputs().front())].record
                             : place(Kind::kActivation, i);
    }
    if (fixed_count != network_->records.size()) {
      throw std::logic_error("a fixed record describes nothing in the network");
    }
  }

  const Network* network_;
  std::array<Step, kMaxLayers> steps_ = {};
  std::array<model_param_array, kMaxArrays> arrays_ = {};
  size_t array_count_ = 0;
  uint32_t pack_bytes_ = 0;
};

}  // namespace outline::net
