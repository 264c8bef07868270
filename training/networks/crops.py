"""Cuts a batch of network inputs out of the photos."""

import functools
from dataclasses import dataclass

import cv2
import numpy as np

from training import augment, geometry, native
from training.augment import Random, between, chance
from training.faces import Faces

_BORDERS = _REFLECT, _REPLICATE, _BLACK = range(3)  # as in kernels/resample.cpp
_BUMPS = np.array([0.25, 0.5, 0.75])  # across the crop
_BUMP_REACH = 0.17


@dataclass
class Views:
    """Faces drawn for one batch, each seen through a transform of its own."""

    faces: Faces
    indices: np.ndarray
    from_face: np.ndarray
    augmented: bool

    @staticmethod
    def draw(rng: Random, faces: Faces, indices: np.ndarray, augmented: bool) -> "Views":
        """An augmented face is a little broader, narrower or more slanted than the real one."""
        stretch, slant = rng.standard_normal((2, len(indices))) * [[0.035], [0.02]] * augmented
        from_face = geometry.affine(np.exp(stretch), slant, 0, slant, np.exp(-stretch), 0)
        return Views(faces, indices, from_face, augmented)

    def __len__(self) -> int:
        return len(self.indices)

    @functools.cached_property
    def points(self) -> np.ndarray:
        return geometry.transform(self.from_face, self.faces.points[self.indices])

    @functools.cached_property
    def side(self) -> np.ndarray:
        return geometry.side_of(self.points)

    def through(self, matrix: np.ndarray) -> "Views":
        return Views(self.faces, self.indices, matrix @ self.from_face, self.augmented)


@dataclass(frozen=True)
class Look:
    """How one kind of crop is augmented. Lengths are in sides of the crop."""

    side: int
    bend: float = 0.0  # deviation of a smooth warp, which gives every face a shape never seen
    coarse_chance: float = 0.2  # of a face so small that the crop is enlarged from a few pixels
    coarsest: float = 0.4
    cover_chance: float = 0.15
    cover_extent: float = 0.3
    lower_cover_chance: float = 0.0  # of a hand or a held object over the mouth and the chin
    edge_chance: float = 0.06  # of the frame's edge running through the crop
    edge_depth: float = 0.3
    grain: float = 1.0


def _basis(position: np.ndarray) -> np.ndarray:
    """Functions of one crop coordinate in 0 to 1. A warp is a sum of products of two of them."""
    position = position[..., None]
    bumps = np.exp(-0.5 * ((position - _BUMPS) / _BUMP_REACH) ** 2)
    return np.concatenate([np.ones_like(position), position, bumps], -1)


@functools.cache
def _grid_basis(side: int, pixels: int) -> np.ndarray:
    """At the centres of `pixels` pixels that cv2.resize would enlarge to `side`."""
    centres = (np.arange(pixels + -pixels % 16) + 0.5) / pixels - 0.5 / side
    return np.ascontiguousarray(_basis(centres).T, np.float32)


def _unbend(bends: np.ndarray, points: np.ndarray) -> np.ndarray:
    """Where `points` show when position p of the crop is read at p + bend(p)."""
    shown = points
    for _ in range(4):
        rows, columns = _basis(shown[..., 1]), _basis(shown[..., 0])
        shown = points - ((rows[:, None] @ bends) * columns[:, None]).sum(-1).swapaxes(1, 2)
    return shown


def _sample(photo: np.ndarray, warp: np.ndarray, side: int, pixels: int, border: int) -> np.ndarray:
    basis = _grid_basis(side, pixels)
    image = np.empty((pixels, pixels, 3), np.uint8)
    source, terms, grid, out = map(native.address, (photo, warp, basis, image))
    resample = native.load("training_kernels").resample
    resample(source, *photo.shape[:2], terms, grid, len(basis), pixels, border, out)
    return image


def cut_edge(rng: Random, image: np.ndarray, depth: float, fill: tuple[int, int, int]) -> None:
    turned = np.rot90(image, int(rng.random() * 4))
    turned[: int(len(image) * depth * rng.random())] = fill


def _lower_face(to_unit: np.ndarray, points: np.ndarray) -> np.ndarray:
    """The mouth's middle, the chin and the face's side, in sides of the crop, as [faces, 5]."""
    points = geometry.transform(to_unit, points)
    mouth, chin = points[:, geometry.LIPS].mean(1), points[:, geometry.CHIN]
    return np.concatenate([mouth, chin, geometry.side_of(points)[:, None]], 1)


def _augmented(
    rng: Random, views: Views, index: int, warp: np.ndarray, look: Look, lower_face: np.ndarray
) -> np.ndarray:
    pixels = look.side
    if chance(rng, look.coarse_chance):
        pixels = 2 * round(look.side * between(rng, look.coarsest, 0.9) / 2)
    border = _BORDERS[int(rng.random() * len(_BORDERS))]
    image = _sample(views.faces.photo(index), warp, look.side, pixels, border)
    if chance(rng, look.cover_chance):
        texture = views.faces.photo(int(rng.random() * len(views.faces)))
        centre = pixels * (0.2 + 0.6 * rng.random(2))
        extent = pixels * look.cover_extent * between(rng, 0.3, 1)
        image = augment.cover(rng, image, texture, centre, extent)
    if chance(rng, look.lower_cover_chance):
        texture = views.faces.photo(int(rng.random() * len(views.faces)))
        mouth, chin, side = np.split(pixels * lower_face, [2, 4])
        face = augment.LowerFace(mouth, chin, float(side[0]))
        image = augment.lower_face_cover(rng, image, texture, face)
    image = augment.rephotograph(rng, image, look.grain * pixels / look.side)
    if pixels != look.side:
        image = cv2.resize(image, (look.side, look.side))
    if chance(rng, look.edge_chance):
        cut_edge(rng, image, look.edge_depth, (0, 0, 0))
    return image


def cut(
    rng: Random, views: Views, to_crop: np.ndarray, look: Look, points: np.ndarray
) -> tuple[np.ndarray, np.ndarray]:
    """The crops, and the place of the views' `points` in them in sides of the crop."""
    to_unit = geometry.rotation(0, 1 / look.side) @ to_crop
    to_photo = np.linalg.inv(to_unit @ views.from_face @ views.faces.from_photo[views.indices])
    terms = np.zeros((len(views), 2, 2 + len(_BUMPS), 2 + len(_BUMPS)))  # axis, row, column
    points = geometry.transform(to_unit, points)
    if views.augmented and look.bend:
        strength = look.bend * 1.5 * rng.random((len(views), 1, 1, 1))
        terms[:, :, 2:, 2:] = strength * rng.standard_normal(terms[:, :, 2:, 2:].shape)
        points = _unbend(terms, points)
    terms[:, 0, 0, 1] = terms[:, 1, 1, 0] = 1
    warps = np.einsum("nab,nbrc->narc", to_photo[:, :2, :2], terms)
    warps[:, :, 0, 0] += to_photo[:, :2, 2]

    images = np.empty((len(views), look.side, look.side, 3), np.uint8)
    lower_faces = _lower_face(to_unit, views.points)
    warps = warps.astype(np.float32, order="C")
    for image, index, warp, lower_face in zip(images, views.indices, warps, lower_faces):
        if views.augmented:
            image[:] = _augmented(rng, views, index, warp, look, lower_face)
        else:
            photo = views.faces.photo(index)
            image[:] = _sample(photo, warp, look.side, look.side, _BLACK)
    return images, points
