/*
 * Interprets a network in floating point while drawing random weights, slopes and biases, so that
 * the returned pack and output belong together. Layers run in plan order: compute() gives real
 * values, quantise() settles the output's record and rounds to it, and the result goes into the
 * layer's slot. Layers share the blobs, the records and one random generator. A convolution takes
 * its input's scale from the record its producer left, and reordering the random draws changes the
 * pack.
 */
#include "tests/outline/models/reference_network.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <random>
#include <string>

namespace outline::net {
namespace {

// Real values in row, column, channel order.
struct Map {
  explicit Map(Dims dims = {})
      : c(static_cast<int>(dims.c)),
        h(static_cast<int>(dims.h)),
        w(static_cast<int>(dims.w)),
        values(dims.count()) {}

  bool contains(int y, int x) const { return y >= 0 && y < h && x >= 0 && x < w; }
  float* at(int y, int x) { return values.data() + static_cast<ptrdiff_t>(y * w + x) * c; }

  int c;
  int h;
  int w;
  std::vector<float> values;
};

// Halves round up, not away from zero as with std::round. With scale 0.5 and zero point 10, the
// value 1.3 gives floor(2.6 + 0.5) + 10 = 13, and -0.25 gives 10.
float code_of(float value, const Record& record) {
  const float code =
      std::floor(value / record.scale + 0.5f) + static_cast<float>(record.zero_point);
  return std::clamp(code, 0.0f, 255.0f);
}

float value_of(float code, const Record& record) {
  return record.scale * (code - static_cast<float>(record.zero_point));
}

// Maps min to code 0 and max to 255: the span -0.2 to 0.6 has scale 0.8 / 255 and zero point 64.
// Needs min <= 0 and min < max, as the zero point is unsigned and the scale is a divisor.
Record record_spanning(float min, float max) {
  const float scale = (max - min) / 255;
  return {min, max, scale, static_cast<uint32_t>(std::round(-min / scale))};
}

float root_mean_square(const std::vector<float>& values) {
  double sum = 0;
  for (const float value : values) sum += double{value} * value;
  return static_cast<float>(std::sqrt(sum / static_cast<double>(values.size())));
}

// Calls visit(output pixel, input pixel, tap) for every tap that lies inside the input.
template <class Visit>
void for_each_tap(const Filter& filter, Map& in, Map& out, Visit visit) {
  // Taps count along the kernel's rows. With a 3 x 3 kernel, stride 1 and padding 1, tap 0 of
  // output (0, 0) falls on input (-1, -1) and is skipped, while tap 4 falls on (0, 0).
  for (int y = 0; y < out.h; ++y) {
    for (int x = 0; x < out.w; ++x) {
      for (int tap = 0; tap < filter.kernel.h * filter.kernel.w; ++tap) {
        const int in_y = y * filter.stride.h - filter.pad.before + tap / filter.kernel.w;
        const int in_x = x * filter.stride.w - filter.pad.before + tap % filter.kernel.w;
        if (in.contains(in_y, in_x)) visit(out.at(y, x), in.at(in_y, in_x), tap);
      }
    }
  }
}

class Builder {
 public:
  Builder(const Plan& plan, std::span<const uint8_t> pixels)
      : plan_(plan), pack_(plan.pack_bytes()) {
    blobs_[kInput] = Map(plan.input_dims());
    std::ranges::copy(pixels, blobs_[kInput].values.begin());
  }

  RandomNetwork build() && {
    // compute() returns a new map, so a layer may write to the slot it reads from.
    for (size_t i = 0; i < plan_.layers().size(); ++i) {
      const Layer& layer = plan_.layers()[i];
      Map out = compute(layer, plan_.steps()[i]);
      quantise(layer, plan_.steps()[i], out);
      blobs_[layer.output] = std::move(out);
    }
    return {std::move(pack_), std::move(blobs_[kOutput].values)};
  }

 private:
  // Lies in [-1, 1). The upper 24 bits fit a float exactly: 0 gives -1 and 2^23 gives 0. The
  // standard fixes the output of mt19937 but not that of its distributions, so this arithmetic
  // keeps the numbers equal across libraries.
  float uniform() { return static_cast<float>(random_() >> 8) / (1 << 23) - 1; }

