"""Trains one recipe in float. An interrupted run goes on from its last checkpoint."""

import argparse
import pickle
import time
import zlib
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import cv2
import numpy as np
import torch

from training.files import replacing
from training.networks import definition, model
from training.networks.optimiser import Optimiser
from training.networks.recipes import RECIPES, Recipe
from training.networks.samples import Samples
from training.networks.tasks import Batch

_WARM_UP = 150  # steps
_REPORTS = 20
# From this share of a run on, the normalisations are fixed: the network then learns as it will
# run, without the noise of batch statistics. A run that goes on from another keeps them fixed.
_FREEZE_AT = 0.5


def read_state(path: Path) -> model.Arrays:
    return dict(np.load(path))


class Training:
    def __init__(self, name: str, recipe: Recipe, cache: Path, data: Path, work: Path):
        self._name, self._recipe, self._work = name, recipe, work
        self._seed = zlib.crc32(name.encode())
        self._samples = Samples(recipe, cache, data, "train")
        self._validation = Samples(recipe, cache, data, "validation").plain()
        self._steps = recipe.samples // (model.BATCH * recipe.batches)
        self._checkpoint = work / f"{name}.checkpoint"

        network = definition.networks()[recipe.network]
        if recipe.start:
            self._state = read_state(work / f"{recipe.start}.npz")
        else:
            mean = np.mean([batch.targets for batch in self._samples.plain(256)], (0, 1))
            self._state = model.initial_state(network, np.random.default_rng(self._seed), mean)
        self._optimiser = Optimiser(self._state, model.trainable(network))
        if self._checkpoint.exists():
            state, moments = pickle.loads(self._checkpoint.read_bytes())
            for key, array in state.items():
                self._state[key][:] = array
            self._optimiser.restore(moments)
        self._graphs = [model.Graph(network, self._state, t == 0) for t in range(recipe.threads)]

    def _learn_from_batches(self, thread: int, step: int) -> float:
        graph = self._graphs[thread]
        for gradient in graph.gradients.values():
            gradient.fill(0)
        frozen = self._recipe.start is not None or step >= _FREEZE_AT * self._steps
        errors = []
        for index in range(thread, self._recipe.batches, self._recipe.threads):
            batch = self._samples.draw(np.random.default_rng([self._seed, step, index]))
            outputs = graph.forward(batch.images, frozen)
            error, gradient = self._samples.task.loss(outputs, batch)
            graph.backward(gradient)
            errors.append(error.mean())
        return float(np.mean(errors))

    def _step(self, pool: ThreadPoolExecutor, step: int) -> float:
        others = [
            pool.submit(self._learn_from_batches, t, step) for t in range(1, len(self._graphs))
        ]
        errors = [self._learn_from_batches(0, step)] + [other.result() for other in others]
        gradients = self._graphs[0].gradients
        for graph in self._graphs[1:]:
            for name, gradient in graph.gradients.items():
                gradients[name] += gradient
        rate = self._recipe.rate * min((step + 1) / _WARM_UP, 1) * (1 - step / self._steps)
        self._optimiser.update(gradients, rate)
        return float(np.mean(errors))

    def error_on(self, batches: list[Batch]) -> float:
        graph, task = self._graphs[0], self._samples.task
        return float(np.mean([task.loss(graph.forward(b.images, True), b)[0] for b in batches]))

    def run(self) -> None:
        started = time.monotonic()
        with ThreadPoolExecutor() as pool:
            for report in range(1, _REPORTS + 1):
                steps = range(self._optimiser.steps, self._steps * report // _REPORTS)
                if not steps:
                    continue
                error = np.mean([self._step(pool, step) for step in steps])
                if not np.isfinite(error):
                    raise ArithmeticError(f"{self._name} has diverged")
                with replacing(self._checkpoint) as file:
                    pickle.dump((self._state, self._optimiser.moments()), file)
                print(
                    f"{self._name}: {100 * report // _REPORTS:3} %"
                    f"  {(time.monotonic() - started) / 60:5.1f} min  training {error:.3f}"
                    f"  validation {self.error_on(self._validation):.3f}",
                    flush=True,
                )
        with replacing(self._work / f"{self._name}.npz") as file:
            np.savez(file, **self._state)
        self._checkpoint.unlink()


def parse_arguments(description: str) -> argparse.Namespace:
    """The command line of every tool that works on one recipe, which gets one core."""
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("recipe", choices=RECIPES)
    parser.add_argument("cache", type=Path, help="the decoded photos")
    parser.add_argument("data", type=Path, help="the model data")
    parser.add_argument("work", type=Path, help="the float networks")
    cv2.setNumThreads(0)
    torch.set_num_threads(1)
    torch.set_flush_denormal(True)
    return parser.parse_args()


def main() -> None:
    args = parse_arguments(__doc__)
    Training(args.recipe, RECIPES[args.recipe], args.cache, args.data, args.work).run()


if __name__ == "__main__":
    main()
