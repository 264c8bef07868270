// The vocabulary in which networks are written down: layers, architectures and quantisation
// records. It is plain constexpr data that needs no engine, so the library and the training recipe
// read the very same tables. What follows from a definition is worked out in plan.h.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

namespace outline::net {

// A uint8 code q stands for scale * (q - zero_point).
struct Record {
  float min = 0;
  float max = 0;
  float scale = 0;
  uint32_t zero_point = 0;

  constexpr bool operator==(const Record&) const = default;
};

// Every network takes raw pixel bytes and starts with (x - 127.5) * kDataScale.
inline constexpr float kDataScale = 0.0078125f;
inline constexpr Record kInputRecord{0, 255, 1, 0};
inline constexpr Record kMeanRecord{127.5f, 127.5f, 0, 0};
inline constexpr Record kDataRecord{-0.996094f, 0.996094f, kDataScale, 128};

enum class Op : uint8_t { kData, kConv, kRelu, kPrelu, kMaxPooling, kEsum, kConcat };

// An index into the workspace's blob list, or one of the network's two ends.
using Slot = int8_t;
inline constexpr Slot kInput = -1;
inline constexpr Slot kOutput = -2;
inline constexpr size_t kMaxInputs = 3;

// A kernel size or a stride; one number stands for both directions.
struct Extent {
  constexpr Extent(uint16_t both) : h(both), w(both) {}  // NOLINT(google-explicit-constructor)
  constexpr Extent(uint16_t height, uint16_t width) : h(height), w(width) {}

  uint16_t h;
  uint16_t w;
};

struct Padding {
  uint8_t before = 0;  // Top and left.
  uint8_t after = 0;   // Bottom and right.
  // The "same" rule: the output is ceil(input / stride). It sizes a pooling's output; for a
  // convolution it only says where the pads came from.
  bool same_rule = false;
};

constexpr Padding border(uint8_t width) { return {width, width, false}; }
constexpr Padding same(uint8_t before = 0, uint8_t after = 0) { return {before, after, true}; }

// The shape of a convolution or, without `outputs`, of a pooling.
struct Filter {
  uint16_t outputs = 0;
  Extent kernel = 1;
  Extent stride = 1;
  Padding pad = {};
};

struct Layer {
  const char* name = nullptr;
  Op op = Op::kData;
  std::array<Slot, kMaxInputs> input_slots = {};
  uint8_t input_count = 0;
  Slot output = 0;
  Filter filter = {};
  uint16_t group = 1;

  constexpr Layer() = default;
  constexpr Layer(const char* layer_name, Op layer_op, std::initializer_list<Slot> in, Slot out,
                  Filter layer_filter = {}, uint16_t groups = 1)
      : name(layer_name),
        op(layer_op),
        input_count(static_cast<uint8_t>(in.size())),
        output(out),
        filter(layer_filter),
        group(groups) {
    std::ranges::copy(in, input_slots.begin());
  }

  constexpr std::span<const Slot> inputs() const { return {input_slots.data(), input_count}; }
};

// The rows of a layer table: the name, the slots read, the slot written. Activations work in place.
constexpr Layer data() { return {"data", Op::kData, {kInput}, 0}; }
constexpr Layer relu(const char* name, Slot slot) { return {name, Op::kRelu, {slot}, slot}; }
constexpr Layer prelu(const char* name, Slot slot) { return {name, Op::kPrelu, {slot}, slot}; }
constexpr Layer conv(const char* name, Slot in, Slot out, Filter filter) {
  return {name, Op::kConv, {in}, out, filter};
}
constexpr Layer depthwise(const char* name, Slot in, Slot out, Filter filter) {
  return {name, Op::kConv, {in}, out, filter, filter.outputs};
}
constexpr Layer max_pool(const char* name, Slot in, Slot out, Filter window) {
  return {name, Op::kMaxPooling, {in}, out, window};
}
constexpr Layer esum(const char* name, std::initializer_list<Slot> in, Slot out) {
  return {name, Op::kEsum, in, out};
}
constexpr Layer concat(const char* name, std::initializer_list<Slot> in, Slot out) {
  return {name, Op::kConcat, in, out};
}

template <size_t kTrunk, size_t kHead>
constexpr std::array<Layer, kTrunk + kHead> join(const Layer (&trunk)[kTrunk],
                                                 const Layer (&head)[kHead]) {
  std::array<Layer, kTrunk + kHead> layers;
  std::ranges::copy(head, std::ranges::copy(trunk, layers.begin()).out);
  return layers;
}

// The element order of an array; the values are the engine's layout codes.
enum class Order : uint32_t { kNchw = 1, kNhwc = 2, kChwn = 6 };

// What networks that differ only in their numbers have in common.
struct Architecture {
  std::span<const Layer> layers;  // In call order.
  uint32_t input_side = 0;        // The default input is 1 x 3 x side x side.
  uint32_t blob_count = 0;        // Some slots are never written.
  Order weight_order = Order::kNhwc;
  Order depthwise_order = Order::kChwn;
  // Whether these layers write in their input's record instead of having one of their own.
  bool relu_keeps_record = false;
  bool pooling_keeps_record = false;
};

// What a record describes: one of a layer's parameter arrays, or the layer's output.
enum class Kind : uint8_t { kMean, kWeight, kBias, kSlope, kActivation };

struct FixedRecord {
  Kind kind;
  std::string_view layer;
  Record record;
};

// The rows of a record table.
constexpr FixedRecord weight(std::string_view layer, Record record) {
  return {Kind::kWeight, layer, record};
}
constexpr FixedRecord bias(std::string_view layer, Record record) {
  return {Kind::kBias, layer, record};
}
constexpr FixedRecord slope(std::string_view layer, Record record) {
  return {Kind::kSlope, layer, record};
}
constexpr FixedRecord output(std::string_view layer, Record record) {
  return {Kind::kActivation, layer, record};
}

struct Network {
  std::string_view name;  // Also the stem of its file in data/.
  const Architecture& architecture;
  std::span<const FixedRecord> records;  // The others come with the pack.
  // Lines of "layer:backend id" that put the head on the float backend; empty when every layer
  // runs in uint8.
  std::string_view selection_text = {};
  bool warm_up = false;  // The binder makes one dry run.
};

}  // namespace outline::net
