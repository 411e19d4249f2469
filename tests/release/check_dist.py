"""The release archive, packed by the same script as `make dist`, as a user unpacks and reads it."""

import os
import subprocess
import sys
import tempfile
import unittest
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "emulated_host"))

from check_descriptor import SETTINGS, VERSION  # noqa: E402  the labels as the module shows them
from modules import module_path, win32_module  # noqa: E402

MEMBERS = ["zv_kvr.auf", "orvane.html", "README-ja.txt", "README-en.txt", "LICENSE"]


class ReleaseArchive(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.module = win32_module()
        cls.page = module_path("ORVANE_WEB_PAGE")
        cls.out = tempfile.TemporaryDirectory()
        subprocess.run([sys.executable, os.path.join(ROOT, "scripts", "make_dist.py"), "--module", cls.module,
                        "--page", cls.page, "--out", cls.out.name], check=True)
        cls.path = os.path.join(cls.out.name, f"Orvane-{VERSION}-win32.zip")
        with zipfile.ZipFile(cls.path) as z:
            cls.names = z.namelist()
            cls.files = {name: z.read(name) for name in cls.names}

    @classmethod
    def tearDownClass(cls):
        cls.out.cleanup()

    def test_members(self):
        self.assertEqual(self.names, MEMBERS)

    def test_module_is_the_built_one(self):
        with open(self.module, "rb") as f:
            self.assertEqual(self.files["zv_kvr.auf"], f.read())

    def test_page_is_the_built_one(self):
        with open(self.page, "rb") as f:
            self.assertEqual(self.files["orvane.html"], f.read())

    def readme(self, name, encoding):
        data = self.files[name]
        self.assertNotIn(b"\n", data.replace(b"\r\n", b""), f"{name}: a line without CRLF")
        return data.decode(encoding)

    def check_readme(self, text, sections):
        self.assertIn(f"Orvane version {VERSION}", text)
        self.assertNotIn("@VERSION@", text)
        for section in sections:
            self.assertIn(section, text)
        for label, *_ in SETTINGS:
            self.assertIn(label.decode("cp932"), text, "each setting is explained under its label")
        for mode in "12345":
            self.assertRegex(text, rf"\r\n  {mode}  \S", f"fill mode {mode} is described")

    def test_japanese_readme_in_code_page_932(self):
        text = self.readme("README-ja.txt", "cp932")
        self.check_readme(text, ["概要", "インストール", "設定", "注意事項", "FAQ", "フィルタメニュー", "許容明度", "orvane.html"])

    def test_english_readme(self):
        self.assertTrue(self.files["README-en.txt"].startswith(b"\xef\xbb\xbf"))
        text = self.readme("README-en.txt", "utf-8-sig")
        self.check_readme(text, ["Overview", "Installation", "Settings", "Notes", "FAQ", "filter menu", "orvane.html"])

    def test_licence(self):
        text = self.readme("LICENSE", "ascii")
        self.assertIn("MIT License", text)
        self.assertIn("Copyright (c) 2026 Orvane developers", text)


if __name__ == "__main__":
    unittest.main(verbosity=2)
