"""Unit tests of the corpus truth and the painted-pixel classifier (python3 -m unittest)."""
import os
import sys
import tempfile
import unittest

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import leaks_common as lc  # noqa: E402
import blur_inversion as bi  # noqa: E402
import check_corpus as cc  # noqa: E402
import measure_check as mc  # noqa: E402


class KeyColours(unittest.TestCase):
    def test_tables_read_from_the_headers(self):
        triggers, confirms, magenta = lc.read_keys()
        self.assertEqual(len(triggers), 9)
        self.assertEqual(len(confirms), 11)
        self.assertEqual(triggers[1][:3], (825, 594, -211))
        self.assertEqual(confirms[5][:3], (2441, -372, 1100))
        self.assertEqual(magenta, (1692, 1357, 1715))
        # The last three of each table are the same colours.
        self.assertEqual([k[:3] for k in triggers[-3:]], [k[:3] for k in confirms[-3:]])

    def test_every_key_has_an_exact_rgb_colour(self):
        triggers, confirms, magenta = lc.read_keys()
        for yc in [k[:3] for k in triggers + confirms] + [magenta]:
            rgb = lc.yc_to_rgb(yc)
            self.assertEqual(tuple(lc.rgb_to_yc(np.array([rgb], dtype=np.uint8))[0]), yc)

    def test_distance_is_the_tolerance_that_matches(self):
        yc = np.array([[[100, 10, -20]]], dtype=np.int32)
        self.assertEqual(lc.distance_to_keys(yc, [(0, 0, 0), (90, 40, -20)])[0, 0], 30)


class BlockReach(unittest.TestCase):
    def test_a_pixel_reaches_five_up_and_left_four_down_and_right(self):
        mask = np.zeros((30, 40), dtype=bool)
        mask[12, 20] = True
        ys, xs = np.nonzero(lc.dilate_block_reach(mask))
        self.assertEqual((ys.min(), ys.max(), xs.min(), xs.max()), (7, 16, 15, 24))
        self.assertEqual(len(ys), 100)

    def test_reach_is_clipped_at_the_edges(self):
        mask = np.zeros((8, 8), dtype=bool)
        mask[0, 7] = True
        ys, xs = np.nonzero(lc.dilate_block_reach(mask))
        self.assertEqual((ys.min(), ys.max(), xs.min(), xs.max()), (0, 4, 2, 7))


MAGENTA = (106, 202, 222)


class Classifier(unittest.TestCase):
    def classify(self, out, inp):
        return bool(lc.painted_mask(np.array([[out]], dtype=np.uint8), np.array([[inp]], dtype=np.uint8),
                                    MAGENTA)[0, 0])

    def test_cases(self):
        cases = [
            # (output Y, Cb, Cr), (input Y, Cb, Cr), painted
            (MAGENTA, (235, 128, 128), True),            # white letter painted
            ((107, 200, 223), (235, 128, 128), True),    # conversion rounding
            ((106, 140, 130), (200, 128, 128), True),    # painted, chroma of a mostly unpainted 2x2 cell
            ((200, 202, 222), (200, 128, 128), False),   # chroma bled in, luma kept
            ((235, 128, 128), (235, 128, 128), False),   # untouched
            ((105, 140, 120), (105, 140, 120), False),   # magenta-lumed and never painted
            ((105, 141, 121), (105, 140, 120), False),   # the same after conversion rounding
            ((106, 175, 178), (105, 150, 120), True),    # magenta-lumed, chroma moved over halfway
            ((106, 160, 140), (105, 150, 120), False),   # magenta-lumed, chroma moved a little
            ((109, 202, 222), (60, 128, 128), False),    # luma off by three
        ]
        for out, inp, painted in cases:
            with self.subTest(out=out, inp=inp):
                self.assertEqual(self.classify(out, inp), painted)

    def test_exact_painted_needs_a_change_to_magenta(self):
        mag = (255, 0, 255)
        before = np.array([[[1, 2, 3], [255, 0, 255], [9, 9, 9]]], dtype=np.uint8)
        after = np.array([[[255, 0, 255], [255, 0, 255], [9, 9, 8]]], dtype=np.uint8)
        self.assertEqual(lc.exact_painted(after, before, mag).tolist(), [[True, False, False]])


class FrameScores(unittest.TestCase):
    def setUp(self):
        # Two instances: instance 1 with letters 1 and 2, instance 2 with letter 3 of four pixels.
        self.labels = np.zeros((40, 60), dtype=np.uint16)
        self.labels[10, 10:13] = 1
        self.labels[11, 10:13] = 2
        self.labels[12, 10:13] = lc.OUTLINE_BIT | 1
        self.labels[30, 40:44] = 3
        self.info = {"letters": {"1": {"instance": 1}, "2": {"instance": 1}, "3": {"instance": 2}},
                     "instances": [{"id": 1}, {"id": 2, "outline_is_confirm": False}]}

    def test_covered_instances_readable_letters_and_wrong_cover(self):
        painted = np.zeros_like(self.labels, dtype=bool)
        painted[5:15, 5:17] = True       # instance 1 and its block reach
        painted[30, 40:42] = True        # half of letter 3
        painted[0:2, 50:60] = True       # 20 pixels nowhere near a name
        s = lc.frame_scores(self.labels, self.info, painted)
        self.assertEqual(s["instances"], [(1, True), (2, False)])
        self.assertTrue(s["readable"])
        self.assertEqual(s["wrong"], 20)

    def test_a_letter_three_quarters_painted_is_not_readable(self):
        painted = np.zeros_like(self.labels, dtype=bool)
        painted[30, 40:43] = True
        s = lc.frame_scores(self.labels, self.info, painted)
        self.assertEqual(s["instances"], [(1, False), (2, False)])
        self.assertTrue(s["readable"])  # instance 1 is wholly unpainted
        painted[10:12, 10:13] = True
        s = lc.frame_scores(self.labels, self.info, painted)
        self.assertFalse(s["readable"])
        self.assertEqual(s["instances"], [(1, True), (2, False)])

    def test_confirm_coloured_outline_extends_the_legitimate_cover(self):
        painted = np.zeros_like(self.labels, dtype=bool)
        painted[16, 10] = True  # reached from the outline row 12, not from the letters
        self.assertEqual(lc.frame_scores(self.labels, self.info, painted)["wrong"], 1)
        self.info["instances"][0]["outline_is_confirm"] = True
        self.assertEqual(lc.frame_scores(self.labels, self.info, painted)["wrong"], 0)


