"""Unit tests of the training data generator's ground truth (python3 -m unittest; no PyTorch)."""
import os
import shutil
import sys
import unittest

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import clip  # noqa: E402
import name_net_int as nni  # noqa: E402
import pixel_font  # noqa: E402
import recording  # noqa: E402
import scenery  # noqa: E402


def tiny_name_frame(keys, pair=(0, 0), at=(6, 5)):
    """A 40x24 grey frame with the pixel-font name "HI" drawn at `at` (x, y) in key pair `pair`."""
    letters = pixel_font.render("HI")
    union = np.any([m for _, m in letters], axis=0)
    track = clip.Track("name", [(0, 0, letters, union.astype(np.uint8) * 255)], at[0], at[1], 0, 0,
                       {"letter": keys.confirm_rgb[pair[0]], "outline": keys.trigger_rgb[pair[1]], "pair": pair})
    frame = np.full((24, 40, 3), 160, np.uint8)
    cls = np.zeros((24, 40), np.uint8)
    mine = clip.label_name(cls, clip.draw_text(frame, cls, track, 0), pair in keys.faint)
    return frame, cls, mine, union


class TinyFrameTruth(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.keys = clip.Keys()

    def test_letters_and_outline_carry_the_key_colours_and_their_classes(self):
        frame, cls, mine, union = tiny_name_frame(self.keys)
        # "HI" in the 5x7 font: H has 17 pixels, I has 11.
        self.assertEqual(int((cls == clip.LETTER).sum()), 17 + 11)
        self.assertTrue(np.all(frame[cls == clip.LETTER] == self.keys.confirm_rgb[0]))
        self.assertTrue(np.all(frame[cls == clip.OUTLINE] == self.keys.trigger_rgb[0]))
        self.assertTrue(np.all(frame[cls == 0] == 160))
        # The outline is the one-pixel ring (8-neighbours) around the letters, nothing more.
        letters = cls == clip.LETTER
        ring = np.zeros_like(letters)
        for dy in (-1, 0, 1):
            for dx in (-1, 0, 1):
                ring |= np.roll(np.roll(letters, dy, 0), dx, 1)
        np.testing.assert_array_equal(cls == clip.OUTLINE, ring & ~letters)
        np.testing.assert_array_equal(mine, ring)
        # The first letter pixel: H's top-left stroke at the drawing origin plus the margin.
        ys, xs = np.nonzero(letters)
        self.assertEqual((ys.min(), xs.min()), (5 + 2, 6 + 2))

    def test_low_contrast_pairs_are_marked_faint(self):
        pair = sorted(self.keys.faint)[0]
        _, cls, _, union = tiny_name_frame(self.keys, pair)
        self.assertEqual(int((cls == clip.FAINT).sum()), int(union.sum()))
        self.assertEqual(int((cls == clip.LETTER).sum()), 0)
        self.assertNotIn((0, 0), self.keys.faint)  # white on black reads well
        self.assertEqual(len(self.keys.faint), 15)

    def test_a_block_covers_five_before_and_four_after(self):
        m = np.zeros((20, 20), bool)
        m[10, 8] = True
        c = clip.block_cover(m)
        ys, xs = np.nonzero(c)
        self.assertEqual((ys.min(), ys.max(), xs.min(), xs.max()), (5, 14, 3, 12))

    def test_the_blur_averages_the_seed_and_the_rows_ten_to_twenty_away(self):
        rng = np.random.default_rng(1)
        frame = rng.integers(0, 250, (50, 6, 3)).astype(np.uint8)
        frame[12, 2] = 255  # pure white is left out
        cover = np.zeros((50, 6), bool)
        cover[25, 2] = True
        cover[5, 3] = True  # too near the top for the upper window
        out = clip.vertical_blur(frame, cover)
        rows = [r for r in list(range(5, 15)) + list(range(35, 45)) if r != 12]
        expect = (clip.BLUR_SEED_GREY + frame[rows, 2].astype(int).sum(axis=0)) // (1 + len(rows))
        np.testing.assert_array_equal(out[25, 2], expect)
        expect = (clip.BLUR_SEED_GREY + frame[15:25, 3].astype(int).sum(axis=0)) // 11
        np.testing.assert_array_equal(out[5, 3], expect)
        untouched = ~cover
        np.testing.assert_array_equal(out[untouched], frame[untouched])


class ScaledTruth(unittest.TestCase):
    def test_unscaled_truth_keeps_the_classes_and_ignores_a_ring_around_names(self):
        cls = np.zeros((20, 20), np.uint8)
        cls[8:10, 8:10] = clip.LETTER
        cls[5, 5] = clip.DECOY
        out = recording.scaled_truth(cls, (20, 20))
        self.assertTrue(np.all(out[8:10, 8:10] == clip.LETTER))
        ring = np.zeros((20, 20), bool)
        ring[8 - recording.IGNORE_RADIUS:10 + recording.IGNORE_RADIUS, 8 - recording.IGNORE_RADIUS:10 + recording.IGNORE_RADIUS] = True
        ring[8:10, 8:10] = False
        self.assertTrue(np.all(out[ring] == recording.IGNORE))
        self.assertEqual(out[5, 5], clip.DECOY)
        self.assertEqual(int((out == 0).sum()), 400 - 36 - 1)

    def test_upscaled_letters_cover_their_footprint(self):
        cls = np.zeros((20, 20), np.uint8)
        cls[10, 4:8] = clip.LETTER
        cls[11, 4:8] = clip.OUTLINE
        out = recording.scaled_truth(cls, (40, 40))
        self.assertTrue(np.all(out[20:22, 8:16] == clip.LETTER))
        self.assertTrue(np.all(out[22:24, 8:16] == clip.OUTLINE))
        self.assertEqual(out[19, 12], recording.IGNORE)
        self.assertEqual(out[0, 0], 0)

    def test_halved_truth_takes_a_pixel_whose_footprint_is_mostly_name(self):
        cls = np.zeros((20, 20), np.uint8)
        cls[4:6, 4:6] = clip.LETTER          # a whole 2x2 footprint: a letter pixel
        cls[10, 10:12] = clip.LETTER         # half a footprint letter, half outline: a name pixel
        cls[11, 10:12] = clip.OUTLINE
        cls[16, 16] = clip.LETTER            # a quarter: not a name pixel, near one: ignored
        out = recording.scaled_truth(cls, (10, 10))
        self.assertEqual(out[2, 2], clip.LETTER)
        self.assertEqual(out[5, 5], clip.LETTER)  # letter share 0.5 of the footprint
        self.assertEqual(out[8, 8], recording.IGNORE)
        self.assertEqual(out[0, 9], 0)


class Canonical(unittest.TestCase):
    def test_identity_coding_copies_and_grey_stays_grey(self):
        y = np.arange(64, dtype=np.uint8).reshape(8, 8) * 3
        u = np.full((4, 4), 128, np.uint8)
        out = nni.canonical_planes(y, u, u, (1, 1), "bt601", False)
        np.testing.assert_array_equal(out[0], y)
        y2, u2, v2 = nni.canonical_planes(y, u, u, (1, 1), "bt709", True)
        self.assertTrue(np.all(u2 == 128) and np.all(v2 == 128))
        np.testing.assert_array_equal(y2, np.round(16 + y.astype(float) * 219 / 255).astype(np.uint8))

    def test_odd_luma_repeats_its_last_column_and_row(self):
        y = np.arange(15, dtype=np.uint8).reshape(3, 5)
        u = np.full((2, 3), 128, np.uint8)
        e = nni.canonical_planes(y, u, u, (1, 1), "bt601", False)[0]
        self.assertEqual(e.shape, (4, 6))
        np.testing.assert_array_equal(e[:, 5], e[:, 4])
        np.testing.assert_array_equal(e[3], e[2])


@unittest.skipIf(shutil.which("ffmpeg") is None, "needs Debian's ffmpeg")
class Recording(unittest.TestCase):
    def test_full_range_bt709_comes_back_to_the_canonical_codes_of_its_colour(self):
        rgb = (200, 60, 30)
        frames = np.empty((2, 32, 48, 3), np.uint8)
        frames[:] = rgb
        style = {"crf": 14, "preset": "medium", "matrix": "bt709", "full_range": True, "size": (48, 32),
                 "flags": "bicubic"}
        y, u, v, coding = recording.record(frames, style)
        self.assertEqual(coding, (*nni.MATRICES["bt709"], True))
        cy, cu, cv = nni.canonical_planes(y[1], u[1], v[1], (1, 1), coding[:2], coding[2])
        r, g, b = rgb
        luma = 0.299 * r + 0.587 * g + 0.114 * b
        expect = (16 + 219 / 255 * luma, 128 + 224 / 255 * (b - luma) / 1.772, 128 + 224 / 255 * (r - luma) / 1.402)
        for plane, e in zip((cy, cu, cv), expect):
            self.assertLessEqual(abs(float(np.median(plane)) - e), 2.0)

    def test_scaled_recording_has_the_scaled_size(self):
        frames = np.zeros((1, 36, 64, 3), np.uint8)
        style = {"crf": 23, "preset": "ultrafast", "matrix": "bt601", "full_range": False, "size": (96, 54),
                 "flags": "lanczos"}
        y, u, v, _ = recording.record(frames, style)
        self.assertEqual((y.shape, u.shape), ((1, 54, 96), (1, 27, 48)))


class FlatShapes(unittest.TestCase):
    def test_a_border_stands_apart_from_its_fill(self):
        rng = np.random.default_rng(11)
        for fill in (np.zeros(3), np.full(3, 128.0), np.full(3, 255.0), np.array([30.0, 200.0, 90.0])):
            for _ in range(50):
                b = scenery._contrast_colour(rng, fill)
                darker = np.all(b <= fill * 0.75 + 1e-9)
                lighter = np.all(b >= np.minimum(fill + 40, 255) - 1e-9) and np.all(b <= 255)
                self.assertTrue(darker or lighter, (fill, b))

    def test_shapes_stay_in_the_frame_and_draw_edges(self):
        img = np.full((60, 80, 3), 100, np.float32)
        out = scenery.flat_shapes(np.random.default_rng(3), img.copy(), 40)
        self.assertEqual(out.shape, img.shape)
        self.assertTrue(np.all((out >= 0) & (out <= 255)))
        changed = np.any(out != 100, axis=-1)
        self.assertGreater(changed.mean(), 0.2)
        # Hard edges: some horizontal neighbours differ by a lot, as the shapes' borders do.
        self.assertGreater(int((np.abs(np.diff(out[..., 1], axis=1)) > 60).sum()), 50)
        # The same seed draws the same picture.
        again = scenery.flat_shapes(np.random.default_rng(3), img.copy(), 40)
        np.testing.assert_array_equal(out, again)


if __name__ == "__main__":
    unittest.main()
