"""The regression cascades of the 41-point core shape: `fit_stage_regressors`,
`refine_stage_regressors`, `normface_stage_regressors` and `track_stage_regressors`.

A stage is a ridge regression from the descriptors of the current points to their offset from the
true ones, current minus true, in the step's own working frame; each stage is fitted on the points
that the stored stages before it leave. The true points are the labels, but for the contour's nine,
which are placed where the library's spline draws the labelled contour best (training/contour.py).
Every frame, descriptor and cascade run is the library's own, through the shim, so that what is
fitted is what runs.

`python3 -m training.cascades TABLE CACHE DATA` fits one table and measures it on the validation
faces, stage by stage, with the library's cascade.
"""

import argparse
import ctypes
import time
from dataclasses import dataclass
from pathlib import Path
from typing import Callable

import numpy as np

from training import augment, class_shapes, faces, geometry, library
from training.files import replacing
from training.native import address

POINTS = 41
LABELS = 103
STAGES = 5
FEATURES = POINTS * 72 + 1
ROWS = 2 * POINTS
CONTOUR = slice(0, 9)  # of the 41 points
_WEIGHT_UNIT = 1024  # a stored weight per unit of a descriptor value, in pixels
_DESCRIPTOR_UNIT = 32768
_RESULT_UNIT = 2.0**-25
# Per sample, tried on held-out photos.
_RIDGES = (1e-5, 3e-5, 1e-4, 3e-4, 1e-3, 3e-3, 1e-2, 3e-2, 1e-1, 3e-1)
_HELD_OUT = 0.1

# The regressor sets of refinement and tracking, in the order of the tables.
SETS = ("frontal", "pitch down", "negative yaw", "positive yaw")
# Start shape rows of each set, in the class shape tables; a frontal face with its mouth open
# takes the second.
_SET_ROWS = ((class_shapes.FRONTAL, class_shapes.MOUTH_OPEN), (class_shapes.PITCH_DOWN,),
             (class_shapes.YAW_NEGATIVE,), (class_shapes.YAW_POSITIVE,))  # fmt: skip
_OPEN_GAP = 20.0  # pixels of the working frame between the inner lips
# Stages 2 and 3 of tracking also polish a network's points, and stage 3 alone does for several
# faces.
_POLISH_STAGES = (2, 3)

# Faces turned this far may be drawn more often: their jaws are what the cascades learn least.
_TURNED = (25.0, 45.0)

Random = np.random.Generator


