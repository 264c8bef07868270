/* Outlines one face of a photo, prints what the library reports and draws the points into a PNG. */

#include <errno.h>
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

#include "qel_outline.h"

/* Preview finds the face on the first frame and refines it on the following ones. */
enum { PREVIEW_FRAMES = 3 };

/* The attribute has the compiler check the arguments against the format, and _Noreturn tells it
   that a failed test in a caller does not carry on. */
__attribute__((format(printf, 1, 2))) static _Noreturn void fail(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  fputs("outline_demo: ", stderr);
  vfprintf(stderr, format, arguments);
  fputc('\n', stderr);
  va_end(arguments);
  exit(EXIT_FAILURE);
}

/* strtol reports overflow through errno alone, so errno is cleared first. Text without digits
   leaves end at text, and "12x" leaves it at the x; both are refused. The range test comes before
   the cast, so the value fits in 32 bits as long as min and max do. */
static int32_t parse(const char* name, const char* text, long min, long max) {
  char* end;
  errno = 0;
  const long value = strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || value < min || value > max)
    fail("%s must be a whole number from %ld to %ld, not \"%s\"", name, min, max, text);
  return (int32_t)value;
}

/* Image files hold R, G, B and the library takes B, G, R. */
static void swap_red_and_blue(const qelImage* image) {
  /* Walks all pixels as one run and ignores the pitch, so the rows must be packed, as they are in
     main. The swap undoes itself when repeated. */
  uint8_t* pixel = image->data[0];
  for (size_t left = (size_t)image->width * image->height; left > 0; --left, pixel += 3) {
    const uint8_t first = pixel[0];
    pixel[0] = pixel[2];
    pixel[2] = first;
  }
}

/* Paints a square of 2 * radius + 1 pixels a side, leaving out what falls beyond the image. Green
   is the middle byte in both channel orders, so the later swap does not change the dot's colour. */
static void draw_dot(const qelImage* image, FoPixelPoint centre, int radius) {
  for (long y = (long)centre.y - radius; y <= (long)centre.y + radius; ++y) {
    for (long x = (long)centre.x - radius; x <= (long)centre.x + radius; ++x) {
      if (x < 0 || y < 0 || x >= image->width || y >= image->height) continue;
      uint8_t* pixel = image->data[0] + y * image->pitch[0] + 3 * x;
      pixel[0] = pixel[2] = 0;
      pixel[1] = 255;
    }
  }
}

static void print_face(const FoFaceResult* face) {
  const float* score = face->scores->values;
  printf(
      "scores  face %.2f, contour %.2f, eyebrows %.2f %.2f, eyes %.2f %.2f, nose %.2f, lips %.2f\n",
      score[FO_SCORE_FACE], score[FO_SCORE_CONTOUR], score[FO_SCORE_LEFT_EYEBROW],
      score[FO_SCORE_RIGHT_EYEBROW], score[FO_SCORE_LEFT_EYE], score[FO_SCORE_RIGHT_EYE],
      score[FO_SCORE_NOSE], score[FO_SCORE_LIPS]);
  printf("pose    roll %.1f, yaw %.1f, pitch %.1f\n", face->pose->roll, face->pose->yaw,
         face->pose->pitch);
}

int main(int argc, char** argv) {
  if (argc != 8) fail("usage: outline_demo PHOTO LEFT TOP RIGHT BOTTOM MODE OUT.png");
  const char* photo = argv[1];
  /* LEFT and TOP may be negative, so a face rectangle can begin outside the photo. */
  const FoRect rect = {parse("LEFT", argv[2], -32767, 32767), parse("TOP", argv[3], -32767, 32767),
                       parse("RIGHT", argv[4], 0, 32767), parse("BOTTOM", argv[5], 0, 32767)};
  const uint32_t submode = parse("MODE", argv[6], FO_CAPTURE_NETWORK, FO_PREVIEW_REGRESSION_ALIAS);
  const char* out = argv[7];

  qelImage image = {.format = QEL_FORMAT_BGR};
  /* Asking for 3 channels makes stb convert grey or transparent images too, which the pitch of 3 *
     width relies on. */
  image.data[0] = stbi_load(photo, &image.width, &image.height, NULL, 3);
  if (!image.data[0]) fail("cannot read %s: %s", photo, stbi_failure_reason());
  image.pitch[0] = 3 * image.width;
  swap_red_and_blue(&image);

  FoLoadConfig config = {.mode = submode < FO_PREVIEW_FULL ? FO_MODE_CAPTURE : FO_MODE_PREVIEW,
                         .capture_submode = submode,
                         .preview_submode = submode,
                         .log_level = 1};
  FoEngineHandle handle = qelfoLoadEngine(&config);
  if (!handle) fail("cannot load the library's engine");

  const int32_t angle = 0;
  const FoFaceList faces = {.rects = &rect, .count = 1, .angles = &angle};
  FoFaceResult* face = NULL;
  FoStatus status = FO_STATUS_OK;
  /* The same photo is passed each time, and face and status keep what the last call gave. */
  for (int frames = config.mode == FO_MODE_PREVIEW ? PREVIEW_FRAMES : 1; frames > 0; --frames)
    status = qelfoDetectOutline(handle, &image, &faces, &face);
  if (!face) fail("the library refused the frame or the rectangle: status %u", status);

  /* A face that failed has zero scores, a zero pose and no points. */
  printf("%s, mode %u\nstatus  %u\n", qelfoGetOutlineVersion().version_text, submode, face->status);
  print_face(face);
  /* The dots grow with the face: a rectangle 800 wide gives radius 3, and one narrower than 400
     gives radius 1. */
  for (int i = 0; i < face->point_count; ++i)
    draw_dot(&image, face->points[i], 1 + (rect.right - rect.left) / 400);
  /* face is last read above, before the engine that produced it is unloaded. */
  qelfoUnloadEngine(&handle);

  /* The PNG writer expects R, G, B, so the order is turned back before the file is written. */
  swap_red_and_blue(&image);
  if (!stbi_write_png(out, image.width, image.height, 3, image.data[0], image.pitch[0]))
    fail("cannot write %s", out);
  printf("wrote   %s\n", out);
  stbi_image_free(image.data[0]);
  return EXIT_SUCCESS;
}
