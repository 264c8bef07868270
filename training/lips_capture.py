"""Capture's lips by regression: the start shapes of the lips sets, their five cascades, and the
lips score, fitted through the library's own crops and descriptors as training/part_steps.py fits
the other parts. Stages 3 and 4 of the frontal cascade also polish the lips network's points. Fitted
on the fit's own points and the network's together, they made network points as good as the
networks' (about 0.85 % of the face's side) worse and the fit's own no better, so they are left at
zero: `--check-polish` measures them on such points.
"""

import argparse
import ctypes
from dataclasses import replace
from pathlib import Path

import numpy as np

from training import faces, geometry, library
from training.native import address
from training.part_steps import (
    Faces2,
    Fit,
    Group,
    _CORE_LIPS,
    _ahead,
    _part_points,
    _write,
    _yaw_beyond,
    describe_all,
    draw,
    error_of,
    lips_network,
    ridge,
    score_data,
    score_report,
    stage_ridge,
    stored,
)

LIPS_CAPTURE, LIPS_NETWORK = 7, 8  # the shim's steps
# LipsVariant, and LipsSet, as the library numbers them.
FRONTAL, OPEN, OPEN_NEGATIVE, OPEN_POSITIVE, DOWN, YAW_NEGATIVE, YAW_POSITIVE, CLOSED = range(8)
SET_FRONTAL, SET_OPEN, SET_DOWN, SET_NEGATIVE, SET_POSITIVE = 0, 2, 3, 5, 6
NETWORK_POLISH = 3  # the first stage of the frontal cascade that also polishes the network's lips
_BIAS = 32767 / 32768
_UNIT = 1024
_NOSE = 4  # the nose points in front of the lips in a fit of 24


def _where(share, condition):
    return lambda f, v: share(f, v) * condition(f)


def _gap(low: float, high: float):
    def within(f: faces.Faces) -> np.ndarray:
        gap = geometry.mouth_gap(f.points)
        return (gap >= low) & (gap < high)

    return within


_AHEAD = _ahead(-30, 30, (-25, 90))
_OPEN = _gap(12, 999)
_SHUT = _gap(0, 20)
_SIDE = {YAW_NEGATIVE: -1, YAW_POSITIVE: 1, OPEN_NEGATIVE: -1, OPEN_POSITIVE: 1}

# Each cascade: its table, its groups (one variant each, so that each has its own start).
CASCADES = {
    "lips_regressors_frontal": (
        Group((FRONTAL,), _where(_AHEAD, _SHUT)),
        Group((OPEN,), _where(_ahead(-25, 25), _OPEN)),
    ),
    "lips_regressors_down": (Group((DOWN,), _ahead(-30, 30, (-90, -20))),),
    "lips_regressors_side": (
        Group((YAW_NEGATIVE,), _where(_yaw_beyond(25, _SIDE), _SHUT)),
        Group((YAW_POSITIVE,), _where(_yaw_beyond(25, _SIDE), _SHUT)),
    ),
    "lips_regressors_closed": (Group((CLOSED,), _where(_ahead(-30, 30), _gap(0, 4))),),
    "lips_regressors_open_side": (
        Group((OPEN_NEGATIVE,), _where(_yaw_beyond(22, _SIDE), _OPEN)),
        Group((OPEN_POSITIVE,), _where(_yaw_beyond(22, _SIDE), _OPEN)),
    ),
}
# The variant whose mean fixes each start shape.
STARTS = {SET_FRONTAL: FRONTAL, SET_OPEN: OPEN, SET_DOWN: DOWN, SET_NEGATIVE: YAW_NEGATIVE}
# The given lips of capture 1 and 2 lie further off than the other parts: fitted on points as
# close as the part steps' (about 1 % of the side), their lips came out 0.03 worse.
FIT = Fit("lips", LIPS_CAPTURE, _part_points(LIPS_CAPTURE), (), "", None, given_error=(0.012, 0.01))
NETWORK_FIT = replace(
    FIT, name="lips_network", step=LIPS_NETWORK, truth=_part_points(LIPS_NETWORK), given_start=True
)


def _network_share(network: int):
    """The faces that the library gives to each lips network."""

    def share(f: faces.Faces, _: int) -> np.ndarray:
        return (lips_network(f.yaw, f.pitch) == network) * 1.0

    return share


