"""What each network is shown and must answer: its step's crop, misplaced as the step before it
misplaces it, and somewhat worse, so that no network learns to trust where its crop lies.
"""

import abc
from dataclasses import dataclass
from pathlib import Path
from typing import Callable

import cv2
import numpy as np

from training import augment, class_shapes, geometry
from training.augment import Random, between, chance
from training.faces import Faces
from training.geometry import LEFT_EYE, LEFT_EYEBROW, LIPS, SHAPE41, SHAPE51
from training.library import template
from training.networks import crops
from training.networks.crops import Look, Views

FRAME = 200  # the side of the library's working frame
CROP = 112

_QUAD = [0, 3, 6, 9]  # left, top, right and bottom of an eye or of the lips
_UNFILLED_YUV = (0, 154, 0)

# How often to draw each face, beyond the weight of its source.
Emphasis = Callable[[Faces], np.ndarray]


@dataclass
class Batch:
    images: np.ndarray
    targets: np.ndarray
    unit: np.ndarray  # turns a distance of outputs into percent of the face's side


class Task(abc.ABC):
    @abc.abstractmethod
    def batch(self, rng: Random, views: Views) -> Batch:
        ...

    def loss(self, outputs: np.ndarray, batch: Batch) -> tuple[np.ndarray, np.ndarray]:
        """Each sample's mean point distance, and its gradient by the outputs."""
        miss = (outputs - batch.targets).reshape(len(outputs), -1, 2) * batch.unit[:, None, None]
        length = np.linalg.norm(miss, axis=-1, keepdims=True)
        pull = miss / np.hypot(length, 0.05) * (batch.unit[:, None, None] / miss.shape[1])
        return length.mean((1, 2)), pull.reshape(outputs.shape)


@dataclass(frozen=True)
class Disturbance:
    """Deviations of a shape's error; lengths are in sides of the face."""

    shift: float
    scale: float
    turn: float  # degrees
    scatter: float = 0.0  # of each point by itself

    def apply(self, rng: Random, views: Views, points: np.ndarray) -> np.ndarray:
        """Most errors are small and a few are large. Without augmentation all are middling."""
        count = len(views)
        size = np.exp(0.5 * rng.standard_normal(count).clip(-2, 2)) if views.augmented else 0.6
        draw = rng.standard_normal((4, count)).clip(-2.5, 2.5) * size
        turn = geometry.rotation(np.radians(self.turn * draw[0]), np.exp(self.scale * draw[1]))
        moved = geometry.transform(geometry.about(points.mean(1), turn), points)
        scatter = self.scatter * rng.standard_normal(points.shape) * np.reshape(size, (-1, 1, 1))
        return moved + (self.shift * draw[2:].T[:, None] + scatter) * views.side[:, None, None]


@dataclass
class Landmarks(Task):
    """Points in a crop that a similarity lays on `anchors`, as sides of the crop."""

    look: Look
    outputs: np.ndarray
    anchors: np.ndarray
    reference: Callable[[Random, Views], np.ndarray]  # where the anchors belong in the crop
    disturbance: Disturbance
    # Whether the first nine outputs, the 41-point layout's contour, are where the library's spline
    # through them meets the labels best, rather than the labels themselves.
    spline_contour: bool = False

    def to_crop(self, rng: Random, views: Views) -> np.ndarray:
        found = self.disturbance.apply(rng, views, views.points[:, self.anchors])
        return geometry.fit_similarity(found, self.reference(rng, views))

    def batch(self, rng: Random, views: Views) -> Batch:
        to_crop = self.to_crop(rng, views)
        points = views.points[:, self.outputs]
        if self.spline_contour:
            fitted = views.faces.spline_contours[views.indices]
            points[:, : len(fitted[0])] = geometry.transform(views.from_face, fitted)
        images, points = crops.cut(rng, views, to_crop, self.look, points)
        unit = 100 * self.look.side / (geometry.scale_of(to_crop) * views.side)
        return Batch(images, points.reshape(len(views), -1), unit)


