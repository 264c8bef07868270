"""Draws batches for a recipe."""

from pathlib import Path

import numpy as np

from training import faces
from training.networks.crops import Views
from training.networks.model import BATCH
from training.networks.recipes import Recipe
from training.networks.tasks import Batch


class Samples:
    def __init__(self, recipe: Recipe, cache: Path, data: Path, split: str):
        self.task = recipe.task(data)
        self._faces = faces.load(cache, split)
        self._emphasis = recipe.emphasis(self._faces)
        self._shares = np.cumsum(self._faces.weight * self._emphasis)

    def draw(self, rng: np.random.Generator, augmented: bool = True) -> Batch:
        indices = np.searchsorted(self._shares, rng.random(BATCH) * self._shares[-1])
        return self.task.batch(rng, Views.draw(rng, self._faces, indices, augmented))

    def plain(self, limit: int = 1024) -> list[Batch]:
        """For measuring: always the same unaugmented crops, of the faces that the recipe is for."""
        rng = np.random.default_rng(0)
        indices = rng.permutation(np.flatnonzero(self._emphasis > 0.5))[:limit]
        rows = np.resize(indices, (-(-len(indices) // BATCH), BATCH))
        return [self.task.batch(rng, Views.draw(rng, self._faces, row, False)) for row in rows]
