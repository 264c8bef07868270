"""Quantises a trained network and writes its file of data/ (the format is in data/README.md).

The pack is first run on the real engine, and refused if it is clearly worse than its original. It
replaces the data's pack only if the engine does better with it on the validation faces, so that
packing again, as on a new machine, never loses a better pack. A run that is still going is packed
where its checkpoint stands.
"""

import struct

import numpy as np

from training import library
from training.files import replacing
from training.networks import definition, model, quantise
from training.networks.definition import STORED_AXES, Array, Kind, Network, Record, RecordSource
from training.networks.quantise import Quantised
from training.networks.recipes import RECIPES
from training.networks.samples import Samples
from training.networks.train import parse_arguments, record_seen, trained_state

_CALIBRATION_BATCHES = 16
_ALLOWED_LOSS = 1.15  # the pack's validation error over the float network's
_PIXEL_MEAN = 127.5


class _Pack:
    def __init__(self, size: int):
        self.bytes = bytearray(size)

    def put_record(self, source: RecordSource, record: Record) -> None:
        if not isinstance(source, Record):
            struct.pack_into("<fffI", self.bytes, source, *record)

    def put(self, array: Array, values: np.ndarray, element: str, record: Record) -> None:
        data = values.astype(element).tobytes()
        self.bytes[array.offset : array.offset + len(data)] = data
        self.put_record(array.record, record)


def _bias_record(array: Array, bias: np.ndarray, scale: float) -> Record:
    if isinstance(array.record, Record):
        return array.record
    return Record(bias.min(), bias.max() if bias.any() else 1e-10, scale, 0)


def to_bytes(network: Network, quantised: Quantised) -> bytes:
    pack = _Pack(network.pack_bytes)
    for index, layer in enumerate(network.layers):
        if not layer.keeps_record:
            pack.put_record(layer.record, quantised.records[index])
        for kind, array in layer.arrays.items():
            if kind == Kind.MEAN:
                pack.put(array, np.full(3, _PIXEL_MEAN), "<f4", Record(0, 0, 0, 0))
            elif kind == Kind.WEIGHT:
                codes = quantised.weights[index].transpose(STORED_AXES[array.order])
                pack.put(array, codes, "u1", quantised.weight_records[index])
            elif kind == Kind.BIAS:
                bias = quantised.biases[index]
                scale = quantised.records[layer.inputs[0]].scale
                record = _bias_record(array, bias, scale * quantised.weight_records[index].scale)
                pack.put(array, np.rint(bias / record.scale), "<i4", record)
            else:
                slopes = quantised.slopes[index]
                pack.put(array, slopes, "<f4", Record.spanning(slopes.min(), slopes.max()))
    return bytes(pack.bytes)


def _errors(
    network: Network, state: model.Arrays, packs: list[bytes], samples: Samples
) -> np.ndarray:
    """The float network's, then each pack's on the engine."""
    graph, errors = model.Graph(network, state), []
    for batch in samples.plain():
        exact = graph.forward(batch.images, frozen=True)
        outputs = [exact]
        for pack in packs:
            outputs.append(library.run_network(network.name, pack, batch.images, exact.shape[1]))
        errors.append([samples.task.loss(found, batch)[0].mean() for found in outputs])
    return np.mean(errors, 0)


def main() -> None:
    args = parse_arguments(__doc__)
    recipe = RECIPES[args.recipe]
    network = definition.networks()[recipe.network]
    state, seen = trained_state(args.recipe, args.work)
    samples, rng = Samples(recipe, args.cache, args.data, "train"), np.random.default_rng(0)
    images = (samples.draw(rng).images for _ in range(_CALIBRATION_BATCHES))
    pack = to_bytes(network, quantise.quantise(network, model.fold(network, state), images))

    path = args.data / f"{network.name}.bin"
    packs = [pack]
    if path.exists() and path.stat().st_size == network.pack_bytes:
        packs.append(path.read_bytes())
    validation = Samples(recipe, args.cache, args.data, "validation")
    exact, packed, *committed = _errors(network, state, packs, validation)
    print(
        f"{args.recipe}: {seen:,} samples seen, validation {exact:.3f} in float,"
        f" {packed:.3f} on the engine",
        flush=True,
    )
    if not packed <= _ALLOWED_LOSS * exact:
        raise SystemExit(f"{args.recipe} has lost too much in quantisation")
    if committed and not packed < committed[0]:
        print(f"{args.recipe}: {path.name} kept, {committed[0]:.3f} on the engine", flush=True)
        return
    with replacing(path) as file:
        file.write(pack)
    record_seen(network.name, seen)


if __name__ == "__main__":
    main()
