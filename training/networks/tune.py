"""Trains a packed network further as the engine runs it, and writes the pack back if the engine
does better with it.

A float network loses 5 to 10 % of its accuracy to quantisation, and a network trained in float
never learns to live with it. Here every weight and every layer result is rounded to the codes of
the pack's own records in the forward pass, and the gradient passes the rounding as if it were not
there (a straight-through estimate). The records stay as they are, so the pack's layout, its
ranges and the library's arithmetic do not change: only codes, biases and slopes move.

A recipe's `tuned` samples are trained on so, after its pack is made, unless the pack's count says
that it has been tuned already. A run keeps a checkpoint in the work folder and goes on from it;
without one it starts from the pack in the data folder.
"""

import pickle
import time
import zlib
from dataclasses import dataclass
from pathlib import Path

import numpy as np
import torch

from training import library
from training.files import replacing
from training.networks import definition, model, reference, unpack
from training.networks.definition import Kind, Network, Record
from training.networks.pack import to_bytes
from training.networks.quantise import Quantised
from training.networks.recipes import RECIPES
from training.networks.samples import Samples
from training.networks.train import parse_arguments, planned, record_seen, seen_by_packs

_BATCHES = 4  # of 32 samples, to a step
# Adam's at the start, which falls to zero: of a weight, in its code steps; of a bias, in the code
# steps of its result; of a slope.
_WEIGHT_RATE = 0.01
_BIAS_RATE = 0.02
_SLOPE_RATE = 2e-4
_WARM_UP = 50  # steps
_REPORTS = 10


def _rounded(x: torch.Tensor, record: Record) -> torch.Tensor:
    """`x` at the nearest of the record's codes; the gradient passes within its limits."""
    low, high = record.limits
    held = x.clamp(low, high)
    return held + (torch.round(held / record.scale) * record.scale - held).detach()


def _result_records(network: Network, pack: bytes) -> list[Record]:
    records: list[Record] = []
    for layer in network.layers:
        keeps = layer.keeps_record and layer.inputs
        records.append(records[layer.inputs[0]] if keeps else unpack.record_of(pack, layer.record))
    return records


@dataclass
class _Parameters:
    """What moves, by layer index, as torch tensors in the layout of `model.Folded`."""

    weights: dict[int, torch.Tensor]
    biases: dict[int, torch.Tensor]
    slopes: dict[int, torch.Tensor]


class Rounded:
    """A pack's network in torch, rounded as the engine rounds it."""

    def __init__(self, network: Network, pack: bytes):
        self.network = network
        self.records = _result_records(network, pack)
        folded = model.fold(network, unpack.state_from_pack(network, pack))
        self.weight_records = {
            i: unpack.record_of(pack, network.layers[i].arrays[Kind.WEIGHT].record)
            for i in folded.weights
        }

        def tensor(array: np.ndarray) -> torch.Tensor:
            return torch.tensor(np.asarray(array, np.float32), requires_grad=True)

        self.parameters = _Parameters(
            {i: tensor(w) for i, w in folded.weights.items()},
            {i: tensor(b) for i, b in folded.biases.items()},
            {i: tensor(s) for i, s in folded.slopes.items()},
        )

    def _rounds_result(self, index: int) -> bool:
        layer = self.network.layers[index]
        return not (layer.is_float or layer.keeps_record or index == 0)

    def forward(self, images: np.ndarray) -> torch.Tensor:
        """[images, outputs]."""
        p = self.parameters
        weights = {i: _rounded(w, self.weight_records[i]) for i, w in p.weights.items()}
        folded = model.Folded(weights, p.biases, p.slopes)
        results = [reference.data(images)]
        for index, layer in enumerate(self.network.layers[1:], 1):
            x = reference.run_layer(layer, index, folded, [results[i] for i in layer.inputs])
            results.append(_rounded(x, self.records[index]) if self._rounds_result(index) else x)
        return results[-1].flatten(1)

    def quantised(self) -> Quantised:
        """The codes and values that `pack.to_bytes` writes."""
        p, weights = self.parameters, {}
        for index, weight in p.weights.items():
            record = self.weight_records[index]
            codes = torch.round(weight.detach() / record.scale) + record.zero_point
            weights[index] = codes.clamp(0, 255).numpy().astype(np.uint8)
        biases = {i: b.detach().numpy().astype(np.float64) for i, b in p.biases.items()}
        slopes = {i: s.detach().numpy().astype(np.float32) for i, s in p.slopes.items()}
        return Quantised(weights, biases, slopes, dict(self.weight_records), list(self.records))

    def pack(self) -> bytes:
        return to_bytes(self.network, self.quantised())

    def optimiser(self) -> torch.optim.Optimizer:
        """Adam, each weight and bias at a rate in proportion to its code step."""
        p, groups = self.parameters, []
        for index, weight in p.weights.items():
            step = self.weight_records[index].scale
            groups.append({"params": [weight], "lr": _WEIGHT_RATE * step})
            # A bias that the definition leaves at zero stays so. One whose record it fixes moves:
            # the record fixes only its scale.
            if self.network.has_bias(index):
                step = self.records[index].scale
                groups.append({"params": [p.biases[index]], "lr": _BIAS_RATE * step})
        groups += [{"params": [s], "lr": _SLOPE_RATE} for s in p.slopes.values()]
        for group in groups:
            group["initial_lr"] = group["lr"]
        return torch.optim.Adam(groups, betas=(0.9, 0.99))


