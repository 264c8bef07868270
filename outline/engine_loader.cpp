/*
 * Builds a face engine from a configuration. create_face_engine picks a pipeline, load_networks
 * loads the models it needs into `engine.models`, and loaded models are bound to functions in the
 * landmark and part stages. The handles own or share the models while the functions keep bare
 * pointers, so a handle has to stay in place as long as its function may be called. A load that
 * fails throws, which unwinds the half-built engine and gives the caller null. Two further tasks
 * load and unload one landmark model in an existing engine.
 */
#include "outline/engine_loader.h"

#include <cstddef>
#include <exception>

#include "outline/models/capture_models.h"
#include "outline/models/network_function.h"
#include "outline/models/part_classifiers.h"
#include "outline/models/preview_models.h"

namespace outline {
namespace {

// Unwinds a creation, as std::bad_alloc does.
struct LoadFailure : std::exception {};

template <typename Owner>
Owner require(typename Owner::pointer model) {
  // Thrown before a slot is assigned, so a filled slot means a loaded model in the loaders below.
  if (!model) throw LoadFailure();
  return Owner(model);
}

// The function borrows the handle.
template <auto kRunner, typename... Index>
NetworkFunction bind_runner(const SharedModel& owner, Index... index) {
  return [model = owner.get(), index...](const qelImage& image) {
    const float* outputs = nullptr;
    const int32_t status = kRunner(model, index..., image.data[0], image.width, image.height,
                                   image.pitch[0], &outputs);
    return status == kRunOk ? outputs : nullptr;
  };
}

// These load into `model` unless it has been lent already, and bind it.
NetworkFunction classifier(SharedModel& model, FoPartClassifierIndex index) {
  if (!model) model = require<ModelPtr>(load_part_classifier(index));
  return bind_runner<run_part_classifier>(model);
}

// The index is used to load and again at each run, so a lent handle must come from the lender's
// slot for the same index.
NetworkFunction capture_network(SharedModel& model, FoCaptureModelIndex index) {
  if (!model) model = require<ModelPtr>(load_capture_model(index));
  return bind_runner<run_capture_model>(model, index);
}

Aligner normface(SharedNormface& model, FoNormfaceKind kind) {
  if (!model) model = require<NormfacePtr>(normface_load(kind));
  return normface_aligner(model.get());
}

void load_capture_classifiers(FoFaceEngine& engine) {
  EngineModels& models = engine.models;
  PartNetworks& parts = engine.parts.networks;
  parts.eyebrow = classifier(models.eyebrow, kClassifierEyebrow);
  parts.eye.left = parts.eye.right = classifier(models.eye[0], kClassifierEye);
  // Both eyes run one model here, unlike in preview; the second slot shares it.
  models.eye[1] = models.eye[0];
  parts.mouth_cap = classifier(models.mouth_cap, kClassifierMouth);
}

void load_capture_networks(FoFaceEngine& engine) {
  CaptureModels& models = engine.models.capture;
  PartNetworks& parts = engine.parts.networks;
  engine.landmarks.networks.normface5 = normface(engine.models.normface5, kNormfaceKind5);
  parts.lips_cap[kLipsPd] = capture_network(models.lips_cap_pd, kCaptureLipsPd);
  parts.lips_cap[kLipsFt] = capture_network(models.lips_cap_ft, kCaptureLipsFt);
  parts.lips_cap[kLipsYl] = capture_network(models.lips_cap_yl, kCaptureLipsYl);
  parts.lips_cap[kLipsYr] = capture_network(models.lips_cap_yr, kCaptureLipsYr);
  parts.eye_big = capture_network(models.eye_big, kCaptureEyeBigPose);
  // The returned function is dropped, yet a failed load still fails the whole engine.
  capture_network(models.eye_mid, kCaptureEyeMidPose);  // No pose picks it.
  parts.eye_small = capture_network(models.eye_small, kCaptureEyeSmallPose);
  engine.landmarks.networks.landmark51 = capture_network(models.landmark51, kCaptureLandmark51);
}

void load_preview_networks(FoFaceEngine& engine) {
  EngineModels& models = engine.models;
  PartNetworks& parts = engine.parts.networks;
  parts.eye.left = classifier(models.eye[0], kClassifierEye);
  parts.eye.right = classifier(models.eye[1], kClassifierEye);
  parts.mouth_pre = classifier(models.mouth_pre, kClassifierOutlineMouth);

  // Each call fills the next slot of `models.preview`, so the order of calls decides which slot
  // owns which model: detection takes slot 0, tracking 1 to 4, lips 5 to 8. Braced lists are
  // evaluated left to right, which keeps that order.
  auto load = [model = models.preview.begin()](FoPreviewModelIndex index) mutable {
    *model = require<ModelPtr>(load_preview_model(index));
    return bind_runner<run_preview_model>(*model++, index);
  };
  LandmarkNetworks& landmarks = engine.landmarks.networks;
  landmarks.detection = load(kPreviewDetection);
  landmarks.tracking = {load(kPreviewTrackingFt), load(kPreviewTrackingPd),
                        load(kPreviewTrackingYl), load(kPreviewTrackingYr)};
  parts.lips_pre = {load(kPreviewLipsFt), load(kPreviewLipsPd), load(kPreviewLipsYl),
                    load(kPreviewLipsYr)};
}

void load_both_normfaces(FoFaceEngine& engine) {
  engine.landmarks.networks.normface5 = normface(engine.models.normface5, kNormfaceKind5);
  engine.landmarks.networks.normface6 = normface(engine.models.normface6, kNormfaceKind6);
}

Pipeline pipeline_of(const FoLoadConfig& config) {
  const bool capture = config.mode == FO_MODE_CAPTURE;
  // One switch serves both modes: a sub-mode of the other mode gives kNone, and the constants of
  // both sets must stay distinct to compile.
  switch (capture ? config.capture_submode : config.preview_submode) {
    case FO_CAPTURE_NETWORK: return capture ? Pipeline::kCaptureNetwork : Pipeline::kNone;
    case FO_CAPTURE_REGRESSION:
    case FO_CAPTURE_REGRESSION_ALIAS:
      return capture ? Pipeline::kCaptureRegression : Pipeline::kNone;
    case FO_PREVIEW_FULL: return capture ? Pipeline::kNone : Pipeline::kPreviewFull;
    case FO_PREVIEW_REGRESSION:
    case FO_PREVIEW_REGRESSION_ALIAS:
      return capture ? Pipeline::kNone : Pipeline::kPreviewRegression;
    default: return Pipeline::kNone;
  }
}

void load_networks(FoFaceEngine& engine, const FoLoadConfig& config, const FoFaceEngine* lender) {
  switch (engine.pipeline) {
    case Pipeline::kCaptureNetwork:
      // The handles are copied before the loaders run, because those skip filled slots. What the
      // lender lacks is loaded for this engine, and so are the classifiers in any case.
      if (lender) {
        engine.models.normface5 = lender->models.normface5;
        engine.models.capture = lender->models.capture;
      }
      load_capture_classifiers(engine);
      load_capture_networks(engine);
      break;
    case Pipeline::kCaptureRegression: load_capture_classifiers(engine); break;
    case Pipeline::kPreviewFull:
      load_preview_networks(engine);
      load_both_normfaces(engine);
      break;
    case Pipeline::kPreviewRegression: load_both_normfaces(engine); break;
    // A capture engine has its classifiers whatever its sub-mode.
    case Pipeline::kNone:
      // A preview engine gets no networks here, and its creation still succeeds.
      if (config.mode == FO_MODE_CAPTURE) load_capture_classifiers(engine);
      break;
  }
}

}  // namespace

std::unique_ptr<FoFaceEngine> create_face_engine(const FoLoadConfig& config,
                                                 const FoFaceEngine* lender) {
  if (config.mode != FO_MODE_CAPTURE && config.mode != FO_MODE_PREVIEW) return nullptr;
  try {
    auto engine = std::make_unique<FoFaceEngine>(pipeline_of(config));
    // The switch counts only in the full preview pipeline and is false elsewhere.
    engine->preview_switch =
        engine->pipeline == Pipeline::kPreviewFull && config.preview_switch != 0;
    load_networks(*engine, config, lender);
    return engine;
  } catch (const std::exception&) {
    return nullptr;
  }
}

// Leaves the caller's slot null, so a repeated call does nothing.
void destroy_face_engine(std::unique_ptr<FoFaceEngine>& slot) { slot.reset(); }

void* load_engine_task(void* task) {
  // No lender is passed, so the engine loads all its models itself. Failure shows only as null in
  // the slot.
  const auto& [config, slot] = *static_cast<FoLoadTask*>(task);
  *slot = create_face_engine(config);
  return nullptr;
}

void* load_landmark_model_task(void* engine) {
  auto& owner = *static_cast<FoFaceEngine*>(engine);
  // A model already in the slot stays, whichever index it was loaded with.
  if (owner.models.capture.landmark51) return nullptr;
  try {
    owner.landmarks.networks.landmark51 =
        capture_network(owner.models.capture.landmark51, kCaptureGpuInput);
  } catch (const std::exception&) {
    // Whichever step threw, the handle and the function end up empty together. That is the only
    // sign of failure, as the result is null in every case.
    unload_landmark_model_task(engine);
  }
  return nullptr;
}

void* unload_landmark_model_task(void* engine) {
  auto& owner = *static_cast<FoFaceEngine*>(engine);
  // The function goes first because it holds a bare pointer to the model that the next line lets
  // go.
  owner.landmarks.networks.landmark51 = nullptr;
  owner.models.capture.landmark51.reset();
  return nullptr;
}

}  // namespace outline
