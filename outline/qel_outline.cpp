// The five exports. Everything that a caller can get wrong about a call as a whole is tested here.

#include "qel_outline.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <utility>

#include "outline/engine_loader.h"
#include "outline/flow/face_log.h"
#include "outline/flow/pipelines.h"
#include "outline/flow/pool_jobs.h"
#include "outline/geometry/frame.h"

namespace outline {
namespace {

constexpr FoVersion kVersion = {2, 1, 1806, 0, "zadi_faceoutline_2.1.1806", "Jan  8 2021"};

constexpr int32_t kPoolThreads = 5;
constexpr std::array<uint8_t, 8> kFastCores = {0, 0, 0, 0, 0, 0, 1, 1};

bool start_pools(FoHandle& handle, const char* thread_name) {
  handle.task_pool_pinned.reset(qelTaskPoolCreate(nullptr, kPoolThreads, 0, thread_name,
                                                  kFastCores.data(), kFastCores.size()));
  handle.task_pool.reset(
      qelTaskPoolCreateOnBigCores(nullptr, kPoolThreads, /*bind=*/0, 0, thread_name));
  return handle.task_pool_pinned && handle.task_pool;
}

// In order, as engine 0 lends its networks to the others.
bool create_capture_engines(FoHandle& handle, const FoLoadConfig& config) {
  for (auto& slot : handle.engines) {
    slot = create_face_engine(config, handle.engines[0].get());
    if (!slot) return false;
  }
  return true;
}

bool create_preview_engines(FoHandle& handle, const FoLoadConfig& config) {
  std::array<FoLoadTask, FO_MAX_FACES> tasks{};
  std::array<FoStatus, FO_MAX_FACES> statuses{};
  std::array<PoolJob, FO_MAX_FACES> jobs{};
  for (size_t i = 0; i < jobs.size(); ++i) {
    tasks[i] = {config, &handle.engines[i]};
    jobs[i] = {handle.task_pool.get(), load_engine_task, &tasks[i], &statuses[i]};
  }
  run_pool_jobs(jobs);
  return std::ranges::all_of(handle.engines, [](const auto& engine) { return engine != nullptr; });
}

std::unique_ptr<FoHandle> load_handle(const FoLoadConfig& config) {
  auto handle = std::make_unique<FoHandle>();
  const bool loaded =
      config.mode == FO_MODE_CAPTURE
          ? start_pools(*handle, "hbz_algo_cap") && create_capture_engines(*handle, config)
          : start_pools(*handle, "hbz_algo_pre") && create_preview_engines(*handle, config);
  return loaded ? std::move(handle) : nullptr;
}

FoStatus detect_outline(FoHandle& handle, const qelImage& image, const FoFaceList& faces,
                        FoFaceResult** results) {
  const FoFaceEngine& first = *handle.engines[0];
  if (first.preview_switch) return FO_STATUS_INVALID_ARGUMENT;
  switch (first.pipeline) {
    case Pipeline::kCaptureNetwork: return detect_outline_cap(handle, image, faces, results);
    case Pipeline::kCaptureRegression: return detect_outline_sdm_cap(handle, image, faces, results);
    case Pipeline::kPreviewFull: return detect_outline_pre(handle, image, faces, results);
    case Pipeline::kPreviewRegression: return detect_outline_sdm_pre(handle, image, faces, results);
    case Pipeline::kNone: break;
  }
  return FO_STATUS_INVALID_ARGUMENT;
}

}  // namespace
}  // namespace outline

FoEngineHandle qelfoLoadEngine(FoLoadConfig* config) {
  if (!config) return nullptr;
  const bool known_level = config->log_level <= outline::kMaxLogLevel;
  outline::set_log_level(known_level ? config->log_level : outline::kLogLevelErrors);
  if (!known_level || config->mode > FO_MODE_PREVIEW) return nullptr;
  if (config->mode == FO_MODE_CAPTURE) config->reserved = 0;
  try {
    return outline::load_handle(*config).release();
  } catch (...) {
    return nullptr;
  }
}

void qelfoUnloadEngine(FoEngineHandle* handle) {
  if (!handle || !*handle) return;
  const std::unique_ptr<FoHandle> owned(std::exchange(*handle, nullptr));
  owned->task_pool.reset();
  owned->task_pool_pinned.reset();
  for (auto& slot : owned->engines) outline::destroy_face_engine(slot);
}

FoStatus qelfoDetectOutline(FoEngineHandle handle, const qelImage* image, const FoFaceList* faces,
                            FoFaceResult** results) {
  if (!handle || !outline::is_frame_well_formed(image) || !faces || !faces->rects ||
      !faces->angles || faces->count < 1 || !results) {
    return FO_STATUS_INVALID_ARGUMENT;
  }
  try {
    return outline::detect_outline(*handle, *image, *faces, results);
  } catch (...) {
    return FO_STATUS_FAILED;
  }
}

FoStatus qelfoGetLipsStatus(FoEngineHandle handle, const FoFaceList* faces, FoLipsStatus** lips) {
  if (!handle || !faces || !faces->rects || !faces->angles || faces->count < 1 || !lips ||
      handle->engines[0]->pipeline != outline::Pipeline::kPreviewFull) {
    return FO_STATUS_INVALID_ARGUMENT;
  }
  for (int32_t i = 0; i < faces->count; ++i) {
    const int32_t slot = i < FO_MAX_FACES ? handle->face_map[i] : outline::kNoEngine;
    lips[i] =
        &(slot == outline::kNoEngine ? handle->engines.back() : handle->engines[slot])->lips_status;
  }
  return FO_STATUS_OK;
}

FoVersion qelfoGetOutlineVersion() { return outline::kVersion; }
