/* Drives every sub-mode of libQelOutline.so from C, over the frame formats, one to seven faces and
 * the four quarter turns. The frames are noise, so a face may end with any status that is not about
 * its arguments; what must hold is that each record agrees with its status. */

#include <stdbool.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "qel_outline.h"

/* Seven faces exceed both limits in run_frame, so the longest lists also cover faces that get no
   record. */
enum { WIDTH = 162, HEIGHT = 122, MOST_FACES = 7 };

static int failures;

/* A failed check is counted and printed and the run goes on, so one run reports all its failures.
   The macro ends in an open if, so an else written after it would bind to that if. */
#define CHECK(condition) \
  if (!(condition)) (++failures, fprintf(stderr, "line %d: %s\n", __LINE__, #condition))

/* One entry for each list length from one to seven, and main's modulus of 7 must match. The last
   entry, 99, stands for a format nobody knows. */
static const uint32_t formats[] = {QEL_FORMAT_BGR,
                                   QEL_FORMAT_NV12,
                                   QEL_FORMAT_NV21,
                                   QEL_FORMAT_GRAY,
                                   QEL_FORMAT_YUV420P,
                                   QEL_FORMAT_YV12,
                                   99};

/* Preview's regression steps read any known format, and some faces meet no other step. */
static bool can_read(uint32_t submode, uint32_t format) {
  switch (format) {
    case QEL_FORMAT_BGR:
    case QEL_FORMAT_NV12:
    case QEL_FORMAT_NV21: return true;
    case QEL_FORMAT_GRAY:
    case QEL_FORMAT_YUV420P: return submode != FO_CAPTURE_NETWORK;
    case QEL_FORMAT_YV12: return submode >= FO_PREVIEW_FULL;
    default: return false;
  }
}

static qelImage noise_frame(uint32_t format) {
  static uint8_t noise[3 * WIDTH * HEIGHT];
  /* The same bytes come out on each call, so a failure can be repeated. The buffer is static
     because the returned image points into it. */
  for (size_t i = 0; i < sizeof noise; ++i) noise[i] = (uint8_t)(i * i / 7);
  const int32_t pitch = format == QEL_FORMAT_BGR ? 3 * WIDTH : WIDTH;
  return (qelImage){format, WIDTH, HEIGHT, 0, {noise, noise, noise}, {pitch, pitch, pitch}};
}

static void check_face(const FoFaceResult* face, bool readable) {
  static const char zeros[FO_POINT_COUNT * sizeof(FoPixelPoint)];
  const bool ok = face->status == FO_STATUS_OK;
  CHECK(ok || face->status == FO_STATUS_UNSUPPORTED || face->status == FO_STATUS_FACE_LOST);
  /* An unreadable format must be reported as unsupported, while a readable one may still end that
     way. */
  CHECK(readable || face->status == FO_STATUS_UNSUPPORTED);
  /* The bool serves as a factor of 0 or 1, so the counts must be 103, 10 and 3 on success and all
     0 on failure. */
  CHECK(face->point_count == ok * 103 && face->score_count == ok * 10 &&
        face->pose_count == ok * 3);
  CHECK(ok == (memcmp(face->points, zeros, sizeof zeros) != 0));
  CHECK(memcmp(face->point_extra, zeros, FO_POINT_COUNT * 4) == 0);
}

static void run_frame(FoEngineHandle handle, uint32_t submode, uint32_t format, int count) {
  FoRect rects[MOST_FACES];
  int32_t angles[MOST_FACES];
  for (int i = 0; i < count; ++i) {
    /* Face 0 starts at -10, -10, outside the frame. Face 6 spans 110 to 180 by 80 to 150 and
       passes the right and bottom edges at 162 and 122. */
    rects[i] = (FoRect){20 * i - 10, 15 * i - 10, 20 * i + 60, 15 * i + 60};
    angles[i] = 90 * ((i + count) % 4) + 10;
  }
  const qelImage image = noise_frame(format);
  const FoFaceList faces = {rects, count, angles};
  FoFaceResult* results[MOST_FACES] = {NULL};
  const FoStatus status = qelfoDetectOutline(handle, &image, &faces, results);

  const int limit = submode == FO_PREVIEW_FULL ? 3 : FO_MAX_FACES;
  const int handled = count < limit ? count : limit;
  bool any_ok = false;
  for (int i = 0; i < MOST_FACES; ++i) {
    CHECK((results[i] != NULL) == (i < handled));
    if (!results[i]) continue;
    check_face(results[i], can_read(submode, format));
    any_ok |= results[i]->status == FO_STATUS_OK;
  }
  /* One good face makes the whole call succeed. Otherwise the call returns the status of the last
     handled face, which exists because count is at least 1. */
  CHECK(status == (any_ok ? FO_STATUS_OK : results[handled - 1]->status));
}

int main(void) {
  const FoVersion version = qelfoGetOutlineVersion();
  CHECK(version.major == 2 && version.minor == 1 && version.build == 1806 && version.reserved == 0);
  CHECK(strcmp(version.version_text, "zadi_faceoutline_2.1.1806") == 0);
  CHECK(strcmp(version.build_date, "Jan  8 2021") == 0);

  for (uint32_t submode = 0; submode <= FO_PREVIEW_REGRESSION_ALIAS; ++submode) {
    FoLoadConfig config = {submode >= FO_PREVIEW_FULL, submode, submode};
    FoEngineHandle handle = qelfoLoadEngine(&config);
    if (!handle) return EXIT_FAILURE;
    for (int i = 0; i < MOST_FACES; ++i)
      run_frame(handle, submode, formats[(i + submode) % 7], i + 1);
    qelfoUnloadEngine(&handle);
  }
  return failures == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
