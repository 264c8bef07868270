"""A pack read back as a float network, so that training can go on from what the library runs.

The pack's convolutions already hold their normalisations and the quantiser's channel factors, so
the normalisations come back as the identity, fixed, and each weight and bias as its codes say.
"""

import struct

import numpy as np

from training.networks import model
from training.networks.definition import STORED_AXES, Array, Kind, Network, Op, Record, RecordSource


def record_of(pack: bytes, source: RecordSource) -> Record:
    """The record itself, or the one that the pack holds at its offset."""
    if isinstance(source, Record):
        return source
    return Record(*struct.unpack_from("<fffI", pack, source))


def _values(pack: bytes, array: Array, element: str, count: int) -> np.ndarray:
    return np.frombuffer(pack, element, count, array.offset).astype(np.float64)


def _weight(pack: bytes, network: Network, conv: int) -> np.ndarray:
    """Output, row, column, input, as model.Folded holds it."""
    array, shape = network.layers[conv].arrays[Kind.WEIGHT], network.weight_shape(conv)
    record = record_of(pack, array.record)
    axes = STORED_AXES[array.order]
    codes = _values(pack, array, "u1", int(np.prod(shape))).reshape([shape[a] for a in axes])
    return record.scale * (codes.transpose(np.argsort(axes)) - record.zero_point)


def state_from_pack(network: Network, pack: bytes) -> model.Arrays:
    """The parameters and running statistics of model.initial_state that fold to the pack."""
    convolutions = [index for index, layer in enumerate(network.layers) if layer.op == Op.CONV]
    *body, last = convolutions
    state = model.initial_state(
        network, np.random.default_rng(0), np.zeros(network.layers[last].shape[2])
    )
    for index in convolutions:
        arrays, outputs = network.layers[index].arrays, network.layers[index].shape[2]
        weight = _weight(pack, network, index)
        bias = np.zeros(outputs)
        if Kind.BIAS in arrays:
            scale = record_of(pack, arrays[Kind.BIAS].record).scale
            bias = _values(pack, arrays[Kind.BIAS], "<i4", outputs) * scale
        if index == last:
            weight, bias = weight / model.HEAD_SCALE, bias / model.HEAD_SCALE
        state[f"{index}.weight"] = np.ascontiguousarray(weight, np.float32)
        if index == last:
            state[f"{index}.bias"] = bias.astype(np.float32)
            continue
        state[f"{index}.bias"] = (bias * network.has_bias(index)).astype(np.float32)
        state[f"{index}.gain"][:] = (1 + model.EPSILON) ** 0.5
        state[f"{index}.mean"][:] = 0
        state[f"{index}.variance"][:] = 1
        activation = network.activation_of(index)
        if activation is not None and network.layers[activation].op == Op.PRELU:
            slopes = network.layers[activation].arrays[Kind.SLOPE]
            state[f"{index}.slope"] = _values(pack, slopes, "<f4", outputs).astype(np.float32)
    return state