class Frames:
    """One working frame of the library at a time, and the cascade in it."""

    def __init__(self) -> None:
        self._shim = library.shim()
        self._shim.shim_cascade_work_create.restype = ctypes.c_void_p
        self._shim.shim_cascade_eye_roll.restype = ctypes.c_float
        self._shim.shim_cascade_shape.restype = ctypes.POINTER(ctypes.c_float)
        self._work = ctypes.c_void_p(self._shim.shim_cascade_work_create())

    def __del__(self) -> None:
        self._shim.shim_cascade_work_destroy(self._work)

    def shape(self, name: str) -> np.ndarray:
        shape = np.ctypeslib.as_array(self._shim.shim_cascade_shape(name.encode()), (POINTS, 2))
        return shape.astype(float)  # a copy: the library's own is read-only

    def _crop(self, function: str, image: np.ndarray, more: np.ndarray, *arguments) -> np.ndarray:
        """Runs a crop of the shim on `image`; `more` of the image come back in the frame."""
        image = np.ascontiguousarray(image)
        framed = np.ascontiguousarray(more, np.float32)
        height, width = image.shape[:2]
        passed = [address(a) if isinstance(a, np.ndarray) else a for a in arguments]
        status = getattr(self._shim, function)(
            self._work, address(image), width, height, *passed, address(framed), len(framed)
        )
        if status != 0:
            raise ValueError(f"{function} has failed with {status}")
        return framed.astype(float)

    def crop_box(self, image: np.ndarray, box: np.ndarray, residual: int, more: np.ndarray):
        return self._crop("shim_cascade_crop_box", image, more, _i32(box), residual)

    def crop_tracked(
        self, image: np.ndarray, previous: np.ndarray, box_shape: np.ndarray, box: np.ndarray,
        more: np.ndarray,
    ) -> np.ndarray:  # fmt: skip
        roll = ctypes.c_float(self.eye_roll(previous))
        return self._crop(
            "shim_cascade_crop_tracked", image, more, _f32(previous), _f32(box_shape), roll,
            _i32(box),
        )  # fmt: skip

    def crop_around(self, image: np.ndarray, shape: np.ndarray, more: np.ndarray):
        """The shape in the frame, truncated as the step has it, and `more` points."""
        in_frame = np.empty((POINTS, 2), np.float32)
        framed = self._crop("shim_cascade_crop_around", image, more, _f32(shape), in_frame)
        return in_frame.astype(float), framed

    def crop_onto(self, image: np.ndarray, shape: np.ndarray, reference: np.ndarray, more):
        return self._crop("shim_cascade_crop_onto", image, more, _f32(shape), _f32(reference))

    def gray(self) -> np.ndarray:
        plane = np.empty((200, 200), np.uint8)
        self._shim.shim_cascade_gray(self._work, address(plane))
        return plane

    def set_gray(self, plane: np.ndarray) -> None:
        self._shim.shim_cascade_set_gray(self._work, address(np.ascontiguousarray(plane)))

    def describe(self, points: np.ndarray, offsets: bool) -> np.ndarray:
        features = np.empty(FEATURES, np.int16)
        self._shim.shim_cascade_describe(self._work, address(_f32(points)), int(offsets),
                                         address(features))  # fmt: skip
        return features

    def describe_points(self, points: np.ndarray, features: np.ndarray) -> None:
        """Any number of points, without offsets, into len(points) * 72 + 1 values."""
        self._shim.shim_cascade_describe_points(self._work, address(_f32(points)), len(points),
                                                address(features))  # fmt: skip

    def run(self, stages: np.ndarray, first: int, end: int, offsets: bool, points: np.ndarray):
        moved = np.array(points, np.float32)
        stored = np.ascontiguousarray(stages, "<i2")
        self._shim.shim_cascade_run(self._work, address(stored), first, end, int(offsets),
                                    address(moved))  # fmt: skip
        return moved.astype(float)

    def eye_roll(self, points: np.ndarray) -> float:
        return float(self._shim.shim_cascade_eye_roll(address(_f32(points))))


def _f32(points: np.ndarray) -> np.ndarray:
    return np.ascontiguousarray(points, np.float32)


def _i32(values: np.ndarray) -> np.ndarray:
    return np.ascontiguousarray(values, np.int32)


@dataclass
class Sample:
    """A face in a step's working frame, with the points that the step starts from there."""

    gray: np.ndarray  # 200 x 200
    start: np.ndarray  # [41, 2]
    truth: np.ndarray  # [41, 2]
    side: float  # of the labelled face in the frame
    offsets: bool  # the contour is described off its points
    first: int = 0  # the stages that the sample passes through
    last: int = STAGES - 1
    kind: str = "from the start shape"
    photo: int = -1  # the photo that it was drawn from, mirrored or not


def labelled_box(points: np.ndarray, size: float, shift: np.ndarray) -> np.ndarray:
    """The caller's rectangle: the labelled square, `size` times as large and shifted."""
    side = geometry.side_of(points)
    centre = geometry.box_centre(points) + shift * side
    half = size * side / 2
    return np.array([*(centre - half), 2 * half, 2 * half]).round()


def _labels(labelled: faces.Faces, face: int) -> np.ndarray:
    """The 103 labels of a face and, after them, the nine contour points that the library's
    spline draws the labelled contour through best: the points that the cascades learn."""
    return np.concatenate([labelled.points[face], labelled.spline_contours[face]])


def _truth(labels: np.ndarray) -> np.ndarray:
    """The 41 points that a step should reach, from labels as `_labels` gives them."""
    truth = labels[geometry.SHAPE41]
    truth[: len(labels) - LABELS] = labels[LABELS:]
    return truth


def _framed(frames: Frames, framed: np.ndarray, start: np.ndarray, offsets: bool) -> Sample:
    """A sample from the labels as `_labels` gives them, as the last crop took them into its
    frame."""
    side = float(geometry.side_of(framed[:LABELS]))
    return Sample(frames.gray(), start, _truth(framed), side, offsets)


