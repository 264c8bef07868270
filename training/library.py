"""The library's own shapes, crops and engine, through training/shim/. Images are B, G, R."""

import ctypes

import numpy as np

from training import native
from training.native import address


def shim() -> ctypes.CDLL:
    return native.load("training_shim")


def template(name: str) -> np.ndarray:
    """A reference shape of shim/templates.cpp as [points, 2], its rows one after another."""
    points = ctypes.POINTER(ctypes.c_float)()
    count = shim().shim_template(name.encode(), ctypes.byref(points))
    if count == 0:
        raise KeyError(name)
    return np.ctypeslib.as_array(points, (count, 2)).astype(float)


def run_network(name: str, pack: bytes, images: np.ndarray, outputs: int) -> np.ndarray:
    """[images, outputs] from the real engine."""
    results = np.empty((len(images), outputs), np.float32)
    run = shim().shim_run_network
    run.restype = ctypes.c_bool
    if not run(name.encode(), pack, address(images), len(images), address(results)):
        raise RuntimeError(f"the engine cannot run {name}")
    return results


def _crop(function: str, image: np.ndarray, side: int, *arguments: np.ndarray | int) -> np.ndarray:
    crop = np.empty((side, side, 3), np.uint8)
    passed = [address(value) if isinstance(value, np.ndarray) else value for value in arguments]
    height, width = image.shape[:2]
    status = getattr(shim(), function)(address(image), width, height, *passed, address(crop), side)
    if status != 0:
        raise RuntimeError(f"{function} has failed with {status}")
    return crop


def warp_bgr(image: np.ndarray, points: np.ndarray, reference: np.ndarray, side: int) -> np.ndarray:
    pairs = (np.ascontiguousarray(shape, np.float32) for shape in (points, reference))
    return _crop("shim_warp_bgr", image, side, *pairs, len(points))


def normface_input(
    image: np.ndarray, square: tuple[int, int, int], side: int
) -> tuple[np.ndarray, np.ndarray]:
    """The network's input for a face at x, y of a side, and its window: x, y, width, height."""
    window = np.zeros(4, np.int32)
    return _crop("shim_normface_input", image, side, np.array(square, np.int32), window), window


def aligned_face(image: np.ndarray, theta: np.ndarray, window: np.ndarray, side: int) -> np.ndarray:
    return _crop("shim_aligned_face", image, side, theta.astype(np.float32), window)
