/* libQelOutline: 103 landmarks, part scores and the head pose of up to five faces in a frame.
 *
 * The library does not find faces. The caller names each by a rectangle and a roll angle:
 *
 *     FoLoadConfig config = {.mode = FO_MODE_CAPTURE, .capture_submode = FO_CAPTURE_NETWORK};
 *     FoEngineHandle handle = qelfoLoadEngine(&config);
 *     FoFaceList faces = {.rects = &rect, .count = 1, .angles = &angle};
 *     FoFaceResult* results[FO_MAX_FACES];
 *     if (qelfoDetectOutline(handle, &frame, &faces, results) == FO_STATUS_OK)
 *       draw(results[0]->points, results[0]->point_count);
 *     qelfoUnloadEngine(&handle);
 *
 * Modes. Capture treats every call as a picture of its own. Preview expects consecutive frames of
 * one video: it recognises faces by their position, tracks them and steadies their points.
 *
 *     mode     sub-mode  method                             faces  frame formats
 *     capture  0         networks, then each part refined   5      BGR, NV12, NV21
 *     capture  1, 2      regression, then each part         5      BGR, NV12, NV21, GRAY, YUV420P
 *     preview  3         networks, parts, a point filter    3      BGR, NV12, NV21 (a)
 *     preview  4, 5      regression alone                   5      BGR, NV12, NV21, YV12 (b)
 *
 * (a) With two or three faces a new face is found by regression, which also reads GRAY, YUV420P
 *     and YV12 frames; following it on the frame after fails in them with FO_STATUS_UNSUPPORTED.
 *     In GRAY and YUV420P the face is then found afresh, so it succeeds on every other frame; in
 *     YV12 it keeps failing. The smallest of three faces is followed by regression too, and so
 *     takes all six formats.
 * (b) A face that is being followed is followed in GRAY and YUV420P frames as well; a new face
 *     fails in them with FO_STATUS_UNSUPPORTED.
 *
 * In any other format a face fails with FO_STATUS_UNSUPPORTED at the first step that cannot read
 * it. The part classifiers need colour, so on GRAY and YUV420P frames the eye, eyebrow and lips
 * scores say little.
 *
 * Threads. Calls on one handle must not overlap; different handles are independent. Every call has
 * finished its work when it returns, and keeps none of the caller's pointers. A handle has two
 * pools of up to five worker threads, named "hbz_algo_cap" or "hbz_algo_pre" after its mode; those
 * of one pool are bound to CPUs 6 and 7.
 */
#ifndef QEL_OUTLINE_H
#define QEL_OUTLINE_H

#include <assert.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QELFO_API __attribute__((visibility("default")))

enum { FO_MAX_FACES = 5, FO_POINT_COUNT = 103, FO_SCORE_COUNT = 10 };

/* The result of a call, and of each face. */
typedef uint32_t FoStatus;

enum FoStatusCode {
  FO_STATUS_OK = 0,
  /* A network run or an allocation failed. */
  FO_STATUS_FAILED = 1,
  /* A null pointer, a malformed frame, a call that the handle's mode does not serve, an unusable
   * rectangle or a negative angle. Capture also reports a failed alignment so. */
  FO_STATUS_INVALID_ARGUMENT = 2,
  /* A frame format that the mode does not take, degenerate geometry or implausible landmarks. */
  FO_STATUS_UNSUPPORTED = 3,
  /* The scores say that there is no face here. Preview searches afresh on the next frame. Sub-mode
   * 3 weighs its verdicts over frames: while an engine follows a face, it changes its verdict only
   * when two frames in a row agree. A face that an engine is given anew, as every face is after a
   * loss, is judged on its first frame alone, so a lost face may be found on the next frame that
   * shows it. */
  FO_STATUS_FACE_LOST = 4,
  /* Preview could not align a new face. */
  FO_STATUS_ALIGNMENT_FAILED = 5
};

/* Loading */

enum FoMode { FO_MODE_CAPTURE = 0, FO_MODE_PREVIEW = 1 };

/* An alias gives the same results as the sub-mode before it. */
enum FoSubmode {
  FO_CAPTURE_NETWORK = 0,
  FO_CAPTURE_REGRESSION = 1,
  FO_CAPTURE_REGRESSION_ALIAS = 2,
  FO_PREVIEW_FULL = 3,
  FO_PREVIEW_REGRESSION = 4,
  FO_PREVIEW_REGRESSION_ALIAS = 5
};