def _moved(rng: Random, points: np.ndarray, side: float, size: float, turn: float) -> np.ndarray:
    """A similarity of about `size` sides of the face and `turn` degrees, and a point scatter."""
    matrix = geometry.rotation(np.radians(rng.normal(0, turn)), np.exp(rng.normal(0, size)))
    moved = geometry.transform(geometry.about(points.mean(0), matrix), points)
    return moved + rng.normal(0, size, 2) * side + rng.normal(0, 0.4 * size, points.shape) * side


def _look(rng: Random, image: np.ndarray, chance: float) -> np.ndarray:
    if rng.random() >= chance:
        return image
    return augment.rephotograph(rng, np.ascontiguousarray(image))


@dataclass
class Drawing:
    """How many training samples each set of a table draws, and how often turned faces."""

    count: int  # of the single set, or of the frontal one
    side_count: int  # of each other set of refinement and tracking
    turned_weight: float = 1.0  # times their sources' weights

    def faces(self, labelled: faces.Faces, count: int, rng: Random,
              members: np.ndarray | None = None) -> np.ndarray:  # fmt: skip
        turned = np.abs(labelled.yaw)
        turned = (turned >= _TURNED[0]) & (turned <= _TURNED[1])
        weight = labelled.weight * np.where(turned, self.turned_weight, 1.0)
        weight = weight * (1.0 if members is None else members)
        return rng.choice(len(labelled), count, p=weight / weight.sum())


# The ways into each frame. Each returns a sample, or raises ValueError when the crop fails.


def fit_sample(frames: Frames, labelled: faces.Faces, face: int, rng: Random | None) -> Sample:
    """The caller's rectangle, 0.85 to 1.3 times the labelled one, shifted and rolled."""
    points = labelled.points[face]
    image = labelled.image(face)
    if rng is None:  # as measured: 0.9 to 1.1, shifted by up to 5 %, no roll
        local = np.random.default_rng(face)
        box = labelled_box(points, local.uniform(0.9, 1.1), local.uniform(-0.05, 0.05, 2))
        residual = 0
    else:
        box = labelled_box(points, rng.uniform(0.8, 1.35), rng.uniform(-0.12, 0.12, 2))
        residual = int(np.clip(rng.normal(0, 12), -40, 40)) if rng.random() < 0.7 else 0
        image = _look(rng, image, 0.5)
    framed = frames.crop_box(image, box, residual, _labels(labelled, face))
    return _framed(frames, framed, frames.shape("fit_mean_shape41"), True)


def normface_sample(frames: Frames, labelled: faces.Faces, face: int, rng: Random | None) -> Sample:
    """The face laid onto the start shape, with about the error of the normface networks."""
    points = labelled.points[face]
    truth = points[geometry.SHAPE41]
    side = float(geometry.side_of(points))
    start = frames.shape("normface_start_shape")
    local = np.random.default_rng(face) if rng is None else rng
    found = _moved(local, truth, side, 0.025 if rng is None else local.uniform(0.01, 0.045), 4.0)
    image = labelled.image(face) if rng is None else _look(rng, labelled.image(face), 0.5)
    framed = frames.crop_onto(image, found, start, _labels(labelled, face))
    return _framed(frames, framed, start, False)


def set_of(yaw: float, pitch: float, margin: float) -> list[int]:
    """The regressor sets that a face of this pose may meet, `margin` degrees past the limits."""
    sets = []
    if abs(yaw) <= 20 + margin and pitch > -15 - margin:
        sets.append(0)
    if abs(yaw) <= 20 + margin and pitch <= -15 + margin:
        sets.append(1)
    if yaw < -20 + margin:
        sets.append(2)
    if yaw > 20 - margin:
        sets.append(3)
    return sets


def _start_row(rows: tuple[int, ...], framed: np.ndarray) -> int:
    gap = geometry.distance(framed[89], framed[93])
    return rows[1] if len(rows) > 1 and gap > _OPEN_GAP else rows[0]


def refine_sample(
    frames: Frames, labelled: faces.Faces, face: int, rng: Random | None, which: int,
    fit_table: np.ndarray, shapes: np.ndarray,
) -> Sample:  # fmt: skip
    """The frame on the mean face, around the points of the first fit in the caller's box."""
    first = fit_sample(frames, labelled, face, rng)
    found = frames.run(fit_table, 0, STAGES, True, first.start)
    labels = _labels(labelled, face)
    # The crop is a similarity, so the points in both give its inverse.
    to_image = geometry.fit_similarity(first.truth, _truth(labels))
    core = geometry.transform(to_image, found)
    image = labelled.image(face) if rng is None else _look(rng, labelled.image(face), 0.4)
    framed = frames.crop_onto(image, core, frames.shape("init_shape"), labels)
    if which == 1:
        return _framed(frames, framed, frames.shape("pitch_down_mean_shape"), True)
    row = _start_row(_SET_ROWS[which], framed)
    return _framed(frames, framed, shapes[row], False)


