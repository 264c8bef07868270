"""Point layouts and plane transforms.

Points are arrays [..., n, 2] of x and y, with pixel centres at whole numbers. Transforms are
[..., 3, 3] matrices, so `b @ a` is a followed by b. Leading axes run over a batch and broadcast.
"""

import numpy as np


def _down(first: int, last: int) -> list[int]:
    return list(range(first, last - 1, -1))


# Point i of a mirrored face is point MIRROR[i] of the original.
MIRROR = np.array(
    _down(18, 0)
    + (_down(34, 29) + _down(38, 35) + _down(24, 19) + _down(28, 25))
    + (_down(57, 51) + _down(62, 58) + _down(45, 39) + _down(50, 46))
    + _down(74, 63)
    + (_down(81, 75) + _down(86, 82) + _down(91, 87) + _down(94, 92))
    + _down(100, 95)
    + [101, 102]
)

# The smaller layouts, as indices into the 103 points.
SHAPE41 = np.array(
    [0, 2, 4, 6, 9, 12, 14, 16, 18, 19, 22, 24, 27, 29, 31, 34, 36, 39, 42, 45, 48]
    + [51, 54, 57, 60, 63, *range(65, 73), 74, 75, 78, 81, 84, 89, 93]
)
SHAPE51 = np.concatenate([np.arange(19), SHAPE41[9:]])
LEFT_EYEBROW = np.arange(19, 29)
LEFT_EYE = np.array([*range(39, 51), 95, 96, 97])
LIPS = np.arange(75, 95)
CHIN = 9  # the middle of the contour
# The inner upper lip's points, each above the inner lower lip's point in the other row.
INNER_LIPS = LIPS[np.array([[13, 14, 15], [19, 18, 17]])]


def transform(matrix: np.ndarray, points: np.ndarray) -> np.ndarray:
    return points @ matrix[..., :2, :2].swapaxes(-1, -2) + matrix[..., None, :2, 2]


def affine(xx, xy, x, yx, yy, y) -> np.ndarray:
    """The transform with the rows (xx, xy, x) and (yx, yy, y), from numbers or arrays."""
    entries = (xx, xy, x, yx, yy, y, 0, 0, 1)
    flat = np.empty(np.broadcast(*entries).shape + (9,))
    for index, entry in enumerate(entries):
        flat[..., index] = entry
    return flat.reshape(flat.shape[:-1] + (3, 3))


def translation(offset: np.ndarray) -> np.ndarray:
    return affine(1, 0, offset[..., 0], 0, 1, offset[..., 1])


def rotation(radians, scale=1.0) -> np.ndarray:
    cos, sin = scale * np.cos(radians), scale * np.sin(radians)
    return affine(cos, -sin, 0, sin, cos, 0)


def about(centre: np.ndarray, matrix: np.ndarray) -> np.ndarray:
    """`matrix` with `centre` for its origin."""
    return translation(centre) @ matrix @ translation(-centre)


def fit_similarity(source: np.ndarray, target: np.ndarray) -> np.ndarray:
    """The least-squares similarity that takes `source` onto `target`."""
    p, q = (points[..., 0] + 1j * points[..., 1] for points in (source, target))
    p_mean, q_mean = p.mean(-1), q.mean(-1)
    p = p - p_mean[..., None]
    turn = (p.conj() * q).sum(-1) / (p.conj() * p).real.sum(-1)
    shift = q_mean - turn * p_mean
    return affine(turn.real, -turn.imag, shift.real, turn.imag, turn.real, shift.imag)


def scale_of(matrix: np.ndarray) -> np.ndarray:
    return np.sqrt(np.abs(np.linalg.det(matrix)))


def side_of(points: np.ndarray) -> np.ndarray:
    """The larger of width and height: for 103 points, the unit in which errors are given."""
    return np.ptp(points, axis=-2).max(-1)


def box_centre(points: np.ndarray) -> np.ndarray:
    return (points.min(-2) + points.max(-2)) / 2


def distance(a: np.ndarray, b: np.ndarray) -> np.ndarray:
    return np.linalg.norm(a - b, axis=-1)


def spread(points: np.ndarray) -> np.ndarray:
    """The root mean square distance of the points from their centroid: their size."""
    centred = points - points.mean(-2, keepdims=True)
    return np.sqrt((centred**2).sum(-1).mean(-1))


def mouth_gap(points: np.ndarray) -> np.ndarray:
    """The gap between the middles of the inner lips of 103 points, about as the lips patch of
    preview measures it, where a mouth is 109 wide."""
    width = distance(points[..., LIPS[0], :], points[..., LIPS[6], :])
    return 109 * distance(points[..., LIPS[14], :], points[..., LIPS[18], :]) / width


def shut_lips(points: np.ndarray, below: float) -> np.ndarray:
    """The 103 points with each inner pair of the lips merged where `mouth_gap` is below `below`."""
    shut = points.copy()
    upper, lower = INNER_LIPS
    middle = (points[..., upper, :] + points[..., lower, :]) / 2
    touching = (mouth_gap(points) < below)[..., None, None]
    shut[..., upper, :] = np.where(touching, middle, points[..., upper, :])
    shut[..., lower, :] = np.where(touching, middle, points[..., lower, :])
    return shut
