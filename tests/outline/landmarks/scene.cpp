#include "tests/outline/landmarks/scene.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace outline::scene {
namespace {

constexpr float kMiddle = kFrameSide / 2.0f;
constexpr uint8_t kInsideMark = 255;  // Red; warps darken it beyond the frame.

float radians(int32_t degrees) { return degrees * std::numbers::pi_v<float> / 180; }

// The list must not be empty, since the result of the search is dereferenced unchecked. Of equally
// near faces the first wins.
const Face& nearest(const std::vector<Face>& faces, FoPointF point) {
  return *std::ranges::min_element(
      faces, {}, [point](const Face& face) { return length(face.centre - point); });
}

// Fits the similarity that takes crop pixels to image pixels, using every third pixel in both
// directions. On a blank frame no sample passes the red test, so the fit gets 0 points;
// scripted_network recognises that case by a and b both being 0.
FoSimilarity read_crop_to_image(const qelImage& crop) {
  std::vector<FoPointF> in_crop, in_image;
  for (int32_t y = 0; y < crop.height; y += 3) {
    for (int32_t x = 0; x < crop.width; x += 3) {
      const uint8_t* bgr = qel::image_row(crop, y) + 3 * x;
      // Pixels blended with the border have lost some red, and their blue and green are darkened
      // too, so they would spell a wrong position.
      if (bgr[2] < kInsideMark - 1) continue;
      in_crop.push_back({static_cast<float>(x), static_cast<float>(y)});
      // Painting and warping both round down.
      in_image.push_back({2 * bgr[0] + 0.9f, 2 * bgr[1] + 0.9f});
    }
  }
  FoSimilarity fit;
  fit_similarity(in_image.data(), in_crop.data(), static_cast<int32_t>(in_crop.size()), &fit);
  return fit;
}

// The pixels are ignored: the middle of the box alone selects the face, so this also works on
// frames that spell no position.
Aligner scripted_aligner(const std::vector<Face>& faces) {
  return [&faces](const qelImage&, FoFaceBox box, FoOrientation code, FaceAlignment& alignment) {
    const Face& face = nearest(faces, {box.x + box.width / 2.0f, box.y + box.height / 2.0f});
    const float cos = std::cos(radians(-face.request().residual));
    const float sin = std::sin(radians(-face.request().residual));
    // The box covers the face's whole working frame in image pixels. Doubling the rounded half
    // keeps its side even and its middle on the truncated centre.
    const auto half = static_cast<int32_t>(std::lround(kMiddle * face.scale));
    alignment = {{cos, sin, 0, -sin, cos, 0},
                 {static_cast<int32_t>(face.centre.x) - half,
                  static_cast<int32_t>(face.centre.y) - half, 2 * half, 2 * half},
                 code};
    return FO_STATUS_OK;
  };
}

// Repeats one shape for each class up to and including kClassYawPositive, so the choice of class
// does not change the points.
std::vector<float> class_shapes(const Shape41& shape, float scale) {
  std::vector<float> rows;
  for (int32_t row = 0; row <= kClassYawPositive; ++row) {
    for (FoPointF point : shape) rows.insert(rows.end(), {point.x * scale, point.y * scale});
  }
  return rows;
}

// Makes three rows of 2 * n weights, with zeros in the first and last. The middle row is the
// features times `yaw`, so its product with the same features is `yaw` times their squared length,
// which is `yaw` itself for features of unit length.
std::vector<float> yaw_rows(std::span<const FoPointF> shape, float yaw) {
  std::vector<FoPointF> features(shape.size());
  pose_features(shape, kFrameSide, kFrameSide, features);
  std::vector<float> rows(2 * shape.size());
  for (FoPointF feature : features) rows.insert(rows.end(), {feature.x * yaw, feature.y * yaw});
  rows.resize(6 * shape.size());
  return rows;
}

}  // namespace

FoSimilarity Face::frame_to_image() const {
  FoSimilarity s = {scale * std::cos(radians(-roll)), scale * std::sin(radians(-roll)), 0, 0};
  // Turning and scaling happen about the origin, so the shift is whatever then brings the middle
  // of the working frame onto `centre`.
  const FoPointF shift = centre - apply_similarity(s, {kMiddle, kMiddle});
  return {s.a, s.b, shift.x, shift.y};
}

Shape103 Face::dense() const {
  FoSplineWork work;
  Shape103 shape{};
  densify_landmarks(&work, core().data(), kLayoutShape41, shape.data(), kLayoutDense);
  return shape;
}

FaceRequest Face::request() const {
  FaceRequest request{};
  get_orientation_code(roll, &request.code, &request.residual);
  // The crop is 1.9 boxes wide and has 0.045 of a box more room toward the chin.
  const float side = kFrameSide * scale / 1.9f;
  // What is left of the roll without the residual is the quarter turn, which tells where the chin
  // points. At 0 degrees the box moves up by 0.045 of its side, at 90 degrees to the left, each
  // time away from the chin.
  const float turn = radians(roll - request.residual);
  const FoPointF corner = centre - FoPointF{std::sin(turn), std::cos(turn)} * (0.045f * side) -
                          FoPointF{side, side} / 2;
  const auto round = [](float value) { return static_cast<int32_t>(std::lround(value)); };
  request.box = {round(corner.x), round(corner.y), round(side), round(side)};
  return request;
}

FoRect Face::rect() const {
  const FoFaceBox box = request().box;
  return {box.x, box.y, box.x + box.width, box.y + box.height};
}

