// The differentiable steps that the networks are made of. Each reads tensors and owns its output.
#pragma once

#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "training/kernels/batch.h"

namespace kernels {

struct Shape {
  int height = 0;
  int width = 0;
  int channels = 0;
};

// Zeroed storage for one map.
class Storage {
 public:
  explicit Storage(Shape shape);
  [[nodiscard]] Map map() const { return map_; }

 private:
  std::unique_ptr<void, decltype(&std::free)> memory_{nullptr, &std::free};
  Map map_;
};

struct Tensor {
  explicit Tensor(Shape size) : shape(size), value(size), gradient(size) {}

  // False for the first reader that hands a gradient back in a pass, which overwrites the old one.
  bool must_accumulate() { return std::exchange(has_gradient, true); }

  Shape shape;
  Storage value;
  Storage gradient;
  bool has_gradient = false;
  bool wants_gradient = true;
};

struct Window {
  int height, width;
  int stride_y, stride_x;
  int pad_top, pad_left;
};

// Arrays of the caller's; all but `weight` have one value per output channel.
struct UnitArrays {
  float* weight;  // output, row, column, input
  float* gain;
  float* bias;
  float* slope;
};

// A convolution, a normalisation and a leaky rectifier, as every convolution is trained.
struct UnitSpec {
  int depthwise;
  int batch_statistics;  // 0: always normalise with `mean` and `variance` as they stand
  int keeps_statistics;  // 0: never write `mean` and `variance`
  UnitArrays parameters;
  UnitArrays gradients;  // added to
  float* mean;           // running statistics
  float* variance;
};

class Node {
 public:
  explicit Node(Shape shape) : output(shape) {}
  virtual ~Node() = default;

  // With `frozen`, every normalisation uses its running statistics and leaves them alone.
  virtual void forward(bool frozen) = 0;
  virtual void backward() = 0;

  Tensor output;
};

std::unique_ptr<Node> make_unit(Tensor& input, Shape shape, Window window, const UnitSpec& spec);
std::unique_ptr<Node> make_max_pool(Tensor& input, Shape shape, Window window);
std::unique_ptr<Node> make_sum(Tensor& first, Tensor& second);
std::unique_ptr<Node> make_concat(std::vector<Tensor*> inputs, Shape shape);

}  // namespace kernels
