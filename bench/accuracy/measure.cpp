#include "bench/accuracy/measure.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <span>
#include <stdexcept>
#include <thread>

#include "tests/outline/caller.h"

namespace accuracy {
namespace {

// A quiet handle of a sub-mode; one that does not load ends the measurement.
class Handle : public support::Handle {
 public:
  explicit Handle(uint32_t submode) : support::Handle(support::config_of(submode, 0)) {
    if (*this == nullptr) throw std::runtime_error("the library loads no engine");
  }
};

// One outcome for each rectangle of the scene, shown `calls` times.
std::vector<Outcome> run_scene(FoEngineHandle handle, uint32_t submode, const Scene& scene,
                               int32_t calls) {
  const FoFaceList list = {scene.rects.data(), static_cast<int32_t>(scene.rects.size()),
                           scene.angles.data()};
  FoFaceResult* results[FO_MAX_FACES] = {};
  FoStatus call = FO_STATUS_OK;
  for (int32_t frame = 0; frame < calls; ++frame) {
    call = qelfoDetectOutline(handle, scene.frame.get(), &list, results);
  }
  FoLipsStatus* lips[FO_MAX_FACES] = {};
  const bool has_lips = submode == FO_PREVIEW_FULL && call != FO_STATUS_INVALID_ARGUMENT &&
                        qelfoGetLipsStatus(handle, &list, lips) == FO_STATUS_OK;

  std::vector<Outcome> outcomes(scene.rects.size());
  for (size_t i = 0; i < outcomes.size(); ++i) {
    Outcome& out = outcomes[i];
    out.measured = true;
    const FoFaceResult* face = results[i];
    if (call == FO_STATUS_INVALID_ARGUMENT && !face) out.status = FO_STATUS_INVALID_ARGUMENT;
    if (!face) continue;
    out.status = face->status;
    if (out.status != FO_STATUS_OK) continue;
    if (i < scene.truth.size()) {
      const Shape& truth = scene.truth[i];
      for (int32_t p = 0; p < FO_POINT_COUNT; ++p)
        out.offsets.push_back({face->points[p].x - truth[p].x, face->points[p].y - truth[p].y});
      const std::span<const FoPixelPoint, FO_POINT_COUNT> points(face->points, FO_POINT_COUNT);
      out.error = mean_error(points, truth);
      out.part_errors = part_errors(points, truth);
    }
    out.yaw = face->pose->yaw;
    out.pitch = face->pose->pitch;
    out.lips_closed = has_lips && lips[i] && lips[i]->flag == 1;
  }
  return outcomes;
}

constexpr int32_t kEmptyJob = -1;
constexpr int32_t kClipJob = -2;

struct Job {
  int32_t condition;  // or one of the two above
  uint32_t submode;
  int32_t index;  // of the face, or of the frame with no face
};

std::vector<Job> jobs_of(int32_t face_count, const Plan& plan) {
  std::vector<Job> jobs;
  for (uint32_t submode = 0; submode < kSubmodeCount; ++submode) {
    for (int32_t c = 0; c < kConditionCount; ++c) {
      const bool pair = kConditions[c] == Condition::kPair;
      const int32_t step = c == 0 ? 1 : plan.every;
      // A frame of two measures faces 2k and 2k + 1.
      for (int32_t i = 0; i < face_count; i += pair ? 2 * step : step)
        jobs.push_back({c, submode, i});
    }
    for (int32_t i = 0; i < plan.empty_per_kind * int32_t{std::size(kEmptinesses)}; ++i) {
      jobs.push_back({kEmptyJob, submode, i});
    }
    for (int32_t i = 0; submode >= FO_PREVIEW_FULL && i < face_count; i += plan.clip_every) {
      jobs.push_back({kClipJob, submode, i});
    }
  }
  return jobs;
}

class Worker {
 public:
  Worker(const std::vector<LabelledFace>& faces, const std::vector<Photo>& photos, const Plan& plan,
         Measurements& out)
      : faces_(faces), photos_(photos), plan_(plan), out_(out) {}