class CheckCorpusLabels(unittest.TestCase):
    """The check corpus names its sources as check_corpus.py was given them; the truth must be found
    from any working folder, and a missing truth must stop the measurement, not empty its rows."""

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.corpus = os.path.join(self.tmp.name, "build", "leaks")
        os.makedirs(os.path.join(self.corpus, "decoys", "labels"))
        os.makedirs(os.path.join(self.corpus, "check"))
        self.folder = os.path.join(self.corpus, "check")
        with open(os.path.join(self.corpus, "decoys", "labels", "000000.json"), "w") as f:
            f.write('{"decoys": [{"kind": "k"}]}')
        self.cwd = os.getcwd()
        os.chdir(self.tmp.name)

    def tearDown(self):
        os.chdir(self.cwd)
        self.tmp.cleanup()

    def test_sources_found_whatever_the_working_folder(self):
        for src in ("build/leaks/decoys/420-crf18.mkv", os.path.join(self.corpus, "decoys", "420-crf18.mkv")):
            for cwd in (self.tmp.name, self.corpus, "/"):
                with self.subTest(src=src, cwd=cwd):
                    os.chdir(cwd)
                    scene = mc.scene_dir_of(self.folder, {"file": "f.mkv", "source": src})
                    self.assertEqual(mc.labels_of(scene, 0)["decoys"], [{"kind": "k"}])

    def test_missing_truth_stops(self):
        with self.assertRaises(SystemExit):
            mc.scene_dir_of(self.folder, {"file": "f.mkv", "source": "build/leaks/gone/420-crf18.mkv"})
        scene = mc.scene_dir_of(self.folder, {"file": "f.mkv", "source": "build/leaks/decoys/420-crf18.mkv"})
        with self.assertRaises(SystemExit):
            mc.labels_of(scene, 1)
        self.assertIsNone(mc.scene_dir_of(self.folder, {"file": "f.mkv"}))


class BlurInversion(unittest.TestCase):
    """A blurred run of rows is worked back where the blur's windows reach into it: a lone
    10-row block takes its windows from outside itself; of a run of L rows (L up to 20), the
    equations give 2 (L - 10) - 1 rows exactly."""

    def test_rows_worked_back_by_the_length_of_the_painted_run(self):
        rng = np.random.default_rng(5)
        for length, least_exact in ((10, 0), (15, 9), (20, 19)):
            column = rng.integers(0, 256, 100).astype(float)
            painted = np.zeros(100, bool)
            painted[30:30 + length] = True
            published = bi.blur_column(column, painted, bi.SEED_RGB[0])
            self.assertGreater(np.abs(published - column)[painted].max(), 20)
            back = bi.invert_column(published, painted, bi.SEED_RGB[0])
            exact = int((np.abs(back - column)[painted] < 1e-6).sum())
            self.assertGreaterEqual(exact, least_exact, "run of %d rows" % length)
            if least_exact == 0:
                self.assertLess(exact, 2, "a 10-row block's windows lie outside it")
            self.assertTrue(np.array_equal(back[~painted], column[~painted]))


class CheckCorpusFill(unittest.TestCase):
    """The files to check take the fill asked for; the truth is always read from a magenta pass."""

    def test_published_file_takes_the_fill_and_the_truth_pass_magenta(self):
        runs = []
        real_run, real_score = cc.mr.run_orvane, cc.mr.score_masked
        cc.mr.run_orvane = lambda orvane, src, dst, t, detect=None, crf=0, fill1="magenta": runs.append((crf, fill1))
        cc.mr.score_masked = lambda scene_dir, src, lossless: ([{"readable": False}], {})
        try:
            with tempfile.TemporaryDirectory() as tmp:
                open(os.path.join(tmp, "x.lossless.mkv"), "w").close()
                cc.mask_one("orvane", tmp, "names", "420-crf18", "exact", 0, tmp, "x", "blur")
        finally:
            cc.mr.run_orvane, cc.mr.score_masked = real_run, real_score
        self.assertEqual(runs, [(None, "blur"), (0, "magenta")])
        args = cc.mr.mask_args(0, None, 0, "blur")
        self.assertEqual(args[args.index("--fill1") + 1], "blur")

    def test_a_corpus_built_with_another_fill_is_not_taken_for_this_one(self):
        with tempfile.TemporaryDirectory() as tmp:
            with open(os.path.join(tmp, "corpus.json"), "w") as f:
                f.write("{}")
            os.makedirs(os.path.join(tmp, "check-blur"))
            with open(os.path.join(tmp, "check-blur", "manifest.json"), "w") as f:
                f.write('{"fill1": "magenta"}')
            with self.assertRaises(SystemExit) as e:
                cc.main(["--orvane", sys.executable, "--corpus", tmp, "--fill1", "blur"])
            self.assertIn("built with --fill1 magenta", str(e.exception))


if __name__ == "__main__":
    unittest.main()
