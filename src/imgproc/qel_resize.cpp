/*
 * Checks a resize request, picks a kernel from the two formats and the mode, and runs it over
 * bands of destination rows. Whole-image calls settle equal sizes by copying, then split the rows
 * among pool threads or run them on the caller's. Calls for a row range build a single job and go
 * straight to the band function. Each job carries the whole images plus its range, and the ranges
 * made for the pool do not overlap. Area mode on a whole image bypasses the bands.
 */
#include "src/imgproc/qel_resize.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <span>

#include "src/imgproc/qel_copy.h"
#include "src/imgproc/qel_resize_area.h"
#include "src/imgproc/qel_resize_bilinear.h"
#include "src/imgproc/qel_resize_kernels.h"
#include "src/qel_soc.h"
#include "src/qel_task_pool.h"

namespace {

// Also the size of the task array in run_bands, so a thread count must be limited to it
// beforehand.
constexpr int32_t kMaxThreads = 8;
constexpr int32_t kMinWidth = 3;
constexpr int32_t kSecondEntryMinWidth = 17;

using BandFunction = qelStatus (*)(const qelResizeJob*);
using Kernel = qelStatus (*)(const qelImage*, qelImage*, uint32_t, uint32_t);

bool same_size(const qelImage& a, const qelImage& b) {
  return a.width == b.width && a.height == b.height;
}

bool at_least(const qelImage* image, int32_t width, int32_t height) {
  return image && image->width >= width && image->height >= height;
}

bool rows_inside(const qelImage& dst, int32_t first, int32_t end) {
  return first >= 0 && first < end && end <= dst.height;
}

// Each bound is checked alone, so an empty band passes here, while rows_inside refuses it.
bool valid_job(const qelResizeJob* job) {
  if (!job || !job->src || !job->dst) return false;
  const auto inside = [job](int32_t row) { return row >= 0 && row <= job->dst->height; };
  return inside(job->first) && inside(job->end);
}

int32_t threads_for_this_soc() {
  const qelSocId soc = qelGetSocId();
  // Relies on the order of the qelSocId values: everything between the two named ones gets four
  // threads.
  return soc >= QEL_SOC_MT_OTHER && soc <= QEL_SOC_MT6771 ? 4 : 1;
}

// Holds one band's input and result. The pool works on it through a pointer, so it must stay in
// place until the wait for it has returned.
struct BandTask {
  static void* run(void* self) {
    BandTask& task = *static_cast<BandTask*>(self);
    task.status = task.function(&task.job);
    return nullptr;
  }

  BandFunction function;
  qelResizeJob job;
  qelPoolResult id;
  qelStatus status;
};

// Bands are an even number of rows, so that no chroma row straddles two. Those that the pool does
// not take run here. Returns the first failure.
qelStatus run_bands(BandFunction function, const qelResizeJob& whole, int32_t threads) {
  // With 101 rows and 4 threads, 25 is rounded down to 24. The bands start at 0, 24, 48 and 72,
  // and the last runs on to 101. `whole.first` is not used for this split, so it has to be 0.
  const int32_t band_rows = (whole.end / threads) & ~1;
  // Fewer than two rows per thread are not worth splitting: 7 rows on 4 threads give 1, rounded
  // down to 0.
  if (threads == 1 || band_rows == 0) return function(&whole);

  std::array<BandTask, kMaxThreads> storage;
  const std::span tasks(storage.data(), threads);
  const qel::TaskPool pool(qelTaskPoolCreateOnBigCores(nullptr, threads));
  for (int32_t i = 0; i < threads; ++i) {
    BandTask& task = tasks[i];
    // The copy keeps `whole.end`, which the last band leaves as it is to pick up the leftover
    // rows.
    task = {.function = function, .job = whole};
    task.job.first = i * band_rows;
    if (i + 1 < threads) task.job.end = task.job.first + band_rows;
    // The function and job must be complete by now, since the band may start at once. `id` is
    // written only on this side, and run() does not touch it.
    task.id = qelTaskPoolSubmit(pool.get(), BandTask::run, &task);
  }
  qelStatus status = QEL_OK;
  for (BandTask& task : tasks) {
    // Every task is waited for, even after a failure, because they all live in this stack frame.
    if (qelTaskPoolWait(pool.get(), task.id) != 0) BandTask::run(&task);
    if (status == QEL_OK) status = task.status;
  }
  return status;
}

bool has_luma(uint32_t format) {
  // Relies on the YUV formats from NV12 to YV12 having consecutive values.
  return format == QEL_FORMAT_GRAY || (format >= QEL_FORMAT_NV12 && format <= QEL_FORMAT_YV12);
}

// At least one side must be gray. Two different YUV formats are no pair, as their chroma would
// need converting.
bool is_luma_pair(uint32_t from, uint32_t to) {
  return has_luma(from) && has_luma(to) && (from == QEL_FORMAT_GRAY || to == QEL_FORMAT_GRAY);
}

qelStatus unsupported_mode() {
  std::puts("unsupported mode");
  return QEL_UNSUPPORTED_FORMAT;
}

// Only a pairing that is foreign to the resize altogether is reported.
qelStatus refuse_pairing(uint32_t from, uint32_t to) {
  return from == to || has_luma(from) ? QEL_UNSUPPORTED_FORMAT : unsupported_mode();
}

// Returns null for a pairing or mode that is not served. The luma test comes first, so gray to
// gray never reaches the switch. The mode plays no part for BGRX, S16 and U16, and for NV21 only 0
// is refused.
Kernel choose_kernel(uint32_t from, uint32_t to, uint32_t mode) {
  if (is_luma_pair(from, to)) {
    if (mode == QEL_RESIZE_NEAREST) return qelResizeGrayNearest;
    return mode == QEL_RESIZE_BILINEAR_Q12 ? qelResizeGrayQ12 : qelResizeGrayBilinear;
  }
  if (from == QEL_FORMAT_BGRX && to == QEL_FORMAT_BGR) return qelResizeBgrxToBgr;
  if (from != to) return nullptr;
  switch (from) {
    case QEL_FORMAT_BGR: return mode == QEL_RESIZE_NEAREST ? nullptr : qelResizeBgr;
    case QEL_FORMAT_NV21: return mode == 0 ? nullptr : qelResizeNv21Bilinear;
    case QEL_FORMAT_S16: return qelResizeS16;
    case QEL_FORMAT_U16: return qelResizeU16;
    default: return nullptr;
  }
}

}  // namespace

