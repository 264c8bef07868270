"""The library's network definitions (outline/models/), as the shim reports them."""

import ctypes
import enum
import functools
import json
from dataclasses import dataclass
from typing import NamedTuple

from training import library

_FLOAT_BACKEND = 28


class Op(enum.IntEnum):
    DATA, CONV, RELU, PRELU, MAX_POOLING, ESUM, CONCAT = range(7)


class Kind(enum.IntEnum):
    MEAN, WEIGHT, BIAS, SLOPE = range(4)


class Order(enum.IntEnum):
    NCHW, NHWC, CHWN = 1, 2, 6


# How a pack's weight of each order is transposed from output, row, column, input.
STORED_AXES = {Order.NCHW: (0, 3, 1, 2), Order.NHWC: (0, 1, 2, 3), Order.CHWN: (3, 1, 2, 0)}


class Record(NamedTuple):
    """A uint8 code q stands for scale * (q - zero_point)."""

    min: float
    max: float
    scale: float
    zero_point: int

    @staticmethod
    def spanning(low: float, high: float) -> "Record":
        scale = max(high - low, 1e-8) / 255
        return Record(low, high, scale, min(max(round(-low / scale), 0), 255))

    @property
    def limits(self) -> tuple[float, float]:
        """The values of the codes 0 and 255."""
        return -self.scale * self.zero_point, self.scale * (255 - self.zero_point)


# The record itself where the definition fixes it, and else its offset in the pack.
RecordSource = Record | int


@dataclass(frozen=True)
class Array:
    order: Order
    offset: int
    record: RecordSource


@dataclass(frozen=True)
class Layer:
    name: str
    op: Op
    inputs: list[int]  # the layers whose results it reads
    shape: tuple[int, ...]  # height, width and channels of its result
    kernel: tuple[int, ...]
    stride: tuple[int, ...]
    pad: tuple[int, ...]  # before and after
    group: int
    record: RecordSource
    keeps_record: bool
    is_float: bool
    arrays: dict[Kind, Array]


@dataclass(frozen=True)
class Network:
    name: str
    layers: list[Layer]
    pack_bytes: int

    def activation_of(self, conv: int) -> int | None:
        """The ReLU or PReLU that works in place on a convolution's result."""
        for index, layer in enumerate(self.layers):
            if layer.op in (Op.RELU, Op.PRELU) and layer.inputs == [conv]:
                return index
        return None

    def has_bias(self, conv: int) -> bool:
        """A depthwise convolution that nothing rectifies has a bias of zeros."""
        return self.layers[conv].group == 1 or self.activation_of(conv) is not None

    def weight_shape(self, conv: int) -> tuple[int, ...]:
        """Outputs, rows, columns and inputs per group."""
        layer = self.layers[conv]
        inputs = self.layers[layer.inputs[0]].shape[2] // layer.group
        return layer.shape[2], *layer.kernel, inputs


def _record(source: list | int) -> RecordSource:
    return Record(*source) if isinstance(source, list) else source


def _layer(network: dict, index: int) -> Layer:
    row = network["layers"][index]
    return Layer(
        name=row["name"],
        op=Op(row["op"]),
        inputs=row["inputs"],
        shape=tuple(row["shape"]),
        kernel=tuple(row["kernel"]),
        stride=tuple(row["stride"]),
        pad=tuple(row["pad"]),
        group=row["group"],
        record=_record(row["record"]),
        keeps_record=bool(row["keeps_record"]),
        is_float=f"{row['name']}:{_FLOAT_BACKEND}" in network["selection"].split(),
        arrays={
            Kind(array["kind"]): Array(
                Order(array["order"]), array["offset"], _record(array["record"])
            )
            for array in network["arrays"]
            if array["layer"] == index
        },
    )


@functools.cache
def networks() -> dict[str, Network]:
    describe = library.shim().shim_network_definitions
    describe.restype = ctypes.c_char_p
    return {
        row["name"]: Network(
            row["name"], [_layer(row, i) for i in range(len(row["layers"]))], row["pack_bytes"]
        )
        for row in json.loads(describe())
    }