typedef struct FoLoadConfig {
  uint32_t mode;            /* enum FoMode */
  uint32_t capture_submode; /* read in capture */
  uint32_t preview_submode; /* read in preview */
  uint32_t reserved;        /* a capture load writes 0 here */
  uint32_t preview_switch;  /* leave 0: otherwise sub-mode 3 refuses every frame */
  uint32_t log_level;       /* 0 to 5, for the whole process: 1 logs errors, 3 also progress */
} FoLoadConfig;

typedef struct FoHandle* FoEngineHandle;

/* Input */

/* Values of qelImage.format. */
enum qelImageFormat {
  QEL_FORMAT_BGR = 1,     /* packed B, G, R */
  QEL_FORMAT_YUV420P = 8, /* three planes, chroma at half width and height */
  QEL_FORMAT_GRAY = 9,    /* one 8-bit plane */
  QEL_FORMAT_NV12 = 17,   /* luma, then U, V pairs at half height */
  QEL_FORMAT_NV21 = 18,   /* luma, then V, U pairs at half height */
  QEL_FORMAT_YV12 = 20    /* luma, V and U planes, chroma at half width and height */
};

/* Row r of plane p starts at data[p] + pitch[p] * r. A frame is 2 to 32767 pixels wide and high,
 * and each pitch is at least one row and below 32768. NV12 and NV21 may leave pitch[1] at 0 to mean
 * pitch[0]. Of YUV420P only the luma plane is read. The pixels are never written. */
typedef struct qelImage {
  uint32_t format;
  int32_t width;
  int32_t height;
  uint32_t reserved;
  uint8_t* data[4];
  int32_t pitch[4];
} qelImage;

/* About the square from the eyebrows to the chin, in pixels of the frame. It may reach past the
 * frame, but must start left of its last column and above its last row. As given, its sides are at
 * most 16383 pixels long. The rest is judged once the part left of and above the frame is cut off
 * (left and top raised to 0), and the part right of and below it is kept: right - left and
 * bottom - top must then be at least 5. Where a face is aligned before it is outlined, the width
 * must also be below the frame's width and the height below its height: every face in capture
 * sub-mode 0, and in preview a face that its engine does not follow yet, except in sub-mode 3 when
 * two or three faces are listed. */
typedef struct FoRect {
  int32_t left, top, right, bottom;
} FoRect;

typedef struct FoFaceList {
  const FoRect* rects;
  int32_t count;
  /* One roll per face: whole degrees counter-clockwise from upright, 0 to 359; a negative one
   * fails the face. The nearest quarter turn is enough. An angle of 360 or more counts as upright.
   * Where a new face's crop is also turned by the degrees beyond its quarter turn (capture
   * sub-modes 1 and 2, and preview sub-mode 3's new faces when two or three are listed), it is
   * turned by the angle less 360: so 450 is upright elsewhere and a quarter turn in these. */
  const int32_t* angles;
} FoFaceList;

/* Output */

/* A landmark, to the nearest pixel; it may lie outside the frame. Left and right are the viewer's,
 * with the face upright. Each closed outline starts at its left end and runs clockwise.
 *
 *     0-18   contour, from the left temple over the chin (9)
 *     19-28  left eyebrow     29-38   right eyebrow
 *     39-50  left eye         51-62   right eye
 *     63-74  nose, from the left of its root around the nostrils
 *     75-86  outer lips       87-94   inner lips
 *     95-97  left iris        98-100  right iris: left edge, centre, right edge
 *     101    between the eyebrows     102  tip of the nose
 */
typedef struct FoPixelPoint {
  int32_t x, y;
} FoPixelPoint;

/* Indices of FoPartScores.values. */
enum FoScoreSlot {
  FO_SCORE_FACE = 0,
  FO_SCORE_CONTOUR = 1, /* preview repeats the face score here */
  FO_SCORE_LEFT_EYEBROW = 2,
  FO_SCORE_RIGHT_EYEBROW = 3,
  FO_SCORE_LEFT_EYE = 4,
  FO_SCORE_RIGHT_EYE = 5,
  FO_SCORE_NOSE = 6,
  FO_SCORE_LIPS = 7,
  FO_SCORE_LEFT_EYE_2 = 8, /* repeats the left eye's */
  FO_SCORE_RIGHT_EYE_2 = 9 /* repeats the right eye's */
};

/* About 1 for a well-placed part and about 0 for a misplaced or covered one; not clamped. */
typedef struct FoPartScores {
  float values[FO_SCORE_COUNT];
} FoPartScores;

