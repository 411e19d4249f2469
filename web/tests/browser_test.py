"""orvane.html in Debian's headless Chromium, opened from file:// and driven as a user drives it:
files chosen in the file picker, settings typed, views switched, frames stepped, the check run.

What it shows: the page's settings are the descriptor's; its FilterProc gives the native module's
bytes on the emulated host's frames, with the fast kernels and the plain ones; a picture opened
in the page is masked exactly as `orvane` masks it; the smallest covering tolerances it names do
cover the name in the native module and one less does not; its check finds the names of a clip
with names and nothing in a clean one, as `orvane check` does; bad files get one message and
leave the page working; a subsampled video is told apart and orvane.exe named for it; the
positions are scaled as `orvane --layout-from` scales them; a wrong value is told beside its field
until it is right; a clicked name is outlined; a masked file is shown as it is; at 1366 x 768 the
picture and the check's results are in view without scrolling; and the page never makes a network
request. A screenshot of each view goes to the output folder, and the time to mask a 1920 x 1080
frame is printed.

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


def decoded_planes(path, frame):
    """Frame `frame` of the file as FFmpeg decodes it: 8-bit 4:2:0 planes, packed."""
    return subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-vf", f"select=eq(n\\,{frame})", "-frames:v", "1",
                           "-f", "rawvideo", "-pix_fmt", "yuv420p", "-"], check=True, stdout=subprocess.PIPE).stdout


# The matrix the detectors take for each of AVColorSpace's numbers: an untagged frame (2) is read as
# BT.601, as libswscale reads it.
MATRIX_OF_SPACE = {1: "BT.709", 2: "BT.601", 5: "BT.601", 6: "BT.601", 9: "BT.2020"}


def file_matrix(path):
    """The matrix orvane reads the file's frames with, from the colour space FFmpeg reads in it."""
    name = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "stream=color_space",
                           "-of", "default=nw=1:nk=1", path], check=True, stdout=subprocess.PIPE, text=True).stdout
    return MATRIX_OF_SPACE[{"bt709": 1, "unknown": 2, "bt470bg": 5, "smpte170m": 6, "bt2020nc": 9}[name.strip()]]


