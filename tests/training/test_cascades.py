"""The cascades' frames and stages against the library's own."""

import unittest

import cv2
import numpy as np

from training import cascades, faces
from training.cascades import FEATURES, POINTS, ROWS, Frames


def spot_image(spot: tuple[int, int]) -> np.ndarray:
    """A gray picture, 400 x 300, with a bright blurred spot centred on a whole pixel."""
    image = np.full((300, 400, 3), 60, np.uint8)
    cv2.circle(image, spot, 3, (255, 255, 255), -1)
    return cv2.GaussianBlur(image, (9, 9), 2)


def brightest(plane: np.ndarray) -> np.ndarray:
    """The centroid of the spot in a crop, x then y."""
    weights = np.clip(plane.astype(float) - 120, 0, None)
    ys, xs = np.indices(plane.shape)
    return np.array([(weights * xs).sum(), (weights * ys).sum()]) / weights.sum()


class FramesTest(unittest.TestCase):
    def setUp(self) -> None:
        self.frames = Frames()
        self.spot = np.array([[190.0, 140.0]])
        self.image = spot_image((190, 140))
        init = self.frames.shape("init_shape")
        # A face of about 120 pixels around the spot, a little turned.
        turn = np.radians(12)
        rotation = np.array([[np.cos(turn), -np.sin(turn)], [np.sin(turn), np.cos(turn)]])
        self.shape = (init - 100) @ rotation.T * 0.6 + self.spot

    def test_labels_land_where_the_crop_shows_them(self) -> None:
        box = np.array([130, 80, 120, 120])
        crops = {
            "box": lambda more: self.frames.crop_box(self.image, box, 0, more),
            "box, rolled": lambda more: self.frames.crop_box(self.image, box, 17, more),
            "tracked": lambda more: self.frames.crop_tracked(
                self.image, self.shape, self.frames.shape("init_shape") * 112 / 200, box, more
            ),
            "around": lambda more: self.frames.crop_around(self.image, self.shape, more)[1],
            "onto": lambda more: self.frames.crop_onto(
                self.image, self.shape, self.frames.shape("fit_mean_shape41"), more
            ),
        }
        for name, crop in crops.items():
            with self.subTest(name):
                in_frame = crop(self.spot)[0]
                np.testing.assert_allclose(brightest(self.frames.gray()), in_frame, atol=0.35)

    def test_a_stage_moves_points_as_the_librarys_cascade(self) -> None:
        rng = np.random.default_rng(5)
        self.frames.crop_onto(self.image, self.shape, self.frames.shape("init_shape"), self.spot)
        # Large enough that the sums wrap, as the library's do.
        table = rng.integers(-32767, 32768, (cascades.STAGES, ROWS, FEATURES)).astype("<i2")
        table[1] //= 4096
        start = self.frames.shape("fit_mean_shape41").astype(float)
        for offsets in (False, True):
            with self.subTest(offsets=offsets):
                features = self.frames.describe(start, offsets)
                moved = start - cascades.moves(table[1], features[None])[0]
                found = self.frames.run(table, 1, 2, offsets, start)
                np.testing.assert_allclose(found, moved, atol=1e-3)


class StageTest(unittest.TestCase):
    def test_a_fitted_stage_removes_an_offset_that_the_descriptors_tell(self) -> None:
        rng = np.random.default_rng(9)
        count = 4000
        descriptors = rng.integers(0, 6000, (count, FEATURES), dtype=np.int16)
        descriptors[:, -1] = 32767
        # In pixels per unit of a descriptor value, with a shift that only the bias can take.
        mixing = rng.normal(0, 0.3, (FEATURES - 1, ROWS))
        offsets = descriptors[:, :-1] / 32768 @ mixing + 3.0
        weights, _ = cascades._ridge(descriptors, offsets, np.arange(count) // 4, rng)
        left = offsets - cascades.moves(cascades.as_stored(weights), descriptors).reshape(count, -1)
        self.assertLess(np.abs(left).mean(), 0.05 * np.abs(offsets).mean())
        self.assertEqual(weights.shape, (ROWS, FEATURES))
        self.assertEqual(POINTS * 2, ROWS)


class DrawTest(unittest.TestCase):
    def test_faces_turned_by_25_to_45_degrees_are_drawn_as_often_as_asked(self) -> None:
        yaw = np.array([10.0, -30.0, 45.0, 50.0, 30.0])
        count = len(yaw)
        labelled = faces.Faces(np.zeros((count, 103, 2)), yaw, np.zeros(count), np.ones(count),
                               np.zeros((count, 3, 3)), [])  # fmt: skip
        members = np.array([1.0, 1.0, 1.0, 1.0, 0.0])  # the last is of another set
        for weight, shares in ((1.0, [1 / 4, 1 / 4, 1 / 4, 1 / 4, 0]),
                               (2.0, [1 / 6, 2 / 6, 2 / 6, 1 / 6, 0])):  # fmt: skip
            drawing = cascades.Drawing(60_000, 0, weight)
            drawn = drawing.faces(labelled, 60_000, np.random.default_rng(4), members)
            found = np.bincount(drawn, minlength=count) / len(drawn)
            np.testing.assert_allclose(found, shares, atol=0.01, err_msg=f"weight {weight}")


if __name__ == "__main__":
    unittest.main()