std::ostream& operator<<(std::ostream& out, const Face& face) {
  return out << "face at " << face.centre.x << ", " << face.centre.y << ", scale " << face.scale
             << ", roll " << face.roll;
}

const qelImage& position_frame() {
  static const auto frame =
      support::TestFrame::painted(QEL_FORMAT_BGR, kWidth, kHeight, [](int32_t x, int32_t y) {
        // Halving makes the positions fit a byte: x = 499 gives 249. A pixel at (301, 150) is
        // painted 150, 75 and read back as (300.9, 150.9).
        return support::Bgr{static_cast<uint8_t>(x / 2), static_cast<uint8_t>(y / 2), kInsideMark};
      });
  return *frame.get();
}

const qelImage& blank_frame() {
  static const auto frame =
      support::TestFrame::painted(QEL_FORMAT_BGR, kWidth, kHeight, [](int32_t, int32_t) {
        return support::Bgr{128, 128, 128};
      });
  return *frame.get();
}

const int16_t* zeros() {
  static int16_t values[kSdmIterations * kDescriptor24.matrix_size(kLayoutShape41)];
  return values;
}

// The returned struct holds bare pointers. The statics behind them keep it valid after the return,
// and a test that wants other values must point the engine at a copy.
LandmarkTables scripted_tables() {
  static const std::vector<float> box_shapes =
      class_shapes(fit_mean_shape41, float{kNetworkCropSide} / kFrameSide);
  static const std::vector<float> start_shapes = class_shapes(fit_mean_shape41, 1);
  // Keeps the form of the mean shape but moves it to where init_shape lies. With cascades that
  // move nothing, a start of any other form would come back as points other than Face::core().
  static const std::vector<float> refine_shapes = [] {
    FoSimilarity onto_mean;
    fit_similarity(init_shape.data(), fit_mean_shape41.data(), kLayoutShape41, &onto_mean);
    Shape41 shape;
    apply_similarity(onto_mean, fit_mean_shape41, shape);
    return class_shapes(shape, 1);
  }();
  static const std::vector<int16_t> weights(kLayoutResult * kDescriptor24.length, 8);
  static const TurnedHead level(0);
  const CascadeSets still = {zeros(), zeros(), zeros(), zeros()};
  return {box_shapes.data(),
          start_shapes.data(),
          refine_shapes.data(),
          zeros(),
          zeros(),
          still,
          still,
          weights.data(),
          weights.data(),
          weights.data(),
          weights.data(),
          weights.data(),
          level.tables()};
}

NetworkFunction scripted_network(const std::vector<Face>& faces,
                                 std::function<std::vector<FoPointF>(const Face&)> points) {
  // The returned pointer leads into `outputs`, which the next call of the same function object
  // overwrites.
  return [&faces, points, outputs = std::vector<float>()](const qelImage& crop) mutable {
    FoSimilarity to_image = read_crop_to_image(crop);
    const auto side = static_cast<float>(crop.width);
    // A blank frame gives no position; any face will do, as long as it is upright in the crop.
    if (to_image.a == 0 && to_image.b == 0) {
      // The crop stands for a whole working frame, so its pixels are kFrameSide / side frame
      // pixels wide. Both share their origin, so the translation stays as it is.
      const FoSimilarity s = faces.front().frame_to_image();
      to_image = {s.a * kFrameSide / side, s.b * kFrameSide / side, s.tx, s.ty};
    }
    outputs.clear();
    for (FoPointF point :
         points(nearest(faces, apply_similarity(to_image, {side / 2, side / 2})))) {
      const FoPointF fraction = apply_inverse_similarity(to_image, point) / side;
      outputs.insert(outputs.end(), {fraction.x, fraction.y});
    }
    return outputs.data();
  };
}

void script(LandmarkEngine& engine, const std::vector<Face>& faces) {
  const auto as_vector = [](const auto& shape) {
    return std::vector<FoPointF>(shape.begin(), shape.end());
  };
  const NetworkFunction core =
      scripted_network(faces, [=](const Face& face) { return as_vector(face.core()); });
  engine.tables = scripted_tables();
  engine.networks = {
      .normface5 = scripted_aligner(faces),
      .normface6 = scripted_aligner(faces),
      .landmark51 = scripted_network(
          faces, [=](const Face& face) { return as_vector(face.place(mean_shape51)); }),
      .detection = core,
      .tracking = {core, core, core, core},
  };
}

TurnedHead::TurnedHead(float yaw) {
  // With this centre, scale 1 and roll 0 the working frame is the image itself, so the points stay
  // on the mean shape.
  const Face face = {{kMiddle, kMiddle}, 1, 0};
  const Shape103 dense = face.dense();
  std::vector<FoPointF> subset;
  for (int32_t i : pose_subset29) subset.push_back(fit_mean_shape41[i]);
  rows95_ = yaw_rows(std::span(dense).first(kLayoutDense), yaw);
  rows41_ = yaw_rows(fit_mean_shape41, yaw);
  rows29_ = yaw_rows(subset, yaw);
}

double largest_distance(std::span<const FoPointF> a, std::span<const FoPointF> b) {
  double largest = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    const double distance = length(a[i] - b[i]);
    // Once `largest` is NaN no comparison replaces it, so one bad point makes the result NaN and a
    // test's "less than" fails. `b` must be at least as long as `a`.
    if (std::isnan(distance) || distance > largest) largest = distance;
  }
  return largest;
}

}  // namespace outline::scene
