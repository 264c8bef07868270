"""The score rows of capture's finished outline: `outline_face_weights` over the 103 points and
`outline_contour_weights` over the 19 of the contour.

They are taken in the frame of capture's last landmark step, on the outline's whole pixels, as the
library takes them. A row has no bias: it is a ridge regression from the descriptors to 1 for an
outline that lies well, falling to 0 for one a tolerance further off, and to 0 without a face.
"""

import argparse
from dataclasses import dataclass
from pathlib import Path

import numpy as np

from training import augment, faces, geometry, library
from training.cascades import Frames, Random, _moved
from training.files import replacing
from training.score_rows import _scenery, as_stored, report

DESCRIPTOR = 72
CONTOUR = 19
_RIDGE = 3e-3  # per sample, over features of unit length per point
_WEIGHT_UNIT = 1024
# The 41 points of the 51-point layout.
_CORE_OF_51 = np.array([0, 2, 4, 6, 9, 12, 14, 16, 18, *range(19, 51)])


@dataclass(frozen=True)
class Row:
    name: str
    points: int  # the leading points that it rates
    tolerance: float  # a mean error up to this scores 1, and twice it 0; in sides of the face


ROWS = (Row("outline_face_weights", 103, 0.035), Row("outline_contour_weights", CONTOUR, 0.045))


@dataclass
class Samples:
    features: list[np.ndarray]  # [103, 72] each, as fractions of the unit length
    errors: list[np.ndarray]  # each point's distance from its label, in sides of the face


def _describe(frames: Frames, image: np.ndarray, core: np.ndarray, reference: np.ndarray,
              outline: np.ndarray) -> np.ndarray:  # fmt: skip
    """The outline's descriptors in the frame in which `core` of the image lies on `reference`."""
    in_frame = frames.crop_onto(image, core, reference, np.trunc(outline))
    features = np.empty(len(outline) * DESCRIPTOR + 1, np.int16)
    frames.describe_points(in_frame, features)
    return features[:-1].reshape(len(outline), DESCRIPTOR) / np.float32(32768)


def draw(labelled: faces.Faces, count: int, rng: Random, references: list[np.ndarray]) -> Samples:
    """Outlines near and far from their faces, and on pictures without a face."""
    frames = Frames()
    samples = Samples([], [])
    no_face = np.full(103, np.inf)
    for face in rng.choice(len(labelled), count, p=labelled.weight / labelled.weight.sum()):
        truth = labelled.points[face]
        side = float(geometry.side_of(truth))
        image = labelled.image(face)
        if rng.random() < 0.5:
            image = augment.rephotograph(rng, np.ascontiguousarray(image))
        reference = references[rng.integers(len(references))]
        # The core shape that placed the frame, about as far off as the landmark steps leave it.
        core = _moved(rng, truth[geometry.SHAPE41], side, 0.015, 2.0)
        tests = [truth + rng.normal(0, 0.006 * side, truth.shape)]
        tests += [_moved(rng, truth, side, size, 20 * size) for size in rng.uniform(0.01, 0.15, 3)]
        try:
            if rng.random() < 0.15:
                samples.features.append(_describe(frames, _scenery(rng, image), core, reference,
                                                  tests[0]))  # fmt: skip
                samples.errors.append(no_face)
                continue
            for test in tests:
                samples.features.append(_describe(frames, image, core, reference, test))
                samples.errors.append(geometry.distance(test, truth) / side)
        except ValueError:
            continue
    return samples


def row_data(samples: Samples, row: Row) -> tuple[np.ndarray, np.ndarray, np.ndarray]:
    """Inputs, targets and the error in tolerances (infinite without a face)."""
    inputs = np.array([f[: row.points].ravel() for f in samples.features], np.float32)
    error = np.array([e[: row.points].mean() for e in samples.errors]) / row.tolerance
    return inputs, 1 - (error - 1).clip(0, 1), error


def fit(inputs: np.ndarray, targets: np.ndarray) -> np.ndarray:
    gram = (inputs.T @ inputs).astype(float) + _RIDGE * len(inputs) * np.eye(inputs.shape[1])
    return np.linalg.solve(gram, (inputs.T @ targets.astype(np.float32)).astype(float))


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("cache", type=Path)
    parser.add_argument("data", type=Path)
    parser.add_argument("--faces", type=int, default=6_000)
    arguments = parser.parse_args()
    rng = np.random.default_rng(103)
    frames = Frames()
    # The frames of capture's second fit and of its network step.
    references = [frames.shape("init_shape"), library.template("mean_shape51")[_CORE_OF_51]]
    training = draw(faces.load(arguments.cache, "train"), arguments.faces, rng, references)
    validation = draw(faces.load(arguments.cache, "validation"), 1500, rng, references)
    for row in ROWS:
        stored = as_stored(fit(*row_data(training, row)[:2]))
        inputs, _, error = row_data(validation, row)
        scores = inputs @ stored / _WEIGHT_UNIT
        print(report(f"{row.name}, validation", scores, error, threshold=0.5), flush=True)
        with replacing(arguments.data / f"{row.name}.bin") as file:
            file.write(stored.tobytes())


if __name__ == "__main__":
    main()
