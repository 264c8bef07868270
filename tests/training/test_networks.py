"""The recipe's own arithmetic against torch, and its crops and packs against the library."""

import contextlib
import dataclasses
import functools
import json
import multiprocessing
import tempfile
import unittest
from pathlib import Path
from unittest import mock

import cv2
import numpy as np
import torch

from training import geometry, library
from training.faces import Faces
from training.networks import crops, definition, model, pack, quantise, reference, tasks, train
from training.networks import tune, unpack
from training.networks.definition import Layer, Network, Op
from training.networks.recipes import RECIPES


def smooth_noise(rng: np.random.Generator, cells: int, side: int) -> np.ndarray:
    coarse = rng.integers(0, 256, (cells, cells, 3), np.uint8)
    return cv2.resize(coarse, (side, side), interpolation=cv2.INTER_CUBIC)


def difference(found: np.ndarray, expected: np.ndarray) -> float:
    return float(np.linalg.norm(found - expected) / np.linalg.norm(expected))


def every_kind_of_layer() -> Network:
    """Shallow, because in a deep random network rounding grows until it would hide a fault."""

    def row(op, inputs, shape, kernel=(1, 1), stride=(1, 1), pad=(0, 0), group=1) -> Layer:
        return Layer("", op, inputs, shape, kernel, stride, pad, group, 0, False, False, {})

    layers = [
        row(Op.DATA, [], (12, 12, 3)),
        row(Op.CONV, [0], (12, 5, 7), (1, 3), (1, 2)),
        row(Op.PRELU, [1], (12, 5, 7)),
        row(Op.CONV, [2], (12, 5, 7), (3, 3), pad=(1, 1)),
        row(Op.RELU, [3], (12, 5, 7)),
        row(Op.ESUM, [2, 4], (12, 5, 7)),
        row(Op.MAX_POOLING, [5], (6, 3, 7), (2, 2), (2, 2)),
        row(Op.MAX_POOLING, [2], (6, 3, 7), (3, 3), (2, 2)),
        row(Op.CONV, [5], (6, 3, 7), (3, 3), (2, 2), (1, 1), group=7),
        row(Op.CONCAT, [6, 7, 8], (6, 3, 21)),
        row(Op.CONV, [9], (1, 1, 40), (6, 3)),
        row(Op.PRELU, [10], (1, 1, 40)),
        row(Op.CONV, [11], (1, 1, 6)),
    ]
    return Network("every kind of layer", layers, 0)


class Settled:
    """A random network whose running statistics are those of its one batch of images."""

    def __init__(self, network: Network):
        rng = np.random.default_rng(1)
        side, outputs = network.layers[0].shape[0], network.layers[-1].shape[2]
        self.images = np.array([smooth_noise(rng, 9, side) for _ in range(model.BATCH)])
        self.probe = rng.standard_normal((model.BATCH, outputs)).astype(np.float32)
        self.state = model.initial_state(network, rng, np.full(outputs, 0.5))
        self.names = model.trainable(network)
        head = self.state[self.names[0]]
        head[:] = rng.standard_normal(head.shape) / np.sqrt(head.shape[3])
        self.graph = model.Graph(network, self.state)

        before = {name: array.copy() for name, array in self.state.items()}
        self.graph.forward(self.images, frozen=False)
        for name, array in self.state.items():
            array += (array - before[name]) * (1 / model.STATISTICS_RATE - 1)


class GradientTest(unittest.TestCase):
    def test_outputs_and_gradients_agree_with_torch(self) -> None:
        network = every_kind_of_layer()
        case = Settled(network)
        outputs = case.graph.forward(case.images, frozen=True)
        case.graph.backward(case.probe)

        leaves = {k: torch.tensor(v, requires_grad=True) for k, v in case.state.items()}
        expected = reference.run(network, model.fold(network, leaves), case.images)[-1].flatten(1)
        expected.backward(torch.from_numpy(case.probe))
        self.assertLess(difference(outputs - 0.5, expected.detach().numpy() - 0.5), 0.02)
        # Rounding to 16 bits changes the winner of about one pooling window in a hundred.
        for name in case.names:
            self.assertLess(
                difference(case.graph.gradients[name], leaves[name].grad.numpy()), 0.25, name
            )

    def test_batch_statistics_make_a_weights_length_irrelevant(self) -> None:
        case = Settled(every_kind_of_layer())
        case.graph.forward(case.images, frozen=False)
        case.graph.backward(case.probe)
        for name in ("1.weight", "3.weight"):
            weight, gradient = case.state[name], case.graph.gradients[name]
            along = np.linalg.norm((weight * gradient).sum((1, 2, 3)))
            self.assertLess(along, 0.02 * np.linalg.norm(gradient), name)


