"""The Pillow plugin and the module under it against the programs: every
frame of every committed input (the samples, the fuzz seeds of every depth
and path, the damaged cases) must show the pixels of the BMP file that
rorerar writes for it, and every problem must be the one rorerar reports,
with the same phrase.

Run by ctest with RORERAR, RORERAR_1_03 and KIT_SOURCE_DIR set and the
built package on PYTHONPATH."""
import glob
import io
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from PIL import Image, UnidentifiedImageError

import rorerar

SOURCE = os.environ["KIT_SOURCE_DIR"]
PROGRAMS = {"1.04": os.environ["RORERAR"], "1.03": os.environ["RORERAR_1_03"]}
sys.path.insert(0, os.path.join(SOURCE, "tests", "install"))
from same_pixels import read, read_bmp  # noqa: E402

# name -> path of every input: the seeds have no extension, so the kind
# gives one.
INPUTS = {"sample.hg3": os.path.join(SOURCE, "examples", "sample.hg3")}
for seed in glob.glob(os.path.join(SOURCE, "fuzz", "seeds", "rorerar", "*")):
    name = os.path.basename(seed)
    INPUTS[name + (".hg2" if name.startswith("hg2") else ".hg3")] = seed
for case in glob.glob(os.path.join(SOURCE, "tests", "hostile", "cases", "*.hg[23]")):
    INPUTS[os.path.basename(case)] = case

FRAME_KINDS = ("picture", "alpha map")
# Bytes per pixel: Pillow's mode, and the raw mode that gives back the
# container's bytes (None: compared with Pillow's reading of the BMP file).
MODES = {1: ("L", "L"), 2: ("RGB", None), 3: ("RGB", "BGR"), 4: ("RGBA", "BGRA")}


class Run:
    """An input converted by a program in a directory of its own."""

    def __init__(self, name, edition, directory):
        self.input = os.path.join(directory, name)
        shutil.copy(INPUTS[name], self.input)
        self.stem = os.path.splitext(self.input)[0]
        done = subprocess.run([PROGRAMS[edition], name], cwd=directory, capture_output=True, text=True)
        self.status = done.returncode
        # "<input>: <where>: <phrase>" lines as (where, phrase).
        self.messages = [tuple(line[len(name) + 2:].split(": ", 1)) for line in done.stderr.splitlines()]

    def output(self, item, extension=".bmp"):
        return self.stem + item["name_suffix"] + extension


