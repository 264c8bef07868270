"""Where the 41-point steps should put the contour, so that the library's spline meets the labels.

The library draws the 19 points of the contour from the 9 of a 41-point shape with a smoothing
spline, which passes near its points and not through them. Drawn through the labels' own 9 points,
the contour of a validation photo lies 0.58 % of the face's side from the 19 labels; through the 9
that `spline_targets` finds, 0.42 %. The tracking networks and the cascades learn those 9.
"""

import numpy as np

from training import geometry
from training.library import shim
from training.native import address

CONTOUR = 19
_SPARSE = 9  # the contour's points among the 41
_STEPS = 12
_NUDGE = 1e-3  # of the face's side, for the derivatives


def drawn_contours(shapes41: np.ndarray) -> np.ndarray:
    """[faces, 19, 2]: the library's contour through each 41-point shape, NaN where none is."""
    shapes = np.ascontiguousarray(shapes41, np.float32)
    contours = np.full((len(shapes), CONTOUR, 2), np.nan, np.float32)
    shim().shim_contours41(address(shapes), len(shapes), address(contours))
    return contours.astype(float)


def spline_targets(points: np.ndarray) -> np.ndarray:
    """[faces, 9, 2] for the labels [faces, 103, 2]: damped Gauss-Newton steps from the labels' own
    9 points, each kept only where it brings the contour nearer, with its damping eased after a
    step kept and raised after one refused. A face whose contour cannot be drawn keeps its labels.
    """
    labels = points[:, :CONTOUR]
    shapes = points[:, geometry.SHAPE41].astype(float)
    drawn = drawn_contours(shapes)
    nudge = _NUDGE * geometry.side_of(points)
    damping = np.full(len(points), 1e-3)
    parameters = 2 * _SPARSE
    for _ in range(_STEPS):
        miss = (drawn - labels).reshape(len(points), -1)
        slopes = np.empty((len(points), miss.shape[1], parameters))
        for k in range(parameters):
            moved = shapes.copy()
            moved[:, k // 2, k % 2] += nudge
            moves = (drawn_contours(moved) - drawn).reshape(len(points), -1)
            slopes[:, :, k] = moves / nudge[:, None]
        across = np.swapaxes(slopes, 1, 2)
        normal = across @ slopes
        scale = np.trace(normal, axis1=1, axis2=2) / parameters
        normal += (damping * scale)[:, None, None] * np.eye(parameters)
        usable = np.isfinite(normal).all((1, 2)) & np.isfinite(miss).all(1)
        step = np.zeros((len(points), parameters))
        step[usable] = np.linalg.solve(normal[usable], (across @ miss[..., None])[usable])[..., 0]
        tried = shapes.copy()
        tried[:, :_SPARSE] -= step.reshape(-1, _SPARSE, 2)
        drawn_tried = drawn_contours(tried)
        # A contour that cannot be drawn misses by NaN, and so is never nearer.
        nearer = usable & (((drawn_tried - labels) ** 2).sum((1, 2)) < (miss**2).sum(1))
        shapes[nearer], drawn[nearer] = tried[nearer], drawn_tried[nearer]
        damping = np.where(nearer, damping / 3, damping * 10)
    fitted = shapes[:, :_SPARSE]
    undrawn = ~np.isfinite(drawn).all((1, 2))
    fitted[undrawn] = points[undrawn][:, geometry.SHAPE41[:_SPARSE]]
    return fitted
