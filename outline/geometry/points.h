// Landmarks and the operations on whole arrays of them. Coordinates are pixels of the image in use,
// x to the right and y down. Every array operation may write over its own source.
#pragma once

#include <cmath>
#include <cstdint>

#include "outline/geometry/layout.h"
#include "qel_outline.h"

namespace outline {

struct FoPointF {
  float x;
  float y;

  friend bool operator==(FoPointF, FoPointF) = default;
};

constexpr FoPointF operator+(FoPointF a, FoPointF b) { return {a.x + b.x, a.y + b.y}; }
constexpr FoPointF operator-(FoPointF a, FoPointF b) { return {a.x - b.x, a.y - b.y}; }
constexpr FoPointF operator*(FoPointF p, float s) { return {p.x * s, p.y * s}; }
constexpr FoPointF operator/(FoPointF p, float s) { return {p.x / s, p.y / s}; }
constexpr FoPointF midpoint(FoPointF a, FoPointF b) { return (a + b) * 0.5F; }

// The length of a vector, squared and summed in double precision.
inline double length(FoPointF v) { return std::sqrt(double{v.x} * v.x + double{v.y} * v.y); }

struct FoFaceBox {
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;

  friend bool operator==(const FoFaceBox&, const FoFaceBox&) = default;
};

// The mean of n >= 1 points, summed in order.
FoPointF mean_point(const FoPointF* points, int32_t n);

inline FoPointF mean_point(const FoPointF* shape, IndexRange part) {
  return mean_point(shape + part.first, part.count);
}

float point_distance(float x1, float y1, float x2, float y2);

// Does nothing for a null array or n < 1.
void copy_points(FoPointF* dst, const FoPointF* src, int32_t n);

// a[i] -= b[i]. Returns -1 for a null array or n < 1, like the next two.
int32_t subtract_points(FoPointF* a, const FoPointF* b, int32_t n);

// From a crop to the image it was cut from: dst = src / scale + (ox, oy). The source comes first.
int32_t scale_offset_points(const FoPointF* src, FoPointF* dst, int32_t n, int32_t ox, int32_t oy,
                            float scale);

// From an image into its crop: dst = (src - (ox, oy)) * scale. The source comes first.
int32_t shift_scale_points(const FoPointF* src, FoPointF* dst, int32_t n, int32_t ox, int32_t oy,
                           float scale);

// Exchanges points i and j and mirrors both about 0.995 of a width. With i == j it mirrors one.
void mirror_point_pair(FoPointF* points, int32_t i, int32_t j, int32_t width_for_j,
                       int32_t width_for_i);

// 1 when the shape's bounding box is less than 0.3 times as high as it is wide, else 0.
int32_t is_shape_too_flat(const FoPointF* points, int32_t n);

// The square centred on the shape's bounding box whose side is the mean of that box's two sides.
// Returns 1 for a null argument or n < 3.
int32_t get_square_box(const FoPointF* points, int32_t n, FoFaceBox* box);

// The maximum wins where a range is empty. Returns 1 for a null array or n < 1.
int32_t clamp_pixel_points(FoPixelPoint* points, int32_t n, int32_t xmin, int32_t ymin,
                           int32_t xmax, int32_t ymax);

// 1 when any coordinate is not zero, else 0.
int32_t has_nonzero_pixel_point(const FoPixelPoint* points, int32_t n);

}  // namespace outline
