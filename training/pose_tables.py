"""The head-pose regressions: yaw and pitch in degrees, with the labels' signs, from the library's
own pose features of a 95-, 41- or 29-point shape.

The first two weights of each row are given and stay; the others are a ridge regression around
them. The shapes are fitted with the scatter that the landmark steps leave, so that a point a little
off does not move a face into another pose class.
"""

import argparse
import ctypes
from pathlib import Path

import numpy as np

from training import faces, geometry, library
from training.files import replacing
from training.native import address

_SCATTER = 0.012  # of each coordinate, in sides of the face
_ROLL = 12.0  # degrees
_COPIES = 3
_RIDGES = (1e-6, 1e-5, 1e-4, 1e-3, 1e-2)  # per face, over the features' unit norm
_HELD_OUT = 0.15

# Rows 1 (yaw) and 2 (pitch) begin with these x, y, x, y.
_GIVEN = {
    95: ([-26.767, 3.36583, -24.2768, 3.55517], [8.8652, 21.2016, 7.18459, 11.4567]),
    41: ([1.55771, -29.5249, -41.8342, -5.75466], [-9.50871, 16.332, -29.7502, 13.6191]),
    29: ([-34.0943, 6.91651, -69.7224, 12.7196], [19.7458, 24.7411, -38.1787, 24.6596]),
}


def subset29() -> np.ndarray:
    function = library.shim().shim_pose_subset29
    function.restype = ctypes.POINTER(ctypes.c_int32)
    return geometry.SHAPE41[np.ctypeslib.as_array(function(), (29,))]


LAYOUTS = {95: np.arange(95), 41: geometry.SHAPE41}


def layout(count: int) -> np.ndarray:
    """The indices into the 103 points."""
    return LAYOUTS[count] if count in LAYOUTS else subset29()


def features(points: np.ndarray, sizes: np.ndarray) -> np.ndarray:
    """[shapes, 2 n] as the library computes them, in images of `sizes` (width, height)."""
    function = library.shim().shim_pose_features
    function.restype = ctypes.c_float
    shapes = np.ascontiguousarray(points, np.float32)
    out = np.empty_like(shapes)
    for index, (shape, size) in enumerate(zip(shapes, sizes)):
        function(address(shape), len(shape), int(size[0]), int(size[1]), address(out[index]))
    return out.reshape(len(out), -1).astype(float)


def _image_sizes(labelled: faces.Faces) -> np.ndarray:
    return np.array([labelled.photo(face).shape[1::-1] for face in range(len(labelled))])


def disturbed(rng: np.random.Generator, labelled: faces.Faces, sizes: np.ndarray) -> np.ndarray:
    """Every face's points, turned about the image's centre and scattered."""
    count = len(labelled)
    turn = geometry.rotation(np.radians(rng.normal(0, _ROLL, count)))
    points = geometry.transform(geometry.about(sizes / 2, turn), labelled.points)
    side = geometry.side_of(labelled.points)[:, None, None]
    return points + _SCATTER * side * rng.standard_normal(points.shape)


def _ridge(x: np.ndarray, y: np.ndarray, weight: np.ndarray, ridge: float) -> np.ndarray:
    gram = (x * weight[:, None]).T @ x + ridge * weight.sum() * np.eye(x.shape[1])
    return np.linalg.solve(gram, (x * weight[:, None]).T @ y)


def fit_row(
    x: np.ndarray, y: np.ndarray, weight: np.ndarray, given: list[float], group: np.ndarray
) -> tuple[np.ndarray, float]:
    """The row, and the ridge chosen on held-out photos (with their mirror images)."""
    rest = y - x[:, : len(given)] @ given
    free = x[:, len(given) :]
    held = group < _HELD_OUT
    errors = []
    for ridge in _RIDGES:
        w = _ridge(free[~held], rest[~held], weight[~held], ridge)
        errors.append(np.average(np.abs(free[held] @ w - rest[held]), weights=weight[held]))
    ridge = _RIDGES[int(np.argmin(errors))]
    return np.concatenate([given, _ridge(free, rest, weight, ridge)]), ridge


def fit(labelled: faces.Faces, rng: np.random.Generator) -> dict[int, np.ndarray]:
    sizes = _image_sizes(labelled)
    shapes = [disturbed(rng, labelled, sizes) for _ in range(_COPIES)]
    group = np.tile(rng.random(labelled.photo_count), 2 * _COPIES)
    weight = np.tile(labelled.weight, _COPIES)
    tables = {}
    for count, (yaw_given, pitch_given) in _GIVEN.items():
        x = np.concatenate([features(points[:, layout(count)], sizes) for points in shapes])
        table = np.zeros((3, 2 * count))
        for row, target, given in ((1, labelled.yaw, yaw_given), (2, labelled.pitch, pitch_given)):
            table[row], ridge = fit_row(x, np.tile(target, _COPIES), weight, given, group)
            print(f"pose_regression_{count} row {row}: ridge {ridge:g}", flush=True)
        tables[count] = table
    return tables


def errors(table: np.ndarray, labelled: faces.Faces, count: int, shapes: np.ndarray) -> np.ndarray:
    """The mean absolute error of yaw and pitch, in degrees."""
    x = features(shapes[:, layout(count)], _image_sizes(labelled))
    found = x @ table[1:].T
    return np.abs(found - np.stack([labelled.yaw, labelled.pitch], 1)).mean(0)


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("cache", type=Path)
    parser.add_argument("data", type=Path)
    arguments = parser.parse_args()
    rng = np.random.default_rng(108)
    tables = fit(faces.load(arguments.cache, "train"), rng)
    validation = faces.load(arguments.cache, "validation")
    scattered = disturbed(rng, validation, _image_sizes(validation))
    for count, table in tables.items():
        exact = errors(table, validation, count, validation.points)
        noisy = errors(table, validation, count, scattered)
        print(
            f"pose_regression_{count}: validation yaw {exact[0]:.2f}, pitch {exact[1]:.2f} degrees;"
            f" with scattered points {noisy[0]:.2f}, {noisy[1]:.2f}",
            flush=True,
        )
        with replacing(arguments.data / f"pose_regression_{count}.bin") as file:
            file.write(table.astype("<f4").tobytes())


if __name__ == "__main__":
    main()
