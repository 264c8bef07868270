"""Adam in the eigenbasis of each weight matrix's gradient statistics (SOAP, Vyas et al. 2024).

These networks are deep and narrow, and so badly conditioned that plain Adam needs several times
the samples. The weights of a hidden layer also keep their norm: a step turns them by a set angle,
which stands in for weight decay.
"""

import numpy as np
import torch

from training.networks.model import Arrays

_MOMENTUM = 0.9
_MEMORY = 0.99
_LARGEST_BASIS = 1200  # a longer side of a matrix is left unrotated
_STATISTICS_PERIOD = 2  # steps
_BASIS_PERIOD = 40
_VECTOR_RATE = 0.4  # of gains, biases and slopes, against that of the weights
_HEAD_RATE = 0.05


class _Adam:
    def __init__(self, like: torch.Tensor):
        self.first = torch.zeros_like(like)
        self.second = torch.zeros_like(like)

    def direction(self, gradient: torch.Tensor, step: int) -> torch.Tensor:
        self.first.lerp_(gradient, 1 - _MOMENTUM)
        self.second.mul_(_MEMORY).addcmul_(gradient, gradient, value=1 - _MEMORY)
        unbias = (1 - _MEMORY**step) ** 0.5 / (1 - _MOMENTUM**step)
        return self.second.add(1e-24).rsqrt_().mul_(self.first).mul_(unbias)


class _Matrix:
    def __init__(self, weight: torch.Tensor, is_depthwise: bool, keeps_norm: bool):
        self.weight = weight
        self.norm = float(weight.norm()) if keeps_norm else None
        self.adam = _Adam(weight)
        sides = [1] if is_depthwise else [0, 1]
        sizes = {side: weight.shape[side] for side in sides if weight.shape[side] <= _LARGEST_BASIS}
        self.statistics = {side: torch.zeros(size, size) for side, size in sizes.items()}
        self.bases = {side: torch.eye(size) for side, size in sizes.items()}

    def _rotate(self, matrix: torch.Tensor, back: bool = False) -> torch.Tensor:
        for side, basis in self.bases.items():
            basis = basis.T if back else basis
            matrix = basis.T @ matrix if side == 0 else matrix @ basis
        return matrix

    def _renew_bases(self) -> None:
        """One step of the power method, with Adam's moments carried over."""
        first = self._rotate(self.adam.first, back=True)
        for side, statistics in self.statistics.items():
            basis = self.bases[side]
            product = statistics @ basis / (statistics.trace() + 1e-30) + 1e-7 * basis
            order = (basis * product).sum(0).argsort(descending=True)
            self.adam.second = self.adam.second.index_select(side, order)
            self.bases[side] = torch.linalg.qr(product[:, order])[0].contiguous()
        self.adam.first = self._rotate(first)

    def update(self, gradient: torch.Tensor, step: int, rate: float) -> None:
        if step % _STATISTICS_PERIOD == 0:
            for side, statistics in self.statistics.items():
                rows = gradient if side == 0 else gradient.T
                statistics.addmm_(rows, rows.T, beta=_MEMORY**_STATISTICS_PERIOD)
        if step % _BASIS_PERIOD == 0 or step in (4, 8, 16):
            self._renew_bases()
        direction = self._rotate(self.adam.direction(self._rotate(gradient), step), back=True)
        if self.norm is None:
            self.weight.sub_(direction, alpha=rate * _HEAD_RATE)
        else:
            self.weight.sub_(direction, alpha=rate * self.norm / (float(direction.norm()) + 1e-12))
            self.weight.mul_(self.norm / float(self.weight.norm()))


class Optimiser:
    """Updates the arrays `names` of `state` in place. The first name is the last layer's weight."""

    def __init__(self, state: Arrays, names: list[str]):
        self.steps = 0
        self._vectors = {name: state[name] for name in names if state[name].ndim == 1}
        self._ends = np.cumsum([len(vector) for vector in self._vectors.values()])
        self._adam = _Adam(torch.zeros(self._ends[-1]))
        self._matrices = {
            name: _Matrix(_as_matrix(state[name]), state[name].shape[3] == 1, name != names[0])
            for name in names
            if name not in self._vectors
        }

    def moments(self) -> tuple:
        """All that `restore` needs to go on from here; it can be pickled."""
        matrices = {name: (m.adam, m.statistics, m.bases) for name, m in self._matrices.items()}
        return self.steps, self._adam, matrices

    def restore(self, moments: tuple) -> None:
        self.steps, self._adam, matrices = moments
        for name, matrix in self._matrices.items():
            matrix.adam, matrix.statistics, matrix.bases = matrices[name]

    def update(self, gradients: Arrays, rate: float) -> None:
        """`rate` is the angle by which hidden weights turn, in radians."""
        self.steps += 1
        for name, matrix in self._matrices.items():
            matrix.update(_as_matrix(gradients[name]), self.steps, rate)
        joined = torch.from_numpy(np.concatenate([gradients[name] for name in self._vectors]))
        change = self._adam.direction(joined, self.steps).numpy() * (rate * _VECTOR_RATE)
        for vector, end in zip(self._vectors.values(), self._ends):
            vector -= change[end - len(vector) : end]


def _as_matrix(weight: np.ndarray) -> torch.Tensor:
    return torch.from_numpy(weight).view(len(weight), -1)
