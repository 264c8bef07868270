"""Fits a float network to uint8 and to the records that its definition fixes.

Rectifiers and poolings commute with a positive factor, so each channel that a convolution writes
can be scaled at will if its readers divide by the same. The factors are chosen together, so that
the rounding and clipping of all weights and results disturbs the outputs as little as possible.
"""

from dataclasses import dataclass
from typing import Iterable, SupportsFloat

import numpy as np
import torch

from training.networks import reference
from training.networks.definition import Kind, Network, Op, Record, RecordSource
from training.networks.model import Folded

_RANGE_QUANTILE = 0.995  # of the samples, whose extremes a channel's range must hold
_CLIPPED_SHARE = 0.002  # of a channel's values, taken to lie near its extreme
_STEPS = 400


@dataclass
class Quantised:
    """By layer index, as in `Folded`."""

    weights: dict[int, np.ndarray]  # codes
    biases: dict[int, np.ndarray]  # values
    slopes: dict[int, np.ndarray]
    weight_records: dict[int, Record]
    records: list[Record]  # of each layer's result


@dataclass
class _Channels:
    """What is known of each channel of one layer's result."""

    low: torch.Tensor
    high: torch.Tensor
    mean: torch.Tensor
    variance: torch.Tensor
    sensitivity: torch.Tensor  # the outputs' squared error for noise of variance 1 in the channel


def _measure(network: Network, folded: Folded, batches: Iterable[np.ndarray]) -> list[_Channels]:
    generator = torch.Generator().manual_seed(0)
    seen: list[list[torch.Tensor]] = [[] for _ in network.layers]
    for images in batches:
        results = reference.run(network, folded, images)
        probe = torch.randn(results[-1].shape, generator=generator)
        for rows, result, slope in zip(
            seen, results, torch.autograd.grad(results[-1], results, probe)
        ):
            x = result.detach().flatten(2)
            moments = x.mean(2), x.square().mean(2), slope.square().sum((2, 3))
            rows.append(torch.stack([x.amin(2), x.amax(2), *moments]))

    measured = []
    for index, rows in enumerate(seen):
        low, high, mean, square, sensitivity = torch.cat(rows, 1)
        activation = network.activation_of(index)
        if activation is not None and network.layers[activation].op == Op.RELU:
            low = torch.zeros_like(low)
        measured.append(
            _Channels(
                low=low.quantile(1 - _RANGE_QUANTILE, 0).clamp(max=0),
                high=high.quantile(_RANGE_QUANTILE, 0).clamp(min=0),
                mean=mean.mean(0),
                variance=(square.mean(0) - mean.mean(0) ** 2).clamp(min=0),
                sensitivity=sensitivity.mean(0),
            )
        )
    return measured


def _factor_indices(network: Network) -> list[np.ndarray]:
    """Which factor each channel of each result has. Number 0 is 1: the image's and the outputs'."""
    indices = [np.zeros(3, int)]
    for layer in network.layers[1:-1]:
        inputs = [indices[source] for source in layer.inputs]
        if layer.op == Op.CONV:
            indices.append(np.concatenate(indices).max() + 1 + np.arange(layer.shape[2]))
        elif layer.op == Op.ESUM:
            indices = [inputs[0] if known is inputs[1] else known for known in indices]
            indices.append(inputs[0])
        else:
            indices.append(np.concatenate(inputs) if layer.op == Op.CONCAT else inputs[0])
    return indices + [np.zeros(network.layers[-1].shape[2], int)]


def _record_sources(network: Network) -> list[RecordSource]:
    """A record that a later layer keeps, and that is fixed there, is fixed from the start."""
    sources = [layer.record for layer in network.layers]
    for index, layer in reversed(list(enumerate(network.layers))):
        if layer.keeps_record and isinstance(sources[index], Record):
            sources[layer.inputs[0]] = sources[index]
    return sources


def _damage(
    source: RecordSource,
    low: torch.Tensor,
    high: torch.Tensor,
    sensitivity: torch.Tensor,
    clipped_share: float,
) -> torch.Tensor:
    """The outputs' squared error when groups of values from `low` to `high` share one record."""
    if not isinstance(source, Record):
        return sensitivity.sum() * ((high.max() - low.min()) / 255) ** 2 / 12
    floor, ceiling = source.limits
    beyond = (high - ceiling).relu() ** 2 + (floor - low).relu() ** 2
    return (sensitivity * (source.scale**2 / 12 + clipped_share * beyond)).sum()