class PackTest(unittest.TestCase):
    # Between them: every weight order, float layers, and fixed as well as open records.
    RECIPES = ("eye_state", "normface5", "tracking_ft")

    def packed(self, recipe: str) -> tuple[Network, Settled, bytes]:
        network = definition.networks()[RECIPES[recipe].network]
        case = Settled(network)
        quantised = quantise.quantise(network, model.fold(network, case.state), [case.images])
        return network, case, pack.to_bytes(network, quantised)

    def test_the_engine_gives_the_float_networks_outputs(self) -> None:
        for recipe in self.RECIPES:
            with self.subTest(recipe):
                network, case, packed = self.packed(recipe)
                expected = case.graph.forward(case.images, frozen=True)
                found = library.run_network(network.name, packed, case.images, expected.shape[1])
                # A random network magnifies rounding; a misplaced array would give 1 or more.
                self.assertLess(difference(found - 0.5, expected - 0.5), 0.4)

    def test_a_pack_read_back_trains_on_as_the_network_that_the_engine_runs(self) -> None:
        for recipe in self.RECIPES:
            with self.subTest(recipe):
                network, case, packed = self.packed(recipe)
                state = unpack.state_from_pack(network, packed)
                self.assertEqual(state.keys(), case.state.keys())
                found = model.Graph(network, state).forward(case.images, frozen=True)
                original = case.graph.forward(case.images, frozen=True)
                engine = library.run_network(network.name, packed, case.images, found.shape[1])
                # Rounded weights alone, against rounded weights and results.
                self.assertLess(difference(found - 0.5, original - 0.5), 0.2)
                self.assertLess(difference(found - 0.5, engine - 0.5), 0.4)
                again = quantise.quantise(network, model.fold(network, state), [case.images])
                repacked = pack.to_bytes(network, again)
                twice = library.run_network(network.name, repacked, case.images, found.shape[1])
                self.assertLess(difference(twice - 0.5, engine - 0.5), 0.4)


class _FixedSamples:
    """Stands in for the photos: always the same images and targets."""

    def __init__(self, case: Settled, *_):
        self.task = tasks.eye_classifier()
        self._batch = tasks.Batch(case.images, np.full((model.BATCH, 2), 0.5), np.ones(model.BATCH))

    def draw(self, _) -> tasks.Batch:
        return self._batch

    def plain(self) -> list[tasks.Batch]:
        return [self._batch]


@contextlib.contextmanager
def _pack_in_a_folder(name: str, seen: int):
    """A random pack of a recipe's network, alone in a folder, and a count file that says it has
    seen `seen` samples."""
    network, case, packed = PackTest().packed(name)
    with tempfile.TemporaryDirectory() as folder:
        data, seen_file = Path(folder), Path(folder) / "seen.json"
        (data / f"{network.name}.bin").write_bytes(packed)
        seen_file.write_text(json.dumps({network.name: seen}))
        with mock.patch.object(train, "SEEN_BY_PACKS", seen_file):
            yield network, case, packed, data