def model(variant: int) -> tuple[np.ndarray, int]:
    start = np.zeros((24, 2), np.float32)
    patch, stages = ctypes.c_int(), ctypes.c_int()
    count = library.shim().shim_part_model(
        LIPS_CAPTURE, variant, ctypes.c_float(0), address(start), ctypes.byref(patch),
        ctypes.byref(stages),
    )  # fmt: skip
    return start[:count].astype(float), stages.value


def set_starts(starts: np.ndarray, open_side: np.ndarray) -> None:
    starts32 = np.ascontiguousarray(starts, np.float32)
    side32 = np.ascontiguousarray(open_side, np.float32)
    library.shim().shim_set_lips_starts(address(starts32), address(side32))


def _step(fit: Fit, sets: Faces2, train, validation, current, checked, matrix, label: str):
    inputs = describe_all(sets.train, fit, train, current, 32)
    inputs[:, -1] = _BIAS
    current = current - (inputs @ matrix.T / _UNIT).reshape(current.shape)
    held = describe_all(sets.validation, fit, validation, checked, 32)
    held[:, -1] = _BIAS
    checked = checked - (held @ matrix.T / _UNIT).reshape(checked.shape)
    print(f"{label}: training {error_of(train, current):.2f}, validation"
          f" {error_of(validation, checked):.2f}", flush=True)  # fmt: skip
    return current, checked


def fit_cascade(sets: Faces2, groups, polish: bool = False):
    """The stages of one table, fitted on all its groups at once; with `polish`, those that also
    polish the network's points are zero. Returns the stages and where every group ends."""
    parts = []  # [fit, train, validation, current, checked, label]
    for group, (train, validation) in groups:
        start = np.array(model(group.variants[0])[0])
        current = np.broadcast_to(start, (len(train), *start.shape)).copy()
        checked = np.broadcast_to(start, (len(validation), *start.shape)).copy()
        label = f"variant {group.variants[0]}"
        print(f"{label}: validation from the start {error_of(validation, checked):.2f}")
        parts.append([FIT, train, validation, current, checked, label])
    matrices = []
    for stage in range(5):
        if polish and stage >= NETWORK_POLISH:
            matrices.append(np.zeros_like(matrices[-1]))
            continue
        inputs, moves = [], []
        for fit, train, _, current, _, _ in parts:
            features = describe_all(sets.train, fit, train, current, 32)
            features[:, -1] = _BIAS
            inputs.append(features)
            truth = np.array([s.truth for s in train])
            moves.append((current - truth).reshape(len(train), -1))
        points = parts[0][3].shape[1]
        matrix = stored(stage_ridge(np.concatenate(inputs), np.concatenate(moves), points).T)
        matrices.append(matrix)
        for part in parts:
            fit, train, validation, current, checked, label = part
            part[3], part[4] = _step(fit, sets, train, validation, current, checked, matrix,
                                     f"{label} stage {stage}")  # fmt: skip
    return np.array(matrices), parts


