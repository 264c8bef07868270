"""A network as it is trained: a normalisation after every convolution, and a float last layer.

All layers but the last run in training/kernels/, 32 samples at a time.
"""

import ctypes
from dataclasses import dataclass

import numpy as np

from training import native
from training.networks.definition import Network, Op

BATCH = 32
# Both as in kernels/nodes.cpp.
EPSILON = 1e-5
STATISTICS_RATE = 0.02

# Outputs move by hundredths around their mean, features by ones.
HEAD_SCALE = 0.05

_NARROW = 8  # a layer of so few channels starts almost linear, so as to lose nothing of the image

Arrays = dict[str, np.ndarray]


def _convolutions(network: Network) -> list[int]:
    return [index for index, layer in enumerate(network.layers) if layer.op == Op.CONV]


def initial_state(network: Network, rng: np.random.Generator, mean_output: np.ndarray) -> Arrays:
    """All parameters and running statistics, named "<layer index>.<role>"."""
    *body, last = _convolutions(network)
    state = {}
    for index in body:
        shape = network.weight_shape(index)
        activation = network.activation_of(index)
        op = None if activation is None else network.layers[activation].op
        is_narrow = shape[0] <= _NARROW
        slope = {None: 1.0, Op.RELU: 0.0, Op.PRELU: 0.7 if is_narrow else 0.2}[op]
        bias = 1.0 if is_narrow and op == Op.RELU else 0.0
        state[f"{index}.weight"] = rng.standard_normal(shape) / np.sqrt(np.prod(shape[1:]))
        for role, value in dict(gain=1, bias=bias, slope=slope, mean=0, variance=1).items():
            state[f"{index}.{role}"] = np.full(shape[0], value)
    state[f"{last}.weight"] = np.zeros(network.weight_shape(last))
    state[f"{last}.bias"] = mean_output / HEAD_SCALE
    return {name: array.astype(np.float32) for name, array in state.items()}


def trainable(network: Network) -> list[str]:
    *body, last = _convolutions(network)
    names = [f"{last}.weight", f"{last}.bias"]
    for index in body:
        activation = network.activation_of(index)
        names.append(f"{index}.weight")
        if network.has_bias(index):
            names += [f"{index}.gain", f"{index}.bias"]
        if activation is not None and network.layers[activation].op == Op.PRELU:
            names.append(f"{index}.slope")
    return names


@dataclass
class Folded:
    """The plain network that the library runs, by layer index."""

    weights: dict[int, np.ndarray]  # output, row, column, input
    biases: dict[int, np.ndarray]
    slopes: dict[int, np.ndarray]


def fold(network: Network, state: Arrays) -> Folded:
    *body, last = _convolutions(network)
    folded = Folded({}, {}, {})
    for index in body:
        scale = state[f"{index}.gain"] / (state[f"{index}.variance"] + EPSILON) ** 0.5
        folded.weights[index] = state[f"{index}.weight"] * scale[:, None, None, None]
        folded.biases[index] = state[f"{index}.bias"] - state[f"{index}.mean"] * scale
        activation = network.activation_of(index)
        if activation is not None and network.layers[activation].op == Op.PRELU:
            folded.slopes[activation] = state[f"{index}.slope"]
    folded.weights[last] = HEAD_SCALE * state[f"{last}.weight"]
    folded.biases[last] = HEAD_SCALE * state[f"{last}.bias"]
    return folded


class _UnitSpec(ctypes.Structure):
    _fields_ = [("flags", ctypes.c_int * 3), ("arrays", ctypes.c_void_p * 10)]


def _ints(*values: int) -> ctypes.Array:
    return (ctypes.c_int * len(values))(*values)


class Graph:
    """Runs on the arrays of `state` in place, and adds to `gradients`.

    A graph is one thread's own. Of those that share a state, only one `keeps_statistics`.
    """

    def __init__(self, network: Network, state: Arrays, keeps_statistics: bool = True):
        self._keeps_statistics = keeps_statistics
        self._library = native.load("training_kernels")
        self._library.graph_create.restype = ctypes.c_void_p
        self._handle = ctypes.c_void_p(self._library.graph_create(_ints(*network.layers[0].shape)))
        self._state = state
        self._last = len(network.layers) - 1
        self._features = np.empty((network.weight_shape(self._last)[3], BATCH), np.float32)
        self.gradients = {name: np.zeros_like(array) for name, array in state.items()}

        tensors = [0]  # of each layer's result
        for index, layer in enumerate(network.layers[1:-1], 1):
            inputs = [tensors[source] for source in layer.inputs]
            if layer.op in (Op.RELU, Op.PRELU):
                tensors.append(inputs[0])
            else:
                self._add_node(network, index, inputs)
                tensors.append(max(tensors) + 1)

    def __del__(self) -> None:
        self._library.graph_destroy(self._handle)

    def _add_node(self, network: Network, index: int, inputs: list[int]) -> None:
        layer = network.layers[index]
        shape = _ints(*layer.shape)
        window = _ints(*layer.kernel, *layer.stride, layer.pad[0], layer.pad[0])
        if layer.op == Op.CONV:
            spec = ctypes.byref(self._unit_spec(network, index))
            self._library.graph_add_unit(self._handle, inputs[0], shape, window, spec)
        elif layer.op == Op.MAX_POOLING:
            self._library.graph_add_max_pool(self._handle, inputs[0], shape, window)
        elif layer.op == Op.ESUM:
            self._library.graph_add_sum(self._handle, *inputs)
        else:
            self._library.graph_add_concat(self._handle, _ints(*inputs), len(inputs), shape)

    def _unit_spec(self, network: Network, index: int) -> _UnitSpec:
        layer = network.layers[index]
        # The statistics of 32 single pixels would be mostly noise.
        batch_statistics = network.has_bias(index) and layer.shape[:2] != (1, 1)
        names = [f"{index}.{role}" for role in ("weight", "gain", "bias", "slope")]
        arrays = [self._state[name] for name in names] + [self.gradients[name] for name in names]
        arrays += [self._state[f"{index}.mean"], self._state[f"{index}.variance"]]
        flags = (layer.group > 1, batch_statistics, self._keeps_statistics)
        return _UnitSpec(flags, tuple(map(native.address, arrays)))

    def _head(self, arrays: Arrays) -> tuple[np.ndarray, np.ndarray]:
        return arrays[f"{self._last}.weight"][:, 0, 0], arrays[f"{self._last}.bias"]

    def forward(self, images: np.ndarray, frozen: bool) -> np.ndarray:
        """[BATCH, outputs]. With `frozen`, the normalisations use their running statistics."""
        assert len(images) == BATCH and images.dtype == np.uint8
        self._library.graph_forward(
            self._handle, native.address(images), int(frozen), native.address(self._features)
        )
        weight, bias = self._head(self._state)
        return HEAD_SCALE * (self._features.T @ weight.T + bias)

    def backward(self, output_gradient: np.ndarray) -> None:
        error = (HEAD_SCALE * output_gradient).astype(np.float32)
        weight_gradient, bias_gradient = self._head(self.gradients)
        weight_gradient += error.T @ self._features.T
        bias_gradient += error.sum(0)
        feature_gradient = self._head(self._state)[0].T @ error.T
        self._library.graph_backward(self._handle, native.address(feature_gradient))
