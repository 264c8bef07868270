"""Makes a photo look as if another camera had taken it in other light.

Every function takes and returns a B, G, R uint8 image of any size, and moves no point.
"""

import functools
from dataclasses import dataclass

import cv2
import numpy as np

Random = np.random.Generator

_LUMA = np.array([0.114, 0.587, 0.299])
_NOISE_SIDE = 1024


def chance(rng: Random, probability: float) -> bool:
    return rng.random() < probability


def between(rng: Random, low: float, high: float) -> float:
    return low + (high - low) * rng.random()


def recolour(rng: Random, image: np.ndarray) -> np.ndarray:
    """Saturation, white balance, exposure, contrast and gamma."""
    draw = rng.standard_normal(8)
    saturation = 0.0 if chance(rng, 0.06) else np.exp(0.3 * draw[0])
    gain = np.exp(0.07 * draw[1:4] * min(saturation, 1) + 0.16 * draw[4])
    brightness = sum(cv2.mean(image[::4])) / 3 + 1
    if chance(rng, 0.06 if brightness > 80 else 0.3):
        gain *= min(between(rng, 35, 100) / brightness, 3)
    contrast = np.exp(0.17 * draw[5] - 0.03)
    matrix = np.empty((3, 4))
    matrix[:, :3] = (saturation * np.eye(3) + (1 - saturation) * _LUMA) * contrast
    matrix[:, 3] = brightness * (1 - contrast + 0.06 * draw[6])
    image = cv2.transform(image, matrix * gain[:, None])
    return cv2.LUT(image, _gamma_table(round(draw[7] * 4))) if chance(rng, 0.5) else image


@functools.cache
def _gamma_table(step: int) -> np.ndarray:
    return np.rint(255 * np.linspace(0, 1, 256) ** np.exp(step / 17 - 0.03)).astype(np.uint8)


def shade(rng: Random, image: np.ndarray) -> np.ndarray:
    """Uneven light: a soft field, or now and then one with the hard edges of a shadow."""
    cells = int(between(rng, 2, 6))
    size = image.shape[1::-1]
    field = cv2.resize(rng.integers(60, 180, (cells, cells), np.uint8), size)
    if chance(rng, 0.25):
        field = cv2.blur(cv2.threshold(field, 120, between(rng, 30, 90), 0)[1] + 70, (3, 3))
    return cv2.multiply(image, cv2.cvtColor(field, cv2.COLOR_GRAY2BGR), scale=1 / 128)


def cover(
    rng: Random, image: np.ndarray, texture: np.ndarray, centre: np.ndarray, extent: float
) -> np.ndarray:
    """Hides an oval or a bar some `extent` pixels across behind a piece of `texture`."""
    height, width = image.shape[:2]
    piece = int(between(rng, 0.02, 0.4) * min(texture.shape[:2])) + 1
    top, left = (int(rng.random() * (size - piece)) for size in texture.shape[:2])
    front = cv2.resize(texture[top : top + piece, left : left + piece], (width, height))
    aspect = between(rng, 1, 2.2)
    box = (tuple(centre), (extent * aspect, extent / aspect), between(rng, 0, 180))
    mask = np.zeros((height, width), np.uint8)
    if chance(rng, 0.6):
        cv2.ellipse(mask, box, 1, cv2.FILLED)
    else:
        cv2.fillConvexPoly(mask, cv2.boxPoints(box).astype(np.int32), 1)
    return cv2.copyTo(front, mask, image.copy())


def _unit(vector: np.ndarray) -> np.ndarray:
    return vector / (np.linalg.norm(vector) + 1e-9)


def _turned(vector: np.ndarray, degrees: float) -> np.ndarray:
    cos, sin = np.cos(np.radians(degrees)), np.sin(np.radians(degrees))
    return np.array([cos * vector[0] - sin * vector[1], sin * vector[0] + cos * vector[1]])


def _lay(rng: Random, image: np.ndarray, front: np.ndarray, mask: np.ndarray) -> np.ndarray:
    """`front` where `mask` is 1, with an edge softened by a pixel or so as a lens would."""
    alpha = cv2.GaussianBlur(mask.astype(np.float32), (0, 0), between(rng, 0.4, 1.2))[..., None]
    return (front * alpha + image * (1 - alpha)).round().clip(0, 255).astype(np.uint8)


