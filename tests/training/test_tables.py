"""The tables' arithmetic against the library's: a fitted stage must move points as it will run."""

import unittest

import numpy as np

from training import contour, geometry, library
from training.library import template
from training.native import address
from training.part_steps import _BIAS, _UNIT, Patches, stored
from training.pose_tables import features

from test_networks import smooth_noise


class CascadeTest(unittest.TestCase):
    def test_a_stored_stage_moves_points_as_the_recipe_reckons(self) -> None:
        rng = np.random.default_rng(5)
        image = smooth_noise(rng, 14, 260)
        # A face-sized shape in the image, and the frame that the network steps cut around it.
        shape = template("normface_start_shape") * 0.9 + 30
        patches = Patches()
        found = patches.crop(image, shape, shape[:0])
        assert found is not None
        points = found[0] + rng.normal(0, 2, found[0].shape)
        for patch in (15, 24, 32):
            inputs = patches.describe_patch(patch, points)
            inputs[-1] = _BIAS
            matrix = stored(rng.normal(0, 0.2, (len(inputs), 2 * len(points)))).T
            expected = points - (matrix @ inputs / _UNIT).reshape(points.shape)
            moved = np.ascontiguousarray(points, np.float32)
            codes = np.ascontiguousarray(matrix, np.int16)
            library.shim().shim_run_stage(
                patches._work, patch, address(codes), address(moved), len(moved)
            )
            self.assertGreater(np.abs(expected - points).max(), 1.0, patch)
            np.testing.assert_allclose(moved, expected, atol=2e-3, err_msg=str(patch))


class ShutLipsTest(unittest.TestCase):
    def test_only_lips_that_nearly_touch_are_taught_as_shut(self) -> None:
        mouth = np.zeros((103, 2))
        mouth[geometry.LIPS[6]] = [54.5, 0]  # half the patch's mouth width, so a gap counts twice
        upper, lower = geometry.INNER_LIPS
        mouths = np.repeat(mouth[None], 3, 0)
        for face, gap in enumerate([0.5, 0.9, 1.5]):
            mouths[face, upper] = [[20, 10 - gap], [27, 10 - gap], [34, 10 - gap]]
            mouths[face, lower] = [[20, 10 + gap], [27.5, 10 + gap], [34, 10 + gap]]
        expected = 2 * np.hypot(0.5, 2 * np.array([0.5, 0.9, 1.5]))  # about 2.2, 3.7 and 6.1
        np.testing.assert_allclose(geometry.mouth_gap(mouths), expected)
        shut = geometry.shut_lips(mouths, 5)
        for face in range(2):
            np.testing.assert_allclose(shut[face, upper], shut[face, lower])
            np.testing.assert_allclose(shut[face, upper, 1], 10)
            self.assertAlmostEqual(shut[face, upper[1], 0], 27.25)
        np.testing.assert_array_equal(shut[2], mouths[2])
        others = np.setdiff1d(np.arange(103), geometry.INNER_LIPS)
        np.testing.assert_array_equal(shut[:, others], mouths[:, others])


class PoseTest(unittest.TestCase):
    def test_pose_features_are_the_levelled_shape_at_unit_norm(self) -> None:
        shape = template("normface_start_shape")
        roll = geometry.about(np.full(2, 100.0), geometry.rotation(0.3))
        turned = geometry.transform(roll, shape)
        level, rolled = features(np.array([shape, turned]), np.array([[200, 200], [200, 200]]))
        self.assertAlmostEqual(float(np.linalg.norm(level)), 1.0, places=5)
        np.testing.assert_allclose(level, rolled, atol=1e-4)


class SplineContourTest(unittest.TestCase):
    def test_the_networks_contour_points_make_the_librarys_contour_meet_the_labels(self) -> None:
        rng = np.random.default_rng(8)
        shape41 = template("normface_start_shape") * 0.9 + 30
        faces = np.zeros((6, 103, 2))
        for face in faces:
            # Labels that some nine points draw exactly; the spline passes near those, not through.
            start = shape41 + rng.normal(0, 1.5, shape41.shape)
            face[:] = start.mean(0)
            face[geometry.SHAPE41] = start
            face[: contour.CONTOUR] = contour.drawn_contours(start[None])[0]
        side = geometry.side_of(faces)[:, None]
        fitted = faces[:, geometry.SHAPE41]
        before = contour.drawn_contours(fitted)
        fitted[:, :9] = contour.spline_targets(faces)
        after = contour.drawn_contours(fitted)
        labels = faces[:, : contour.CONTOUR]
        missed = (np.linalg.norm(before - labels, axis=-1) / side).mean()
        self.assertGreater(missed, 0.005)
        self.assertLess((np.linalg.norm(after - labels, axis=-1) / side).mean(), missed / 5)


if __name__ == "__main__":
    unittest.main()