  template <class T>
  void store(const model_param_array& array, size_t index, T value) {
    std::memcpy(&pack_[array.offset + index * sizeof value], &value, sizeof value);
  }

  // The definition's record, or else `wish`, which then goes into the pack.
  Record settle(const RecordSource& source, const Record& wish) {
    if (!source.in_pack()) return source.fixed;
    std::memcpy(&pack_[source.pack_offset], &wish, sizeof wish);
    return wish;
  }

  void quantise(const Layer& layer, const Step& step, Map& out) {
    Record& record = records_[layer.output];
    const auto [min, max] = std::ranges::minmax(out.values);
    // A step that keeps its record takes over the first input's and writes none. Otherwise the
    // range is widened to include 0, so that 0 has a code: 0.5 to 2 becomes 0 to 2.
    record = step.keeps_record
                 ? records_[layer.inputs().front()]
                 : settle(step.record, record_spanning(std::min(min, 0.0f), std::max(max, 0.0f)));
    const std::string float_line = std::string("\t") + layer.name + ":28";
    // The colon ends the name, so "conv2d/4" does not match "conv2d/44". A layer found here keeps
    // its real values, but its record is already settled and, if open, in the pack.
    if (plan_.network().selection_text.find(float_line) != std::string_view::npos) return;
    for (float& value : out.values) value = value_of(code_of(value, record), record);
  }

  Map compute(const Layer& layer, const Step& step) {
    Map& in = blobs_[layer.inputs().front()];
    Map out(step.dims);
    switch (layer.op) {
      case Op::kData:
        // These means must match the 127.5 in the transform, which takes 0 to 255 to about -0.996
        // to 0.996.
        for (size_t c = 0; c < 3; ++c) store(plan_.arrays().front(), c, 127.5f);
        std::ranges::transform(in.values, out.values.begin(),
                               [](float v) { return (v - 127.5f) / 128; });
        break;
      case Op::kConv: convolve(layer, step, in, out); break;
      case Op::kRelu: rectify(std::vector<float>(in.c), in, out); break;
      case Op::kPrelu: rectify(invent_slopes(plan_.arrays()[step.first_array]), in, out); break;
      case Op::kMaxPooling:
        // Taps outside the input are not visited, so a start value of 0 would beat a window of
        // negative values.
        std::ranges::fill(out.values, std::numeric_limits<float>::lowest());
        for_each_tap(layer.filter, in, out, [&](float* to, const float* from, int) {
          for (int c = 0; c < out.c; ++c) to[c] = std::max(to[c], from[c]);
        });
        break;
      case Op::kEsum:
      case Op::kConcat: merge(layer, out); break;
    }
    return out;
  }

  // The output starts at 0. For a sum, first_channel stays 0 and the inputs add up. For a
  // concatenation it moves on: after an input of 8 channels, the next one begins at channel 8.
  void merge(const Layer& layer, Map& out) {
    int first_channel = 0;
    for (const Slot slot : layer.inputs()) {
      Map& in = blobs_[slot];
      for_each_tap({}, in, out, [&](float* to, const float* from, int) {
        for (int c = 0; c < in.c; ++c) to[first_channel + c] += from[c];
      });
      if (layer.op == Op::kConcat) first_channel += in.c;
    }
  }

  static void rectify(const std::vector<float>& slopes, Map& in, Map& out) {
    for_each_tap({}, in, out, [&](float* to, const float* from, int) {
      for (int c = 0; c < out.c; ++c) to[c] = from[c] < 0 ? slopes[c] * from[c] : from[c];
    });
  }

  std::vector<float> invent_slopes(const model_param_array& array) {
    // The slopes below lie in [-0.2, 0.6). They are stored as floats, so they are not rounded to
    // this record.
    settle(array.record, record_spanning(-0.2f, 0.6f));
    std::vector<float> slopes(array.dims.w);
    for (size_t c = 0; c < slopes.size(); ++c) store(array, c, slopes[c] = 0.2f + 0.4f * uniform());
    return slopes;
  }

