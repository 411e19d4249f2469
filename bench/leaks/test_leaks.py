"""Unit tests of the corpus truth and the painted-pixel classifier (python3 -m unittest)."""
import os
import sys
import tempfile
import unittest

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import leaks_common as lc  # noqa: E402
import recorded_truth as rt  # noqa: E402
import measure_held_out as mh  # noqa: E402
import make_corpus as mk  # noqa: E402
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

    def run_plan(self, plan):
        """mask_one on `plan` with orvane and ffmpeg stood in for: the orvane runs (crf, fill,
        preset) and the frames put back (what into what, frames, crf)."""
        runs, backs = [], []
        real = cc.mr.run_orvane, cc.mr.score_masked, cc.put_back

        def run(orvane, src, dst, t, detect=None, crf=0, fill1="magenta", preset="ultrafast"):
            runs.append((crf, fill1, preset))
            open(dst, "w").close()

        cc.mr.run_orvane = run
        cc.mr.score_masked = lambda scene_dir, src, lossless, truth_dir=None, scores=None: (
            [{"readable": True, "letters": [[1, 2, 3, 4]]}], {})
        cc.put_back = lambda masked, recording, out, frames, crf: backs.append(
            (os.path.basename(masked), os.path.basename(out), frames, crf))
        try:
            with tempfile.TemporaryDirectory() as tmp:
                entry = cc.mask_one("orvane", tmp, "names", plan, tmp, "x", None)
                left = sorted(os.listdir(tmp))
        finally:
            cc.mr.run_orvane, cc.mr.score_masked, cc.put_back = real
        return entry, runs, backs, left

    def test_published_file_takes_the_fill_and_the_truth_pass_magenta(self):
        entry, runs, backs, left = self.run_plan(("covered, white", "420-crf18", None, None, "white", 23, None))
        self.assertEqual(runs, [(23, "white", "medium"), (0, "magenta", "ultrafast")])
        self.assertEqual(backs, [])
        self.assertEqual(left, ["x.mkv"], "the lossless truth pass is removed")
        self.assertEqual((entry["file_kind"], entry["fill1"], entry["crf"]), ("covered, white", "white", 23))
        args = cc.mr.mask_args(0, None, 0, "blur")
        self.assertEqual(args[args.index("--fill1") + 1], "blur")

    def test_the_truth_keeps_each_frames_readable_letters(self):
        entry, _, _, _ = self.run_plan(("covered, white", "420-crf18", None, None, "white", 23, None))
        self.assertEqual((entry["readable"], entry["readable_letters"]), ([True], [[[1, 2, 3, 4]]]))

    def test_readable_letters_are_those_half_unpainted_with_their_boxes(self):
        labels = np.zeros((6, 12), dtype=np.uint16)
        labels[1:4, 1:4] = 1  # letter 1: 9 pixels, 5 of them left unpainted
        labels[1:4, 6:9] = 2  # letter 2: 9 pixels, 4 left unpainted
        labels[0, 0:10] = cc.lc.OUTLINE_BIT | 1
        info = {"letters": {"1": {"instance": 1}, "2": {"instance": 1}}, "instances": [{"id": 1}]}
        painted = np.zeros((6, 12), dtype=bool)
        painted[1:4, 1:4].flat[:4] = True
        painted[1:4, 6:9].flat[:5] = True
        scores = cc.scores_with_letters(labels, info, painted)
        self.assertTrue(scores["readable"])
        self.assertEqual(scores["letters"], [[1, 1, 3, 3]])
        painted[1:4, 1:4].flat[:5] = True
        self.assertEqual(cc.scores_with_letters(labels, info, painted)["letters"], [])

    def test_frames_put_back_in_the_published_file_and_in_the_truth(self):
        entry, runs, backs, left = self.run_plan(("put back", "420-crf18", None, None, "blur", 23, (10, 20)))
        # Both passes losslessly, each then given the recording's frames 10-19: the published at
        # the plan's CRF, the truth losslessly, so that its put-back frames show nothing painted.
        self.assertEqual(runs, [(0, "blur", "ultrafast"), (0, "magenta", "ultrafast")])
        self.assertEqual(backs, [("x.shown.mkv", "x.mkv", (10, 20), 23), ("x.shown.mkv", "x.lossless.mkv", (10, 20), 0)])
        self.assertEqual(left, [], "the passes and the truth are removed; put_back (stood in for) writes x.mkv")
        self.assertEqual(entry["file_kind"], "put back")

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


