"""The regression steps of the parts: their start shapes, cascades and score rows, fitted in the
library's own patches with its own descriptors (shim/parts.cpp names the steps).

Each step is given a shape of the landmark steps, so its patch is laid on labels disturbed as
those steps' points are. A stage is a ridge regression from the descriptors of the current points
to (current minus true), stored times 1024; each is fitted on the points that the stages before
it, as stored, leave. A score row has no bias: about 1 for points that lie well, 0 for points that
lie a tolerance further off or where there is no face.
"""

import argparse
import ctypes
from dataclasses import dataclass
from pathlib import Path
from typing import Callable

import numpy as np

from training import augment, faces, geometry, library
from training.files import replacing
from training.native import address
from training.score_rows import Frames, _moved, _scenery

_UNIT = 1024
# Training samples of each group; a fit draws an eighth as many to validate. From 6,000 to 24,000
# the steps end 0.05 to 0.1 % of the side closer; 48,000 took the eyebrows and the nose no
# further.
_SAMPLES = 24_000
_BIAS = 32767 / 32768
_RIDGE = 2e-3  # per sample, over features of unit length per point
_STRENGTHS = (_RIDGE, 1e-2, 5e-2)  # for the later stages, which have less to learn
NOSE_CAPTURE, EYEBROW_CAPTURE, NOSE_PREVIEW, EYEBROW_PREVIEW, EYE_PREVIEW, EYE_CAPTURE = range(6)
LIPS_PREVIEW = 6  # its variant: whether the mouth is open
RIGHT, LEFT = 0, 1  # as Side numbers them
# The sets of the nose, as NoseSet numbers them.
YAW_NEGATIVE, YAW_POSITIVE, DOWN, FRONTAL = range(4)


def model(step: int, variant: int, yaw: float) -> tuple[np.ndarray, int, int]:
    """The library's start shape in the patch, the descriptor's side, and the stages."""
    start = np.zeros((24, 2), np.float32)
    patch, stages = ctypes.c_int(), ctypes.c_int()
    count = library.shim().shim_part_model(
        step, variant, ctypes.c_float(yaw), address(start), ctypes.byref(patch),
        ctypes.byref(stages),
    )  # fmt: skip
    return start[:count].astype(float), patch.value, stages.value


def results(step: int, variant: int) -> tuple[np.ndarray, np.ndarray]:
    """The indices of the step's output points among its points, and in the 103."""
    fitted, outline = np.zeros(24, np.int32), np.zeros(24, np.int32)
    count = library.shim().shim_part_results(step, variant, address(fitted), address(outline))
    return fitted[:count], outline[:count]


class Patches(Frames):
    def crop_part(self, step: int, variant: int, yaw: float, image: np.ndarray, shape: np.ndarray,
                  points: np.ndarray) -> np.ndarray | None:  # fmt: skip
        """`points` of the image in the patch that the step cuts around the 103 points `shape`."""
        image = np.ascontiguousarray(image)
        outline = np.ascontiguousarray(shape, np.float32)
        core = np.ascontiguousarray(outline[geometry.SHAPE41])
        moved = np.ascontiguousarray(points, np.float32)
        height, width = image.shape[:2]
        status = self._shim.shim_crop_part(
            self._work, step, variant, ctypes.c_float(yaw), address(image), width, height,
            address(core), address(outline), address(moved), len(moved),
        )  # fmt: skip
        return None if status != 0 else moved.astype(float)

    def describe_patch(self, patch: int, points: np.ndarray) -> np.ndarray:
        """The features of the points, as fractions of the unit length; the last is the bias."""
        shape = np.ascontiguousarray(points, np.float32)
        features = np.empty(len(shape) * 128 + 1, np.int16)
        length = self._shim.shim_describe(
            self._work, patch, address(shape), len(shape), address(features)
        )
        return features[: len(shape) * length + 1] / 32768.0


def nose_points(points: np.ndarray, _: int = 0) -> np.ndarray:
    """The 18 nose points of 103; the four that only help the regression lie along its sides."""
    fitted, outline = results(NOSE_CAPTURE, 0)
    nose = np.zeros(points.shape[:-2] + (18, 2))
    nose[..., fitted, :] = points[..., outline, :]
    nose[..., 2, :] = (nose[..., 1, :] + nose[..., 3, :]) / 2
    nose[..., 0, :] = 1.5 * nose[..., 1, :] - 0.5 * nose[..., 3, :]
    nose[..., 13, :] = (nose[..., 12, :] + nose[..., 14, :]) / 2
    nose[..., 15, :] = 1.5 * nose[..., 14, :] - 0.5 * nose[..., 12, :]
    return nose