def _per_weight(network: Network, conv: int, of_inputs: torch.Tensor) -> torch.Tensor:
    """A value per input channel, as [output, input]."""
    return of_inputs[None] if network.layers[conv].group == 1 else of_inputs[:, None]


def _choose_factors(
    network: Network, folded: Folded, measured: list[_Channels]
) -> list[torch.Tensor]:
    indices = [torch.from_numpy(row) for row in _factor_indices(network)]
    sources = _record_sources(network)
    logs = torch.zeros(max(int(row.max()) for row in indices), requires_grad=True)
    weights = {i: torch.from_numpy(weight).flatten(1, 2) for i, weight in folded.weights.items()}
    extremes = {i: (w.amin(1).clamp(max=0), w.amax(1).clamp(min=0)) for i, w in weights.items()}

    def factors() -> list[torch.Tensor]:
        values = torch.cat([torch.ones(1), logs.exp()])
        return [values[row] for row in indices]

    def damage(factor: list[torch.Tensor]) -> Iterable[torch.Tensor]:
        for index, (layer, own, f) in enumerate(zip(network.layers, measured, factor)):
            sensitivity = own.sensitivity / f**2
            if not (layer.is_float or layer.keeps_record or index in (0, len(factor) - 1)):
                yield _damage(
                    sources[index], own.low * f, own.high * f, sensitivity, _CLIPPED_SHARE
                )
            if layer.op == Op.CONV:
                before, taps = layer.inputs[0], weights[index].shape[1]
                f_in = _per_weight(network, index, factor[before])
                power = _per_weight(network, index, measured[before].variance) * f_in**2 * taps
                low, high = (extreme * (f[:, None] / f_in) for extreme in extremes[index])
                record = layer.arrays[Kind.WEIGHT].record
                yield _damage(record, low, high, sensitivity[:, None] * power, 1 / taps)

    optimiser = torch.optim.Adam([logs], eps=1e-12, betas=(0.9, 0.95))
    for step in range(_STEPS):
        optimiser.param_groups[0]["lr"] = 0.08 * (1 - step / _STEPS) ** 2
        optimiser.zero_grad()
        # The second term holds the factors of dead channels, which nothing else does.
        (torch.stack(list(damage(factors()))).sum().log() + 1e-7 * logs.square().sum()).backward()
        optimiser.step()
    return [factor.detach() for factor in factors()]


def _record_for(source: RecordSource, low: SupportsFloat, high: SupportsFloat) -> Record:
    return source if isinstance(source, Record) else Record.spanning(float(low), float(high))


def quantise(network: Network, folded: Folded, batches: Iterable[np.ndarray]) -> Quantised:
    """`batches` are typical input images."""
    measured = _measure(network, folded, batches)
    factors = _choose_factors(network, folded, measured)
    result = Quantised({}, {}, folded.slopes, {}, [])
    for layer, source, own, f in zip(network.layers, _record_sources(network), measured, factors):
        own_record = _record_for(source, (own.low * f).min(), (own.high * f).max())
        result.records.append(result.records[layer.inputs[0]] if layer.keeps_record else own_record)

    for index, original in folded.weights.items():
        layer, f = network.layers[index], factors[index].numpy()
        f_in, mean_in = (
            _per_weight(network, index, values).numpy()[:, None, None]
            for values in (factors[layer.inputs[0]], measured[layer.inputs[0]].mean)
        )
        weight = original * f[:, None, None, None] / f_in
        source = layer.arrays[Kind.WEIGHT].record
        record = _record_for(source, min(weight.min(), 0), max(weight.max(), 0))
        codes = np.rint(weight / record.scale + record.zero_point).clip(0, 255)
        # What rounding takes from the mean result, the bias gives back.
        lost = ((weight - (codes - record.zero_point) * record.scale) * f_in * mean_in).sum(
            (1, 2, 3)
        )
        result.weights[index] = codes.astype(np.uint8)
        result.weight_records[index] = record
        result.biases[index] = (folded.biases[index] * f + lost) * network.has_bias(index)
    return result