def _by_pose(rows: np.ndarray) -> Callable[[Random, Views], np.ndarray]:
    """Picks among the references for frontal, pitch down, negative and positive yaw."""

    def choose(rng: Random, views: Views) -> np.ndarray:
        noise = 7 * views.augmented * rng.standard_normal((2, len(views)))
        yaw = views.faces.yaw[views.indices] + noise[0]
        pitch = views.faces.pitch[views.indices] + noise[1]
        return rows[np.select([yaw < -20, yaw > 20, pitch < -17], [2, 3, 1], 0)]

    return choose


def _reference(rows: np.ndarray, row: int | None) -> Callable[[Random, Views], np.ndarray]:
    return _by_pose(rows) if row is None else lambda *_: rows[row]


def aligned_face(side: int, outputs: np.ndarray) -> Landmarks:
    """The face as normface aligns it."""
    look = Look(
        side, bend=0.012, coarse_chance=0.3, coarsest=45 / side, lower_cover_chance=0.1,
        grain=side / 130,
    )
    mean = template("mean_shape51") * side / FRAME
    return Landmarks(look, outputs, SHAPE51, lambda *_: mean, Disturbance(0.022, 0.03, 2.8))


def tracked_face(data: Path, pose: int | None) -> Landmarks:
    """The face laid on the last frame's points. `pose` as in `_by_pose`; None is each face's own."""
    rows = class_shapes.read(data, "track_box_shapes")[
        [
            class_shapes.FRONTAL,
            class_shapes.PITCH_DOWN,
            class_shapes.YAW_NEGATIVE,
            class_shapes.YAW_POSITIVE,
        ]
    ]
    look = Look(
        CROP, bend=0.01, coarse_chance=0.12, coarsest=0.5, cover_extent=0.27,
        lower_cover_chance=0.1, grain=0.8,
    )
    reference, disturbance = _reference(rows, pose), Disturbance(0.035, 0.03, 3.2)
    return Landmarks(look, SHAPE41, SHAPE41, reference, disturbance, spline_contour=True)


_PART_LOOK = Look(
    CROP, 0.018, coarse_chance=0.7, coarsest=0.22, cover_chance=0.08, edge_chance=0.02, grain=2.4
)


def eye() -> Landmarks:
    """The left eye; the library mirrors the right one."""
    quad = template("eye_net_reference_quads")[:4] * CROP / FRAME
    disturbance = Disturbance(0.01, 0.05, 3.0, scatter=0.006)
    return Landmarks(_PART_LOOK, LEFT_EYE, LEFT_EYE[_QUAD], lambda *_: quad, disturbance)


def lips(pose: int | None) -> Landmarks:
    rows = template("lips_net_templates").reshape(-1, 4, 2)
    disturbance = Disturbance(0.014, 0.045, 2.5, scatter=0.011)
    return Landmarks(_PART_LOOK, LIPS, LIPS[_QUAD], _reference(rows, pose), disturbance)