class RecordedTruth(unittest.TestCase):
    """A master pixel maps to the recorded pixels its footprint overlaps."""

    def test_footprint_ranges(self):
        cases = [
            # master, recorded, (first, last) master index per recorded index
            (4, 4, [(0, 0), (1, 1), (2, 2), (3, 3)]),
            # 1.5x up: master 0 covers [0, 1.5), master 1 [1.5, 3)
            (4, 6, [(0, 0), (0, 1), (1, 1), (2, 2), (2, 3), (3, 3)]),
            # 0.67x down: recorded 0 covers master [0, 1.5), recorded 1 [1.5, 3)
            (6, 4, [(0, 1), (1, 2), (3, 4), (4, 5)]),
            (1280, 1920, None),
            (1920, 1280, None),
        ]
        for n_master, n_rec, expected in cases:
            with self.subTest(master=n_master, recorded=n_rec):
                first, last = rt.footprint_ranges(n_master, n_rec)
                if expected is not None:
                    self.assertEqual(list(zip(first.tolist(), last.tolist())), expected)
                # Every master index reaches some recorded pixel, and the ranges move forward.
                covered = np.zeros(n_master, bool)
                for a, b in zip(first, last):
                    covered[a:b + 1] = True
                self.assertTrue(covered.all())
                self.assertTrue((np.diff(first) >= 0).all() and (last >= first).all())

    def pixels_by_value(self, labels, shape):
        pix, vals = rt.recorded_pixels(labels, shape, lambda v: v > 0)
        out = {}
        for p, v in zip(pix.tolist(), vals.tolist()):
            out.setdefault(v, set()).add(divmod(p, shape[1]))
        return out, len(pix)

    def test_recorded_pixels_of_each_label(self):
        labels = np.zeros((6, 6), np.uint16)
        labels[1, 1] = 7
        labels[1, 0] = lc.OUTLINE_BIT | 1
        for shape, letter_pixels, shared in (
                ((6, 6), {(1, 1)}, set()),
                # master 1 -> [1.5, 3), master 0 -> [0, 1.5): recorded column 1 shows both
                ((9, 9), {(1, 1), (1, 2), (2, 1), (2, 2)}, {(1, 1), (2, 1)}),
                # master 1 -> [0.67, 1.33), master 0 -> [0, 0.67): recorded column 0 shows both
                ((4, 4), {(0, 0), (0, 1), (1, 0), (1, 1)}, {(0, 0), (1, 0)})):
            with self.subTest(shape=shape):
                got, _n = self.pixels_by_value(labels, shape)
                self.assertEqual(got[7], letter_pixels)
                self.assertEqual(got[7] & got[lc.OUTLINE_BIT | 1], shared)

    def test_a_pixel_holding_several_pixels_of_one_label_counts_once(self):
        labels = np.zeros((4, 4), np.uint16)
        labels[0:2, 0:2] = 3
        got, n = self.pixels_by_value(labels, (2, 2))
        self.assertEqual((got, n), ({3: {(0, 0)}}, 1))

    def test_against_overlap_of_squares(self):
        """Every (recorded pixel, label) pair, against the overlap of each pair of squares worked out
        in fractions."""
        from fractions import Fraction
        rng = np.random.default_rng(3)
        for (mh, mw), (h, w) in (((6, 8), (9, 12)), ((9, 12), (6, 8)), ((5, 7), (7, 5)), ((6, 6), (6, 6))):
            with self.subTest(master=(mh, mw), recorded=(h, w)):
                labels = (rng.integers(0, 4, (mh, mw)) * (rng.random((mh, mw)) < 0.4)).astype(np.uint16)
                sy, sx = Fraction(h, mh), Fraction(w, mw)
                want = set()
                for r in range(mh):
                    for c in range(mw):
                        if labels[r, c]:
                            for i in range(h):
                                for j in range(w):
                                    if r * sy < i + 1 and (r + 1) * sy > i and c * sx < j + 1 and (c + 1) * sx > j:
                                        want.add((i * w + j, int(labels[r, c])))
                pix, vals = rt.recorded_pixels(labels, (h, w), lambda v: v > 0)
                self.assertEqual(len(pix), len(want))
                self.assertEqual(set(zip(pix.tolist(), vals.tolist())), want)


