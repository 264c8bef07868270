"""The labelled photos, each as it is and mirrored.

They are decoded once into a cache file that every process maps, so that any number of trainings
share one copy. `python3 -m training.faces` makes the cache.
"""

import argparse
import csv
import functools
from dataclasses import dataclass
from pathlib import Path

import cv2
import numpy as np

from training import contour, geometry
from training.files import replacing

SPLITS = ("train", "validation")

# Fifteen people in one room would otherwise be a seventh of all that is seen.
_SOURCE_WEIGHTS = {"pointing04": 0.2, "sfhq_t2i": 1.2, "faker_sd3": 1.2}


@dataclass
class Faces:
    """Face i is photo i; face i + `photo_count` is its mirror image."""

    points: np.ndarray  # [faces, 103, 2]
    yaw: np.ndarray  # degrees, positive towards the image's right
    pitch: np.ndarray  # degrees, negative downwards
    weight: np.ndarray  # how often to draw the face, by its source
    from_photo: np.ndarray  # [faces, 3, 3]: the mirroring, or the identity
    _photos: list[np.ndarray]

    def __len__(self) -> int:
        return len(self.points)

    @property
    def photo_count(self) -> int:
        return len(self._photos)

    def photo(self, face: int) -> np.ndarray:
        """The face's read-only B, G, R photo, never mirrored; see `from_photo`."""
        return self._photos[face % self.photo_count]

    def image(self, face: int) -> np.ndarray:
        """The B, G, R image in which `points[face]` lie."""
        return self.photo(face) if face < self.photo_count else cv2.flip(self.photo(face), 1)

    @functools.cached_property
    def spline_contours(self) -> np.ndarray:
        """[faces, 9, 2]: the contour points of the 41-point layout through which the library's
        spline draws each face's labelled contour best."""
        return contour.spline_targets(self.points)

    def gap(self, upper: int, lower: int) -> np.ndarray:
        """The distance between two points of every face, in sides of the face."""
        gap = geometry.distance(self.points[:, upper], self.points[:, lower])
        return gap / geometry.side_of(self.points)


def load(cache: Path, split: str) -> Faces:
    labels = np.load(cache / f"{split}.npz")
    pixels = np.asarray(np.memmap(cache / f"{split}.pixels", np.uint8, "r"))
    shapes = labels["shapes"]
    pieces = np.split(pixels, np.cumsum(shapes.prod(1))[:-1])
    mirror = geometry.affine(-1, 0, shapes[:, 1] - 1, 0, 1, 0)
    points, yaw = labels["points"], labels["yaw"]
    return Faces(
        points=np.concatenate([points, geometry.transform(mirror, points)[:, geometry.MIRROR]]),
        yaw=np.concatenate([yaw, -yaw]),
        pitch=np.tile(labels["pitch"], 2),
        weight=np.tile([_SOURCE_WEIGHTS.get(source, 1.0) for source in labels["source"]], 2),
        from_photo=np.concatenate([np.broadcast_to(np.eye(3), mirror.shape), mirror]),
        _photos=[piece.reshape(shape) for piece, shape in zip(pieces, shapes)],
    )


def _write_cache(folder: Path, cache: Path, split: str) -> None:
    with (folder / f"{split}.csv").open() as file:
        rows = list(csv.reader(file))[1:]
    shapes = []
    with replacing(cache / f"{split}.pixels") as pixels:
        for row in rows:
            photo = cv2.imread(str(folder / row[0]))
            if photo is None:
                raise OSError(f"cannot read {folder / row[0]}")
            pixels.write(photo.tobytes())
            shapes.append(photo.shape)
    numbers = np.array([row[2:] for row in rows], float)
    with replacing(cache / f"{split}.npz") as labels:
        np.savez(
            labels,
            shapes=shapes,
            source=[row[1] for row in rows],
            yaw=numbers[:, 0],
            pitch=numbers[:, 1],
            points=numbers[:, 2:].reshape(len(rows), -1, 2),
        )


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("folder", type=Path, help="holds train.csv, validation.csv and the photos")
    parser.add_argument("cache", type=Path)
    arguments = parser.parse_args()
    for split in SPLITS:
        _write_cache(arguments.folder, arguments.cache, split)


if __name__ == "__main__":
    main()