def _part_points(step: int) -> Callable[[np.ndarray, int], np.ndarray]:
    return lambda points, side: points[..., results(step, side)[1], :]


@dataclass(frozen=True)
class Group:
    """The samples of one cascade: the variants, and how often each face is drawn for each."""

    variants: tuple[int, ...]
    share: Callable[[faces.Faces, int], np.ndarray]
    yaw: Callable[[int], float] = lambda _: 0.0  # that the step is told
    start: str | None = None  # the table of a start shape that is fitted too, else the library's


Share = Callable[[faces.Faces, int], np.ndarray]


def _yaw_beyond(limit: float, variant_sign: dict[int, int]) -> Share:
    return lambda f, variant: (variant_sign[variant] * f.yaw > limit) * 1.0


def _ahead(low: float, high: float, pitch: tuple[float, float] = (-90, 90)) -> Share:
    return lambda f, _: (
        (f.yaw > low) & (f.yaw < high) & (f.pitch > pitch[0]) & (f.pitch < pitch[1])
    ) * 1.0


_LIPS = 75  # the first lips point of the 103
_INNER_TOP, _INNER_BOTTOM = 14, 18  # of the 20 lips points
_CORE_LIPS = np.array([0, 3, 6, 9, 14, 18])  # corners, middles of the outer and inner lips


# The lips networks by `LipsNetwork`, with the pose that chooses each, as the library does.
_LIPS_NETWORKS = (
    "outline_pre_trk_112_lips_ft_1_0_0",
    "outline_pre_trk_112_lips_pd_quant_1_0_8_1",
    "outline_pre_trk_112_lips_yl_quant_1_0_8_1",
    "outline_pre_trk_112_lips_yr_quant_1_0_8_1",
)
_LIPS_QUAD = np.array([0, 3, 6, 9])  # the points that lay the network's crop
_LIPS_CROP = 112


def lips_network(yaw: np.ndarray, pitch: np.ndarray) -> np.ndarray:
    """The `LipsNetwork` that the library gives a pose: 0 ft, 1 pd, 2 yl, 3 yr."""
    return np.select([yaw < -25, yaw > 25, pitch < -20], [2, 3, 1], 0)


def _mouth(opening: tuple[float, float], shut_more: float = 0.0) -> Share:
    """Mouths of an opening; those with a gap below 3 are drawn `shut_more` times more often."""
    low, high = opening

    def share(f: faces.Faces, _: int) -> np.ndarray:
        gap = geometry.mouth_gap(f.points)
        return ((gap >= low) & (gap < high)) * (1 + shut_more * (gap < 3))

    return share


# The big pose of a side is the yaw that turns that side away: negative for the left.
_AWAY = {LEFT: -1, RIGHT: 1}


@dataclass(frozen=True)
class Fit:
    name: str
    step: int
    truth: Callable[[np.ndarray, int], np.ndarray]  # from 103 points and the variant
    groups: tuple[Group, ...]
    regressors: str
    score: str | None
    tolerance: float = 0.04  # a mean error up to this scores 1; in sides of the face
    score_points: np.ndarray | None = None  # None: the step's outputs
    score_patch: int = 32  # the side of the score's descriptor, which may not be the cascade's
    # Whether the cascade starts from the part's points of the shape it is given, not a start shape.
    given_start: bool = False
    # What the step adds to its points, in pixels of the image along the patch's axes.
    output_offset: float = 0.0
    # Whether the given points of the part are first put where the step's networks put them.
    network_start: bool = False
    # Inner lips whose truth lies closer than this (in a patch where the mouth is 109 wide) are
    # taught as shut, so that the cascade closes them as the step's touching test wants.
    shut_below: float = 0.0
    # How far the given points lie from the labels, in sides of the face: the size of a similarity
    # and the scatter of each point. About 1 % of the side for each point, as the landmark networks
    # and the refined regression leave them; twice that made every step's points 0.1 to 0.2 % of
    # the side worse through the exports.
    given_error: tuple[float, float] = (0.006, 0.005)