def track_sample(
    frames: Frames, labelled: faces.Faces, face: int, rng: Random | None, which: int,
    box_shapes: np.ndarray, start_shapes: np.ndarray,
) -> Sample:  # fmt: skip
    """The frame laid on the previous frame's points, which the face has moved away from."""
    points = labelled.points[face]
    truth = points[geometry.SHAPE41]
    side = float(geometry.side_of(points))
    local = np.random.default_rng(face) if rng is None else rng
    previous = _moved(local, truth, side, 0.03 if rng is None else local.uniform(0.01, 0.05), 4.0)
    image = labelled.image(face) if rng is None else _look(rng, labelled.image(face), 0.5)
    box = labelled_box(points, 1.0, np.zeros(2))
    rows = _SET_ROWS[which]
    labels = _labels(labelled, face)
    framed = frames.crop_tracked(image, previous, box_shapes[rows[0]], box, labels)
    row = _start_row(rows, framed)
    if row != rows[0]:
        framed = frames.crop_tracked(image, previous, box_shapes[row], box, labels)
    return _framed(frames, framed, start_shapes[row], True)


def polish_sample(
    frames: Frames, labelled: faces.Faces, face: int, rng: Random | None, size: float = 0.012
) -> Sample:
    """A tracking network's points, in the frame in which stages 2 and 3 polish them. `size` is
    their error when measured."""
    labels = _labels(labelled, face)
    side = float(geometry.side_of(labelled.points[face]))
    local = np.random.default_rng(face) if rng is None else rng
    size = size if rng is None else local.uniform(0.004, 0.025)
    found = _moved(local, _truth(labels), side, size, 1.5)
    image = labelled.image(face) if rng is None else _look(rng, labelled.image(face), 0.5)
    in_frame, framed = frames.crop_around(image, found, labels)
    first = _POLISH_STAGES[0] if local.random() < 0.7 else _POLISH_STAGES[1]
    side_in_frame = float(geometry.side_of(framed[:LABELS]))
    kind = f"network points off by {size:.1%} of a side"
    return Sample(frames.gray(), in_frame, _truth(framed), side_in_frame, True, first,
                  _POLISH_STAGES[1], kind)  # fmt: skip


# Fitting.


def error(points: np.ndarray, sample: Sample, which: slice = slice(None)) -> float:
    """The mean distance of the points `which` from the labels, in percent of the face's side."""
    return 100 * float(geometry.distance(points[which], sample.truth[which]).mean()) / sample.side


def _ridge(
    features: np.ndarray, targets: np.ndarray, photos: np.ndarray, rng: Random
) -> tuple[np.ndarray, float]:
    """Weights [rows, features] with an unpenalised bias, the ridge chosen on the samples of
    held-out photos: a sample of a photo seen in training would favour too small a ridge."""
    count = len(features)
    held = (rng.random(photos.max() + 1) < _HELD_OUT)[photos]
    descriptors = features[:, :-1]

    def moments(mask: np.ndarray):
        x = descriptors[mask].astype(np.float32) / _DESCRIPTOR_UNIT
        mean_x, mean_y = x.mean(0), targets[mask].mean(0)
        x -= mean_x
        cross = x.T @ (targets[mask] - mean_y).astype(np.float32)
        return (x.T @ x).astype(float), cross.astype(float), mean_x, mean_y, mask.sum()

    gram, cross, mean_x, mean_y, n = moments(~held)
    values, vectors = np.linalg.eigh(gram)
    rotated = vectors.T @ cross
    test_x = descriptors[held].astype(float) / _DESCRIPTOR_UNIT - mean_x
    test_y = targets[held] - mean_y
    losses = []
    for ridge in _RIDGES:
        weights = vectors @ (rotated / (values + ridge * n)[:, None])
        losses.append(float(((test_x @ weights - test_y) ** 2).mean()))
    ridge = _RIDGES[int(np.argmin(losses))]

    gram, cross, mean_x, mean_y, n = moments(np.ones(count, bool))
    weights = np.linalg.solve(gram + ridge * n * np.eye(len(gram)), cross)
    bias = (mean_y - mean_x @ weights) * _DESCRIPTOR_UNIT / (_DESCRIPTOR_UNIT - 1)
    return np.vstack([weights, bias]).T, ridge