  // Returns the real weights in output, tap, input order.
  std::vector<float> invent_weights(const model_param_array& array, const Record& record,
                                    float amplitude) {
    const size_t outputs = array.dims.n;
    const size_t depth = array.dims.c;
    const size_t taps = size_t{array.dims.h} * array.dims.w;
    std::vector<float> weights(array.dims.count());
    for (size_t i = 0; i < weights.size(); ++i) {
      // With 2 outputs, 4 taps and depth 3, weight 17 is output 1, tap 1, input 2. Its in_filter,
      // where taps run fastest, is 2 * 4 + 1 = 9. The position is then 17 for kNhwc, 12 + 9 = 21
      // for kNchw and 9 * 2 + 1 = 19 for the remaining order.
      const size_t output = i / (taps * depth);
      const size_t in_filter = i % depth * taps + i / depth % taps;
      const size_t position = array.order == Order::kNhwc   ? i
                              : array.order == Order::kNchw ? output * taps * depth + in_filter
                                                            : in_filter * outputs + output;
      const float code = code_of(amplitude * uniform(), record);
      store(array, position, static_cast<uint8_t>(code));
      // The rounded weight is returned, not the drawn one, so the sums use what the pack holds.
      weights[i] = value_of(code, record);
    }
    return weights;
  }

  void convolve(const Layer& layer, const Step& step, Map& in, Map& out) {
    const model_param_array& weight = plan_.arrays()[step.first_array];
    const model_param_array& bias = plan_.arrays()[step.first_array + 1];
    const int depth = static_cast<int>(weight.dims.c);
    const int fan_in = static_cast<int>(weight.dims.count()) / out.c;

    // Aim the sums at the middle of the output's range, or at its foot where that acts as a ReLU.
    const Record range = step.record.in_pack() ? record_spanning(-3, 3) : step.record.fixed;
    const float spread = (range.max - range.min) / 7;
    const float centre = layer.output == kOutput ? (range.min + range.max) / 2 : 0;
    // A uniform weight has mean square amplitude^2 / 3, so a sum of fan_in products deviates by
    // about amplitude * rms * sqrt(fan_in / 3), which is set equal to spread. Spread 1, rms 0.5
    // and fan_in 27 give 2 * 1/3 = 0.67.
    const float amplitude =
        spread / root_mean_square(in.values) * std::sqrt(3 / static_cast<float>(fan_in));

    // The uneven span covers the drawn weights and puts the zero point at 134 (1.1 / 2.1 * 255),
    // off the middle.
    const Record weight_record =
        settle(weight.record, record_spanning(-1.1f * amplitude, amplitude));
    const std::vector<float> weights = invent_weights(weight, weight_record, amplitude);
    const float sum_scale = records_[layer.inputs().front()].scale * weight_record.scale;
    const Record bias_record = settle(bias.record, {.scale = sum_scale});
    // With this marker no bias is stored or added: it stays 0 here and in the pack, which starts
    // zeroed.
    const bool zero_bias = bias_record.max == 1e-10f;
    for (int c = 0; c < out.c && !zero_bias; ++c) {
      // Rounded before use, so that the output is computed with the bias that the pack holds.
      const float code = std::round((centre + spread * uniform() / 2) / bias_record.scale);
      store(bias, c, static_cast<int32_t>(code));
      for (size_t i = c; i < out.values.size(); i += out.c)
        out.values[i] = code * bias_record.scale;
    }

    for_each_tap(layer.filter, in, out, [&](float* to, const float* from, int tap) {
      for (int c = 0; c < out.c; ++c) {
        const float* factors = &weights[c * fan_in + tap * depth];
        // In a grouped convolution, output c starts reading at input channel c.
        const float* values = layer.group == 1 ? from : from + c;
        float sum = 0;
        for (int k = 0; k < depth; ++k) sum += factors[k] * values[k];
        to[c] += sum;
      }
    });
  }

  const Plan& plan_;
  std::vector<uint8_t> pack_;
  std::map<Slot, Map> blobs_;
  std::map<Slot, Record> records_;
  std::mt19937 random_{1};
};

}  // namespace

RandomNetwork make_random_network(const Plan& plan, std::span<const uint8_t> pixels) {
  return Builder(plan, pixels).build();
}

}  // namespace outline::net
