"""orvane.html in Debian's headless Chromium, opened from file:// and driven as a user drives it:
files chosen in the file picker, settings typed, views switched, frames stepped, the check run.

What it shows: the page's settings are the descriptor's; its FilterProc gives the native module's
bytes on the emulated host's frames, with the fast kernels and the plain ones; a picture opened
in the page is masked exactly as `orvane` masks it; the smallest covering tolerances it names do
cover the name in the native module and one less does not; its check finds the names of a clip
with names and nothing in a clean one, as `orvane check` does; bad files get one message and
leave the page working; and the page never makes a network request. A screenshot of each view
goes to the output folder, and the time to mask a 1920 x 1080 frame is printed.

Environment: ORVANE_WEB_PAGE (the page), ORVANE_BINARY (orvane), ORVANE_NATIVE_MODULE
(libzv_kvr.so), ORVANE_WEB_OUT (a folder for fixtures and screenshots).
"""

import base64
import ctypes
import json
import os
import random
import subprocess
import sys
import unittest
import urllib.parse

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "emulated_host"))

import check_frames  # noqa: E402  (the emulated host's cases, compared here with the page)
from devtools import Browser, Page  # noqa: E402
from frames import scene, settings as S  # noqa: E402
from native_module import NativeModule  # noqa: E402

PAGE = os.environ.get("ORVANE_WEB_PAGE", "")
ORVANE = os.environ.get("ORVANE_BINARY", "")
NATIVE = os.environ.get("ORVANE_NATIVE_MODULE", "")
OUT = os.environ.get("ORVANE_WEB_OUT", "")

LUMA, CHROMA, FILL1 = 7, 8, 5


def run(*command):
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def ffmpeg(*arguments):
    run("ffmpeg", "-v", "error", "-y", *arguments)


def host_yc(r, g, b):
    """The host's integer RGB to YC formula."""
    y = ((4918 * r + 354) >> 10) + ((9655 * g + 585) >> 10) + ((1875 * b + 523) >> 10)
    cb = ((-2775 * r + 240) >> 10) + ((-5449 * g + 515) >> 10) + ((8224 * b + 256) >> 10)
    cr = ((8224 * r + 256) >> 10) + ((-6887 * g + 110) >> 10) + ((-1337 * b + 646) >> 10)
    return y, cb, cr


class Fixtures:
    """Small files cut from the built-in sample: names in key colours over a textured scene."""

    def __init__(self, folder):
        self.folder = folder
        os.makedirs(folder, exist_ok=True)
        p = self.path
        if not os.path.exists(p("sample.mp4")):
            run(ORVANE, "sample", p("sample.mp4"), "-y", "--quiet")
        ffmpeg("-i", p("sample.mp4"), "-frames:v", "1", p("frame.png"))
        ffmpeg("-i", p("frame.png"), "-vf", "crop=400:240:780:300", p("still.png"))
        ffmpeg("-i", p("frame.png"), "-vf", "crop=7:5:855:489", p("odd.png"))
        ffmpeg("-i", p("frame.png"), "-vf", "crop=1:1:0:0", p("one-pixel.png"))
        ffmpeg("-i", p("frame.png"), "-vf", "scale=1920:1080:flags=neighbor", p("big.png"))
        ffmpeg("-f", "lavfi", "-i", "color=c=red:s=32768x2", "-frames:v", "1", p("too-wide.png"))
        vp9 = ["-frames:v", "12", "-c:v", "libvpx-vp9", "-crf", "20", "-b:v", "0", "-deadline", "realtime",
               "-cpu-used", "8", "-an"]
        ffmpeg("-i", p("sample.mp4"), "-vf", "crop=480:270:760:240", *vp9, p("leak.webm"))
        ffmpeg("-i", p("sample.mp4"), "-vf", "crop=320:180:250:420", *vp9, p("clean.webm"))
        ffmpeg("-f", "lavfi", "-i", "sine=d=0.5", "-c:a", "libopus", p("no-frames.webm"))
        for name in ("not-a-picture.png", "not-a-video.mp4"):
            with open(p(name), "w") as f:
                f.write("this is text, not a picture\n")

    def path(self, name):
        return os.path.join(self.folder, name)


class BrowserTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        for name, value in (("ORVANE_WEB_PAGE", PAGE), ("ORVANE_BINARY", ORVANE), ("ORVANE_NATIVE_MODULE", NATIVE),
                            ("ORVANE_WEB_OUT", OUT)):
            if not value:
                raise unittest.TestCase.failureException(f"{name} is not set: the build names it")
        if not os.path.isfile(PAGE):
            raise unittest.TestCase.failureException(f"{PAGE}: no such file (make web builds it)")
        cls.fixtures = Fixtures(os.path.join(OUT, "fixtures"))
        cls.shots = os.path.join(OUT, "screenshots")
        os.makedirs(cls.shots, exist_ok=True)
        cls.native = NativeModule(NATIVE)
        cls.browser = Browser()
        cls.url = "file://" + urllib.parse.quote(os.path.abspath(PAGE))
        cls.pages = []

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()

    def open_page(self, accept_language="ja", hash=""):
        page = Page(self.browser)
        page.set_languages(accept_language)
        page.navigate(self.url + hash)
        page.evaluate("orvanePage.ready.then(() => true)")
        self.pages.append(page)
        self.addCleanup(self.assert_offline, page)
        return page

    def assert_offline(self, page):
        """Nothing but the page itself was requested, and its policy blocked nothing."""
        requests = [e["request"]["url"] for e in page.events("Network.requestWillBeSent")]
        others = [u for u in requests if u != self.url and not u.startswith(("blob:", "data:"))]
        self.assertEqual(others, [], "the page made requests")
        self.assertIn(self.url, requests)
        self.assertEqual(page.evaluate("orvanePage.testing.state.violations"), [])

    def open_file(self, page, name):
        path = self.fixtures.path(name)
        page.evaluate("orvanePage.testing.state.opening = null")
        page.set_file("#file", path)
        page.wait_for("orvanePage.testing.state.opening")
        return page.evaluate("orvanePage.testing.state.opening")

    def drop_file(self, page, name):
        """Drags `name` onto the picture's stage and drops it there, as from a file manager."""
        x, y = page.evaluate("(() => { const r = document.getElementById('stage').getBoundingClientRect();"
                             " return [r.left + r.width / 2, r.top + r.height / 2]; })()")
        page.evaluate("orvanePage.testing.state.opening = null")
        data = {"items": [], "files": [self.fixtures.path(name)], "dragOperationsMask": 1}
        for kind in ("dragEnter", "dragOver", "drop"):
            page.send("Input.dispatchDragEvent", {"type": kind, "x": x, "y": y, "data": data})
        page.wait_for("orvanePage.testing.state.opening")
        return page.evaluate("orvanePage.testing.state.opening")

    def type_settings(self, page, values):
        line = ",".join(str(v) for v in values)
        page.evaluate(f"(() => {{ const i = document.getElementById('settings-line'); i.value = '{line}';"
                      f" i.dispatchEvent(new Event('change')); }})()")
        page.wait_for(f"!orvanePage.testing.masking() && orvanePage.testing.state.settings.join() === '{line}'")

    def view_rgb(self, page, name):
        rgba = base64.b64decode(page.evaluate(f"orvanePage.testing.view('{name}')"))
        return bytes(b for i, b in enumerate(rgba) if i % 4 != 3)

    def orvane_masked(self, picture, values):
        out = self.fixtures.path("orvane-" + os.path.basename(picture))
        run(ORVANE, picture, "-o", out, "-y", "--quiet", "--detect", "exact",
            "--settings", ",".join(str(v) for v in values))
        with Image.open(out) as image:
            return image.convert("RGB").tobytes()

    def shot(self, page, name):
        path = os.path.join(self.shots, name + ".png")
        page.screenshot(path)
        print(f"screenshot: {path}")

    # ---- the tests ------------------------------------------------------------------------

    def test_settings_come_from_the_descriptor(self):
        page = self.open_page()
        d = self.native.descriptor
        shown = page.evaluate("""[...document.querySelectorAll('#setting-rows tr')].map((tr) => {
            const n = tr.querySelector('input[type=number]');
            return [tr.querySelector('.label').firstChild.textContent, +n.value, +n.min, +n.max]; })""")
        expected = [[d.setting_labels[i].decode("cp932"), d.setting_defaults[i], d.setting_minima[i],
                     d.setting_maxima[i]] for i in range(d.setting_count)]
        self.assertEqual(shown, expected)
        self.assertEqual(page.evaluate("document.getElementById('settings-line').value"),
                         ",".join(str(d.setting_defaults[i]) for i in range(d.setting_count)))

    def test_japanese_unless_the_browser_asks_for_english(self):
        for accept, lang, button in (("de-DE,de", "ja", "確認を始める"), ("ja", "ja", "確認を始める"),
                                     ("en-US,en", "en", "Run the check")):
            with self.subTest(accept=accept):
                page = self.open_page(accept)
                self.assertEqual(page.evaluate("document.documentElement.lang"), lang)
                self.assertEqual(page.evaluate("document.getElementById('check-run').textContent"), button)
                if lang == "en":
                    self.shot(page, "page-en")
                else:
                    self.shot(page, "page-ja")

    def test_filter_proc_equals_the_native_module(self):
        page = self.open_page()
        kernels = page.evaluate("orvanePage.testing.kernels()")
        print(f"page kernels: {kernels}")
        self.assertEqual(kernels, "sse2", "the page should run the SIMD128 build of the SSE2 kernels")
        cases = []
        for group in check_frames.GROUPS.values():
            cases.extend(sorted(group.items()))
        generator = random.Random(20)
        for i in range(12):
            w, h = generator.randint(1, 90), generator.randint(1, 70)
            values = S(Type=generator.randint(1, 3), Fill1=generator.randint(1, 5), Fill2=generator.randint(1, 5),
                       ChatX=generator.randint(0, 100), ChatY=generator.randint(0, 80),
                       NameFieldX=generator.randint(0, 100), NameFieldY=generator.randint(0, 80),
                       LumaTolerance=generator.choice([0, 5, 60, 500]),
                       ChromaTolerance=generator.choice([0, 7, 90, 500]))
            cases.append((f"random {i}", (w, h, w + generator.randint(0, 6), h + generator.randint(0, 3), values,
                                          generator.choice([0, 30]), 0.04)))
        painted_total = 0
        for name, (w, h, max_w, max_h, values, drift, density) in cases:
            frame = scene(w, h, max_w, max_h, seed=check_frames.hash_seed(name), drift=drift, density=density)
            native_result, native_out = self.native.run(frame, values, 0, [0] * 19)
            for plain in (False, True):
                with self.subTest(case=name, plain=plain):
                    got = page.evaluate(
                        f"orvanePage.testing.filterProc('{base64.b64encode(frame.edit).decode()}', "
                        f"'{base64.b64encode(frame.temp).decode()}', {w}, {h}, {max_w}, {max_h}, "
                        f"{json.dumps(values)}, {json.dumps(plain)})", timeout=120)
                    self.assertEqual(got["result"], native_result)
                    self.assertTrue(got["editKept"], "the page's FilterProc wrote into the edit image")
                    out = base64.b64decode(got["temp"])
                    if out != native_out:
                        self.fail(check_frames.describe_difference(frame, out, native_out))
            painted_total += check_frames.painted_pixels(frame, native_out)
        print(f"FilterProc in the page: {len(cases)} frames, both kernel sets, identical to the native module "
              f"({painted_total} pixels painted)")
        self.assertGreater(painted_total, 0)

    def test_pictures_are_masked_as_orvane_masks_them(self):
        page = self.open_page()
        values = [60, 200, 120, 190, 1, 3, 2, 140, 140]
        # The first through the file picker, the second dropped on the page.
        for picture, opened_by in (("still.png", self.open_file), ("odd.png", self.drop_file)):
            with self.subTest(picture=picture):
                self.assertTrue(opened_by(page, picture))
                self.assertEqual(page.evaluate("orvanePage.testing.state.fileName"), picture)
                self.type_settings(page, values)
                with Image.open(self.fixtures.path(picture)) as image:
                    original = image.convert("RGB").tobytes()
                    self.assertEqual(page.evaluate("orvanePage.testing.size()"), list(image.size))
                self.assertEqual(self.view_rgb(page, "original"), original)
                masked = self.view_rgb(page, "masked")
                self.assertEqual(masked, self.orvane_masked(self.fixtures.path(picture), values))
                changed = sum(1 for i in range(0, len(masked), 3) if masked[i:i + 3] != original[i:i + 3])
                print(f"{picture}: {changed} pixels masked, identical to orvane")
                self.assertGreater(changed, 0, "nothing was masked, so nothing was compared")
        # A value typed into one trackbar's box takes effect too.
        page.evaluate("(() => { const n = document.getElementById('setting-5'); n.value = '5';"
                      " n.dispatchEvent(new Event('input')); })()")
        page.wait_for("!orvanePage.testing.masking() && orvanePage.testing.state.settings[5] === 5")
        values[FILL1] = 5
        self.assertEqual(self.view_rgb(page, "masked"), self.orvane_masked(self.fixtures.path("odd.png"), values))

    def test_views_of_a_frame(self):
        page = self.open_page()
        self.assertTrue(self.open_file(page, "frame.png"))
        self.type_settings(page, [170, 595, 853, 496, 1, 1, 2, 140, 140])
        self.assertGreater(len(page.evaluate("orvanePage.testing.boxes()")), 0, "the sample's names are not found")
        for view in ("original", "masked", "found"):
            page.evaluate(f"orvanePage.testing.setView('{view}')")
            self.shot(page, f"view-{view}")
        # Zoomed in to single pixels on a name, and panned there.
        page.evaluate("""(() => { const s = orvanePage.testing.state; s.zoom = 16;
            s.panX = -855 * 16 + 200; s.panY = -489 * 16 + 150; document.getElementById('zoom-in').click(); })()""")
        self.assertEqual(page.evaluate("orvanePage.testing.state.zoom"), 24)
        self.shot(page, "view-found-zoomed")

    def test_a_clicked_name_gets_its_smallest_covering_tolerances(self):
        page = self.open_page("en-US")
        self.assertTrue(self.open_file(page, "frame.png"))
        # Magenta blocks, no chat band and no pairing: painted pixels are plain to see.
        values = [0, 2000, 2000, 2000, 1, 5, 2, 0, 0]
        self.type_settings(page, values)
        boxes = page.evaluate("orvanePage.testing.boxes()")
        box = next(b for b in boxes if b[0] > 800 and b[1] > 400)  # GUARD / TOMO
        # A click at the name's middle, through the stage as the user clicks it.
        page.evaluate("orvanePage.testing.state.zoom = 1; orvanePage.testing.state.panX = 0;"
                      " orvanePage.testing.state.panY = 0; document.getElementById('zoom-fit').click()")
        stage = page.evaluate("(() => { const r = document.getElementById('stage').getBoundingClientRect();"
                              " const s = orvanePage.testing.state; return [r.left, r.top, s.zoom, s.panX, s.panY]; })()")
        left, top, zoom, pan_x, pan_y = stage
        x = left + pan_x + (box[0] + box[2] / 2) * zoom
        y = top + pan_y + (box[1] + box[3] / 2) * zoom
        for kind in ("mousePressed", "mouseReleased"):
            page.send("Input.dispatchMouseEvent", {"type": kind, "x": x, "y": y, "button": "left", "clickCount": 1})
        page.wait_for("document.querySelectorAll('#cover-result button').length > 0")
        self.shot(page, "cover")
        result = page.evaluate(f"orvanePage.testing.coverAt({box[0] + 2}, {box[1] + 2})")
        self.assertEqual(result["box"], box)
        both = result["both"]
        print(f"name at {box}: luma {result['luma']}, chroma {result['chroma']}, both {both}")
        self.assertGreater(both, 0)

        with Image.open(self.fixtures.path("frame.png")) as image:
            rgb = image.convert("RGB")
            w, h = rgb.size
            pixels = list(rgb.getdata())
        edit = b"".join(check_frames.PIXEL.pack(*host_yc(*p)) for p in pixels)

        class Frame:
            pass

        frame = Frame()
        frame.w = frame.max_w = w
        frame.h = frame.max_h = h
        frame.edit = edit
        frame.temp = bytes(len(edit))

        name = result["pixels"]
        self.assertGreater(len(name), 20, "the name has too few pixels to tell anything")
        for at in name:
            self.assertTrue(box[0] <= at % w < box[0] + box[2] and box[1] <= at // w < box[1] + box[3])

        def uncovered(tolerance):
            """The name's pixels the native module leaves as they were (the sample has no magenta)."""
            run_values = list(values)
            run_values[LUMA] = run_values[CHROMA] = tolerance
            _, out = self.native.run(frame, run_values, 0, [0] * 19)
            return sum(1 for at in name if out[6 * at:6 * at + 6] == edit[6 * at:6 * at + 6])

        at_value = uncovered(both)
        below = uncovered(both - 1)
        self.assertEqual(at_value, 0, f"tolerance {both} leaves pixels of the name unpainted")
        self.assertGreater(below, 0, f"tolerance {both - 1} covers the name already")

    def test_video_frames_and_the_check(self):
        page = self.open_page()
        self.assertTrue(self.open_file(page, "leak.webm"))
        # The clip is 12 frames at 30 per second; the page measures the rate as the browser plays it.
        self.assertTrue(page.evaluate("orvanePage.testing.state.frameRateMeasured"))
        self.assertEqual(page.evaluate("document.getElementById('fps').value"), "30")
        self.assertEqual(page.evaluate("orvanePage.testing.frames()"), 12)
        page.evaluate("document.getElementById('frame-next').click()")
        page.wait_for("orvanePage.testing.frameIndex() === 1")
        page.evaluate("(() => { const s = document.getElementById('frame-slider'); s.value = '7';"
                      " s.dispatchEvent(new Event('input')); })()")
        page.wait_for("orvanePage.testing.frameIndex() === 7")
        page.evaluate("document.getElementById('frame-prev').click()")
        page.wait_for("orvanePage.testing.frameIndex() === 6")
        page.evaluate("orvanePage.testing.idle()")
        self.shot(page, "video-frame")

        for clip, every in (("leak.webm", 1), ("clean.webm", 2)):
            with self.subTest(clip=clip):
                if clip != "leak.webm":
                    self.assertTrue(self.open_file(page, clip))
                page.evaluate(f"document.getElementById('check-every').value = '{every}'")
                result = page.evaluate("orvanePage.testing.runCheck()", timeout=120)
                report_path = self.fixtures.path(clip + ".json")
                status = subprocess.run([ORVANE, "check", self.fixtures.path(clip), "--json", report_path, "-y",
                                         "--quiet", "--every", str(every)], stdout=subprocess.DEVNULL).returncode
                with open(report_path) as f:
                    native = sorted(frame["frame"] for frame in json.load(f)["frames"] if frame["boxes"])
                print(f"{clip}: page flags frames {result['flagged']}, orvane check flags {native}")
                self.assertEqual(result["checked"], 12 // every)
                self.assertFalse(result["stopped"])
                if clip == "leak.webm":
                    self.assertEqual(status, 3)
                    self.assertGreater(len(result["flagged"]), 0)
                    # The frames the page flags are the frames orvane flags in the decoded file.
                    self.assertEqual(sorted(result["flagged"]), native)
                    page.evaluate("document.querySelector('#check-results li').click()")
                    first = result["stretches"][0]["first"]
                    page.wait_for(f"orvanePage.testing.frameIndex() === {first}")
                    page.evaluate("orvanePage.testing.idle()")
                    self.assertGreater(len(page.evaluate("orvanePage.testing.boxes()")), 0)
                    self.shot(page, "check-leak")
                else:
                    self.assertEqual(status, 0)
                    self.assertEqual(result["flagged"], [])
                    self.shot(page, "check-clean")

        # The stop button ends a check early, and what was checked is reported as stopped.
        self.assertTrue(self.open_file(page, "leak.webm"))
        page.evaluate("document.getElementById('check-every').value = '1'")
        page.evaluate("window.checkRun = orvanePage.testing.runCheck(); 0")
        page.wait_for("document.getElementById('check-progress').value >= 1")
        page.evaluate("document.getElementById('check-stop').click()")
        result = page.evaluate("window.checkRun", timeout=60)
        self.assertTrue(result["stopped"])
        self.assertLess(result["checked"], 12)

        # Another file opened while a check runs ends the check; nothing of it shows on the new file.
        page.evaluate("window.checkRun = orvanePage.testing.runCheck(); 0")
        page.wait_for("document.getElementById('check-progress').value >= 1")
        self.assertTrue(self.open_file(page, "clean.webm"))
        self.assertIsNone(page.evaluate("window.checkRun", timeout=60))
        page.evaluate("orvanePage.testing.idle()")
        self.assertEqual(page.evaluate("orvanePage.testing.message()"), "")
        self.assertEqual(page.evaluate("document.getElementById('check-results').children.length"), 0)
        self.assertEqual(page.evaluate("orvanePage.testing.frameIndex()"), 0)

    def test_bad_input_gets_one_message(self):
        page = self.open_page("en-US")
        for name, expected in (("not-a-picture.png", "cannot decode"), ("not-a-video.mp4", "cannot decode"),
                               ("no-frames.webm", "no video frame"), ("too-wide.png", "32768×2")):
            with self.subTest(file=name):
                self.assertFalse(self.open_file(page, name))
                message = page.evaluate("orvanePage.testing.message()")
                self.assertIn(name, message)
                self.assertIn(expected, message)
                self.assertEqual(message.count("\n"), 0)
                self.shot(page, "bad-" + os.path.splitext(name)[0])
        # The page goes on working, down to a single pixel.
        for name, size in (("odd.png", [7, 5]), ("one-pixel.png", [1, 1])):
            self.assertTrue(self.open_file(page, name))
            self.assertEqual(page.evaluate("orvanePage.testing.message()"), "")
            self.assertEqual(page.evaluate("orvanePage.testing.size()"), size)

    def test_time_to_mask_a_1920_by_1080_frame(self):
        page = self.open_page()
        self.assertTrue(self.open_file(page, "big.png"))
        self.assertEqual(page.evaluate("orvanePage.testing.size()"), [1920, 1080])
        times = page.evaluate("orvanePage.testing.timeMask(9)", timeout=120)
        kernels = page.evaluate("orvanePage.testing.kernels()")
        size = os.path.getsize(PAGE)
        print(f"page, one 1920x1080 frame, median of 9: a new frame {times['frame']:.1f} ms (the host's conversion, "
              f"FilterProc, write-back, masked view), a change of settings {times['settings']:.1f} ms; FilterProc "
              f"alone {times['filter']:.1f} ms with the {kernels} kernels on SIMD128, {times['plain']:.1f} ms with "
              f"the plain ones; orvane.html is {size} bytes")

if __name__ == "__main__":
    unittest.main(verbosity=2)