FITS = {
    "nose": Fit(
        "nose", NOSE_CAPTURE, nose_points,
        (
            Group((YAW_NEGATIVE,), _yaw_beyond(17, {YAW_NEGATIVE: -1}), start="nose_start_shapes"),
            Group((YAW_POSITIVE,), _yaw_beyond(17, {YAW_POSITIVE: 1}), start="nose_start_shapes"),
            Group((DOWN,), _ahead(-23, 23, (-90, -12)), start="nose_start_shapes"),
            Group((FRONTAL,), _ahead(-23, 23, (-18, 90)), start="nose_start_shapes"),
        ),
        "nose_regressors", "nose_score_weights", 0.035,
    ),
    "eye": Fit(
        "eye", EYE_CAPTURE, _part_points(EYE_CAPTURE),
        (Group((RIGHT, LEFT), lambda f, _: np.ones(len(f))),),
        "eye_regressors", None,
    ),
    "lips_preview": Fit(
        "lips_preview", LIPS_PREVIEW, _part_points(LIPS_PREVIEW),
        (Group((0,), _mouth((0, 30), 10)), Group((1,), _mouth((20, 999)))),
        "lips_regressors_pre", None, given_start=True, output_offset=0.5, network_start=True,
        shut_below=3.0,
    ),
    "eyebrow": Fit(
        "eyebrow", EYEBROW_CAPTURE, _part_points(EYEBROW_CAPTURE),
        (Group((RIGHT, LEFT), lambda f, _: np.ones(len(f))),),
        "eyebrow_regressors", "eyebrow_score_weights",
    ),
    "nose_preview": Fit(
        "nose_preview", NOSE_PREVIEW, nose_points,
        (
            Group((YAW_NEGATIVE, YAW_POSITIVE),
                  _yaw_beyond(17, {YAW_NEGATIVE: -1, YAW_POSITIVE: 1}),
                  start="nose_start_shapes_pre"),
            Group((DOWN,), _ahead(-23, 23, (-90, -12)), start="nose_start_shapes_pre"),
            Group((FRONTAL,), _ahead(-23, 23, (-18, 90))),
        ),
        "nose_regressors_pre", "nose_score_weights_pre", 0.035,
    ),
    "eyebrow_preview": Fit(
        "eyebrow_preview", EYEBROW_PREVIEW, _part_points(EYEBROW_PREVIEW),
        (
            Group((RIGHT, LEFT), _ahead(-28, 28)),
            Group((RIGHT, LEFT), _yaw_beyond(20, _AWAY), lambda side: 90.0 * _AWAY[side],
                  start="eyebrow_big_pose_shape_pre"),
        ),
        "eyebrow_regressors_pre", None,
    ),
    "eye_preview": Fit(
        "eye_preview", EYE_PREVIEW, _part_points(EYE_PREVIEW),
        (Group((RIGHT, LEFT), _ahead(-33, 33)),),
        "eye_regressors_pre", "eye_score_weights_pre", 0.03, np.arange(12), 15,
    ),
    "eye_preview_big": Fit(
        "eye_preview_big", EYE_PREVIEW, _part_points(EYE_PREVIEW),
        (Group((LEFT,), _yaw_beyond(25, _AWAY), lambda side: 90.0 * _AWAY[side],
               start="eye_big_pose_shape_pre"),),
        "eye_big_pose_regressors_pre", None,
    ),
}  # fmt: skip


@dataclass
class Sample:
    face: int
    variant: int
    yaw: float
    seed: int
    shape: np.ndarray  # the 103 points that the step is given, in the image
    truth: np.ndarray | None = None  # in the patch
    start: np.ndarray | None = None  # in the patch, for a step that starts from its given points
    side: float = 0.0  # of the face, in pixels of the patch


def _image(labelled: faces.Faces, sample: Sample) -> np.ndarray:
    rng = np.random.default_rng(sample.seed)
    image = labelled.image(sample.face)
    return augment.rephotograph(rng, np.ascontiguousarray(image)) if rng.random() < 0.4 else image


