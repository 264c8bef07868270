"""Stage 3 of `track_stage_regressors`, which polishes the tracking networks' points in the frame
cut around them: alone with several faces, after stage 2 with one. Stage 2 stays zero, like the
stages that only tracking by regression runs, since a second linear stage made points that the
network had placed well worse.

The stage is fitted on points disturbed about as much as a tracking network leaves them, from
very little to twice that. Each set is fitted on the faces of its pose class.
"""

import argparse
from pathlib import Path

import numpy as np

from training import augment, faces, geometry
from training.files import replacing
from training.library import template
from training.part_steps import _BIAS, _UNIT, stage_ridge, stored
from training.score_rows import Frames, _moved

STAGES = 5
POLISHING = 3
_POINTS = 41
_COLUMNS = _POINTS * 72 + 1


def _sets(labelled: faces.Faces) -> list[np.ndarray]:
    """Frontal, pitch down, negative and positive yaw, with some overlap."""
    yaw, pitch = labelled.yaw, labelled.pitch
    ahead = np.abs(yaw) < 24
    return [ahead & (pitch > -19), ahead & (pitch < -11), yaw < -16, yaw > 16]


class Samples:
    """Crops around network-like points, and the truth in them."""

    def __init__(self, labelled: faces.Faces, chosen: np.ndarray, count: int, seed: int):
        rng = np.random.default_rng(seed)
        share = labelled.weight * chosen
        self.labelled = labelled
        self.faces, self.seeds, found, starts, truths, sides = [], [], [], [], [], []
        frames = Frames()
        for index, face in enumerate(rng.choice(len(labelled), count, p=share / share.sum())):
            points = labelled.points[face]
            side = float(geometry.side_of(points))
            truth = points[geometry.SHAPE41]
            noise = np.random.default_rng([seed, index])
            size = 0.007 * np.exp(noise.normal(0, 0.5))  # good fits are kept good too
            guess = _moved(noise, truth, side, size) + noise.normal(0, size * side, truth.shape)
            image = self._image(face, [seed, index, 1])
            cropped = frames.crop(image, guess, truth)
            if cropped is None:
                continue
            self.faces.append(face)
            self.seeds.append([seed, index, 1])
            found.append(guess)
            starts.append(cropped[0])
            truths.append(cropped[1])
            sides.append(side * geometry.spread(cropped[1]) / geometry.spread(truth))
        self.found, self.starts = np.array(found), np.array(starts)
        self.truths, self.sides = np.array(truths), np.array(sides)

    def _image(self, face: int, seed: list[int]) -> np.ndarray:
        rng = np.random.default_rng(seed)
        image = np.ascontiguousarray(self.labelled.image(face))
        return augment.rephotograph(rng, image) if rng.random() < 0.4 else image

    def describe(self, points: np.ndarray) -> np.ndarray:
        """Each sample's features at its row of `points`."""
        offsets = np.zeros((_POINTS, 2))
        offsets[:9] = template("contour_sample_offsets")
        frames, rows = Frames(), []
        for index, current in enumerate(points):
            frames.crop(self._image(self.faces[index], self.seeds[index]), self.found[index], [])
            rows.append(np.append(frames.describe(current + offsets).ravel(), _BIAS))
        return np.array(rows)

    def error(self, points: np.ndarray) -> float:
        """In percent of the face's side."""
        return float(100 * np.mean(geometry.distance(points, self.truths).mean(1) / self.sides))


def _stage(samples: Samples, points: np.ndarray) -> tuple[np.ndarray, np.ndarray]:
    """A stage fitted on `points`, and where it leaves them."""
    inputs = samples.describe(points)
    moves = (points - samples.truths).reshape(len(points), -1)
    matrix = stored(stage_ridge(inputs, moves, _POINTS).T)
    return matrix, points - (inputs @ matrix.T / _UNIT).reshape(points.shape)


def _apply(samples: Samples, matrix: np.ndarray, points: np.ndarray) -> np.ndarray:
    return points - (samples.describe(points) @ matrix.T / _UNIT).reshape(points.shape)


def fit(train: faces.Faces, validation: faces.Faces, count: int) -> np.ndarray:
    table = np.zeros((4, STAGES, 2 * _POINTS, _COLUMNS))
    for number, (chosen, held) in enumerate(zip(_sets(train), _sets(validation))):
        fitting = Samples(train, chosen, count, 50 + number)
        checking = Samples(validation, held, count // 8, 60 + number)
        table[number, POLISHING], _ = _stage(fitting, fitting.starts)
        errors = []
        for scale in (0.5, 1, 2):
            start = checking.truths + scale * (checking.starts - checking.truths)
            polished = _apply(checking, table[number, POLISHING], start)
            errors.append(f"{checking.error(start):.2f} to {checking.error(polished):.2f}")
        print(f"track_stage_regressors set {number}: validation " + ", ".join(errors), flush=True)
    return table


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("cache", type=Path)
    parser.add_argument("data", type=Path)
    parser.add_argument("--samples", type=int, default=6000)
    arguments = parser.parse_args()
    train = faces.load(arguments.cache, "train")
    table = fit(train, faces.load(arguments.cache, "validation"), arguments.samples)
    with replacing(arguments.data / "track_stage_regressors.bin") as file:
        file.write(table.astype("<i2").tobytes())


if __name__ == "__main__":
    main()