def _skin(rng: Random, image: np.ndarray, near: np.ndarray, side: float) -> np.ndarray:
    """The colour of the face's own skin about `near`, a little lighter or darker."""
    reach = max(int(0.06 * side), 1)
    x, y = np.clip(near.round().astype(int), reach, np.array(image.shape[1::-1]) - reach - 1)
    colour = np.median(image[y - reach : y + reach + 1, x - reach : x + reach + 1], (0, 1))
    if chance(rng, 0.15):  # a glove or a sleeve
        return rng.uniform(20, 235, 3)
    return colour * np.exp(rng.normal(0, 0.12) + rng.normal(0, 0.04, 3))


def _shading(rng: Random, shape: tuple[int, ...]) -> np.ndarray:
    """Light that falls off across the picture in some direction, as [height, width, 1]."""
    ramp = np.linspace(between(rng, 0.7, 1), between(rng, 1, 1.25), 64, dtype=np.float32)
    ramp = np.ascontiguousarray(np.rot90(np.tile(ramp, (64, 1)), int(rng.random() * 4)))
    return cv2.resize(ramp, shape[::-1])[..., None]


@dataclass(frozen=True)
class LowerFace:
    """Where a face's mouth and chin lie in an image, and the face's side, in its pixels."""

    mouth: np.ndarray
    chin: np.ndarray
    side: float

    def between(self, rng: Random, low: float, high: float) -> np.ndarray:
        """A point on the line from the mouth (0) to the chin (1), drawn from `low` to `high`."""
        return self.mouth + (self.chin - self.mouth) * between(rng, low, high)


def hand(rng: Random, image: np.ndarray, face: LowerFace) -> np.ndarray:
    """A hand over the mouth or the chin: an arm from below or aside, a palm, and fingers
    reaching across, of the face's own skin, shaded, with dark creases."""
    mouth, side = face.mouth, face.side
    down = _unit(face.chin - mouth)
    target = face.between(rng, -0.2, 1.1) + rng.normal(0, 0.04 * side, 2)
    reach = _turned(-down, between(rng, -100, 100))  # from the wrist to the fingertips
    across = _turned(reach, 90)
    size = side * between(rng, 0.35, 0.6)
    palm = target - reach * size * between(rng, 0.1, 0.45)
    mask, creases = np.zeros(image.shape[:2], np.uint8), np.zeros(image.shape[:2], np.uint8)

    def line(mask: np.ndarray, start: np.ndarray, end: np.ndarray, width: float) -> None:
        ends = (tuple(map(int, point.round())) for point in (start, end))
        cv2.line(mask, *ends, 1, max(int(width), 1), cv2.LINE_AA)

    angle = float(np.degrees(np.arctan2(reach[1], reach[0])))
    cv2.ellipse(mask, (tuple(map(float, palm)), (0.6 * size, 0.52 * size), angle), 1, cv2.FILLED)
    line(mask, palm, palm - reach * 3 * side, 0.45 * size)  # the arm, out of the picture
    fingers = int(between(rng, 3, 5))
    width = 0.52 * size / fingers
    bend = between(rng, -25, 25)
    for finger in range(fingers):
        root = palm + reach * 0.2 * size + across * (finger - (fingers - 1) / 2) * width
        tip = root + _turned(reach, bend * (1 + 0.2 * finger)) * size * between(rng, 0.4, 0.6)
        line(mask, root, tip, width)
        line(creases, root + across * width / 2, tip + across * width / 2, 1)
    thumb = palm - across * 0.25 * size
    line(mask, thumb, thumb + _turned(reach, -45) * 0.35 * size, 0.9 * width)

    front = _skin(rng, image, mouth - down * 0.25 * side, side) * _shading(rng, image.shape[:2])
    front *= 1 - 0.35 * cv2.GaussianBlur(creases.astype(np.float32), (3, 3), 0)[..., None]
    return _lay(rng, image, front, mask)


