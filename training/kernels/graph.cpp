// The C interface that training/networks/model.py calls. A graph takes 32 images to their feature
// vectors, and the features' gradients back to the parameters. Tensor 0 is the input, and each
// added node makes the next tensor.
#include <algorithm>
#include <cstring>
#include <span>

#include "training/kernels/nodes.h"

namespace kernels {

struct Graph {
  explicit Graph(Shape shape) : input(shape) { input.wants_gradient = false; }
  Tensor& tensor(int index) { return index == 0 ? input : nodes[index - 1]->output; }

  Tensor input;
  std::vector<std::unique_ptr<Node>> nodes;
};

namespace {

// What the engine's data layer makes of a byte: it rounds 127.5 away, and so adds one code.
Floats data_value(Batch bytes) {
  const Floats value = __builtin_convertvector(reinterpret_cast<Ints>(bytes & 0xFF), Floats) - 127;
  return (value > 127 ? 127 : value) / 128;
}

// The size of an image must be a multiple of four bytes.
void load_images(const uint8_t* images, Map map) {
  const int64_t size = int64_t{map.pixels} * map.channels;
  for (int64_t first = 0; first < size; first += 4) {
    uint32_t words[2][kLanes];
    for (int sample = 0; sample < kBatchSize; ++sample)
      std::memcpy(&words[sample % 2][sample / 2], images + sample * size + first, 4);
    const auto evens = std::bit_cast<Batch>(words[0]);
    const auto odds = std::bit_cast<Batch>(words[1]);
    for (int byte = 0; byte < 4; ++byte)
      map.data[first + byte] =
          narrow(data_value(evens >> (8 * byte)), data_value(odds >> (8 * byte)));
  }
}

}  // namespace

extern "C" {

Graph* graph_create(const Shape* input) { return new Graph(*input); }
void graph_destroy(Graph* graph) { delete graph; }

void graph_add_unit(Graph* graph, int input, const Shape* shape, const Window* window,
                    const UnitSpec* spec) {
  graph->nodes.push_back(make_unit(graph->tensor(input), *shape, *window, *spec));
}

void graph_add_max_pool(Graph* graph, int input, const Shape* shape, const Window* window) {
  graph->nodes.push_back(make_max_pool(graph->tensor(input), *shape, *window));
}

void graph_add_sum(Graph* graph, int first, int second) {
  graph->nodes.push_back(make_sum(graph->tensor(first), graph->tensor(second)));
}

void graph_add_concat(Graph* graph, const int* inputs, int count, const Shape* shape) {
  std::vector<Tensor*> tensors;
  for (int index : std::span(inputs, count)) tensors.push_back(&graph->tensor(index));
  graph->nodes.push_back(make_concat(std::move(tensors), *shape));
}

// `features` and `gradient` are the last tensor, a single pixel, as [channel][sample].
void graph_forward(Graph* graph, const uint8_t* images, int frozen, float* features) {
  load_images(images, graph->input.value.map());
  for (auto& node : graph->nodes) node->forward(frozen != 0);
  const Map last = graph->nodes.back()->output.value.map();
  for (Batch batch : std::span(last.data, last.channels)) {
    for (int lane = 0; lane < kLanes; ++lane) {
      *features++ = even(batch)[lane];
      *features++ = odd(batch)[lane];
    }
  }
}

void graph_backward(Graph* graph, const float* gradient) {
  const Map last = graph->nodes.back()->output.gradient.map();
  for (Batch& batch : std::span(last.data, last.channels)) {
    for (int lane = 0; lane < kLanes; ++lane, gradient += 2)
      batch[lane] = narrow(gradient[0]) | (uint32_t{narrow(gradient[1])} << 16);
  }
  for (auto& node : graph->nodes) node->output.has_gradient = false;
  std::for_each(graph->nodes.rbegin(), graph->nodes.rend(), [](auto& node) { node->backward(); });
}

}  // extern "C"

}  // namespace kernels