def _network_lips(labelled: faces.Faces, samples: list[Sample], data: Path) -> None:
    """Puts the lips of each sample's shape where the lips network of its pose puts them."""
    rows = library.template("lips_net_templates").reshape(-1, 4, 2)
    faces_of = [sample.face for sample in samples]
    chosen = lips_network(labelled.yaw[faces_of], labelled.pitch[faces_of])
    for network, name in enumerate(_LIPS_NETWORKS):
        picked = [s for s, c in zip(samples, chosen) if c == network]
        if not picked:
            continue
        crops, inverses = [], []
        for sample in picked:
            anchors = sample.shape[_LIPS + _LIPS_QUAD]
            image = np.ascontiguousarray(_image(labelled, sample))
            crops.append(library.warp_bgr(image, anchors, rows[network], _LIPS_CROP))
            inverses.append(np.linalg.inv(geometry.fit_similarity(anchors, rows[network])))
        pack = (data / f"{name}.bin").read_bytes()
        outputs = library.run_network(name, pack, np.array(crops), 40).reshape(-1, 20, 2)
        for sample, inverse, points in zip(picked, inverses, outputs * _LIPS_CROP):
            sample.shape[_LIPS : _LIPS + 20] = geometry.transform(inverse, points)


def draw(labelled: faces.Faces, fit: Fit, group: Group, count: int, seed: int,
         data: Path | None = None) -> list[Sample]:  # fmt: skip
    """Samples of a group, their truths in the patch filled in; failed crops are left out. A fit
    whose start comes from networks reads their packs in `data`."""
    rng = np.random.default_rng(seed)
    shares = np.stack([group.share(labelled, v) for v in group.variants], 1)
    shares = shares * labelled.weight[:, None] + 1e-9
    flat = rng.choice(shares.size, count, p=(shares / shares.sum()).ravel())
    drawn = []
    for index, (face, column) in enumerate(zip(*np.unravel_index(flat, shares.shape))):
        points = labelled.points[face]
        side = float(geometry.side_of(points))
        whole, each = fit.given_error
        shape = _moved(rng, points, side, whole) + rng.normal(0, each * side, points.shape)
        variant = group.variants[column]
        seed_of = seed * 1_000_003 + index
        drawn.append(Sample(int(face), variant, group.yaw(variant), seed_of, shape))
    if fit.network_start:
        assert data is not None, "the fit starts from the networks of the data"
        _network_lips(labelled, drawn, data)
    patches, samples = Patches(), []
    for sample in drawn:
        points, variant, shape = labelled.points[sample.face], sample.variant, sample.shape
        side = float(geometry.side_of(points))
        truth = fit.truth(geometry.shut_lips(points, fit.shut_below), variant)
        image = _image(labelled, sample)
        moved = Patches.crop_part(patches, fit.step, variant, sample.yaw, image, shape, truth)
        if moved is None:
            continue
        # The step's offset lies along the patch's axes, so that it does not turn with the face.
        moved = moved - fit.output_offset * geometry.spread(moved) / geometry.spread(truth)
        sample.truth = moved
        if fit.given_start:
            given = fit.truth(shape, variant)
            sample.start = patches.crop_part(fit.step, variant, sample.yaw, image, shape, given)
        sample.side = side * geometry.spread(moved) / geometry.spread(truth)
        samples.append(sample)
    return samples


def describe_all(labelled: faces.Faces, fit: Fit, samples: list[Sample], points, patch: int):
    patches = Patches()
    rows = []
    for sample, current in zip(samples, points):
        image = _image(labelled, sample)
        patches.crop_part(fit.step, sample.variant, sample.yaw, image, sample.shape, current[:0])
        rows.append(patches.describe_patch(patch, current))
    return np.array(rows)


def ridge(inputs: np.ndarray, targets: np.ndarray, strength: float = _RIDGE) -> np.ndarray:
    gram = inputs.T @ inputs + strength * len(inputs) * np.eye(inputs.shape[1])
    return np.linalg.solve(gram, inputs.T @ targets)


def stage_ridge(inputs: np.ndarray, moves: np.ndarray, points: int) -> np.ndarray:
    """The stage's regression, with the strength that does best on a sixth of the samples."""
    held = np.arange(len(inputs)) % 6 == 0
    errors = []
    for strength in _STRENGTHS:
        found = inputs[held] @ ridge(inputs[~held], moves[~held], strength)
        miss = (found - moves[held]).reshape(-1, points, 2)
        errors.append(np.linalg.norm(miss, axis=-1).mean())
    return ridge(inputs, moves, _STRENGTHS[int(np.argmin(errors))])


def stored(weights: np.ndarray) -> np.ndarray:
    return np.rint(weights * _UNIT).clip(-32767, 32767)