class ProgramsAgree(unittest.TestCase):
    def setUp(self):
        self.directory = tempfile.mkdtemp(prefix="kit-python-")
        self.addCleanup(shutil.rmtree, self.directory)

    def run_in(self, name, edition):
        directory = os.path.join(self.directory, edition + "-" + name)
        os.mkdir(directory)
        return Run(name, edition, directory)

    def test_module_decodes_what_each_edition_writes(self):
        for name in sorted(INPUTS):
            data = read(INPUTS[name])
            for edition in PROGRAMS:
                with self.subTest(input=name, edition=edition):
                    run = self.run_in(name, edition)
                    try:
                        container = rorerar.Container(data, edition)
                    except ValueError as e:
                        self.assertEqual(run.messages, [])
                        self.assertEqual(str(e), "what's this?")
                        continue
                    problems = []
                    for index, item in enumerate(container.items()):
                        if item["kind"] not in FRAME_KINDS:
                            if item["status"] is not None:
                                problems.append((item["where"], item["status"]))
                            elif item["kind"] == "embedded file":
                                self.assertEqual(container.decode(index), read(run.output(item, item["extension"])))
                            continue
                        try:
                            pixels = container.decode(index)
                        except OSError as e:
                            problems.append((item["where"], str(e)))
                            self.assertFalse(os.path.exists(run.output(item)))
                            continue
                        width, height, pixel, rows = read_bmp(run.output(item))
                        self.assertEqual((item["decoded_width"], item["decoded_height"], item["bytes_per_pixel"]),
                                         (width, height, pixel))
                        self.assertEqual(pixels, rows, item["where"])
                    self.assertEqual(problems, run.messages)
                    self.assertEqual(run.status, 255 if problems else 0)

    def test_pillow_shows_every_frame_as_rorerar_writes_it(self):
        # What the inputs exercised: each depth, alpha maps, damaged pictures
        # beside readable ones, damaged first headers.
        seen = set()
        for name in sorted(INPUTS):
            data = read(INPUTS[name])
            with self.subTest(input=name):
                run = self.run_in(name, "1.04")
                if not data.startswith((b"HG-3", b"HG-2")):
                    continue
                items = rorerar.Container(data).items()
                frames = [item for item in items if item["kind"] in FRAME_KINDS and
                          (item["status"] is not None or item["decoded_size"] > 0)]
                if not frames:
                    # A damaged first header: no plugin reads the file.
                    with self.assertRaises(UnidentifiedImageError):
                        Image.open(run.input)
                    seen.add("damaged first header")
                    continue
                messages = dict(run.messages)
                with Image.open(io.BytesIO(data) if name == "sample.hg3" else run.input) as im:
                    self.assertEqual(im.format, "HG2" if data.startswith(b"HG-2") else "HG3")
                    self.assertEqual(im.n_frames, len(frames))
                    self.assertEqual(im.problems, [(item["where"], item["status"]) for item in items
                                                   if item["status"] is not None])
                    failed = shown = 0
                    for n, item in enumerate(frames):
                        try:
                            im.seek(n)
                            im.load()
                        except OSError as e:
                            self.assertEqual(str(e), messages[item["where"]])
                            failed += 1
                            continue
                        self.assertNotIn(item["where"], messages)
                        self.assert_shows(im, item, run.output(item))
                        shown += 1
                        seen.add("alpha map" if item["kind"] == "alpha map" else item["bytes_per_pixel"])
                    if failed and shown:
                        seen.add("damaged picture beside readable ones")
                    for embedded in im.embedded_files:
                        if embedded.extension:
                            path = run.stem + embedded.name_suffix + embedded.extension
                            self.assertEqual(embedded.data, read(path))
        self.assertEqual(seen, {1, 2, 3, 4, "alpha map", "damaged picture beside readable ones",
                                "damaged first header"})

    def assert_shows(self, im, item, bmp):
        pixel = 1 if item["kind"] == "alpha map" else item["bytes_per_pixel"]
        mode, rawmode = MODES[pixel]
        self.assertEqual((im.mode, im.size), (mode, (item["width"], item["height"])), item["where"])
        self.assertEqual(im.info["kind"], item["kind"])
        self.assertEqual((im.info["frame_index"], im.info["tag_index"]), (item["frame_index"], item["tag_index"]))
        self.assertEqual(im.info["offset"], (item["offset_x"], item["offset_y"]))
        self.assertEqual(im.info["canvas_size"], (item["canvas_width"], item["canvas_height"]))
        if rawmode:
            self.assertEqual(im.tobytes("raw", rawmode), read_bmp(bmp)[3], item["where"])
        else:
            with Image.open(bmp) as written:
                self.assertEqual(im.tobytes(), written.tobytes(), item["where"])

    def test_readme_example_saves_every_frame_as_png(self):
        # The README's five lines, as a newcomer would run them.
        shutil.copy(INPUTS["sample.hg3"], self.directory)
        script = (
            "import rorerar\n"
            "from PIL import Image\n"
            "with Image.open('sample.hg3') as im:\n"
            "    for frame in range(im.n_frames):\n"
            "        im.seek(frame); print(im.info['kind'], im.size, im.mode); im.save(f'sample-{frame}.png')\n"
        )
        done = subprocess.run([sys.executable, "-c", script], cwd=self.directory, capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout.splitlines(),
                         ["picture (32, 24) RGBA", "alpha map (32, 24) L", "picture (21, 12) RGB"])
        with Image.open(os.path.join(self.directory, "sample.hg3")) as im:
            for frame in range(im.n_frames):
                im.seek(frame)
                with Image.open(os.path.join(self.directory, f"sample-{frame}.png")) as png:
                    self.assertEqual(png.tobytes(), im.tobytes())

    def test_archive_entries_inflate_as_zadero_writes_them(self):
        archive = rorerar.Archive(read(os.path.join(SOURCE, "examples", "sample.zt")))
        entries = archive.entries()
        self.assertEqual([e["name"] for e in entries], [b"readme.txt", b"title.png", b"docs\\credits.txt"])
        self.assertTrue(archive.inflate(0).startswith(b"Sample archive"))
        self.assertEqual(archive.inflate(1), rorerar.Container(read(INPUTS["sample.hg3"])).decode(2))


if __name__ == "__main__":
    unittest.main()