def held_object(rng: Random, image: np.ndarray, texture: np.ndarray, face: LowerFace) -> np.ndarray:
    """Something held under the chin or before the mouth: a phone, a cup, a microphone, a
    collar. Its upper edge lies between the mouth and a little below the chin."""
    edge, side = face.between(rng, 0.2, 1.25), face.side  # the middle of the upper edge
    width = side * between(rng, 0.25, 1.1)
    below = _turned(_unit(face.chin - face.mouth), rng.normal(0, 15))
    # The angle that turns a box's height along `below`.
    angle = float(np.degrees(np.arctan2(-below[0], below[1])))
    mask = np.zeros(image.shape[:2], np.uint8)
    if chance(rng, 0.6):
        box = (tuple(map(float, edge + below * 2 * side)), (width, 4 * side), angle)
        cv2.fillConvexPoly(mask, cv2.boxPoints(box).round().astype(np.int32), 1)
    else:
        middle = tuple(map(float, edge + below * width * 0.45))
        box = (middle, (width, width * between(rng, 0.7, 1.1)), angle)
        cv2.ellipse(mask, box, 1, cv2.FILLED)
    if chance(rng, 0.5):
        piece = int(between(rng, 0.05, 0.5) * min(texture.shape[:2])) + 1
        top, left = (int(rng.random() * (size - piece)) for size in texture.shape[:2])
        front = cv2.resize(texture[top : top + piece, left : left + piece], image.shape[1::-1])
    else:
        front = rng.uniform(0, 255, 3) * _shading(rng, image.shape[:2])
    return _lay(rng, image, front, mask)


def lower_face_cover(
    rng: Random, image: np.ndarray, texture: np.ndarray, face: LowerFace
) -> np.ndarray:
    """A hand or a held object over the mouth and the chin."""
    if chance(rng, 0.6):
        return hand(rng, image, face)
    return held_object(rng, image, texture, face)


def refocus(rng: Random, image: np.ndarray, grain: float) -> np.ndarray:
    """Defocus, motion blur or, as most photos are soft, sharpening."""
    kind = rng.random()
    if kind < 0.1:
        return cv2.GaussianBlur(image, (0, 0), grain * between(rng, 0.5, 1.4))
    if kind < 0.18:
        reach = max(1, round(grain * between(rng, 1, 3)))
        angle = between(rng, 0, np.pi)
        x, y = round(reach * np.cos(angle)), round(reach * np.sin(angle))
        streak = np.zeros((2 * reach + 1, 2 * reach + 1), np.float32)
        cv2.line(streak, (reach - x, reach - y), (reach + x, reach + y), 1)
        streak += streak[::-1, ::-1]
        return cv2.filter2D(image, -1, streak / streak.sum())
    if kind < 0.5:
        amount = between(rng, 0.3, 1.8)
        soft = cv2.GaussianBlur(image, (3, 3) if grain < 1.5 or kind < 0.34 else (5, 5), 0)
        return cv2.addWeighted(image, 1 + amount, soft, -amount, 0)
    return image


@functools.cache
def _noise(is_gray: bool) -> np.ndarray:
    """Around 128 with a deviation of 32."""
    shape = (_NOISE_SIDE, _NOISE_SIDE, 1 if is_gray else 3)
    values = 128 + 32 * np.random.default_rng(0).standard_normal(shape, np.float32)
    return np.rint(values).clip(0, 255).astype(np.uint8).repeat(3 if is_gray else 1, 2)


def add_noise(rng: Random, image: np.ndarray) -> np.ndarray:
    height, width = image.shape[:2]
    top, left = (int(rng.random() * (_NOISE_SIDE - size)) for size in (height, width))
    noise = _noise(chance(rng, 0.5))[top : top + height, left : left + width]
    weight = (1 + 11 * rng.random() ** 2) / 32
    return cv2.addWeighted(image, 1, noise, weight, -128 * weight)


def through_jpeg(rng: Random, image: np.ndarray) -> np.ndarray:
    quality = [cv2.IMWRITE_JPEG_QUALITY, int(between(rng, 25, 85))]
    return cv2.imdecode(cv2.imencode(".jpg", image, quality)[1], cv2.IMREAD_COLOR)


def through_yuv(image: np.ndarray) -> np.ndarray:
    """One chroma sample to four pixels, as in an NV21 frame. An odd-sized image stays as it is."""
    if image.shape[0] % 2 or image.shape[1] % 2:
        return image
    return cv2.cvtColor(cv2.cvtColor(image, cv2.COLOR_BGR2YUV_I420), cv2.COLOR_YUV2BGR_I420)


def rephotograph(rng: Random, image: np.ndarray, grain: float = 1.0) -> np.ndarray:
    """A random choice of all the above but `cover`. Blurs are some `grain` pixels wide."""
    if chance(rng, 0.3):
        image = shade(rng, image)
    if chance(rng, 0.85):
        image = recolour(rng, image)
    image = refocus(rng, image, grain)
    if chance(rng, 0.35):
        image = add_noise(rng, image)
    if chance(rng, 0.1):
        image = through_jpeg(rng, image)
    return through_yuv(image) if chance(rng, 0.3) else image
