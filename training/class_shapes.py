"""The mean shapes of the pose classes: the tables from which tracking and refinement start.

Some points of each are given, and fix its size and place. The others are the mean of the class's
labels, bent smoothly through the given ones.
"""

import argparse
from pathlib import Path

import numpy as np

from training import faces, geometry
from training.files import replacing

FRONTAL, MOUTH_OPEN, PITCH_DOWN, YAW_NEGATIVE, YAW_POSITIVE = 0, 2, 3, 5, 6
_ROWS = 7
_BOX_SCALE = 112 / 200
_BEND_REACH = 22.0  # pixels of the 200 x 200 frame

GivenPoints = dict[int, dict[int, tuple[float, float]]]  # class, then point

# fmt: off
_TRACK_START: GivenPoints = {
    0: {0: (50.5, 68.8), 4: (98.7, 148.7), 8: (146.9, 68.8), 39: (98.7, 118.7), 40: (98.7, 121.0)},
    2: {0: (54.0, 71.1), 4: (94.3, 150.5), 8: (137.9, 72.2), 39: (95.0, 111.7), 40: (94.7, 124.5)},
    3: {0: (46.1, 62.7), 4: (99.7, 138.3), 8: (153.4, 62.7), 39: (99.7, 121.7), 40: (99.8, 122.4)},
    5: {0: (70.2, 66.8), 4: (95.3, 151.3), 8: (167.4, 69.2), 39: (91.0, 119.7), 40: (91.5, 122.2)},
    6: {0: (32.1, 69.1), 4: (104.2, 151.3), 8: (129.3, 66.8),
        39: (108.5, 119.7), 40: (108.0, 122.2)},
}
# Points 5 to 7 of rows 0 and 5 are the mirror images of points 3 to 1 of rows 0 and 6.
_TRACK_BOX: GivenPoints = {
    0: {0: (28.27, 38.51), 1: (28.47, 51.54), 2: (31.6, 64.35), 3: (38.32, 74.92),
        5: (72.22, 74.92), 6: (78.94, 64.35), 7: (82.07, 51.54), 8: (82.3, 38.5)},
    2: {0: (30.2, 39.8), 8: (77.2, 40.4)},
    3: {0: (25.8, 35.1), 8: (85.9, 35.1)},
    5: {0: (39.3, 37.4), 5: (78.24, 78.57), 6: (89.52, 66.52), 7: (92.98, 52.65), 8: (93.8, 38.8)},
    6: {0: (17.98, 38.72), 1: (18.74, 52.65), 2: (22.2, 66.52), 3: (33.48, 78.57), 8: (72.4, 37.4)},
}
_REFINE_START: GivenPoints = {
    0: {0: (49.8, 69.2), 4: (94.5, 148.8), 8: (141.5, 70.6),
        26: (87.5, 90.7), 39: (94.9, 116.7), 40: (94.9, 120.6)},
    2: {0: (54.0, 71.1), 4: (94.3, 150.5), 8: (137.9, 72.2),
        26: (88.4, 87.7), 39: (95.0, 111.7), 40: (94.7, 124.5)},
    5: {0: (66.5, 70.1), 4: (91.4, 147.0), 8: (153.2, 72.0),
        26: (81.9, 89.2), 39: (89.2, 115.4), 40: (89.6, 119.5)},
    6: {0: (37.7, 70.5), 4: (97.3, 147.2), 8: (124.1, 70.8),
        26: (95.0, 89.9), 39: (100.8, 115.6), 40: (100.2, 119.6)},
}
# fmt: on


def _class_means(labelled: faces.Faces) -> dict[int, np.ndarray]:
    """Each is upright: the labels are turned so that the eyes' outer corners are level."""
    ahead = np.abs(labelled.yaw) <= 20
    level = labelled.pitch >= -20
    is_open = labelled.gap(89, 93) > 0.09
    members = {
        FRONTAL: ahead & level & ~is_open,
        MOUTH_OPEN: ahead & level & is_open,
        PITCH_DOWN: ahead & ~level,
        YAW_NEGATIVE: labelled.yaw < -20,
        YAW_POSITIVE: labelled.yaw > 20,
    }
    corners = np.array([[-1.0, 0.0], [1.0, 0.0]])
    upright = geometry.fit_similarity(labelled.points[:, [39, 57]], corners)
    shapes = geometry.transform(upright, labelled.points[:, geometry.SHAPE41])
    return {row: np.average(shapes, 0, labelled.weight * mask) for row, mask in members.items()}


def _through(mean: np.ndarray, given: dict[int, tuple[float, float]]) -> np.ndarray:
    indices, targets = list(given), np.array(list(given.values()))
    shape = geometry.transform(geometry.fit_similarity(mean[indices], targets), mean)
    shape[:, 1] = np.polyval(np.polyfit(shape[indices, 1], targets[:, 1], 1), shape[:, 1])
    nearness = np.exp(-0.5 * (geometry.distance(shape[:, None], shape[indices]) / _BEND_REACH) ** 2)
    damped = nearness[indices] + 0.02 * np.eye(len(indices))
    shape += nearness @ np.linalg.solve(damped, targets - shape[indices])
    shape[indices] = targets
    return shape


def _table(means: dict[int, np.ndarray], given: GivenPoints) -> np.ndarray:
    """A row that no class uses repeats the frontal one."""
    rows = [row if row in given else FRONTAL for row in range(_ROWS)]
    return np.array([_through(means[row], given[row]) for row in rows])


def fit(labelled: faces.Faces) -> dict[str, np.ndarray]:
    means = _class_means(labelled)
    both = {
        row: {i: (x / _BOX_SCALE, y / _BOX_SCALE) for i, (x, y) in _TRACK_BOX[row].items()} | start
        for row, start in _TRACK_START.items()
    }
    start = _table(means, both)
    box = start * _BOX_SCALE
    for row, given in _TRACK_BOX.items():
        box[row, list(given)] = list(given.values())
    return {
        "track_start_shapes": start,
        "track_box_shapes": box,
        "pose_class_mean_shapes": _table(means, _REFINE_START),
    }


def read(data: Path, name: str) -> np.ndarray:
    return np.fromfile(data / f"{name}.bin", "<f4").reshape(_ROWS, -1, 2).astype(float)


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("cache", type=Path)
    parser.add_argument("data", type=Path)
    arguments = parser.parse_args()
    for name, table in fit(faces.load(arguments.cache, "train")).items():
        with replacing(arguments.data / f"{name}.bin") as file:
            file.write(table.astype("<f4").tobytes())


if __name__ == "__main__":
    main()