def error_of(samples: list[Sample], points: np.ndarray) -> float:
    """The mean point distance in percent of the face's side."""
    truth = np.array([s.truth for s in samples])
    sides = np.array([s.side for s in samples])
    return float(100 * np.mean(geometry.distance(points, truth).mean(1) / sides))


@dataclass
class Faces2:
    train: faces.Faces
    validation: faces.Faces


def fit_cascade(sets: Faces2, fit: Fit, train, validation, start, patch: int, stages: int):
    """[stages, 2 points, columns] as stored, and where the points end in both sets."""
    current = _starts(start, train)
    checked = _starts(start, validation)
    truth = np.array([s.truth for s in train])
    matrices = []
    print(f"{fit.name}: validation from the start {error_of(validation, checked):.2f}", flush=True)
    for stage in range(stages):
        inputs = describe_all(sets.train, fit, train, current, patch)
        inputs[:, -1] = _BIAS
        moves = (current - truth).reshape(len(train), -1)
        matrix = stored(stage_ridge(inputs, moves, current.shape[1]).T)
        matrices.append(matrix)
        current -= (inputs @ matrix.T / _UNIT).reshape(current.shape)
        held = describe_all(sets.validation, fit, validation, checked, patch)
        held[:, -1] = _BIAS
        checked -= (held @ matrix.T / _UNIT).reshape(checked.shape)
        print(
            f"{fit.name}: stage {stage} training {error_of(train, current):.2f},"
            f" validation {error_of(validation, checked):.2f}",
            flush=True,
        )
    return np.array(matrices), current, checked


def _starts(start: np.ndarray | None, samples: list[Sample]) -> np.ndarray:
    if start is None:
        return np.array([s.start for s in samples])
    return np.broadcast_to(start, (len(samples), *start.shape)).copy()


def score_data(labelled, fit: Fit, samples, finals, rng, outputs, patch: int):
    """Descriptors of the outputs where the cascade left them, where they belong, moved off, and
    in frames without a face; and the targets."""
    patches = Patches()
    inputs, targets = [], []
    for sample, final in zip(samples, finals):
        image = _image(labelled, sample)
        if rng.random() < 0.1:
            image, tests, wrong = _scenery(rng, image), [final], [np.inf]
        else:
            sizes = rng.uniform(0.03, 0.25, 2)
            moved = [_moved(rng, sample.truth, sample.side, size) for size in sizes]
            tests = [final, sample.truth, *moved]
            wrong = [np.mean(geometry.distance(t[outputs], sample.truth[outputs])) / sample.side
                     for t in tests]  # fmt: skip
        patches.crop_part(fit.step, sample.variant, sample.yaw, image, sample.shape, final[:0])
        for test, error in zip(tests, wrong):
            inputs.append(patches.describe_patch(patch, test[outputs])[:-1])
            targets.append(1 - np.clip(error / fit.tolerance - 1, 0, 1))
    return np.array(inputs), np.array(targets)


def score_report(
    name: str, row: np.ndarray, inputs: np.ndarray, targets: np.ndarray, bonus: float = 0.0
) -> str:
    scores = inputs @ row / _UNIT + bonus
    good, bad = targets >= 1, targets <= 0
    return (
        f"{name}: well placed {scores[good].mean():.2f}, {np.mean(scores[good] > 0.7):.1%}"
        f" above 0.7; off or no face {scores[bad].mean():.2f}, {np.mean(scores[bad] > 0.7):.1%}"
        " above 0.7"
    )


def _write(data: Path, name: str, table: np.ndarray, element: str) -> None:
    with replacing(data / f"{name}.bin") as file:
        file.write(np.ascontiguousarray(table).astype(element).tobytes())


