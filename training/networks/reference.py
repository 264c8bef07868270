"""A folded network in plain torch, with every layer's result at hand."""

import numpy as np
import torch
import torch.nn.functional as F

from training.networks.definition import Layer, Network, Op
from training.networks.model import Folded


def channels_first(x: torch.Tensor) -> torch.Tensor:
    """A true copy: Debian's torch crashes on anything that it takes for channels-last."""
    return x.permute(0, 3, 1, 2).clone(memory_format=torch.contiguous_format)


def _max_pool(layer: Layer, x: torch.Tensor) -> torch.Tensor:
    """A window that passes the bottom or right edge covers only the cells inside."""
    height, width = layer.kernel
    padded = F.pad(x, (0, width, 0, height), value=-np.inf)
    return F.max_pool2d(padded, layer.kernel, layer.stride)[..., : layer.shape[0], : layer.shape[1]]


def run_layer(layer: Layer, index: int, folded: Folded, inputs: list) -> torch.Tensor:
    """One layer's result from those of its inputs; `folded` may hold tensors."""
    x = inputs[0]
    match layer.op:
        case Op.CONV:
            weight = channels_first(torch.as_tensor(folded.weights[index]))
            bias = torch.as_tensor(folded.biases[index])
            return F.conv2d(F.pad(x, layer.pad * 2), weight, bias, layer.stride, groups=layer.group)
        case Op.RELU:
            return F.relu(x)
        case Op.PRELU:
            return torch.where(x > 0, x, x * torch.as_tensor(folded.slopes[index])[:, None, None])
        case Op.MAX_POOLING:
            return _max_pool(layer, x)
        case Op.ESUM:
            return x + inputs[1]
        case _:
            return torch.cat(inputs, 1)


def data(images: np.ndarray) -> torch.Tensor:
    """The result of the layer `data`, as [sample, channel, row, column]."""
    pixels = channels_first(torch.from_numpy(images)).float()
    # The engine's data layer rounds 127.5 away, and so adds one code.
    return (pixels - 127).clamp(max=127) / 128


def run(network: Network, folded: Folded, images: np.ndarray) -> list[torch.Tensor]:
    """Each layer's result as [sample, channel, row, column]; all of them can be differentiated."""
    results = [data(images).requires_grad_()]
    for index, layer in enumerate(network.layers[1:], 1):
        results.append(run_layer(layer, index, folded, [results[i] for i in layer.inputs]))
    return results