@dataclass
class Normface(Task):
    """The six values of theta for the window around a caller's rectangle."""

    side: int
    layout: np.ndarray
    mean: np.ndarray  # of the layout, in the working frame

    def _window(self, rng: Random, views: Views) -> np.ndarray:
        """The transform into the network's input."""
        count = len(views)
        if views.augmented:
            wide = rng.random(count) < 0.6
            size = np.exp(
                np.where(wide, rng.uniform(-0.25, 0.38, count), rng.normal(0, 0.07, count))
            )
            shift = rng.normal(0, np.where(wide, 0.085, 0.04), (2, count)).T.clip(-0.22, 0.22)
        else:
            size, shift = rng.uniform(0.85, 1.3, count), rng.uniform(-0.1, 0.1, (count, 2))
        centre = geometry.box_centre(views.points) + shift * views.side[:, None]
        scale = self.side / (2 * size * views.side)
        middle = geometry.translation(np.full(2, self.side / 2))
        return middle @ geometry.rotation(0, scale) @ geometry.translation(-centre)

    def _leave_unfilled(self, rng: Random, image: np.ndarray) -> None:
        """The last row and column, wherever a quarter turn puts them, and what the frame lacks."""
        fill = _UNFILLED_YUV if chance(rng, 0.5) else (0, 0, 0)
        while chance(rng, 0.3):
            crops.cut_edge(rng, image, 0.3, fill)
        turned = np.rot90(image, 0 if chance(rng, 0.55) else int(between(rng, 1, 4)))
        turned[-1] = turned[:, -1] = fill

    def theta(self, points: np.ndarray) -> np.ndarray:
        """For points in sides of the window. Theta has y before x, and both run from -1 to 1."""
        fit = np.linalg.inv(geometry.fit_similarity(2 * points - 1, 2 * self.mean / FRAME - 1))
        return fit[:, [1, 1, 1, 0, 0, 0], [1, 0, 2, 1, 0, 2]]

    def batch(self, rng: Random, views: Views) -> Batch:
        count = len(views)
        roll = np.where(
            rng.random(count) < 0.5, rng.uniform(-52, 52, count), rng.normal(0, 10, count)
        )
        views = views.through(geometry.rotation(np.radians(roll)))
        to_crop = self._window(rng, views)
        look = Look(self.side, 0.008, 0.08, 0.6, cover_extent=0.25, edge_chance=0, grain=0.6)
        images, points = crops.cut(rng, views, to_crop, look, views.points[:, self.layout])
        for image in images:
            self._leave_unfilled(rng, image)
        unit = 50 * self.side / (geometry.scale_of(to_crop) * views.side)
        return Batch(images, self.theta(points), unit)

    def loss(self, outputs: np.ndarray, batch: Batch) -> tuple[np.ndarray, np.ndarray]:
        """The distance between the mean shape under the found and under the true transform."""
        x, y = (2 * self.mean / FRAME - 1).T
        one, zero = np.ones_like(x), np.zeros_like(x)
        to_points = np.array([[zero, zero, zero, y, x, one], [y, x, one, zero, zero, zero]])
        to_points = to_points.transpose(1, 2, 0).reshape(6, -1)
        as_points = Batch(batch.images, batch.targets @ to_points, batch.unit)
        error, gradient = super().loss(outputs @ to_points, as_points)
        return error, gradient @ to_points.T


@dataclass
class Classifier(Task):
    """0 for a part whose points lie well, 1 for a misplaced, covered or absent one; then 1 - that."""

    part: np.ndarray
    to_patch: Callable[[Random, np.ndarray], np.ndarray]  # from the part's points as found
    tolerance: float  # a mean error up to this is well placed, and twice it misplaced
    coarsest: float

    SIDE = 32

    def _found(self, rng: Random, views: Views) -> np.ndarray:
        truth = views.points[:, self.part]
        unit = self.tolerance
        near = Disturbance(0.25 * unit, 0.05, 3.0, 0.15 * unit).apply(rng, views, truth)
        far = Disturbance(2.2 * unit, 0.25, 18.0, 0.3 * unit).apply(rng, views, truth)
        anywhere = far + rng.uniform(-0.9, 0.9, (len(views), 1, 2)) * views.side[:, None, None]
        kind = rng.random((len(views), 1, 1))
        return np.where(kind < 0.58, near, np.where(kind < 0.76, far, anywhere))

    def _hide(self, rng: Random, views: Views, image: np.ndarray) -> None:
        kind = rng.random()
        if kind < 0.4:
            texture = views.faces.photo(int(rng.random() * len(views.faces)))
            centre = self.SIDE * rng.uniform(0.4, 0.6, 2)
            hidden = augment.cover(rng, image, texture, centre, self.SIDE * between(rng, 0.9, 1.6))
        elif kind < 0.7 and (found := _background(rng, views.faces, image.shape[:2])) is not None:
            hidden = found
        else:
            cells = int(np.exp(between(rng, 0, 3.5)))
            pattern = rng.uniform(-1, 1, (cells, cells, 3 if chance(rng, 0.5) else 1))
            pattern = rng.uniform(0, 255) + rng.normal(0, 25, 3) + pattern * between(rng, 0, 128)
            hidden = cv2.resize(pattern.clip(0, 255).astype(np.uint8), image.shape[:2])
        image[:] = augment.rephotograph(rng, hidden)

    def batch(self, rng: Random, views: Views) -> Batch:
        found = self._found(rng, views)
        error = geometry.distance(found, views.points[:, self.part]).mean(1) / views.side
        is_bad = (error / self.tolerance - 1).clip(0, 1)
        look = Look(self.SIDE, 0.015, 0.25, self.coarsest, cover_chance=0, edge_chance=0.02)
        images, _ = crops.cut(rng, views, self.to_patch(rng, found), look, found)
        for index in np.flatnonzero(rng.random(len(views)) < 0.12):
            self._hide(rng, views, images[index])
            is_bad[index] = 1
        return Batch(images, np.stack([is_bad, 1 - is_bad], 1), np.full(len(views), 100.0))

    def loss(self, outputs: np.ndarray, batch: Batch) -> tuple[np.ndarray, np.ndarray]:
        """The error in percent. Squared only while small, so that clear cases score 0 and 1."""
        miss = outputs - batch.targets
        return 100 * np.abs(miss).mean(1), 100 * miss.clip(-0.35, 0.35)


