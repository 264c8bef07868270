"""One row for each training: the network, its task, the faces it sees, and for how long."""

from dataclasses import dataclass
from pathlib import Path
from typing import Callable

import numpy as np

from training.faces import Faces
from training.geometry import SHAPE41, SHAPE51
from training.library import template
from training.networks import tasks

FRONTAL, PITCH_DOWN, YAW_LEFT, YAW_RIGHT = range(4)


@dataclass(frozen=True)
class Recipe:
    """`samples` counts those that the network has seen in all when the run ends, those of the
    pack it goes on from included; a recipe that goes on from another `start` adds its own."""

    network: str
    task: Callable[[Path], tasks.Task]  # given the data folder
    emphasis: tasks.Emphasis
    samples: int
    start: str | None = None  # the recipe whose result this one goes on from
    batches: int = 4  # of 32 samples, to a step
    threads: int = 1
    tuned: int = 0  # samples that the pack then trains on as the engine runs it (tune.py)

    def rate(self, samples: int, goes_on: bool) -> float:
        """The optimiser's at the start of a run of `samples`; it falls to zero. Longer runs do
        best with less, and so does one that goes on from a trained network."""
        if self.start:
            return 0.0035
        fresh = 0.018 * (100_000 * self.batches / 2 / max(samples, 1)) ** 0.26
        return 0.5 * fresh if goes_on else fresh


def _above(values: np.ndarray, limit: float, softness: float = 3.0) -> np.ndarray:
    return 1 / (1 + np.exp((limit - values) / softness))


def _varied(faces: Faces) -> np.ndarray:
    """Every face, with the rare poses and expressions drawn more often."""
    turned = _above(np.abs(faces.yaw), 30) + _above(np.abs(faces.pitch), 20)
    return 1 + 0.7 * turned + _above(faces.gap(89, 93), 0.1, 0.015)


def _turning(faces: Faces) -> np.ndarray:
    """As `_varied`, and faces turned by 25 to 45 degrees twice as often: their jaw line, half
    hidden and seen aslant, is what the contour's networks learn least."""
    yaw = np.abs(faces.yaw)
    return _varied(faces) * (1 + _above(yaw, 25, 2) * _above(-yaw, -45, 2))


def _posed(pose: int) -> tasks.Emphasis:
    """The faces of a pose class, its neighbours, and a few others for when the class is wrong."""

    def emphasis(faces: Faces) -> np.ndarray:
        ahead = _above(-np.abs(faces.yaw), -29)
        share = {
            FRONTAL: ahead * _above(faces.pitch, -28) + 0.1,
            PITCH_DOWN: ahead * _above(-faces.pitch, 9) + 0.02,
            YAW_LEFT: _above(-faces.yaw, 12) + 0.02,
            YAW_RIGHT: _above(faces.yaw, 12) + 0.02,
        }[pose]
        return share * _turning(faces)

    return emphasis


def _eyes(low: float, high: float) -> tasks.Emphasis:
    """Left eyes within a range of yaw, with the closed and the wide open drawn more often."""

    def emphasis(faces: Faces) -> np.ndarray:
        opening = faces.gap(42, 48)
        rare = _above(-opening, -0.025, 0.005) + _above(opening, 0.08, 0.005)
        return (_above(faces.yaw, low) * _above(-faces.yaw, -high) + 0.03) * (1 + rare)

    return emphasis


def _tracking(pose: int | None, network: str, samples: int, **more) -> Recipe:
    emphasis = _turning if pose is None else _posed(pose)
    name = f"outline_preview_tracking_112_{network}"
    return Recipe(name, lambda data: tasks.tracked_face(data, pose), emphasis, samples, **more)


def _lips(pose: int | None, network: str, samples: int, **more) -> Recipe:
    emphasis = _varied if pose is None else _posed(pose)
    name = f"outline_pre_trk_112_lips_{network}"
    return Recipe(name, lambda _: tasks.lips(pose), emphasis, samples, **more)


