"""Trains one recipe in float. An interrupted run goes on from its last checkpoint, and a run whose
checkpoint is gone from the network's pack in the data, unless the recipe starts from another that
has been given more samples since the pack was made."""

import argparse
import fcntl
import json
import os
import pickle
import time
import zlib
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import cv2
import numpy as np
import torch

from training.files import replacing
from training.networks import definition, model, unpack
from training.networks.optimiser import Optimiser
from training.networks.recipes import RECIPES, Recipe
from training.networks.samples import Samples
from training.networks.tasks import Batch

_WARM_UP = 150  # steps
_REPORTS = 20
# From this share of a run on, the normalisations are fixed: the network then learns as it will
# run, without the noise of batch statistics. A run that goes on from another keeps them fixed.
_FREEZE_AT = 0.5
_SEEN = "samples_seen"  # the entry of a finished run's file that says how many its network saw
# How many samples each pack of the data has seen, counting those of the runs it went on from.
SEEN_BY_PACKS = Path(__file__).with_name("seen_by_packs.json")


def read_state(path: Path) -> tuple[model.Arrays, int]:
    """A finished run's parameters, and the samples that its network has seen in all."""
    state = dict(np.load(path))
    return state, int(state.pop(_SEEN))


def seen_by_packs() -> dict[str, int]:
    return json.loads(SEEN_BY_PACKS.read_text())


def record_seen(network: str, seen: int) -> None:
    """Sets the count of a network's pack. Packs are made side by side, so the file is read and
    replaced under a lock on its folder, and no pack's count is lost to another's."""
    folder = os.open(SEEN_BY_PACKS.parent, os.O_RDONLY)
    try:
        fcntl.flock(folder, fcntl.LOCK_EX)
        counts = seen_by_packs() | {network: seen}
        with replacing(SEEN_BY_PACKS) as file:
            file.write((json.dumps(counts, indent=2, sort_keys=True) + "\n").encode())
    finally:
        os.close(folder)  # and with it the lock


def planned(recipe: Recipe) -> int:
    """The samples that a recipe's network will have seen in all, those of its starts included."""
    return recipe.samples + (planned(RECIPES[recipe.start]) if recipe.start else 0)


def trained_state(name: str, work: Path) -> tuple[model.Arrays, int]:
    """A recipe's finished run, or else where its checkpoint stands."""
    finished = work / f"{name}.npz"
    if finished.exists():
        return read_state(finished)
    state, (steps, *_), before, _ = pickle.loads((work / f"{name}.checkpoint").read_bytes())
    return state, before + steps * model.BATCH * RECIPES[name].batches


class Training:
    def __init__(self, name: str, recipe: Recipe, cache: Path, data: Path, work: Path):
        self._name, self._recipe, self._work = name, recipe, work
        self._seed = zlib.crc32(name.encode())
        self._samples = Samples(recipe, cache, data, "train")
        self._validation = Samples(recipe, cache, data, "validation").plain()
        self._checkpoint = work / f"{name}.checkpoint"

        network = definition.networks()[recipe.network]
        pack = data / f"{recipe.network}.bin"
        self._goes_on = recipe.start is not None or pack.exists()
        seen = seen_by_packs().get(recipe.network, 0)
        # A started run goes on from the pack if that was made after its start had trained as far
        # as its recipe says, as on a new machine; after a start trained further, from its result.
        from_pack = pack.exists() and (not recipe.start or seen >= planned(RECIPES[recipe.start]))
        if from_pack:
            self._state = unpack.state_from_pack(network, pack.read_bytes())
            self._before, total = seen, planned(recipe)
        elif recipe.start:
            self._state, self._before = read_state(work / f"{recipe.start}.npz")
            total = self._before + recipe.samples
        else:
            mean = np.mean([batch.targets for batch in self._samples.plain(256)], (0, 1))
            self._state = model.initial_state(network, np.random.default_rng(self._seed), mean)
            self._before, total = 0, recipe.samples
        self._optimiser = Optimiser(self._state, model.trainable(network))
        if self._checkpoint.exists():
            state, moments, self._before, total = pickle.loads(self._checkpoint.read_bytes())
            for key, array in state.items():
                self._state[key][:] = array
            self._optimiser.restore(moments)
        self._total = total
        self._steps = max(total - self._before, 0) // (model.BATCH * recipe.batches)
        self._rate = recipe.rate(self._steps * model.BATCH * recipe.batches, self._goes_on)
        self._graphs = [model.Graph(network, self._state, t == 0) for t in range(recipe.threads)]

    def _learn_from_batches(self, thread: int, step: int) -> float:
        graph = self._graphs[thread]
        for gradient in graph.gradients.values():
            gradient.fill(0)
        frozen = self._goes_on or step >= _FREEZE_AT * self._steps
        errors = []
        for index in range(thread, self._recipe.batches, self._recipe.threads):
            rng = np.random.default_rng([self._seed, self._before, step, index])
            batch = self._samples.draw(rng)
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
        rate = self._rate * min((step + 1) / _WARM_UP, 1) * (1 - step / self._steps)
        self._optimiser.update(gradients, rate)
        return float(np.mean(errors))

    def error_on(self, batches: list[Batch]) -> float:
        graph, task = self._graphs[0], self._samples.task
        return float(np.mean([task.loss(graph.forward(b.images, True), b)[0] for b in batches]))

    def run(self) -> None:
        started = time.monotonic()
        print(
            f"{self._name}: from {self._before:,} samples seen,"
            f" at step {self._optimiser.steps:,} of {self._steps:,}"
            f"  validation {self.error_on(self._validation):.3f}",
            flush=True,
        )
        with ThreadPoolExecutor() as pool:
            for report in range(1, _REPORTS + 1):
                steps = range(self._optimiser.steps, self._steps * report // _REPORTS)
                if not steps:
                    continue
                error = np.mean([self._step(pool, step) for step in steps])
                if not np.isfinite(error):
                    raise ArithmeticError(f"{self._name} has diverged")
                with replacing(self._checkpoint) as file:
                    moments = self._optimiser.moments()
                    pickle.dump((self._state, moments, self._before, self._total), file)
                print(
                    f"{self._name}: {100 * report // _REPORTS:3} %"
                    f"  {(time.monotonic() - started) / 60:5.1f} min  training {error:.3f}"
                    f"  validation {self.error_on(self._validation):.3f}",
                    flush=True,
                )
        seen = self._before + self._steps * model.BATCH * self._recipe.batches
        with replacing(self._work / f"{self._name}.npz") as file:
            np.savez(file, **self._state, **{_SEEN: np.array(seen)})
        self._checkpoint.unlink(missing_ok=True)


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
