// Describes the image around landmarks: one normalised orientation histogram per point.
//
// The feature vector of n points with L values each holds point i at i * L and ends with a constant
// bias entry, so it has n * L + 1 entries. A point whose patch does not fit the frame is no error:
// its values are zero.
#pragma once

#include <array>
#include <cstdint>

#include "outline/geometry/points.h"
#include "outline/sdm/gradient_maps.h"
#include "outline/sdm/histograms.h"

namespace outline {

// Side of the square working frame. The i16 descriptors test their patches against it, so their
// planes have this size.
inline constexpr int32_t kFrameSide = 200;

inline constexpr int16_t kFeatureBias = 32767;
inline constexpr int32_t kHogFeatureBias = 32768;

// The geometry of the 32 x 32 descriptor as its callers state it: doubled cell centres, and angles.
inline constexpr std::array<int32_t, 4> patch32_centre_table = {7, 23, 39, 55};
inline constexpr std::array<int32_t, 4> patch32_angle_table = {45, 135, 225, 315};

// Places a patch around (x, y). -1, with `window` untouched, unless it fits the frame.
int32_t check_patch_window(int32_t patch_width, int32_t patch_height, int32_t frame_width,
                           int32_t frame_height, FoPatchWindow* window, float x, float y);

// Feature vectors. Nothing is written on a refusal.

// 2 unless the geometry is 15, 15, 3, 72; 1 for a null pointer.
int32_t compute_descriptors_15(const FoPointF* points, int32_t count, int32_t patch_width,
                               int32_t patch_height, int32_t cells, int32_t length,
                               const FoGradientPlane* magnitude, const FoGradientPlane* orientation,
                               int16_t* features);

// 2 unless the patch is 24 x 24 with 72 values, for a null pointer, or for no points.
int32_t compute_descriptors_24(const FoPointF* points, int32_t count, int32_t patch_width,
                               int32_t patch_height, int32_t cells, int32_t length,
                               const FoGradientPlane* magnitude, const FoGradientPlane* orientation,
                               int16_t* features);

// 2 unless the geometry is 32, 32, 4, 128; 1 for a null pointer. The three tables are not read.
int32_t compute_descriptors_32(const FoPointF* points, int32_t count, int32_t patch_width,
                               int32_t patch_height, const int32_t* x_centres,
                               const int32_t* y_centres, const int32_t* angles, int32_t cells,
                               int32_t length, const FoGradientPlane* magnitude,
                               const FoGradientPlane* orientation, int16_t* features);

// compute_descriptors_32 of exactly 26 points; 2 for a null pointer.
int32_t compute_descriptors_32_fixed(const FoPointF* points, const int32_t* x_centres,
                                     const int32_t* y_centres, const int32_t* angles,
                                     const FoGradientPlane* magnitude,
                                     const FoGradientPlane* orientation, int16_t* features);

// The integer-normalised vector, for any cell count and planes of any size. A patch width other
// than 15, 24 or 32 gives zero descriptors. -1 for a null pointer or no points.
int32_t compute_hog_features(const FoPointF* points, int32_t count, int32_t patch_width,
                             int32_t patch_height, int32_t cells, int32_t length,
                             const FoGradientPlane* magnitude, const FoGradientPlane* orientation,
                             int32_t* features);

// Single points, without a bias entry. Each gives -1 and zeros when the patch does not fit, and 1
// for a null output (-1 in the integer form).

int32_t compute_descriptor_15_point(const FoGradientPlane* magnitude,
                                    const FoGradientPlane* orientation, int16_t* descriptor,
                                    float x, float y);

// `histogram` is scratch of 72 entries. 2 unless the patch is 24 x 24 with 72 values.
int32_t compute_descriptor_24_point(const FoGradientPlane* magnitude,
                                    const FoGradientPlane* orientation, int32_t patch_width,
                                    int32_t patch_height, int32_t cells, int32_t length,
                                    uint32_t* histogram, int16_t* descriptor, float x, float y);

int32_t compute_descriptor_32_point(const FoGradientPlane* magnitude,
                                    const FoGradientPlane* orientation, const int32_t* x_centres,
                                    const int32_t* y_centres, const int32_t* angles,
                                    int16_t* descriptor, float x, float y);

int32_t compute_hog_descriptor_point(const FoGradientPlane* magnitude,
                                     const FoGradientPlane* orientation, int32_t patch_width,
                                     int32_t patch_height, int32_t cells, int32_t length,
                                     int32_t* descriptor, float x, float y);

}  // namespace outline