class NameScores(unittest.TestCase):
    """Fully covered, readable letters (4 pixels or more, half unpainted) and painting outside the
    names' boxes grown by 5, at the master's size and scaled."""

    def frame(self):
        labels = np.zeros((40, 60), np.uint16)
        labels[10, 10:14] = 1                    # letter 1 of instance 1: 4 pixels
        labels[11, 10:12] = 2                    # letter 2 of instance 1: 2 pixels
        labels[12, 9:15] = lc.OUTLINE_BIT | 1
        labels[30, 40:42] = 3                    # letter 3 of instance 2: 2 pixels
        info = {"letters": {"1": {"instance": 1}, "2": {"instance": 1}, "3": {"instance": 2}},
                "instances": [{"id": 1}, {"id": 2}]}
        return labels, info

    def test_cases_at_one_size(self):
        labels, info = self.frame()
        cases = [
            # painted (rows, cols) slices, instances (id, fully covered, readable), outside
            ([], [(1, False, True), (2, False, False)], 0),                     # letter 3 too small to read
            ([(slice(10, 11), slice(10, 12))], [(1, False, True), (2, False, False)], 0),  # half of letter 1 open
            ([(slice(10, 11), slice(10, 13))], [(1, False, False), (2, False, False)], 0),
            ([(slice(10, 12), slice(10, 14)), (slice(30, 31), slice(40, 42))],
             [(1, True, False), (2, True, False)], 0),
            # the box of instance 1 is rows 10-12, columns 9-14: grown by 5, rows 5-17, columns 4-19
            ([(slice(5, 18), slice(4, 20))], [(1, True, False), (2, False, False)], 0),
            ([(slice(18, 19), slice(4, 20)), (slice(5, 6), slice(20, 21))], [(1, False, True), (2, False, False)], 17),
        ]
        for painted_at, instances, outside in cases:
            with self.subTest(painted=painted_at):
                painted = np.zeros(labels.shape, bool)
                for ys, xs in painted_at:
                    painted[ys, xs] = True
                s = lc.name_scores(labels, info, painted)
                self.assertEqual(s["instances"], instances)
                self.assertEqual(s["outside"], outside)
                self.assertEqual(s["pixels"], labels.size)

    def test_scaled_up_the_footprint_decides(self):
        labels, info = self.frame()
        painted = np.zeros((60, 90), bool)          # 1.5x
        s = lc.name_scores(labels, info, painted)
        # letter 3 (2 master pixels) covers 3 x 2 recorded pixels: now readable
        self.assertEqual(s["instances"], [(1, False, True), (2, False, True)])
        # its footprint: rows [45, 46.5) -> 45, 46; columns [60, 63) -> 60..62
        painted[45:47, 60:63] = True
        s = lc.name_scores(labels, info, painted)
        self.assertEqual(s["instances"][1], (2, True, False))
        self.assertEqual(s["outside"], 0)
        painted[45:47, 60:63] = False
        painted[45:47, 61:63] = True                # one column left open: 2 of 6 unpainted
        self.assertEqual(lc.name_scores(labels, info, painted)["instances"][1], (2, False, False))

    def test_scaled_down_box_and_legacy_scores_follow_the_recorded_size(self):
        labels, info = self.frame()
        painted = np.zeros((26, 40), bool)          # 0.67x (rounded: 40 x 26 of 60 x 40)
        # instance 2: master rows 30, columns 40-41 -> recorded rows 19-20, columns 26-27
        first_r, last_r = rt.footprint_ranges(40, 26)
        rows = [i for i in range(26) if first_r[i] <= 30 <= last_r[i]]
        self.assertEqual(rows, [19, 20])
        painted[19:21, 26:28] = True
        self.assertEqual(lc.name_scores(labels, info, painted)["instances"][1], (2, True, False))
        painted[0, 39] = True
        self.assertEqual(lc.name_scores(labels, info, painted)["outside"], 1)
        legacy = lc.frame_scores(labels, info, painted)
        self.assertEqual(legacy["instances"], [(1, False), (2, True)])
        self.assertEqual(legacy["wrong"], 1)
        self.assertEqual(legacy["pixels"], 26 * 40)


