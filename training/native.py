"""Loads the recipe's shared libraries, which `make train` builds into $QEL_TRAINING_LIBS."""

import ctypes
import functools
import os
from pathlib import Path

import numpy as np

ROOT = Path(__file__).resolve().parent.parent


@functools.cache
def load(name: str) -> ctypes.CDLL:
    folder = Path(os.environ.get("QEL_TRAINING_LIBS", ROOT / "build/host/training"))
    return ctypes.CDLL(str(folder / f"lib{name}.so"))


def address(array: np.ndarray) -> ctypes.c_void_p:
    """The caller keeps `array` alive while the address is in use."""
    assert array.flags.c_contiguous
    return ctypes.c_void_p(array.ctypes.data)
