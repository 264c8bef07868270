/*
 * Runs the six part refinements from one table, either side by side on the pools or in order on
 * the calling thread. In parallel, every task gets its own copy of the outline and a snapshot of
 * the gaze history, and the refined points are merged back once all tasks have ended. In sequence,
 * the steps share the engine's own outline and history. Scores go straight into the engine's
 * result in both cases, which works without locks because the tasks write different slots.
 */
#include "outline/flow/part_tasks.h"

#include <array>

#include "outline/flow/face_log.h"
#include "outline/flow/pool_jobs.h"
#include "outline/parts/eye.h"
#include "outline/parts/eyebrow.h"
#include "outline/parts/lips_preview.h"
#include "outline/parts/nose.h"

namespace outline {
namespace {

// The values index `kPartSteps` and the arrays of copies, tasks and jobs, so this order and the
// table's must agree. The two-part tasks also rely on it, as they run a contiguous range.
enum Part : size_t { kLeftEyebrow, kRightEyebrow, kLeftEye, kRightEye, kNose, kLips };

float& score_of(const FoPartTask& task, FoScoreSlot slot) {
  return task.engine->result.scores.values[slot];
}

// The outline is passed twice, as input and as output, so the part is refined in place in whatever
// shape the task points to. The other wrappers do the same.
template <Side kSide, FoScoreSlot kSlot>
FoStatus refine_eyebrow(const FoPartTask& task) {
  return refine_eyebrow_sdm_pre(task.engine->parts, task.image, kSide, *task.shape, *task.shape,
                                score_of(task, kSlot));
}

template <Side kSide, FoScoreSlot kSlot, FoScoreSlot kSecondSlot>
FoStatus refine_eye(const FoPartTask& task) {
  return refine_eye_pupil_bigpose_sdm_pre(task.engine->parts, task.image, kSide, *task.gaze,
                                          *task.shape, *task.shape, score_of(task, kSlot),
                                          score_of(task, kSecondSlot));
}

FoStatus refine_nose(const FoPartTask& task) {
  return refine_nose_sdm_pre(task.engine->parts, task.image, *task.shape, *task.shape,
                             score_of(task, FO_SCORE_NOSE));
}

FoStatus refine_lips(const FoPartTask& task) {
  return refine_lip_dl_pre(task.engine->parts, task.image, *task.shape, *task.shape,
                           score_of(task, FO_SCORE_LIPS), task.engine->lips_status);
}

// `refine` does the work and is called directly in sequence; `task` is its wrapper for a pool.
// `points` lists the indices to take from the part's copy. The worker logs `task_error` and the
// waiting thread logs `face_error`, each with the status as its one argument.
struct PartStep {
  FoStatus (*refine)(const FoPartTask&);
  qelTaskFunc task;
  std::span<const int32_t> points;
  const char* task_error;
  const char* face_error;
};

// The entries name task functions that themselves look up this table; the declarations in the
// header make that circle possible.
constexpr std::array<PartStep, kPartCount> kPartSteps = {{
    {refine_eyebrow<kLeftSide, FO_SCORE_LEFT_EYEBROW>, refine_left_eyebrow_task,
     kEyebrowResults.left, "ERROR: single face multi thread left refine_eyebrow_sdm_pre error %d\n",
     "ERROR: single face left eye brow thread error %d\n"},
    {refine_eyebrow<kRightSide, FO_SCORE_RIGHT_EYEBROW>, refine_right_eyebrow_task,
     kEyebrowResults.right,
     "ERROR: single face multi thread right refine_eyebrow_sdm_pre error %d\n",
     "ERROR: single face right eye brow thread error %d\n"},
    {refine_eye<kLeftSide, FO_SCORE_LEFT_EYE, FO_SCORE_LEFT_EYE_2>, refine_left_eye_task,
     kEyeResults.left,
     "ERROR: single face multi thread left refine_eye_pupil_bigpose_sdm_pre error %d\n",
     "ERROR: single face left eye thread error %d\n"},
    {refine_eye<kRightSide, FO_SCORE_RIGHT_EYE, FO_SCORE_RIGHT_EYE_2>, refine_right_eye_task,
     kEyeResults.right,
     "ERROR: single face multi thread right refine_eye_pupil_bigpose_sdm_pre error %d\n",
     "ERROR: single face right eye thread error %d\n"},
    {refine_nose, refine_nose_task, kNoseResults,
     "ERROR: single face multi thread refine_nose_sdm_pre error %d\n",
     "ERROR: single face nose thread error %d\n"},
    {refine_lips, refine_lips_task, kLipResults,
     "ERROR: single face multi thread refine_lip_dl_pre error %d\n",
     "ERROR: single face lips thread error %d\n"},
}};

// Runs the parts from `first` to `last` inclusive and leaves the outcome in `task.status`, since
// the returned pointer carries nothing. The status must be FO_STATUS_OK on entry, or no part runs.
void* run_part_task(void* argument, Part first, Part last) {
  FoPartTask& task = *static_cast<FoPartTask*>(argument);
  for (size_t part = first; part <= last && task.status == FO_STATUS_OK; ++part) {
    task.status = kPartSteps[part].refine(task);
    if (task.status != FO_STATUS_OK) log_error(kPartSteps[part].task_error, task.status);
  }
  return nullptr;
}

}  // namespace

void* refine_left_eyebrow_task(void* task) {
  return run_part_task(task, kLeftEyebrow, kLeftEyebrow);
}
void* refine_right_eyebrow_task(void* task) {
  return run_part_task(task, kRightEyebrow, kRightEyebrow);
}
void* refine_left_eye_task(void* task) { return run_part_task(task, kLeftEye, kLeftEye); }
void* refine_right_eye_task(void* task) { return run_part_task(task, kRightEye, kRightEye); }
void* refine_nose_task(void* task) { return run_part_task(task, kNose, kNose); }
void* refine_lips_task(void* task) { return run_part_task(task, kLips, kLips); }
void* refine_eyebrows_and_eyes_task(void* task) {
  return run_part_task(task, kLeftEyebrow, kRightEye);
}
void* refine_nose_and_lips_task(void* task) { return run_part_task(task, kNose, kLips); }

// Indices that no part lists keep their value in `shape`, which is how the contour survives.
void merge_part_points(Shape103& shape, std::span<const Shape103, kPartCount> copies) {
  for (size_t part = 0; part < kPartCount; ++part) {
    for (int32_t i : kPartSteps[part].points) shape[i] = copies[part][i];
  }
}

// The lower half is the 33 points from 62 to 94. Of the eight points after it, the two nose extras
// also come from `lower` and the six pupil points from `upper`. Each index is read and written on
// its own, so `shape` may be the same object as either input.
void merge_face_halves(Shape103& shape, const Shape103& upper, const Shape103& lower) {
  constexpr IndexRange kLowerHalf = {62, 33};
  for (int32_t i = 0; i < kLayoutResult; ++i) {
    shape[i] = kLowerHalf.contains(i) || shape103::kNoseExtra.contains(i) ? lower[i] : upper[i];
  }
}

FoStatus refine_parts_in_parallel(FoHandle& handle, FoFaceEngine& engine, const qelImage& image) {
  // Each eye reads the history of both while the other eye is writing its own.
  const GazeHistory gaze = engine.parts.state.gaze;
  // Steps that ran at once on one outline would read points that another is writing, so all six
  // start from the same unrefined shape.
  std::array<Shape103, kPartCount> copies;
  copies.fill(engine.shape);
  std::array<FoPartTask, kPartCount> tasks{};
  std::array<PoolJob, kPartCount> jobs{};
  for (size_t part = 0; part < kPartCount; ++part) {
    // The lips run a network, which makes theirs the longest task.
    const qel::TaskPool& pool = part == kLips ? handle.task_pool_pinned : handle.task_pool;
    tasks[part] = {&engine, &image, &copies[part], &gaze};
    jobs[part] = {pool.get(), kPartSteps[part].task, &tasks[part], &tasks[part].status};
  }
  // The jobs point into the local arrays above, which is sound because this call returns only
  // after waiting for the submitted jobs.
  run_pool_jobs(jobs);
  merge_part_points(engine.shape, copies);

  // The lowest part index wins, not the earliest failure in time: if the right eye and the nose
  // both fail, the right eye's status is returned and the nose's is not logged here.
  for (size_t part = 0; part < kPartCount; ++part) {
    if (const FoStatus status = tasks[part].status) {
      log_error(kPartSteps[part].face_error, status);
      return status;
    }
  }
  return FO_STATUS_OK;
}

// Later parts see the points that earlier ones refined, and the right eye starts from a history
// that the left eye has already updated. After a failure the parts refined so far stay in the
// outline.
FoStatus refine_parts_in_sequence(FoFaceEngine& engine, const qelImage& image) {
  const FoPartTask task = {&engine, &image, &engine.shape, &engine.parts.state.gaze};
  for (const PartStep& step : kPartSteps) {
    if (const FoStatus status = step.refine(task)) return status;
  }
  return FO_STATUS_OK;
}

}  // namespace outline