def run(fit: Fit, sets: Faces2, data: Path, count: int) -> None:
    rng = np.random.default_rng(len(fit.name))
    cascades, starts, ends = [], {}, []
    for number, group in enumerate(fit.groups):
        seed = 1000 * len(fit.name) + number
        train = draw(sets.train, fit, group, count, seed, data)
        validation = draw(sets.validation, fit, group, count // 8, seed + 500, data)
        start, patch, stages = model(fit.step, group.variants[0], group.yaw(group.variants[0]))
        if fit.given_start:
            start = None
        elif group.start:
            start = np.mean([s.truth for s in train], 0)
            starts.setdefault(group.start, []).append(start)
        matrices, current, checked = fit_cascade(sets, fit, train, validation, start, patch, stages)
        cascades.append(matrices)
        ends.append((train, current, validation, checked, patch))
    for name, rows in starts.items():
        _write(data, name, np.array(rows), "<f4")
    _write(data, fit.regressors, np.array(cascades), "<i2")
    if fit.name == "lips_preview":
        _lips_scores_pre(fit, sets, data, ends, rng)
    if fit.score is None:
        return
    outputs = fit.score_points if fit.score_points is not None else results(fit.step, 0)[0]
    train, current, validation, checked, _ = ends[-1] if len(ends) == 1 else _joined(ends)
    patch = fit.score_patch
    row = stored(ridge(*score_data(sets.train, fit, train, current, rng, outputs, patch)))
    inputs, targets = score_data(sets.validation, fit, validation, checked, rng, outputs, patch)
    print(score_report(f"{fit.score}, validation", row, inputs, targets), flush=True)
    _write(data, fit.score, row, "<i2")


@dataclass(frozen=True)
class ScoreRow:
    """A row of the lips score, for the samples that the step scores with it."""

    name: str
    patch: int
    points: np.ndarray
    bonus: float  # that the step adds to the row's score


def _lips_rows(labelled: faces.Faces, samples: list[Sample]) -> np.ndarray:
    """Which row scores each sample: down, open, frontal or turned, as the step chooses."""
    pitch = labelled.pitch[[s.face for s in samples]]
    yaw = labelled.yaw[[s.face for s in samples]]
    gap = np.array([abs(s.truth[_INNER_TOP, 1] - s.truth[_INNER_BOTTOM, 1]) for s in samples])
    return np.select([pitch < -20, gap > 15, np.abs(yaw) > 20], [0, 1, 3], 2)


_LIPS_ROWS = (
    ScoreRow("mouth_score_weights_pre_down", 15, np.arange(20), 0.35),
    ScoreRow("mouth_score_weights_pre_open", 32, np.arange(20), 0.0),
    ScoreRow("mouth_score_weights_pre_frontal", 32, np.arange(20), 0.0),
    ScoreRow("mouth_score_weights_pre_turned", 32, _CORE_LIPS, 0.0),
)


def _lips_scores_pre(fit: Fit, sets: Faces2, data: Path, ends, rng) -> None:
    train, current, validation, checked, _ = _joined(ends)
    train_rows = _lips_rows(sets.train, train)
    validation_rows = _lips_rows(sets.validation, validation)
    for number, row in enumerate(_LIPS_ROWS):
        # Few faces look down: that row learns from all, the others from their own.
        chosen = np.ones(len(train), bool) if number == 0 else train_rows == number
        held = validation_rows == number
        picked = [s for s, c in zip(train, chosen) if c]
        fit_row = Fit(fit.name, fit.step, fit.truth, fit.groups, fit.regressors, row.name,
                      fit.tolerance, row.points, row.patch)  # fmt: skip
        inputs, targets = score_data(
            sets.train, fit_row, picked, current[chosen], rng, row.points, row.patch
        )
        weights = stored(ridge(inputs, targets - row.bonus))
        inputs, targets = score_data(
            sets.validation, fit_row, [s for s, h in zip(validation, held) if h], checked[held], rng,
            row.points, row.patch,
        )  # fmt: skip
        report = score_report(f"{row.name}, validation", weights, inputs, targets, row.bonus)
        print(f"{report} ({held.sum()} faces)", flush=True)
        _write(data, row.name, weights, "<i2")


def _joined(ends):
    train = [s for end in ends for s in end[0]]
    validation = [s for end in ends for s in end[2]]
    current = np.concatenate([end[1] for end in ends])
    checked = np.concatenate([end[3] for end in ends])
    return train, current, validation, checked, ends[0][4]


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("fit", choices=FITS)
    parser.add_argument("cache", type=Path)
    parser.add_argument("data", type=Path)
    parser.add_argument("--samples", type=int, help="training samples of each group")
    arguments = parser.parse_args()
    sets = Faces2(faces.load(arguments.cache, "train"), faces.load(arguments.cache, "validation"))
    count = arguments.samples or _SAMPLES
    run(FITS[arguments.fit], sets, arguments.data, count)


if __name__ == "__main__":
    main()