def _eye(network: str, emphasis: tasks.Emphasis, samples: int, **more) -> Recipe:
    name = f"outline_pre_trk_112_eye_{network}_1_0_0"
    return Recipe(name, lambda _: tasks.eye(), emphasis, samples, **more)


def _classifier(name: str, task: Callable[[], tasks.Task], samples: int, **more) -> Recipe:
    return Recipe(name, lambda _: task(), _varied, samples, **more)


# fmt: off
RECIPES = {
    "landmark51": Recipe(
        "landmark_net_conv_resnet_block_prune_half_two_thirds_51_pnts_v4_2_bn",
        lambda _: tasks.aligned_face(tasks.FRAME, SHAPE51), _turning, 1_900_000,
        batches=3, threads=3),
    "detection": Recipe(
        "outline_preview_det_v1_nobn",
        lambda _: tasks.aligned_face(tasks.CROP, SHAPE41), _turning, 2_400_000, batches=2),
    "normface5": Recipe(
        "normface_v5_mobile_v2_version1_bn",
        lambda _: tasks.Normface(64, SHAPE51, template("mean_shape51")), _varied, 300_000),
    "normface6": Recipe(
        "normface_v6_0_pitch_up_bn",
        lambda _: tasks.Normface(32, SHAPE41, template("normface_start_shape")), _varied,
        10_000_000),

    "tracking_ft": _tracking(FRONTAL, "ft_quant_1_1_2_5", 12_300_000, tuned=640_000),
    "tracking_any": _tracking(None, "pd_quant_1_1_2_2", 7_400_000),
    "tracking_pd": _tracking(PITCH_DOWN, "pd_quant_1_1_2_2", 2_000_000, start="tracking_any",
                             tuned=640_000),
    "tracking_yl": _tracking(YAW_LEFT, "yl_quant_1_1_2_2", 2_000_000, start="tracking_any",
                             tuned=640_000),
    "tracking_yr": _tracking(YAW_RIGHT, "yr_quant_1_1_2_2", 2_000_000, start="tracking_any",
                             tuned=640_000),

    "lips_any": _lips(None, "ft_1_0_0", 4_000_000),
    "lips_ft": _lips(FRONTAL, "ft_1_0_0", 60_000, start="lips_any"),
    "lips_pd": _lips(PITCH_DOWN, "pd_quant_1_0_8_1", 60_000, start="lips_any"),
    "lips_yl": _lips(YAW_LEFT, "yl_quant_1_0_8_1", 60_000, start="lips_any"),
    "lips_yr": _lips(YAW_RIGHT, "yr_quant_1_0_8_1", 60_000, start="lips_any"),

    "eye_small": _eye("smallpose", _eyes(-38, 90), 4_000_000),
    "eye_mid": _eye("midpose", _eyes(-38, -10), 240_000, start="eye_small"),
    "eye_big": _eye("bigpose", _eyes(-90, -20), 240_000, start="eye_small"),

    "eye_state": _classifier(
        "outline_eye_detection_v11_bigblur_bn", tasks.eye_classifier, 300_000),
    "eyebrow_state": _classifier(
        "outline_eyebrow_detection_v1_bn", tasks.eyebrow_classifier, 4_000_000),
    "mouth_state_capture": _classifier(
        "mouth_detection_v7_0_bn", lambda: tasks.mouth_classifier(0.45), 1_000_000),
    "mouth_state_preview": _classifier(
        "outline_mouth_detection_v7_bigblur_bn", lambda: tasks.mouth_classifier(0.3), 240_000,
        start="mouth_state_capture"),
}
# fmt: on


def main() -> None:
    """Prints the rules for training/Makefile. The last recipe of a network makes its pack."""
    for name, recipe in RECIPES.items():
        if recipe.start:
            print(f"$(WORK)/{name}.npz: $(WORK)/{recipe.start}.npz")
    for network, name in {recipe.network: name for name, recipe in RECIPES.items()}.items():
        print(f"PACKS += $(DATA)/{network}.bin\n$(DATA)/{network}.bin: $(WORK)/{name}.npz")


if __name__ == "__main__":
    main()