def as_stored(weights: np.ndarray) -> np.ndarray:
    return np.rint(weights * _WEIGHT_UNIT).clip(-32767, 32767).astype("<i2")


def moves(stored: np.ndarray, features: np.ndarray) -> np.ndarray:
    """What the library subtracts: [samples, 41, 2]."""
    products = features.astype(float) @ stored.T.astype(float)
    wrapped = (products.astype(np.int64) + 2**31) % 2**32 - 2**31
    return (wrapped.astype(np.float32) * np.float32(_RESULT_UNIT)).reshape(-1, POINTS, 2)


def fit_cascade(frames: Frames, samples: list[Sample], rng: Random, name: str) -> np.ndarray:
    """The stages [5, 82, 2953], each fitted on what the stored ones before it leave."""
    table = np.zeros((STAGES, ROWS, FEATURES), "<i2")
    current = [sample.start.copy() for sample in samples]
    for stage in range(STAGES):
        began = time.monotonic()
        active = [i for i, s in enumerate(samples) if s.first <= stage <= s.last]
        features = np.empty((len(active), FEATURES), np.int16)
        targets = np.empty((len(active), ROWS))
        for row, i in enumerate(active):
            sample = samples[i]
            frames.set_gray(sample.gray)
            features[row] = frames.describe(current[i], sample.offsets)
            targets[row] = (current[i] - sample.truth).ravel()
        photos = np.array([samples[i].photo for i in active])
        weights, ridge = _ridge(features, targets, photos, rng)
        table[stage] = as_stored(weights)
        update = moves(table[stage], features)
        before = np.mean([error(current[i], samples[i]) for i in active])
        for row, i in enumerate(active):
            current[i] = current[i] - update[row]
        after = np.mean([error(current[i], samples[i]) for i in active])
        seconds = time.monotonic() - began
        print(f"{name} stage {stage}: {len(active)} samples, ridge {ridge:g}, training error "
              f"{before:.2f} -> {after:.2f} %, {seconds:.0f} s", flush=True)  # fmt: skip
    return table


def measure(frames: Frames, table: np.ndarray, samples: list[Sample], name: str) -> None:
    """The library's cascade, stage by stage, on faces it was not fitted on."""
    for first, kind in sorted({(s.first, s.kind) for s in samples}):
        group = [s for s in samples if (s.first, s.kind) == (first, kind)]
        current = [s.start.copy() for s in group]
        errors = [np.mean([error(c, s) for c, s in zip(current, group)])]
        for stage in range(first, max(s.last for s in group) + 1):
            for i, sample in enumerate(group):
                frames.set_gray(sample.gray)
                current[i] = frames.run(table, stage, stage + 1, sample.offsets, current[i])
            errors.append(np.mean([error(c, s) for c, s in zip(current, group)]))
        steps = " -> ".join(f"{e:.2f}" for e in errors)
        contour = np.mean([error(c, s, CONTOUR) for c, s in zip(current, group)])
        print(f"{name}, validation, {len(group)} faces, {kind}, from stage {first}: {steps} %, "
              f"contour {contour:.2f} %", flush=True)  # fmt: skip


def draw(
    make: Callable[[int, Random | None], Sample], faces_drawn: np.ndarray, rng: Random | None,
    photo_count: int,
) -> list[Sample]:  # fmt: skip
    samples = []
    for face in faces_drawn:
        try:
            sample = make(int(face), rng)
        except ValueError:
            continue
        sample.photo = int(face) % photo_count
        samples.append(sample)
    return samples


@dataclass
class Plan:
    """One cascade of a table: how its training samples and its validation faces are drawn."""

    label: str
    samples: Callable[[], list[Sample]]
    tests: Callable[[], list[Sample]]