/* Degrees. */
typedef struct FoHeadPose {
  float roll;  /* counter-clockwise, in (0, 360]: a level face has 360 */
  float yaw;   /* positive when the nose points to the right */
  float pitch; /* negative when the head is down */
} FoHeadPose;

/* Owned by the handle, and valid until its next qelfoDetectOutline or its unload. A failed face has
 * the three counts at 0 and zeroed points, scores and pose. */
typedef struct FoFaceResult {
  FoPixelPoint* points;
  int32_t point_count; /* FO_POINT_COUNT */
  void* point_extra;   /* four zero bytes for each point */
  FoPartScores* scores;
  int32_t score_count; /* FO_SCORE_COUNT */
  FoHeadPose* pose;
  int32_t pose_count; /* 3 */
  FoStatus status;
} FoFaceResult;

/* Owned by the handle, valid until its unload, and rewritten by qelfoDetectOutline. */
typedef struct FoLipsStatus {
  uint32_t reserved[3];
  float flag; /* 1 while the lips are closed, else 0 */
} FoLipsStatus;

typedef struct FoVersion {
  uint32_t major, minor, build, reserved;
  const char* version_text;
  const char* build_date;
} FoVersion;

/* The five calls */

/* Loads the networks of one mode and starts its worker threads. Gives null, and keeps nothing, for
 * an unknown mode, a log level above 5, or a lack of memory or threads. A handle of an unknown
 * sub-mode loads, and then refuses every frame. */
QELFO_API FoEngineHandle qelfoLoadEngine(FoLoadConfig* config);

/* Frees everything and sets *handle to null. Accepts null in either place. */
QELFO_API void qelfoUnloadEngine(FoEngineHandle* handle);

/* Outlines the first faces of the list, as many as the sub-mode handles, and points results[i] at
 * the record of face i; `results` needs room for min(count, FO_MAX_FACES) pointers.
 *
 * Gives FO_STATUS_OK when at least one face succeeded, so read each face's own status; when all
 * failed, the status of the last. A null pointer, a count below 1, a malformed frame or a handle
 * that refuses frames gives FO_STATUS_INVALID_ARGUMENT with nothing written to `results`.
 *
 * In preview, a face that fails with FO_STATUS_FAILED late in a frame may already have moved what
 * its engine follows, so the next frame need not land where it would have without the failure. */
QELFO_API FoStatus qelfoDetectOutline(FoEngineHandle handle, const qelImage* image,
                                      const FoFaceList* faces, FoFaceResult** results);

/* Preview sub-mode 3 only, after qelfoDetectOutline with the same list: points lips[i] at the
 * record of face i, for all `count` faces, so `lips` needs room for `count` pointers. Only the
 * records of faces that succeeded mean anything; faces from the sixth on share the fifth engine's.
 * Gives FO_STATUS_INVALID_ARGUMENT, writing nothing, for another sub-mode or for what the detection
 * call refuses: a null pointer, among them the list's two arrays, or a count below 1. */
QELFO_API FoStatus qelfoGetLipsStatus(FoEngineHandle handle, const FoFaceList* faces,
                                      FoLipsStatus** lips);

/* Needs no handle. The texts are constants. */
QELFO_API FoVersion qelfoGetOutlineVersion(void);

static_assert(sizeof(FoLoadConfig) == 24 && offsetof(FoLoadConfig, log_level) == 20,
              "FoLoadConfig layout");
static_assert(sizeof(qelImage) == 64 && offsetof(qelImage, data) == 16 &&
                  offsetof(qelImage, pitch) == 48,
              "qelImage layout");
static_assert(sizeof(FoRect) == 16 && sizeof(FoFaceList) == 24 &&
                  offsetof(FoFaceList, count) == 8 && offsetof(FoFaceList, angles) == 16,
              "FoFaceList layout");
static_assert(sizeof(FoPixelPoint) == 8 && sizeof(FoPartScores) == 40 && sizeof(FoHeadPose) == 12,
              "layout of the records that FoFaceResult points at");
static_assert(sizeof(FoFaceResult) == 56 && offsetof(FoFaceResult, point_extra) == 16 &&
                  offsetof(FoFaceResult, scores) == 24 && offsetof(FoFaceResult, pose) == 40 &&
                  offsetof(FoFaceResult, status) == 52,
              "FoFaceResult layout");
static_assert(sizeof(FoLipsStatus) == 16 && offsetof(FoLipsStatus, flag) == 12,
              "FoLipsStatus layout");
static_assert(sizeof(FoVersion) == 32 && offsetof(FoVersion, version_text) == 16,
              "FoVersion layout");

#ifdef __cplusplus
}
#endif

#endif