class ResumeTest(unittest.TestCase):
    def test_a_run_without_checkpoint_goes_on_from_the_pack_and_counts_what_it_saw(self) -> None:
        name = "eye_state"
        with _pack_in_a_folder(name, 50_000) as (network, case, packed, data):
            recipe = dataclasses.replace(RECIPES[name], samples=50_000 + 3 * 128 + 100)
            with mock.patch.object(train, "Samples", functools.partial(_FixedSamples, case)):
                run = train.Training(name, recipe, data, data, data)
                expected = unpack.state_from_pack(network, packed)
                for key, array in expected.items():
                    np.testing.assert_array_equal(run._state[key], array, key)
                run.run()
            state, seen = train.read_state(data / f"{name}.npz")
            self.assertEqual(seen, 50_000 + 3 * 128)
            self.assertFalse((data / f"{name}.checkpoint").exists())
            self.assertEqual(state.keys(), expected.keys())
            self.assertTrue(any(np.any(state[k] != expected[k]) for k in model.trainable(network)))

    def test_a_started_run_goes_on_from_its_pack_unless_its_start_has_trained_further(self):
        start_plan = RECIPES["mouth_state_capture"].samples
        planned = start_plan + 40 * 128
        # The pack's count, and whether the run goes on from it: made from the start as its recipe
        # has it (as on a new machine), or trained further since; or made before the start's recipe
        # was given more samples.
        for pack_seen, from_pack in ((start_plan, True), (planned - 100, True),
                                     (start_plan - 128, False)):  # fmt: skip
            with self.subTest(pack_seen):
                self._check_start(pack_seen, from_pack)

    def _check_start(self, pack_seen: int, from_pack: bool) -> None:
        name, start = "mouth_state_preview", "mouth_state_capture"
        recipe = dataclasses.replace(RECIPES[name], samples=40 * 128)
        start_seen = RECIPES[start].samples + 1000  # the start's result
        with _pack_in_a_folder(name, pack_seen) as (network, case, packed, data):
            samples = functools.partial(_FixedSamples, case)
            self.enterContext(mock.patch.object(train, "Samples", samples))
            ours = unpack.state_from_pack(network, packed)
            theirs = {key: 1.5 * array for key, array in ours.items()}
            np.savez(data / f"{start}.npz", **theirs, **{train._SEEN: np.array(start_seen)})
            run = train.Training(name, recipe, data, data, data)
            for key, array in (ours if from_pack else theirs).items():
                np.testing.assert_array_equal(run._state[key], array, key)
            before = pack_seen if from_pack else start_seen
            total = train.planned(recipe) if from_pack else start_seen + recipe.samples
            self.assertEqual((run._before, run._steps), (before, (total - before) // 128))
            if run._steps < 20:
                return

            # Interrupted after its first report, with its pack made where it stood: the run
            # resumes towards the same total.
            learn, first_report = run._step, run._steps // 20

            def interrupted(pool, step: int) -> float:
                if step == first_report:
                    raise InterruptedError
                return learn(pool, step)

            with mock.patch.object(run, "_step", interrupted):
                self.assertRaises(InterruptedError, run.run)
            train.record_seen(network.name, train.planned(recipe))
            again = train.Training(name, recipe, data, data, data)
            self.assertEqual((again._before, again._steps), (before, run._steps))
            self.assertEqual(again._optimiser.steps, first_report)


class KeepTest(unittest.TestCase):
    def test_the_datas_pack_is_replaced_only_by_one_that_the_engine_does_better_with(self) -> None:
        name = "eye_state"
        # How far the engine's outputs miss with the data's pack, where the new one misses by
        # 0.25: None is a folder without a pack, and "short" a pack of the wrong size.
        for miss, replaced in ((0.3, True), (0.25, False), (0.2, False), (None, True),
                               ("short", True)):  # fmt: skip
            with self.subTest(miss), _pack_in_a_folder(name, 50_000) as (network, case, _, data):
                path = data / f"{network.name}.bin"
                before = bytes(network.pack_bytes - 16 * (miss == "short"))
                path.write_bytes(before)
                if miss is None:
                    path.unlink()
                np.savez(data / f"{name}.npz", **case.state, **{train._SEEN: np.array(60_000)})

                def engine(_, pack: bytes, images: np.ndarray, outputs: int) -> np.ndarray:
                    off = miss if pack == before and isinstance(miss, float) else 0.25
                    return np.full((len(images), outputs), 0.5 + off, np.float32)

                argv = ["pack", name, str(data), str(data), str(data)]
                with mock.patch.object(pack, "Samples", functools.partial(_FixedSamples, case)), \
                        mock.patch.object(library, "run_network", engine), \
                        mock.patch.object(pack, "_ALLOWED_LOSS", np.inf), \
                        mock.patch("sys.argv", argv):  # fmt: skip
                    pack.main()
                self.assertEqual(path.read_bytes() != before, replaced)
                seen = json.loads(train.SEEN_BY_PACKS.read_text())[network.name]
                self.assertEqual(seen, 60_000 if replaced else 50_000)


class TuneTest(unittest.TestCase):
    def test_the_rounded_network_is_what_the_engine_runs_and_packs_as_it_came(self) -> None:
        for recipe in PackTest.RECIPES:
            with self.subTest(recipe):
                network, case, packed = PackTest().packed(recipe)
                rounded = tune.Rounded(network, packed)
                with torch.no_grad():
                    found = rounded.forward(case.images).numpy()
                engine = library.run_network(network.name, packed, case.images, found.shape[1])
                exact = case.graph.forward(case.images, frozen=True)
                # A deep random network magnifies the few roundings that differ.
                nearer = difference(found - 0.5, engine - 0.5)
                self.assertLess(nearer, 0.8 * difference(exact - 0.5, engine - 0.5))
                repacked = rounded.pack()
                again = library.run_network(network.name, repacked, case.images, len(found[0]))
                np.testing.assert_allclose(again, engine, atol=1e-6)

    def test_a_run_goes_on_from_its_checkpoint_and_writes_a_better_pack(self) -> None:
        name = "eye_state"
        with _pack_in_a_folder(name, 50_000) as (network, case, packed, data):
            with mock.patch.object(tune, "Samples", functools.partial(_FixedSamples, case)):
                first = tune.Tuning(name, 40 * 128, data, data, data)
                before = first.errors(packed)[1]
                for step in range(5):
                    first._learn(step)
                first._step = 5
                first._save()
                run = tune.Tuning(name, 40 * 128, data, data, data)
                self.assertEqual(run._step, 5)
                for mine, theirs in zip(run._tensors(), first._tensors()):
                    torch.testing.assert_close(mine, theirs, rtol=0, atol=0)
                moments = (tuning._optimiser.state_dict()["state"] for tuning in (run, first))
                torch.testing.assert_close(*moments, rtol=0, atol=0)
                run.run()
                after = run.errors((data / f"{network.name}.bin").read_bytes())[1]
                self.assertFalse((data / f"{name}.tune").exists())
                first._save()  # of the pack as it was
                self.assertEqual(tune.Tuning(name, 40 * 128, data, data, data)._step, 0)
            self.assertLess(after, before)
            seen = json.loads(train.SEEN_BY_PACKS.read_text())
            self.assertEqual(seen, {network.name: 50_000 + 40 * 128})

    def test_a_pack_that_was_tuned_is_not_tuned_again(self) -> None:
        name = "eye_state"
        recipe = dataclasses.replace(RECIPES[name], tuned=40 * 128)
        done = train.planned(recipe) + recipe.tuned
        # Its float run stopped less than a step short, or a whole step.
        for seen, tunes in ((done - 96, False), (done - 128, True), (done, False)):
            argv = ["tune", name, "photos", "data", "work"]
            with self.subTest(seen), _pack_in_a_folder(name, seen), \
                    mock.patch.dict(tune.RECIPES, {name: recipe}), mock.patch("sys.argv", argv), \
                    mock.patch.object(tune, "Tuning") as tuning:  # fmt: skip
                tune.main()
                self.assertEqual(tuning.called, tunes)


def _record_many(first: int) -> None:
    for number in range(first, first + 25):
        train.record_seen(f"network {number}", number)


class SeenTest(unittest.TestCase):
    def test_packs_made_side_by_side_keep_each_others_counts(self) -> None:
        with tempfile.TemporaryDirectory() as folder:
            seen_file = Path(folder) / "seen.json"
            seen_file.write_text(json.dumps({"earlier": 7}))
            with mock.patch.object(train, "SEEN_BY_PACKS", seen_file):
                processes = [multiprocessing.get_context("fork").Process(
                    target=_record_many, args=(25 * p,)) for p in range(8)]  # fmt: skip
                for process in processes:
                    process.start()
                for process in processes:
                    process.join()
                    self.assertEqual(process.exitcode, 0)
            expected = {"earlier": 7} | {f"network {n}": n for n in range(200)}
            self.assertEqual(json.loads(seen_file.read_text()), expected)


class CropTest(unittest.TestCase):
    SIDE = 400

    def views(self, photo: np.ndarray, points: np.ndarray, augmented: bool = False) -> crops.Views:
        mirror = geometry.affine(-1, 0, self.SIDE - 1, 0, 1, 0)
        both = np.array([points, geometry.transform(mirror, points)[geometry.MIRROR]])
        zeros = np.zeros(2)
        faces = Faces(both, zeros, zeros, zeros + 1, np.array([np.eye(3), mirror]), [photo])
        return crops.Views(faces, np.arange(2), np.array([np.eye(3)] * 2), augmented)

    def setUp(self) -> None:
        self.rng = np.random.default_rng(2)
        points = self.rng.uniform(150, 250, (103, 2))
        tilted = geometry.about(np.full(2, 100), geometry.rotation(0.3))
        points[geometry.SHAPE51] = (
            geometry.transform(tilted, library.template("mean_shape51")) + 100
        )
        self.plain = self.views(smooth_noise(self.rng, 40, self.SIDE), points)

    def assert_same_picture(self, ours: np.ndarray, theirs: np.ndarray, levels: float) -> None:
        self.assertLess(np.abs(ours.astype(float) - theirs).mean(), levels)

    def test_a_similarity_crop_is_the_librarys(self) -> None:
        anchors = self.plain.points[:, geometry.SHAPE51]
        mean = library.template("mean_shape51") * 0.56
        to_crop = geometry.fit_similarity(anchors, mean)
        images, points = crops.cut(self.rng, self.plain, to_crop, crops.Look(112), anchors)
        for face in range(2):
            theirs = library.warp_bgr(self.plain.faces.image(face), anchors[face], mean, 112)
            self.assert_same_picture(images[face], theirs, 1)
        np.testing.assert_allclose(points[0] * 112, mean, atol=1e-3)

    def test_normface_sees_the_librarys_window_and_its_theta_aligns_the_face(self) -> None:
        mean, photo = library.template("mean_shape51"), self.plain.faces.photo(0)
        theirs, window = library.normface_input(photo, (130, 140, 128), 64)
        to_crop = np.array([geometry.rotation(0, 0.25) @ geometry.translation(-window[:2])] * 2)
        anchors = self.plain.points[:, geometry.SHAPE51]
        images, points = crops.cut(self.rng, self.plain, to_crop, crops.Look(64), anchors)
        self.assert_same_picture(images[0, :-1, :-1], theirs[:-1, :-1], 1.5)

        theta = tasks.Normface(64, geometry.SHAPE51, mean).theta(points)[0]
        aligned = library.aligned_face(photo, theta, window, 200)
        self.assert_same_picture(aligned, library.warp_bgr(photo, anchors[0], mean, 200), 0.5)

    def test_points_follow_the_picture_through_bends_and_coarse_crops(self) -> None:
        spot = np.array([215.0, 180.0])
        grid = np.stack(np.meshgrid(*[np.arange(self.SIDE)] * 2), -1)
        gray = 40 + 150 * np.exp(-0.5 * (geometry.distance(grid, spot) / 3) ** 2)
        views = self.views(
            gray.astype(np.uint8)[..., None].repeat(3, 2), np.tile(spot, (103, 1)), True
        )
        look = crops.Look(112, bend=0.02, coarse_chance=0.5, cover_chance=0, edge_chance=0)
        to_crop = np.array([geometry.translation(np.array([-140.0, -130.0]))] * 2)
        with mock.patch("training.augment.rephotograph", lambda _, image, __: image):
            for _ in range(10):
                images, points = crops.cut(self.rng, views, to_crop, look, views.points[:, :1])
                for image, point in zip(images, points):
                    moments = cv2.moments((image[..., 0] - 70.0).clip(0))
                    centre = np.array([moments["m10"], moments["m01"]]) / moments["m00"]
                    np.testing.assert_allclose(centre, point[0] * 112, atol=0.2)

    def test_a_lower_face_cover_hides_the_mouth_or_chin_and_leaves_the_eyes(self) -> None:
        points = self.plain.points[0].copy()
        points[geometry.LIPS] = [200, 195] + self.rng.normal(0, 4, (len(geometry.LIPS), 2))
        points[geometry.CHIN], eye = [200, 232], np.array([200.0, 140.0])
        views = self.views(self.plain.faces.photo(0), points, True)
        look = crops.Look(112, coarse_chance=0, cover_chance=0, edge_chance=0)
        to_crop = np.array([geometry.translation(np.array([-140.0, -130.0]))] * 2)
        unmoved = self.views(views.faces.photo(0), points)
        plain, _ = crops.cut(self.rng, unmoved, to_crop, look, unmoved.points[:, :1])
        covered = dataclasses.replace(look, lower_cover_chance=1)
        hidden, seen = [], []
        with mock.patch("training.augment.rephotograph", lambda _, image, __: image):
            for _ in range(30):
                images, _ = crops.cut(self.rng, views, to_crop, covered, views.points[:, :1])
                changed = np.abs(images[0].astype(int) - plain[0]).max(-1) > 8
                # From the mouth to a little below the chin, where a held edge may lie.
                segment = np.linspace([60, 65], [60, 111], 16).astype(int)
                hidden.append(changed[segment[:, 1], segment[:, 0]].any())
                seen.append(not changed[int(eye[1]) - 130, int(eye[0]) - 140])
        self.assertGreater(np.mean(hidden), 0.9)
        self.assertGreater(np.mean(seen), 0.8)