def preview_panels(path, width, height):
    """The original and masked panels (RGB24) of orvane's preview, at full size: below the heading and
    the titles, whose last rows are the background's."""
    gap, background = 8, (24, 24, 24)
    with Image.open(path) as image:
        rgb = image.convert("RGB")
        if rgb.width != 3 * width + 4 * gap:
            raise AssertionError(f"{path}: a preview {rgb.width} wide is not of {width}-pixel panels")
        row = lambda y: [rgb.getpixel((x, y)) for x in range(gap, gap + width)]
        top = next(y for y in range(1, rgb.height - height)
                   if all(p == background for p in row(y - 1)) and row(y).count(background) < width // 100)
        return [rgb.crop((gap + i * (width + gap), top, gap + i * (width + gap) + width, top + height)).tobytes()
                for i in (0, 1)]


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
        # A stretch of sky that no name crosses in the first 12 frames.
        ffmpeg("-i", p("sample.mp4"), "-vf", "crop=320:160:660:30", *vp9, p("clean.webm"))
        ffmpeg("-f", "lavfi", "-i", "sine=d=0.5", "-c:a", "libopus", p("no-frames.webm"))
        # 1280 x 720 with names, in H.264 as recorders write it (4:2:0), and in 4:4:4; the first
        # masked by orvane, under the name orvane gives its output.
        h264 = ["-frames:v", "12", "-c:v", "libx264", "-crf", "18", "-preset", "veryfast", "-an"]
        ffmpeg("-i", p("sample.mp4"), *h264, "-pix_fmt", "yuv420p", p("sample-420.mp4"))
        ffmpeg("-i", p("sample.mp4"), *h264, "-pix_fmt", "yuv444p", p("sample-444.mp4"))
        run(ORVANE, p("sample-420.mp4"), "-o", p("sample-420.masked.mp4"), "-y", "--quiet")
        # The same samples tagged BT.709, and with no colour tags at all.
        for name, code in (("sample-420-bt709.mp4", 1), ("sample-420-untagged.mp4", 2)):
            ffmpeg("-i", p("sample-420.mp4"), "-c", "copy", "-bsf:v",
                   f"h264_metadata=colour_primaries={code}:transfer_characteristics={code}:matrix_coefficients={code}",
                   p(name))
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

    def open_page(self, accept_language="ja", hash="", size=(1400, 1200)):
        page = Page(self.browser, *size)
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

    def orvane_masked(self, picture, values, *options):
        out = self.fixtures.path("orvane-" + os.path.basename(picture))
        run(ORVANE, picture, "-o", out, "-y", "--quiet", "--detect", "exact",
            "--settings", ",".join(str(v) for v in values), *options)
        with Image.open(out) as image:
            return image.convert("RGB").tobytes()

    def canvas_rgb(self, page):
        """The pixels of the picture on the screen, as drawn."""
        b64 = page.evaluate("""(() => { const c = document.getElementById('view');
            const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data; let s = '';
            for (let i = 0; i < d.length; i += 0x8000) s += String.fromCharCode.apply(null, d.subarray(i, i + 0x8000));
            return btoa(s); })()""")
        return bytes(b for i, b in enumerate(base64.b64decode(b64)) if i % 4 != 3)

    def rect(self, page, selector):
        """left, top, right, bottom of the element on the screen; None when it is not shown."""
        return page.evaluate(f"""(() => {{ const e = document.querySelector({json.dumps(selector)});
            if (!e || e.closest('[hidden]') || !e.getClientRects().length) return null;
            const r = e.getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom]; }})()""")

    def shown_text(self, page, element_id):
        """The element's text, or None when it is hidden."""
        return page.evaluate(f"(() => {{ const e = document.getElementById('{element_id}');"
                             f" return e.closest('[hidden]') ? null : e.textContent; }})()")

    def type_into(self, page, element_id, value, event):
        page.evaluate(f"(() => {{ const e = document.getElementById('{element_id}'); e.value = {json.dumps(value)};"
                      f" e.dispatchEvent(new Event('{event}')); }})()")

    def field_error(self, page, element_id):
        """The message told beside the field: it must directly follow the field and touch it on the screen."""
        error = self.rect(page, f"#{element_id}-error")
        if error is None:
            return None
        self.assertTrue(page.evaluate(f"document.getElementById('{element_id}').nextElementSibling.id === "
                                      f"'{element_id}-error'"))
        field = self.rect(page, f"#{element_id}")
        gap_x = max(error[0] - field[2], field[0] - error[2], 0)
        gap_y = max(error[1] - field[3], field[1] - error[3], 0)
        self.assertLess(max(gap_x, gap_y), 12, f"the message about #{element_id} is not beside it")
        return page.evaluate(f"document.getElementById('{element_id}-error').textContent")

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
                # The check is named for what it does, not as a command to type.
                self.assertEqual(page.evaluate("document.querySelector('#check legend').textContent"),
                                 {"ja": "名前が残っていないかの確認", "en": "Check for names left readable"}[lang])
                self.assertNotIn("orvane check", page.evaluate("document.body.innerText"))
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
        # HEALER / ARIN over the sky (the check's learned detector takes GUARD / TOMO on the cobbles
        # below for no name in this frame).
        box = next(b for b in boxes if 150 < b[0] < 300 and 140 < b[1] < 200)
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
                    # Finding nothing, the page says what it cannot see, in either language.
                    summary = page.evaluate("document.getElementById('check-summary').textContent")
                    self.assertTrue(any(line in summary for line in ("Not seen reliably", "確実には見えないもの")),
                                    summary)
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

    def test_a_subsampled_video_says_so_and_names_orvane_exe(self):
        page = self.open_page("en-US")
        # What the browser decodes: H.264 and VP9 in 4:2:0 as recorders write them, H.264 in 4:4:4,
        # a picture; and a file orvane masked, which needs the check rather than orvane.exe.
        for name, layout, advice in (("sample-420.mp4", "4:2:0", "sample-420.masked.mp4"),
                                     ("leak.webm", "4:2:0", "leak.masked.mp4"),
                                     ("sample-444.mp4", None, None), ("still.png", None, None),
                                     ("sample-420.masked.mp4", "4:2:0", None)):
            with self.subTest(file=name):
                self.assertTrue(self.open_file(page, name))
                page.evaluate("orvanePage.testing.idle()")
                note = self.shown_text(page, "chroma-note")
                if layout is None:
                    self.assertIsNone(note)
                    continue
                self.assertIn(f"frames come from a {layout} recording", note)
                self.assertIn("exact detection", note)
                if advice:
                    self.assertIn("orvane.exe", note)
                    self.assertIn(f"drag the recording onto orvane.exe, and it writes {advice} beside it", note)
                    self.assertIn("orvane-settings.txt", note)
                    self.shot(page, "chroma-420")
                else:
                    self.assertNotIn("drag", note)
                    self.assertIn("Check for names left readable", note)
        # A browser that does not tell the format (no VideoFrame) gets the advice for 4:2:0, said as such.
        page.evaluate("window.VideoFrame = undefined")
        self.assertTrue(self.open_file(page, "sample-444.mp4"))
        page.evaluate("orvanePage.testing.idle()")
        note = self.shown_text(page, "chroma-note")
        self.assertIn("does not tell how this video stores its colours", note)
        self.assertIn("orvane.exe", note)

        page = self.open_page("ja")
        self.assertTrue(self.open_file(page, "sample-420.mp4"))
        page.evaluate("orvanePage.testing.idle()")
        note = self.shown_text(page, "chroma-note")
        self.assertIn("4:2:0 の録画", note)
        self.assertIn("orvane.exe にドラッグすると、同じフォルダーに sample-420.masked.mp4 を書き出します", note)
        self.shot(page, "chroma-420-ja")

    def test_the_settings_are_saved_as_the_file_orvane_exe_reads(self):
        page = self.open_page("en-US")
        downloads = os.path.join(OUT, "downloads")
        os.makedirs(downloads, exist_ok=True)
        saved = os.path.join(downloads, "orvane-settings.txt")
        if os.path.exists(saved):
            os.remove(saved)
        self.browser.send("Browser.setDownloadBehavior", {"behavior": "allow", "downloadPath": downloads})
        values = [60, 200, 120, 190, 1, 3, 2, 140, 140]
        self.type_settings(page, values)
        page.evaluate("document.getElementById('save-settings').click()")
        deadline = 100
        while not os.path.exists(saved) and deadline:
            page.evaluate("new Promise((r) => setTimeout(r, 50))")
            deadline -= 1
        with open(saved, "rb") as f:
            line = f.read()
        self.assertEqual(line, b"60,200,120,190,1,3,2,140,140\r\n")
        # The line is what --settings takes: the command masks with it as the page does.
        self.assertTrue(self.open_file(page, "still.png"))
        self.type_settings(page, values)
        self.assertEqual(self.view_rgb(page, "masked"),
                         self.orvane_masked(self.fixtures.path("still.png"), line.decode().strip().split(",")))

    def test_a_frame_of_another_size_warns_and_scales_as_layout_from(self):
        page = self.open_page("en-US")
        # The command's warning and the page's, on a frame of the defaults' size and one of another.
        for picture, warned in (("frame.png", False), ("big.png", True)):
            with self.subTest(picture=picture):
                command = subprocess.run([ORVANE, self.fixtures.path(picture), "-o", self.fixtures.path("layout.png"),
                                          "-y", "--detect", "exact"], capture_output=True, text=True, check=True)
                self.assertEqual("default positions are laid out for 1280x720" in command.stderr, warned)
                self.assertTrue(self.open_file(page, picture))
                warning = self.shown_text(page, "layout-warning")
                if not warned:
                    self.assertIsNone(warning)
                    self.assertIsNone(self.shown_text(page, "layout"))
                    continue
                self.assertIn("The frame is 1920×1080, but the default positions are laid out for 1280×720", warning)
                self.shot(page, "layout-warning")
        unscaled = self.view_rgb(page, "masked")
        defaults = page.evaluate("orvanePage.testing.state.settings.slice()")

        # A size that is none is told beside its field and changes nothing; it goes once it is right.
        self.type_into(page, "layout-from", "1280x", "input")
        page.evaluate("document.getElementById('layout-scale').click()")
        self.assertIn("WIDTHxHEIGHT", self.field_error(page, "layout-from"))
        self.assertEqual(page.evaluate("orvanePage.testing.state.settings"), defaults)
        self.type_into(page, "layout-from", "1280x720", "input")
        self.assertIsNone(self.field_error(page, "layout-from"))

        page.evaluate("document.getElementById('layout-scale').click()")
        page.wait_for("!orvanePage.testing.masking()")
        scaled = page.evaluate("orvanePage.testing.state.settings")
        self.assertNotEqual(scaled, defaults)
        self.assertIsNone(self.shown_text(page, "layout-warning"), "the warning stays after the scaling")
        self.assertIn("scaled from 1280x720 to this 1920×1080 frame", self.shown_text(page, "layout-done"))
        self.assertEqual(page.evaluate("document.getElementById('settings-line').value"), ",".join(map(str, scaled)))
        masked = self.view_rgb(page, "masked")
        self.assertNotEqual(masked, unscaled)
        self.assertEqual(masked, self.orvane_masked(self.fixtures.path("big.png"), defaults, "--layout-from", "1280x720"))
        self.shot(page, "layout-scaled")
        # Once scaled, the same scaling again would move them twice: it waits for another size.
        self.assertTrue(page.evaluate("document.getElementById('layout-scale').disabled"))

        # Positions the command could take past the trackbars' end stop there, and the page says so.
        self.type_into(page, "layout-from", "320x180", "input")
        page.evaluate("document.getElementById('layout-scale').click()")
        page.wait_for("!orvanePage.testing.masking()")
        settings = page.evaluate("orvanePage.testing.state.settings")
        table = page.evaluate("orvanePage.testing.table()")
        cut = [t["label"] for t, v in zip(table, settings) if v == t["maximum"] and t["maximum"] == 2000]
        self.assertGreater(len(cut), 0)
        done = self.shown_text(page, "layout-done")
        for label in cut:
            self.assertIn(label, done)
        self.assertIn("stop at 2000", done)

    def test_a_fault_is_told_beside_its_field_until_the_value_is_right(self):
        page = self.open_page("en-US")
        self.assertTrue(self.open_file(page, "leak.webm"))
        page.evaluate("orvanePage.testing.idle()")
        before = page.evaluate("orvanePage.testing.state.settings.slice()")
        # field, a wrong value with the event that enters it, a right one, and what the right one does
        cases = [
            ("settings-line", "1,2,3", "change", "60,200,120,190,1,3,2,140,140",
             "orvanePage.testing.state.settings.join() === '60,200,120,190,1,3,2,140,140'", "nine whole numbers"),
            ("settings-line", "60,200,120,190,1,3,2,140,900", "change", "60,200,120,190,1,3,2,140,141",
             "orvanePage.testing.state.settings[8] === 141", "runs from 0 to 500"),
            ("setting-0", "5000", "input", "100", "orvanePage.testing.state.settings[0] === 100", "from 0 to 2000"),
            ("setting-7", "-4", "change", "12", "orvanePage.testing.state.settings[7] === 12", "from 0 to 500"),
            ("fps", "0", "change", "25", "orvanePage.testing.frames() === 10", "above 0"),
            ("check-every", "0", None, "3", "true", "1 or more"),
        ]
        for field, wrong, event, right, took, says in cases:
            with self.subTest(field=field, value=wrong):
                settings = page.evaluate("orvanePage.testing.state.settings.slice()")
                self.type_into(page, field, wrong, event or "input")
                if field == "check-every":
                    self.assertIsNone(page.evaluate("orvanePage.testing.runCheck()"))
                    self.assertEqual(page.evaluate("document.getElementById('check-summary').textContent"), "")
                message = self.field_error(page, field)
                self.assertIsNotNone(message, f"nothing is told beside #{field}")
                self.assertIn(says, message)
                self.assertEqual(page.evaluate("orvanePage.testing.message()"), "", "the fault went to the page's top")
                self.assertEqual(page.evaluate("orvanePage.testing.state.settings"), settings,
                                 "a wrong value was taken")
                self.shot(page, f"field-error-{field}")
                # Typing on: the message goes as soon as the value is right.
                self.type_into(page, field, right, "input")
                self.assertIsNone(self.field_error(page, field))
                page.wait_for(f"!orvanePage.testing.masking() && ({took})")
        self.assertEqual(page.evaluate("orvanePage.testing.runCheck().then((r) => r.checked)", timeout=120), 4)
        self.assertNotEqual(before, page.evaluate("orvanePage.testing.state.settings"))

    def test_a_clicked_name_is_outlined(self):
        page = self.open_page("en-US")
        self.assertTrue(self.open_file(page, "frame.png"))
        self.assertIsNone(self.rect(page, "#selected-name"))
        # HEALER / ARIN, over the sky.
        box = next(b for b in page.evaluate("orvanePage.testing.boxes()") if b[0] < 300 and 150 < b[1] < 200)
        corner = f"{box[0]},{box[1]} {box[2]}×{box[3]}"

        def on_screen():
            left, top, zoom, pan_x, pan_y = page.evaluate(
                "(() => { const r = document.getElementById('stage').getBoundingClientRect();"
                " const s = orvanePage.testing.state; return [r.left, r.top, s.zoom, s.panX, s.panY]; })()")
            return (left + pan_x + box[0] * zoom, top + pan_y + box[1] * zoom,
                    left + pan_x + (box[0] + box[2]) * zoom, top + pan_y + (box[1] + box[3]) * zoom)

        def click(x, y):
            for kind in ("mousePressed", "mouseReleased"):
                page.send("Input.dispatchMouseEvent", {"type": kind, "x": x, "y": y, "button": "left", "clickCount": 1})

        for zoom_in in (False, True):
            with self.subTest(zoomed=zoom_in):
                if zoom_in:
                    # The name in the middle of the stage, where the zoom button keeps it.
                    page.evaluate(f"""(() => {{ const s = orvanePage.testing.state, stage = document.getElementById('stage');
                        s.zoom = 4; s.panX = stage.clientWidth / 2 - {box[0] + box[2] / 2} * 4;
                        s.panY = stage.clientHeight / 2 - {box[1] + box[3] / 2} * 4;
                        document.getElementById('zoom-in').click(); }})()""")
                    self.assertEqual(page.evaluate("orvanePage.testing.state.zoom"), 6)
                name = on_screen()
                click((name[0] + name[2]) / 2, (name[1] + name[3]) / 2)
                page.wait_for(f"document.getElementById('cover-result').textContent.includes('{corner}')")
                outline = self.rect(page, "#selected-name")
                self.assertIsNotNone(outline, "the clicked name is not outlined")
                # Around the name's box, a few screen pixels out, at every zoom.
                for i in range(2):
                    self.assertTrue(name[i] - 8 <= outline[i] < name[i], (name, outline))
                    self.assertTrue(name[i + 2] < outline[i + 2] <= name[i + 2] + 8, (name, outline))
                path = os.path.join(self.shots, f"name-outlined{'-zoomed' if zoom_in else ''}.png")
                page.screenshot(path)
                with Image.open(path) as shot:
                    edge = shot.convert("RGB").getpixel((int(outline[0]) + 1, int((outline[1] + outline[3]) / 2)))
                self.assertEqual(edge, (255, 138, 0), "the outline is not drawn on the screen")
        # A click where no name is (the ground below the names) takes the outline away.
        page.evaluate("document.getElementById('zoom-fit').click()")
        box = [640, 700, 0, 0]
        click(*on_screen()[:2])
        page.wait_for("document.getElementById('selected-name').hidden")
        self.assertIsNone(self.rect(page, "#selected-name"))

    def masked_as_preview(self, page, clip, frame, w, h):
        """The page's masked view of the frame shown, over orvane's RGB of it, against the masked panel
        of orvane's preview of the same frame; returns orvane's original and masked panels."""
        preview = self.fixtures.path(f"{clip}-preview-{frame}.png")
        run(ORVANE, self.fixtures.path(clip), "--preview", preview, "--frame", str(frame), "-y", "--quiet")
        original, masked = preview_panels(preview, w, h)
        browser = self.view_rgb(page, "original")
        apart = sum(abs(a - b) for a, b in zip(browser, original)) / len(original)
        print(f"{clip} frame {frame}: the browser's RGB lies {apart:.2f} on average from orvane's")
        self.assertLess(apart, 3, "the preview's panels were not found where they lie, or the frame is another")
        got = base64.b64decode(page.evaluate(
            f"orvanePage.testing.maskPixels('{base64.b64encode(original).decode()}')", timeout=120))
        got = bytes(b for i, b in enumerate(got) if i % 4 != 3)
        changed = sum(1 for i in range(0, len(masked), 3) if masked[i:i + 3] != original[i:i + 3])
        self.assertGreater(changed, 0, "orvane masked nothing, so nothing was compared")
        differ = [i // 3 for i in range(0, len(masked), 3) if got[i:i + 3] != masked[i:i + 3]]
        if differ:
            self.fail(f"frame {frame}: {len(differ)} pixels differ from orvane's masked frame, the first at "
                      f"({differ[0] % w}, {differ[0] // w})")
        print(f"{clip} frame {frame}: {changed} pixels masked by subsampled detection, identical to orvane")
        return original, masked

    def test_a_video_frame_is_masked_as_orvane_masks_it(self):
        page = self.open_page("en-US")
        clip = "sample-420.mp4"
        self.assertTrue(self.open_file(page, clip))
        page.evaluate("orvanePage.testing.idle()")
        w, h = page.evaluate("orvanePage.testing.size()")
        # auto takes subsampled detection for the 4:2:0 frame, on its planes as the browser decoded
        # them: FFmpeg's planes of the same frame.
        self.assertEqual(page.evaluate("document.getElementById('detect').value"), "auto")
        self.assertTrue(page.evaluate("orvanePage.testing.subsampled()"))
        self.assertEqual(self.shown_text(page, "detect-used"), "4:2:0 frame: subsampled detection")
        planes = page.evaluate("orvanePage.testing.planes()")
        self.assertIsNotNone(planes, "the browser gave no planes of the frame")
        print(f"browser's frame: {planes['format']}, matrix {planes['matrix']}, full range {planes['fullRange']}")
        self.assertEqual(base64.b64decode(planes["samples"]), decoded_planes(self.fixtures.path(clip), 0))
        self.assertEqual(planes["around"], [1, 2])
        self.assertEqual(MATRIX_OF_SPACE[planes["colourSpace"]], file_matrix(self.fixtures.path(clip)))
        self.assertFalse(planes["fullRange"])
        self.shot(page, "video-frame-subsampled")

        # The masked view of those planes and the frames around over orvane's RGB of the frame is
        # orvane's masked frame, with its window of frames: at the start of the clip and inside it.
        original, masked = self.masked_as_preview(page, clip, 0, w, h)
        times = page.evaluate("orvanePage.testing.timeMask(5)", timeout=120)
        print(f"page, one 1280x720 frame by subsampled detection, median of 5: a new frame {times['frame']:.1f} ms "
              f"(its planes and those of the 2 frames after it, their learned classes, the passes, the masked "
              f"view), the same frame again {times['settings']:.1f} ms (the classes kept)")
        page.evaluate("orvanePage.testing.showFrame(5)")
        page.evaluate("orvanePage.testing.idle()")
        self.assertEqual(page.evaluate("orvanePage.testing.planes().around"), [3, 4, 6, 7])
        self.masked_as_preview(page, clip, 5, w, h)
        page.evaluate("orvanePage.testing.showFrame(0)")
        page.evaluate("orvanePage.testing.idle()")

        # Exact detection, chosen, masks the frame's RGB as orvane --detect exact masks a picture.
        page.evaluate("orvanePage.testing.chooseDetection('exact')")
        self.assertFalse(page.evaluate("orvanePage.testing.subsampled()"))
        self.assertEqual(self.shown_text(page, "detect-used"), "exact detection")
        still = self.fixtures.path("sample-420-frame.png")
        Image.frombytes("RGB", (w, h), original).save(still)
        page.evaluate(f"orvanePage.testing.maskPixels('{base64.b64encode(original).decode()}')", timeout=120)
        self.assertEqual(self.view_rgb(page, "masked"), self.orvane_masked(still, page.evaluate(
            "orvanePage.testing.state.settings")))
        # subsampled, chosen, is auto's choice here, with the frames around read again; back on auto
        # the same.
        for choice in ("subsampled", "auto"):
            page.evaluate(f"orvanePage.testing.chooseDetection('{choice}')")
            self.assertTrue(page.evaluate("orvanePage.testing.subsampled()"))
            self.assertEqual(page.evaluate("orvanePage.testing.planes().around"), [1, 2])
            got = base64.b64decode(page.evaluate(
                f"orvanePage.testing.maskPixels('{base64.b64encode(original).decode()}')", timeout=120))
            self.assertTrue(bytes(b for i, b in enumerate(got) if i % 4 != 3) == masked, choice)

        # The matrix the browser reports is the one orvane reads the file with: the tagged one, and
        # BT.601 for a file without tags.
        for name in ("sample-420-bt709.mp4", "sample-420-untagged.mp4"):
            with self.subTest(file=name):
                self.assertTrue(self.open_file(page, name))
                page.evaluate("orvanePage.testing.idle()")
                planes = page.evaluate("orvanePage.testing.planes()")
                print(f"{name}: the browser says matrix {planes['matrix']}, full range {planes['fullRange']}")
                self.assertEqual(MATRIX_OF_SPACE[planes["colourSpace"]], file_matrix(self.fixtures.path(name)))

    def test_a_picture_gets_exact_detection_unless_subsampled_is_chosen(self):
        page = self.open_page("en-US")
        self.assertTrue(self.open_file(page, "still.png"))
        values = [60, 200, 120, 190, 1, 3, 2, 140, 140]
        self.type_settings(page, values)
        self.assertFalse(page.evaluate("orvanePage.testing.subsampled()"))
        self.assertIsNone(page.evaluate("orvanePage.testing.planes()"))
        self.assertEqual(self.shown_text(page, "detect-used"), "exact detection")
        exact = self.view_rgb(page, "masked")
        self.assertEqual(exact, self.orvane_masked(self.fixtures.path("still.png"), values))
        boxes = page.evaluate("orvanePage.testing.boxes()")
        self.assertGreater(len(boxes), 0, "the picture's names are not found")
        x, y = boxes[0][0] + boxes[0][2] // 2, boxes[0][1] + boxes[0][3] // 2
        # The covering tolerances are exact detection's, and say so under subsampled detection only.
        self.assertIsNotNone(page.evaluate(f"orvanePage.testing.coverAt({x}, {y})"))
        self.assertIsNone(self.rect(page, "#cover-exact-only"))
        page.evaluate("orvanePage.testing.chooseDetection('subsampled')")
        self.assertTrue(page.evaluate("orvanePage.testing.subsampled()"))
        self.assertEqual(self.shown_text(page, "detect-used"), "from RGB: subsampled detection")
        self.assertIsNotNone(page.evaluate(f"orvanePage.testing.coverAt({x}, {y})"))
        self.assertIn("exact detection needs", self.shown_text(page, "cover-exact-only"))
        learned = self.view_rgb(page, "masked")
        self.assertNotEqual(learned, exact)
        # exact again gives the bytes it gave before.
        page.evaluate("orvanePage.testing.chooseDetection('exact')")
        self.assertEqual(self.view_rgb(page, "masked"), exact)

    def test_a_masked_video_is_shown_as_it_is(self):
        page = self.open_page("en-US")
        # Settings that paint plenty anywhere: masked again, the frame would change.
        values = [300, 0, 853, 496, 1, 5, 5, 140, 140]
        for name, by_name in (("sample-420.masked.mp4", True), ("sample-420.mp4", False)):
            with self.subTest(file=name):
                self.assertTrue(self.open_file(page, name))
                page.evaluate("orvanePage.testing.idle()")
                self.type_settings(page, values)
                self.assertEqual(page.evaluate("document.getElementById('already-masked').checked"), by_name)
                if not by_name:
                    # The user's own word that a file is masked.
                    page.evaluate("document.getElementById('already-masked').click()")
                self.assertEqual(page.evaluate("orvanePage.testing.shownView()"), "original")
                original = self.view_rgb(page, "original")
                self.assertNotEqual(self.view_rgb(page, "masked"), original, "masking would change nothing")
                self.assertEqual(self.canvas_rgb(page), original)
                self.assertTrue(page.evaluate("document.querySelector('input[name=view][value=masked]').disabled"))
                note = self.shown_text(page, "masked-note")
                self.assertIn("not masked a second time", note)
                self.assertIn(".masked." if by_name else "Untick", note)
                self.shot(page, "already-masked" + ("" if by_name else "-by-choice"))
                # Unticked, the page masks it.
                page.evaluate("document.getElementById('already-masked').click()")
                self.assertEqual(page.evaluate("orvanePage.testing.shownView()"), "masked")
                self.assertEqual(self.canvas_rgb(page), self.view_rgb(page, "masked"))
                self.assertIsNone(self.shown_text(page, "masked-note"))

        # The check's results show the file as it is, in any view chosen before.
        page.evaluate("document.getElementById('check-every').value = '4'")
        result = page.evaluate("orvanePage.testing.runCheck()", timeout=120)
        self.assertGreater(len(result["flagged"]), 0)
        self.assertEqual(page.evaluate("orvanePage.testing.shownView()"), "masked")
        page.evaluate("document.querySelector('#check-results li').click()")
        page.evaluate("orvanePage.testing.idle()")
        self.assertEqual(page.evaluate("orvanePage.testing.shownView()"), "original")
        self.assertTrue(page.evaluate("document.querySelector('input[name=view][value=original]').checked"))

    def test_picture_and_check_results_fit_a_1366_by_768_window(self):
        # The window itself, in both languages, and what a maximised browser leaves of a 1366 x 768
        # screen under the taskbar and its own bars; with the least zoom the whole picture opens at.
        for lang, (width, height), least_zoom in (("en-US", (1366, 768), 0.5), ("ja", (1366, 768), 0.5),
                                                  ("ja", (1366, 657), 0.4)):
            with self.subTest(lang=lang, height=height):
                page = self.open_page(lang, size=(width, height))
                self.assertTrue(self.open_file(page, "sample-420.mp4"))
                page.evaluate("orvanePage.testing.idle()")
                page.evaluate("document.getElementById('check-every').value = '2'")
                result = page.evaluate("orvanePage.testing.runCheck()", timeout=120)
                self.assertGreater(len(result["stretches"]), 0)
                page.evaluate("orvanePage.testing.idle()")
                self.assertEqual(page.evaluate("[innerWidth, innerHeight]"), [width, height])
                self.assertEqual(page.evaluate("[document.documentElement.scrollWidth, document.documentElement.scrollHeight]"),
                                 [width, height], "the page scrolls")
                window = (0, 0, width, height)

                def inside(inner, outer, what):
                    self.assertIsNotNone(inner, f"{what} is not shown")
                    self.assertTrue(inner[0] >= outer[0] - 0.5 and inner[1] >= outer[1] - 0.5 and
                                    inner[2] <= outer[2] + 0.5 and inner[3] <= outer[3] + 0.5, f"{what}: {inner} in {outer}")

                stage = self.rect(page, "#stage")
                inside(stage, window, "the picture's stage")
                # The whole 1280 x 720 picture at the zoom it opens with.
                inside(self.rect(page, "#view"), stage, "the picture")
                self.assertGreaterEqual(page.evaluate("orvanePage.testing.state.zoom"), least_zoom)
                column = self.rect(page, "#results")
                self.assertEqual(page.evaluate("document.getElementById('results').scrollTop"), 0)
                for what in ("#check legend", "#check-run", "#check-summary", "#check-results li"):
                    inside(self.rect(page, what), window, what)
                    inside(self.rect(page, what), column, what)
                self.shot(page, f"fit-{width}x{height}-{lang[:2]}")

if __name__ == "__main__":
    unittest.main(verbosity=2)
