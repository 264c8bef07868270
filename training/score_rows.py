"""The score rows of the face and its regions, in the frame in which the network steps polish and
score the core shape: `face_score_weights`, `brow_region_weights` and `nose_region_weights`.

A row has no bias. It is a ridge regression from a region's descriptors to 1 for points that lie
well, falling to 0 for points a tolerance further off, and to 0 where there is no face at all.
"""

import argparse
import ctypes
from dataclasses import dataclass
from pathlib import Path

import cv2
import numpy as np

from training import augment, faces, geometry, library
from training.files import replacing
from training.native import address

DESCRIPTOR = 72
_RIDGE = 3e-3  # per sample, over features of unit length per point
_WEIGHT_UNIT = 1024


@dataclass(frozen=True)
class Region:
    name: str
    spans: tuple[tuple[int, int], ...]  # first point and count in the 41-point shape; rows shared
    tolerance: float  # a mean error up to this scores 1, and twice it 0; in sides of the face


REGIONS = (
    Region("face_score_weights", ((0, 41),), 0.04),
    Region("brow_region_weights", ((9, 4), (13, 4)), 0.05),
    Region("nose_region_weights", ((25, 10),), 0.05),
)


class Frames:
    """One working frame of the library, and the descriptors of points in it."""

    def __init__(self) -> None:
        self._shim = library.shim()
        self._shim.shim_sdm_work_create.restype = ctypes.c_void_p
        self._work = ctypes.c_void_p(self._shim.shim_sdm_work_create())

    def __del__(self) -> None:
        self._shim.shim_sdm_work_destroy(self._work)

    def crop(
        self, image: np.ndarray, shape: np.ndarray, more: np.ndarray
    ) -> tuple[np.ndarray, np.ndarray] | None:
        """The frame around `shape`: the shape in it as the step has it, and `more` points."""
        image = np.ascontiguousarray(image)
        found = np.ascontiguousarray(shape, np.float32)
        in_frame = np.empty_like(found)
        others = np.ascontiguousarray(more, np.float32)
        height, width = image.shape[:2]
        status = self._shim.shim_crop_around_shape(
            self._work, address(image), width, height, address(found), address(in_frame),
            address(others), len(others),
        )  # fmt: skip
        return None if status != 0 else (in_frame.astype(float), others.astype(float))

    def describe(self, points: np.ndarray) -> np.ndarray:
        """Each point's descriptor, as fractions of the unit length: [points, 72]."""
        shape = np.ascontiguousarray(points, np.float32)
        features = np.empty(len(shape) * DESCRIPTOR + 1, np.int16)
        self._shim.shim_describe_24(self._work, address(shape), len(shape), address(features))
        return features[:-1].reshape(len(shape), DESCRIPTOR) / 32768.0


def _moved(rng: np.random.Generator, points: np.ndarray, side: float, size: float) -> np.ndarray:
    """A similarity of about `size` sides of the face, and a little scatter of each point."""
    turn = geometry.rotation(np.radians(rng.normal(0, 40 * size)), np.exp(rng.normal(0, size)))
    shift = rng.normal(0, size, 2) * side
    moved = geometry.transform(geometry.about(points.mean(0), turn), points) + shift
    return moved + rng.normal(0, 0.1 * size, points.shape) * side