  void run(const Job& job) {
    if (job.condition == kClipJob) {
      const Handle handle(job.submode);
      std::vector<Outcome>& frames = out_.clips[job.submode][job.index];
      for (int32_t frame = 0; frame < kClipFrames; ++frame) {
        frames[frame] =
            run_scene(handle, job.submode, clip_scene(labelled(job.index), frame), 1)[0];
      }
      return;
    }
    const Scene scene = scene_of(job);
    const int32_t calls = job.submode >= FO_PREVIEW_FULL ? kPreviewFrames : 1;
    std::vector<Outcome> outcomes;
    if (job.submode < FO_PREVIEW_FULL) {
      std::unique_ptr<Handle>& handle = capture_[job.submode];
      if (!handle) handle = std::make_unique<Handle>(job.submode);
      outcomes = run_scene(*handle, job.submode, scene, calls);
    } else {
      outcomes = run_scene(Handle(job.submode), job.submode, scene, calls);
    }
    // Each job writes slots of its own.
    if (job.condition == kEmptyJob) {
      out_.empty[job.submode][job.index] = outcomes[0].status;
      return;
    }
    for (size_t i = 0; i < outcomes.size(); ++i) {
      if (scene.labelled[i] >= 0)
        out_.labelled[job.condition][job.submode][scene.labelled[i]] = outcomes[i];
    }
  }

 private:
  LabelledPhoto labelled(int32_t index) const { return {&faces_[index], &photos_[index], index}; }

  Scene scene_of(const Job& job) const {
    if (job.condition == kEmptyJob) {
      const int32_t per_kind = plan_.empty_per_kind;
      const int32_t source = job.index * 37 % static_cast<int32_t>(faces_.size());
      return empty_scene(kEmptinesses[job.index / per_kind], job.index % per_kind,
                         labelled(source));
    }
    const int32_t count = static_cast<int32_t>(faces_.size());
    const int32_t partner = job.index + 1 < count ? job.index + 1 : 0;
    Scene scene =
        labelled_scene(kConditions[job.condition], labelled(job.index), labelled(partner));
    if (partner == 0 && scene.labelled.size() > 1) scene.labelled[1] = -1;
    return scene;
  }

  const std::vector<LabelledFace>& faces_;
  const std::vector<Photo>& photos_;
  const Plan& plan_;
  Measurements& out_;
  std::unique_ptr<Handle> capture_[FO_PREVIEW_FULL];
};

}  // namespace

Measurements measure(const std::vector<LabelledFace>& faces, const std::vector<Photo>& photos,
                     const Plan& plan) {
  Measurements out;
  for (uint32_t submode = 0; submode < kSubmodeCount; ++submode) {
    for (auto& outcomes : out.labelled) outcomes[submode].resize(faces.size());
    out.empty[submode].resize(plan.empty_per_kind * std::size(kEmptinesses), FO_STATUS_FAILED);
    out.clips[submode].resize(faces.size());
    for (size_t i = 0; submode >= FO_PREVIEW_FULL && i < faces.size(); i += plan.clip_every) {
      out.clips[submode][i].resize(kClipFrames);
    }
  }
  const std::vector<Job> jobs = jobs_of(static_cast<int32_t>(faces.size()), plan);
  std::atomic<size_t> next = 0;
  std::atomic<size_t> done = 0;
  std::mutex failure_lock;
  std::string failure;
  const auto work = [&] {
    try {
      Worker worker(faces, photos, plan, out);
      for (size_t job = next++; job < jobs.size(); job = next++) {
        worker.run(jobs[job]);
        const size_t finished = ++done;
        if (finished % (jobs.size() / 10 + 1) == 0) {
          std::fprintf(stderr, "measured %zu of %zu scenes\n", finished, jobs.size());
        }
      }
    } catch (const std::exception& e) {
      const std::lock_guard lock(failure_lock);
      failure = e.what();
      next = jobs.size();
    }
  };
  std::vector<std::jthread> threads;
  threads.reserve(plan.threads);
  for (int32_t t = 0; t < plan.threads; ++t) threads.emplace_back(work);
  threads.clear();
  if (!failure.empty()) throw std::runtime_error(failure);
  return out;
}

}  // namespace accuracy
