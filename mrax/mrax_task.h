// Units of parallel kernel work. A kernel describes its work as a body over a range of rows,
// pixels or elements, splits it, and hands the tasks to its backend's runner:
//
//   struct relu_task {
//     const float* src;
//     float* dst;
//     void operator()(TaskRange range) const;
//   };
//   execute_tasks(ws, split_range(ws->nthread, count, relu_task{src, dst}));
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace MRAX {

// The tasks of one list write disjoint outputs, never wait for each other and call no accessor.
class Task {
 public:
  virtual ~Task() = default;
  virtual void run() = 0;
};

using TaskList = std::vector<std::unique_ptr<Task>>;

struct TaskRange {
  int32_t begin;
  int32_t end;
  int32_t index;  // of the task in its list; picks its share of the scratch memory

  [[nodiscard]] constexpr int32_t size() const { return end - begin; }
};

// Share `index` of `total` units among `parts`. The last share takes the remainder, and therefore
// everything when there are fewer units than parts.
constexpr TaskRange task_range(int32_t parts, int32_t total, int32_t index) {
  const int32_t share = total / parts;
  return {index * share, index == parts - 1 ? total : (index + 1) * share, index};
}

// Calls `body(range)`, unless the range is empty.
template <typename Body>
class RangeTask final : public Task {
 public:
  RangeTask(Body body, TaskRange range) : body_(std::move(body)), range_(range) {}

  void run() override {
    if (range_.size() > 0) body_(range_);
  }

 private:
  Body body_;
  TaskRange range_;
};

// `parts` tasks, at least 1, that cover [0, total) between them, each with its own copy of `body`.
template <typename Body>
TaskList split_range(int32_t parts, int32_t total, const Body& body) {
  TaskList tasks(parts);
  for (int32_t i = 0; i < parts; ++i) {
    tasks[i] = std::make_unique<RangeTask<Body>>(body, task_range(parts, total, i));
  }
  return tasks;
}

}  // namespace MRAX