def _scenery(rng: np.random.Generator, photo: np.ndarray) -> np.ndarray:
    """A frame without a face: flat, noise, or a photo's texture enlarged past recognition."""
    height, width = photo.shape[:2]
    kind = rng.integers(3)
    if kind == 0:
        image = np.full(photo.shape, rng.integers(0, 256, 3), np.uint8)
    elif kind == 1:
        image = rng.normal(rng.uniform(40, 210), rng.uniform(5, 60), photo.shape)
        image = image.clip(0, 255).astype(np.uint8)
    else:
        x, y = rng.integers(0, width // 2), rng.integers(0, height // 2)
        piece = photo[y : y + height // 6 + 2, x : x + width // 6 + 2]
        image = cv2.resize(piece, (width, height))
    return augment.rephotograph(rng, image)


@dataclass
class Samples:
    features: list[np.ndarray]  # [points of the core shape, 72] each
    errors: list[np.ndarray]  # each point's distance from its label, in sides of the face


def draw(labelled: faces.Faces, count: int, rng: np.random.Generator) -> Samples:
    """Descriptors of points near and far from their faces, and of frames without a face."""
    frames = Frames()
    samples = Samples([], [])
    no_face = np.full(41, np.inf)
    for face in rng.choice(len(labelled), count, p=labelled.weight / labelled.weight.sum()):
        truth = labelled.points[face, geometry.SHAPE41]
        side = float(geometry.side_of(labelled.points[face]))
        image = labelled.image(face)
        if rng.random() < 0.5:
            image = augment.rephotograph(rng, np.ascontiguousarray(image))
        # As the network leaves it: a little off as a whole and point by point.
        found = _moved(rng, truth, side, 0.018)
        if rng.random() < 0.15:
            cropped = frames.crop(_scenery(rng, image), found, truth)
            if cropped is not None:
                samples.features.append(frames.describe(cropped[0]))
                samples.errors.append(no_face)
            continue
        cropped = frames.crop(image, found, truth)
        if cropped is None:
            continue
        in_frame, truth_in_frame = cropped
        frame_side = side * geometry.spread(truth_in_frame) / geometry.spread(truth)
        tests = [in_frame, truth_in_frame + rng.normal(0, 0.008 * frame_side, truth.shape)]
        sizes = rng.uniform(0.02, 0.2, 3)
        tests += [_moved(rng, truth_in_frame, frame_side, size) for size in sizes]
        for test in tests:
            samples.features.append(frames.describe(test))
            samples.errors.append(geometry.distance(test, truth_in_frame) / frame_side)
    return samples


def region_data(samples: Samples, region: Region) -> tuple[np.ndarray, np.ndarray, np.ndarray]:
    """Inputs, targets and the error in tolerances (infinite without a face), a row to a span."""
    inputs, errors = [], []
    for first, count in region.spans:
        inputs.append(np.array([f[first : first + count].ravel() for f in samples.features]))
        error = np.array([e[first : first + count].mean() for e in samples.errors])
        errors.append(error / region.tolerance)
    error = np.concatenate(errors)
    return np.concatenate(inputs), 1 - (error - 1).clip(0, 1), error


def fit(inputs: np.ndarray, targets: np.ndarray) -> np.ndarray:
    gram = inputs.T @ inputs + _RIDGE * len(inputs) * np.eye(inputs.shape[1])
    return np.linalg.solve(gram, inputs.T @ targets)


def as_stored(row: np.ndarray) -> np.ndarray:
    return np.rint(row * _WEIGHT_UNIT).clip(-32767, 32767).astype("<i2")


def report(name: str, scores: np.ndarray, error: np.ndarray, threshold: float = 0.2) -> str:
    """The mean score and the share above `threshold` (by default tracking's) of each kind of
    points: within the tolerance, twice as far off or more, and no face."""
    kinds = {"well placed": error <= 1, "off": (error >= 2) & np.isfinite(error)}
    kinds["no face"] = np.isinf(error)
    shares = [
        f"{kind} {scores[mask].mean():.2f}, {np.mean(scores[mask] > threshold):.1%} above "
        f"{threshold}"
        for kind, mask in kinds.items()
    ]
    return f"{name}: " + "; ".join(shares)


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("cache", type=Path)
    parser.add_argument("data", type=Path)
    parser.add_argument("--faces", type=int, default=20_000)
    arguments = parser.parse_args()
    rng = np.random.default_rng(41)
    training = draw(faces.load(arguments.cache, "train"), arguments.faces, rng)
    validation = draw(faces.load(arguments.cache, "validation"), 1500, rng)
    for region in REGIONS:
        stored = as_stored(fit(*region_data(training, region)[:2]))
        inputs, _, error = region_data(validation, region)
        print(report(f"{region.name}, validation", inputs @ stored / _WEIGHT_UNIT, error))
        with replacing(arguments.data / f"{region.name}.bin") as file:
            file.write(stored.tobytes())


if __name__ == "__main__":
    main()
