/* libQelOutline: 103 landmarks, part scores and the head pose of up to five faces in a frame. */
#ifndef QEL_OUTLINE_H
#define QEL_OUTLINE_H

#include <assert.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QELFO_API __attribute__((visibility("default")))

/* Values of qelImage.format. */
enum qelImageFormat {
  QEL_FORMAT_BGR = 1,     /* packed B, G, R */
  QEL_FORMAT_YUV420P = 8, /* three planes, chroma at half width and height */
  QEL_FORMAT_GRAY = 9,    /* one 8-bit plane */
  QEL_FORMAT_NV12 = 17,   /* luma, then U, V pairs at half height */
  QEL_FORMAT_NV21 = 18,   /* luma, then V, U pairs at half height */
  QEL_FORMAT_YV12 = 20    /* luma, V and U planes, chroma at half width and height */
};

/* Row r of plane p starts at data[p] + pitch[p] * r. */
typedef struct qelImage {
  uint32_t format;
  int32_t width;
  int32_t height;
  uint32_t reserved;
  uint8_t* data[4];
  int32_t pitch[4];
} qelImage;

/* The result of a call, and of each face. */
typedef uint32_t FoStatus;

typedef struct FoLoadConfig {
  uint32_t mode;
  uint32_t capture_submode;
  uint32_t preview_submode;
  uint32_t reserved;
  uint32_t preview_switch;
  uint32_t log_level;
} FoLoadConfig;

typedef struct FoRect {
  int32_t left, top, right, bottom;
} FoRect;

typedef struct FoFaceList {
  const FoRect* rects;
  int32_t count;
  const int32_t* angles;
} FoFaceList;

typedef struct FoPixelPoint {
  int32_t x, y;
} FoPixelPoint;

typedef struct FoPartScores {
  float values[10];
} FoPartScores;

/* Degrees. */
typedef struct FoHeadPose {
  float roll, yaw, pitch;
} FoHeadPose;

typedef struct FoFaceResult {
  FoPixelPoint* points;
  int32_t point_count;
  void* point_extra;
  FoPartScores* scores;
  int32_t score_count;
  FoHeadPose* pose;
  int32_t pose_count;
  FoStatus status;
} FoFaceResult;

typedef struct FoLipsStatus {
  uint32_t reserved[3];
  float lips_flag;
} FoLipsStatus;

typedef struct FoVersion {
  uint32_t major, minor, build, reserved;
  const char* version_text;
  const char* build_date;
} FoVersion;

typedef struct FoHandle* FoEngineHandle;

QELFO_API FoEngineHandle qelfoLoadEngine(FoLoadConfig* config);
QELFO_API void qelfoUnloadEngine(FoEngineHandle* handle);
QELFO_API FoStatus qelfoDetectOutline(FoEngineHandle handle, const qelImage* image,
                                      const FoFaceList* faces, FoFaceResult** results);
QELFO_API FoStatus qelfoGetLipsStatus(FoEngineHandle handle, const FoFaceList* faces,
                                      FoLipsStatus** lips);
QELFO_API FoVersion qelfoGetOutlineVersion(void);

static_assert(sizeof(qelImage) == 64 && offsetof(qelImage, data) == 16 &&
                  offsetof(qelImage, pitch) == 48,
              "qelImage layout");

#ifdef __cplusplus
}
#endif

#endif