def plans(
    table: str, frames: Frames, data: Path, training: faces.Faces, validation: faces.Faces,
    drawing: Drawing, rng: Random,
) -> list[Plan]:  # fmt: skip
    name = f"{table}_stage_regressors"
    photos = np.arange(validation.photo_count)  # measured on the photos as they are
    if table in ("fit", "normface"):
        single = fit_sample if table == "fit" else normface_sample
        return [Plan(name,
                     lambda: draw(lambda f, r: single(frames, training, f, r),
                                  drawing.faces(training, drawing.count, rng), rng,
                                  training.photo_count),
                     lambda: draw(lambda f, r: single(frames, validation, f, r), photos, None,
                                  validation.photo_count))]  # fmt: skip

    if table == "refine":
        shapes = class_shapes.read(data, "pose_class_mean_shapes")
        fit_table = np.fromfile(data / "fit_stage_regressors.bin", "<i2")
        fit_table = fit_table.reshape(STAGES, ROWS, FEATURES)
    else:
        box_shapes = class_shapes.read(data, "track_box_shapes")
        start_shapes = class_shapes.read(data, "track_start_shapes")

    def plan(which: int) -> Plan:
        def step(set_faces: faces.Faces, face: int, r: Random | None) -> Sample:
            if table == "refine":
                return refine_sample(frames, set_faces, face, r, which, fit_table, shapes)
            return track_sample(frames, set_faces, face, r, which, box_shapes, start_shapes)

        members = np.array([which in set_of(y, p, 6) for y, p in
                            zip(training.yaw, training.pitch)], float)  # fmt: skip
        inside = [which in set_of(y, p, 0) for y, p in zip(validation.yaw, validation.pitch)]
        chosen = photos[np.array(inside)[photos]]
        share = drawing.count if which == 0 else drawing.side_count

        def samples() -> list[Sample]:
            drawn = draw(lambda f, r: step(training, f, r),
                         drawing.faces(training, share, rng, members), rng,
                         training.photo_count)  # fmt: skip
            if table == "track":
                drawn += draw(lambda f, r: polish_sample(frames, training, f, r),
                              drawing.faces(training, share // 2, rng, members), rng,
                              training.photo_count)  # fmt: skip
            return drawn

        def tests() -> list[Sample]:
            drawn = draw(lambda f, r: step(validation, f, r), chosen, None, validation.photo_count)
            if table == "track":
                for size in (0.012, 0.005):
                    drawn += draw(lambda f, r: polish_sample(frames, validation, f, r, size),
                                  chosen, None, validation.photo_count)  # fmt: skip
            return drawn

        return Plan(f"{name} ({SETS[which]})", samples, tests)

    return [plan(which) for which in range(len(SETS))]


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("table", choices=("fit", "normface", "refine", "track"))
    parser.add_argument("cache", type=Path)
    parser.add_argument("data", type=Path)
    parser.add_argument("--samples", type=int, help="60,000 for the first fit, else 40,000")
    parser.add_argument("--side-samples", type=int, help="for sets 1 to 3: half of --samples")
    parser.add_argument("--turned-weight", type=float, default=1.0,
                        help=f"how much more often faces turned by {_TURNED[0]:g} to "
                        f"{_TURNED[1]:g} degrees are drawn")  # fmt: skip
    parser.add_argument("--measure", action="store_true", help="only measure the table in DATA")
    arguments = parser.parse_args()
    rng = np.random.default_rng(["fit", "normface", "refine", "track"].index(arguments.table))
    frames = Frames()
    training = faces.load(arguments.cache, "train")
    validation = faces.load(arguments.cache, "validation")
    path = arguments.data / f"{arguments.table}_stage_regressors.bin"
    began = time.monotonic()
    count = arguments.samples or (60_000 if arguments.table == "fit" else 40_000)
    drawing = Drawing(count, arguments.side_samples or count // 2, arguments.turned_weight)
    steps = plans(arguments.table, frames, arguments.data, training, validation, drawing, rng)
    shape = (len(steps), STAGES, ROWS, FEATURES)
    if arguments.measure:
        tables = np.fromfile(path, "<i2").reshape(shape)
    else:
        tables = np.zeros(shape, "<i2")
    for index, step in enumerate(steps):
        if not arguments.measure:
            tables[index] = fit_cascade(frames, step.samples(), rng, step.label)
        measure(frames, tables[index], step.tests(), step.label)
    if not arguments.measure:
        with replacing(path) as file:
            file.write(tables.tobytes())
    print(f"{path.name}: {time.monotonic() - began:.0f} s", flush=True)


if __name__ == "__main__":
    main()