class Tuning:
    def __init__(self, name: str, samples: int, cache: Path, data: Path, work: Path):
        recipe = RECIPES[name]
        self._name, self._data = name, data
        self._seed = zlib.crc32(f"{name} on the engine".encode())
        self._network = definition.networks()[recipe.network]
        self._original = (data / f"{recipe.network}.bin").read_bytes()
        self._train = Samples(recipe, cache, data, "train")
        self._validation = Samples(recipe, cache, data, "validation").plain()
        self._checkpoint = work / f"{name}.tune"
        self._model = Rounded(self._network, self._original)
        self._optimiser = self._model.optimiser()
        self._steps = samples // (model.BATCH * _BATCHES)
        self._step = 0
        saved = pickle.loads(self._checkpoint.read_bytes()) if self._checkpoint.exists() else {}
        # A checkpoint of another pack, made again since, would lay its codes on other records.
        if saved.get("pack") == zlib.crc32(self._original):
            for mine, theirs in zip(self._tensors(), saved["tensors"]):
                mine.data[:] = theirs
            self._optimiser.load_state_dict(saved["optimiser"])
            self._step = saved["step"]

    def _tensors(self) -> list[torch.Tensor]:
        p = self._model.parameters
        return [*p.weights.values(), *p.biases.values(), *p.slopes.values()]

    def _save(self) -> None:
        saved = {
            "tensors": [t.detach().clone() for t in self._tensors()],
            "optimiser": self._optimiser.state_dict(),
            "step": self._step,
            "pack": zlib.crc32(self._original),
        }
        with replacing(self._checkpoint) as file:
            pickle.dump(saved, file)

    def errors(self, pack: bytes | None = None) -> tuple[float, float]:
        """The validation error of the rounded network in torch, and of a pack on the engine."""
        task, rounded, engine = self._train.task, [], []
        pack = self._model.pack() if pack is None else pack
        name = self._network.name
        with torch.no_grad():
            for batch in self._validation:
                outputs = self._model.forward(batch.images).numpy().astype(float)
                packed = library.run_network(name, pack, batch.images, len(outputs[0]))
                rounded.append(task.loss(outputs, batch)[0].mean())
                engine.append(task.loss(packed.astype(float), batch)[0].mean())
        return float(np.mean(rounded)), float(np.mean(engine))

    def _learn(self, step: int) -> float:
        self._optimiser.zero_grad()
        errors = []
        for index in range(_BATCHES):
            rng = np.random.default_rng([self._seed, step, index])
            batch = self._train.draw(rng)
            outputs = self._model.forward(batch.images)
            error, gradient = self._train.task.loss(outputs.detach().numpy().astype(float), batch)
            outputs.backward(torch.from_numpy(gradient.astype(np.float32)))
            errors.append(error.mean())
        fall = (1 - step / self._steps) ** 2 * min((step + 1) / _WARM_UP, 1)
        for group in self._optimiser.param_groups:
            group["lr"] = group["initial_lr"] * fall
        self._optimiser.step()
        with torch.no_grad():  # a weight beyond its codes would get no gradient back
            for index, weight in self._model.parameters.weights.items():
                weight.clamp_(*self._model.weight_records[index].limits)
        return float(np.mean(errors))

    def run(self) -> None:
        started = time.monotonic()
        _, before = self.errors(self._original)
        print(f"{self._name}: the pack's validation on the engine {before:.3f};"
              f" step {self._step:,} of {self._steps:,}", flush=True)  # fmt: skip
        for report in range(1, _REPORTS + 1):
            end = self._steps * report // _REPORTS
            if self._step >= end:
                continue
            errors = []
            while self._step < end:
                errors.append(self._learn(self._step))
                self._step += 1
            self._save()
            rounded, engine = self.errors()
            print(f"{self._name}: {100 * report // _REPORTS:3} %"
                  f"  {(time.monotonic() - started) / 60:5.1f} min  training {np.mean(errors):.3f}"
                  f"  validation {rounded:.3f} rounded, {engine:.3f} on the engine",
                  flush=True)  # fmt: skip
        _, engine = self.errors()
        if engine < before:
            with replacing(self._data / f"{self._network.name}.bin") as file:
                file.write(self._model.pack())
            seen = seen_by_packs().get(self._network.name, 0)
            record_seen(self._network.name, seen + self._steps * model.BATCH * _BATCHES)
            print(f"{self._name}: pack written, {before:.3f} -> {engine:.3f} on the engine")
        else:
            print(f"{self._name}: pack kept, {engine:.3f} is no better than {before:.3f}")
        self._checkpoint.unlink(missing_ok=True)


def main() -> None:
    args = parse_arguments(__doc__)
    recipe = RECIPES[args.recipe]
    # A pack that was tuned, and kept when its network was packed again, is not tuned again. Its
    # float run may have stopped up to a step short of the recipe's count.
    short_of_tuned = planned(recipe) + recipe.tuned - seen_by_packs().get(recipe.network, 0)
    if recipe.tuned and short_of_tuned >= model.BATCH * recipe.batches:
        Tuning(args.recipe, recipe.tuned, args.cache, args.data, args.work).run()


if __name__ == "__main__":
    main()
