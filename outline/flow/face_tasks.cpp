#include "outline/flow/face_tasks.h"

#include <array>
#include <cstddef>

#include "outline/flow/face_request.h"
#include "outline/flow/pool_jobs.h"

namespace outline {

void run_face_tasks(FoHandle& handle, const qelImage& image, const FoFaceList& faces, int32_t count,
                    qelTaskFunc task, FaceSet pinned) {
  std::array<FoFaceTask, FO_MAX_FACES> tasks{};
  std::array<PoolJob, FO_MAX_FACES> jobs{};
  size_t job_count = 0;
  for (int32_t i = 0; i < count; ++i) {
    if (handle.face_map[i] == kNoEngine) continue;
    FoFaceEngine& engine = *handle.engines[handle.face_map[i]];
    const std::optional<FaceRequest> face = check_face(image, faces, i);
    if (!face) {
      engine.result.status = FO_STATUS_INVALID_ARGUMENT;
      continue;
    }
    tasks[i] = {&engine, &image, *face, pinned[i]};
    const qel::TaskPool& pool = pinned[i] ? handle.task_pool_pinned : handle.task_pool;
    jobs[job_count++] = {pool.get(), task, &tasks[i], &engine.result.status};
  }
  run_pool_jobs({jobs.data(), job_count});
}

FoStatus publish_results(FoHandle& handle, int32_t count, FoFaceResult** results) {
  handle.spare_result.status = FO_STATUS_INVALID_ARGUMENT;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t slot = handle.face_map[i];
    results[i] = (slot == kNoEngine ? handle.spare_result : handle.engines[slot]->result).publish();
  }
  return call_status({results, static_cast<size_t>(count)});
}

}  // namespace outline