def _background(rng: Random, labelled: Faces, shape: tuple[int, ...]) -> np.ndarray | None:
    """A square of a photo beside its face, enlarged to fill the patch: what a rectangle laid on
    no face shows the step, clothing, hair or the scene, often blurred by the enlargement. None
    when no square drawn keeps clear of the face."""
    face = int(rng.random() * labelled.photo_count)
    photo = labelled.photo(face)
    height, width = photo.shape[:2]
    low, high = labelled.points[face].min(0), labelled.points[face].max(0)
    for _ in range(8):
        side = int(between(rng, 0.03, 0.5) * min(height, width)) + 2
        left, top = int(rng.random() * (width - side)), int(rng.random() * (height - side))
        apart = (left > high[0]) | (left + side < low[0]) | (top > high[1]) | (top + side < low[1])
        if apart:
            return cv2.resize(photo[top : top + side, left : left + side], shape[::-1])
    return None


def _resized(origin: np.ndarray, size: np.ndarray) -> np.ndarray:
    """From the working frame into the classifier's input, by way of a box."""
    scale = Classifier.SIDE / size
    offset = (0.5 - origin) * scale - 0.5
    return geometry.affine(scale[..., 0], 0, offset[..., 0], 0, scale[..., 1], offset[..., 1])


def eye_classifier() -> Classifier:
    quad = template("eye_template") * Classifier.SIDE / FRAME
    return Classifier(
        LEFT_EYE, lambda _, found: geometry.fit_similarity(found[:, _QUAD], quad), 0.03, 0.35
    )


def eyebrow_classifier() -> Classifier:
    quad = template("eyebrow_templates")[:4]
    into_input = _resized(quad.min(0) - [10, 15], np.array([120, 52]))

    def to_patch(rng: Random, found: np.ndarray) -> np.ndarray:
        # The right eyebrow is laid on its point 8, which is point 7 of its mirror image.
        anchors = [0, 3, 5, 8 if chance(rng, 0.5) else 7]
        return into_input @ geometry.fit_similarity(found[:, anchors], quad)

    return Classifier(LEFT_EYEBROW, to_patch, 0.035, 0.4)


def mouth_classifier(coarsest: float) -> Classifier:
    def to_patch(rng: Random, found: np.ndarray) -> np.ndarray:
        # The lips steps' frames differ in the mouth's width, and all hold it about level.
        count = len(found)
        corners = rng.uniform(42, 72, (count, 1, 1)) * np.array([[-1, 0], [1, 0]])
        tilt = geometry.rotation(rng.normal(0, 0.04, count))
        to_frame = tilt @ geometry.fit_similarity(found[:, [0, 6]], corners)
        points = geometry.transform(to_frame, found)
        size = np.ptp(points, axis=1) + 21
        size[:, 1] = np.maximum(size[:, 1], 0.6 * size[:, 0])
        return _resized(geometry.box_centre(points) - size / 2, size) @ to_frame

    return Classifier(LIPS, to_patch, 0.04, coarsest)