def _draw_all(sets: Faces2, groups, count: int, seed: int):
    return [
        (group, (draw(sets.train, FIT, group, count, seed + n),
                 draw(sets.validation, FIT, group, count // 8, seed + 500 + n)))
        for n, group in enumerate(groups)
    ]  # fmt: skip


def frontal_lips() -> np.ndarray:
    """The library's start shape where the data has none: the closed lips on the frontal
    reference."""
    reference = library.template("kLipsReferenceFrontal")
    lips = library.template("lips_closed_shape")
    lips[_CORE_LIPS] = reference[_NOSE:]
    return np.concatenate([reference[:_NOSE], lips])


def run(sets: Faces2, data: Path, count: int) -> None:
    # The start shapes first: the means of the truths in the crops of the given references, which
    # the start shapes of the open, down and turned sets then replace. The crops start as those of
    # the library without start shapes, whatever the data holds now.
    set_starts(np.broadcast_to(frontal_lips(), (7, 24, 2)), frontal_lips())
    starts = np.zeros((7, 24, 2))
    open_side = np.zeros((24, 2))
    for set_index, variant in STARTS.items():
        train = draw(sets.train, FIT, CASCADES_BY_VARIANT[variant], count // 2, 7 + variant)
        starts[set_index] = np.mean([s.truth for s in train], 0)
    # The frontal set's reference is given: its start shape lies on it, as the others' on theirs.
    frontal = frontal_lips()
    starts[SET_FRONTAL, :_NOSE] = frontal[:_NOSE]
    starts[SET_FRONTAL, _NOSE + _CORE_LIPS] = frontal[_NOSE + _CORE_LIPS]
    starts[[1, 4]] = starts[SET_FRONTAL]
    starts[SET_POSITIVE] = starts[SET_NEGATIVE]
    side = draw(sets.train, FIT, CASCADES_BY_VARIANT[OPEN_NEGATIVE], count // 2, 7 + OPEN_NEGATIVE)
    open_side[:_NOSE] = starts[SET_OPEN][:_NOSE]
    open_side[_NOSE:] = np.mean([s.truth for s in side], 0)
    set_starts(starts, open_side)
    _write(data, "lips_start_shapes", starts, "<f4")
    _write(data, "lips_open_side_shape", open_side, "<f4")

    ends = []
    for number, (table, groups) in enumerate(CASCADES.items()):
        drawn = _draw_all(sets, groups, count // len(groups), 100 * number)
        print(f"{table}:", flush=True)
        matrices, parts = fit_cascade(sets, drawn, table == "lips_regressors_frontal")
        _write(data, table, matrices, "<i2")
        ends.extend(parts)
    score(sets, data, ends)


CASCADES_BY_VARIANT = {g.variants[0]: g for groups in CASCADES.values() for g in groups}


def score(sets: Faces2, data: Path, ends) -> None:
    """One row for the lips of every fit, wherever they are 20 of 24 points."""
    rng = np.random.default_rng(4)
    rows = []
    for labelled, at in ((sets.train, (1, 3)), (sets.validation, (2, 4))):
        inputs, targets = [], []
        for part in ends:
            fit, samples, finals = part[0], part[at[0]], part[at[1]]
            lips = np.arange(finals.shape[1] - 20, finals.shape[1])
            found = score_data(labelled, fit, samples, finals, rng, lips, 32)
            inputs.append(found[0])
            targets.append(found[1])
        rows.append((np.concatenate(inputs), np.concatenate(targets)))
    weights = stored(ridge(*rows[0]))
    print(score_report("lips_score_weights, validation", weights, *rows[1]), flush=True)
    _write(data, "lips_score_weights", weights, "<i2")


def check_polish(sets: Faces2, data: Path, count: int) -> None:
    """The polish of the frontal cascade's last stages on network points that are already good:
    the truth scattered by `noise` of the face's side, point by point."""
    table = np.fromfile(data / "lips_regressors_frontal.bin", "<i2").reshape(5, 48, -1)
    rng = np.random.default_rng(5)
    groups = [Group((n,), _network_share(n)) for n in range(4)]
    validation = sum((draw(sets.validation, NETWORK_FIT, g, count // 32, 950 + n)
                      for n, g in enumerate(groups)), [])  # fmt: skip
    truth = np.array([s.truth for s in validation])
    sides = np.array([s.side for s in validation])[:, None, None]
    for noise in (0.005, 0.01, 0.015):
        checked = truth + rng.normal(0, noise, truth.shape) * sides
        before = error_of(validation, checked)
        for stage in range(NETWORK_POLISH, 5):
            held = describe_all(sets.validation, NETWORK_FIT, validation, checked, 32)
            held[:, -1] = _BIAS
            checked = checked - (held @ table[stage].T / _UNIT).reshape(checked.shape)
        print(f"network points scattered by {100 * noise:.1f} %: {before:.2f} before the polish,"
              f" {error_of(validation, checked):.2f} after", flush=True)  # fmt: skip


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("cache", type=Path)
    parser.add_argument("data", type=Path)
    parser.add_argument("--samples", type=int, default=24_000, help="of each variant")
    parser.add_argument("--check-polish", action="store_true", help="only measure the polish")
    arguments = parser.parse_args()
    sets = Faces2(faces.load(arguments.cache, "train"), faces.load(arguments.cache, "validation"))
    if arguments.check_polish:
        check_polish(sets, arguments.data, arguments.samples)
        return
    run(sets, arguments.data, arguments.samples)


if __name__ == "__main__":
    main()