qelStatus qelResize(const qelImage* src, qelImage* dst, uint32_t mode) {
  return qelResizeWithThreads(src, dst, mode, threads_for_this_soc());
}

qelStatus qelResizeWithThreads(const qelImage* src, qelImage* dst, uint32_t mode, int32_t threads) {
  if (!src || !dst) return QEL_INVALID_ARGUMENT;
  // Comes before the minimum sizes, so even a one-pixel image can be copied. The copy still
  // demands equal formats.
  if (same_size(*src, *dst)) return qelCopyImage(dst, src);
  if (!at_least(dst, kMinWidth, 1) || !at_least(src, kMinWidth, 2)) return QEL_INVALID_ARGUMENT;
  // Area mode has to be caught here, since choose_kernel does not know it and would give bilinear
  // for gray.
  if (mode == QEL_RESIZE_AREA) return qelResizeArea(src, dst);
  return run_bands(qelResizeBand, {src, dst, mode, 0, dst->height},
                   std::clamp(threads, 1, kMaxThreads));
}

qelStatus qelResizeRows(const qelImage* src, qelImage* dst, uint32_t mode, int32_t first,
                        int32_t end) {
  // Asks for three source rows, where the whole-image call accepts two.
  if (!at_least(dst, kMinWidth, 1) || !at_least(src, kMinWidth, 3) ||
      !rows_inside(*dst, first, end)) {
    return QEL_INVALID_ARGUMENT;
  }
  const qelResizeJob job{src, dst, mode, first, end};
  return qelResizeBand(&job);
}

qelStatus qelResizeBand(const qelResizeJob* job) {
  // Checked again because callers can also pass a job of their own.
  if (!valid_job(job)) return QEL_INVALID_ARGUMENT;
  const Kernel kernel = choose_kernel(job->src->format, job->dst->format, job->mode);
  return kernel ? kernel(job->src, job->dst, job->first, job->end)
                : refuse_pairing(job->src->format, job->dst->format);
}

qelStatus qelResizeBilinear(const qelImage* src, qelImage* dst, uint32_t mode) {
  if (!src || !dst) return QEL_INVALID_ARGUMENT;
  if (same_size(*src, *dst)) return qelCopyRowsAligned(dst, src, 0, dst->height);
  if (!at_least(dst, kSecondEntryMinWidth, 3) || !at_least(src, kSecondEntryMinWidth, 3)) {
    return QEL_INVALID_ARGUMENT;
  }
  return run_bands(qelResizeBilinearBand, {src, dst, mode, 0, dst->height}, threads_for_this_soc());
}

qelStatus qelResizeBilinearRows(const qelImage* src, qelImage* dst, uint32_t mode, int32_t first,
                                int32_t end) {
  if (!at_least(dst, kSecondEntryMinWidth, 2) || !at_least(src, kSecondEntryMinWidth, 3) ||
      !rows_inside(*dst, first, end)) {
    return QEL_INVALID_ARGUMENT;
  }
  // Here the size limits come first, so a small image is refused even when the sizes are equal.
  // qelResizeBilinear copies it.
  if (same_size(*src, *dst)) return qelCopyRowsAligned(dst, src, first, end);
  const qelResizeJob job{src, dst, mode, first, end};
  return qelResizeBilinearBand(&job);
}

qelStatus qelResizeBilinearBand(const qelResizeJob* job) {
  if (!valid_job(job)) return QEL_INVALID_ARGUMENT;
  const uint32_t from = job->src->format;
  const uint32_t to = job->dst->format;
  const bool nv21 = from == QEL_FORMAT_NV21 && to == QEL_FORMAT_NV21;
  if (!nv21 && !is_luma_pair(from, to)) return refuse_pairing(from, to);
  // Unlike the first entry, this one does not take unknown modes as bilinear.
  if (job->mode != QEL_RESIZE_BILINEAR) return unsupported_mode();
  const Kernel kernel = nv21 ? qelResizeNv21BilinearPairs : qelResizeGrayBilinearPairs;
  return kernel(job->src, job->dst, job->first, job->end);
}