class Matrices(unittest.TestCase):
    def test_codes_by_matrix(self):
        cases = [((255, 0, 255), "bt601", MAGENTA), ((255, 0, 255), "bt709", (78, 214, 230)),
                 ((255, 255, 255), "bt709", (235, 128, 128)), ((0, 0, 0), "bt601", (16, 128, 128))]
        for rgb, matrix, codes in cases:
            with self.subTest(rgb=rgb, matrix=matrix):
                self.assertEqual(lc.yuv_codes(rgb, matrix), codes)


class DetectModes(unittest.TestCase):
    def test_modes_named_in_the_help(self):
        head = "Output:\n  -o FILE   the file\n"
        tail = "  --temporal N         frames (names (sic) move)\n"
        cases = [
            ("  --detect MODE        what counts: exact (the plug-in's own test),\n"
             "                       subsampled (for 4:2:0 video), or auto\n"
             "                       (the default: subsampled for subsampled input)\n", ["exact", "subsampled"]),
            ("  --detect MODE        subsampled (learned), subsampled-keys (per pixel,\n"
             "                       as before), exact (the plug-in's), or auto (the default)\n",
             ["subsampled", "subsampled-keys", "exact"]),
            ("  --detect MODE        exact (the plug-in's own test (bit for bit)), learned\n"
             "                       (a network), or auto\n", ["exact", "learned"]),
            ("", []),
        ]
        for para, modes in cases:
            with self.subTest(modes=modes):
                self.assertEqual(mh.listed_modes(head + para + tail), modes)


class CorpusGeometry(unittest.TestCase):
    def test_scaled_styles_sizes(self):
        base = (1280, 720)
        up, down = mk.geometry("420-crf18-up1.5"), mk.geometry("420-crf18-down0.67")
        self.assertEqual((up.master_size(base), up.recorded_size(base)), ((1280, 720), (1920, 1080)))
        self.assertEqual((down.master_size(base), down.recorded_size(base)), ((1920, 1080), (1280, 720)))
        self.assertIn("flags=lanczos", " ".join(mk.yuv_args(up, (1920, 1080))))
        self.assertEqual(mk.yuv_args(mk.geometry("420-crf23"), base)[:2],
                         ["-vf", "scale=out_color_matrix=bt601:out_range=tv"])

    def test_title_line_sits_above_the_name(self):
        letters, coverage = mk.Glyphs().render_tag("Abc", "Lv.7", "DejaVuSans.ttf", 12)
        self.assertEqual(len(letters), 7)
        rows = [np.nonzero(m.any(axis=1))[0] for _ch, m in letters]
        self.assertLess(max(r.max() for r in rows[:4]) + 2, min(r.min() for r in rows[4:]))
        union = np.zeros(coverage.shape, int)
        for _ch, m in letters:
            self.assertEqual(m.shape, coverage.shape)
            union += m
        self.assertLessEqual(union.max(), 1)


if __name__ == "__main__":
    unittest.main()
