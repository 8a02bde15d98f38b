"""The Pillow plugin and the module under it against the programs: every
frame of every committed input (the samples, the fuzz seeds of every depth
and path, the damaged cases) must show the pixels of the BMP and the PNG
file that rorerar writes for it, and every problem must be the one rorerar
reports, with the same phrase.

Run by ctest with RORERAR, RORERAR_1_03 and KIT_SOURCE_DIR set and the
built package on PYTHONPATH."""
import contextlib
import glob
import io
import mmap
import os
import pydoc
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import tracemalloc
import unittest
import unittest.mock
import warnings

from PIL import Image, ImageFile, UnidentifiedImageError

import rorerar

SOURCE = os.environ["KIT_SOURCE_DIR"]
PROGRAMS = {"1.04": os.environ["RORERAR"], "1.03": os.environ["RORERAR_1_03"]}
ZADERO = os.environ["ZADERO"]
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
# container's bytes (None: a 5-5-5 picture, whose BMP file Pillow reads
# otherwise than rorerar widens it; compared with the PNG file alone).
MODES = {1: ("L", "L"), 2: ("RGB", None), 3: ("RGB", "BGR"), 4: ("RGBA", "BGRA")}


class Run:
    """An input converted by a program in a directory of its own; with png,
    also with --png, whose files lie beside the BMP files."""

    def __init__(self, name, edition, directory, png=False):
        self.input = os.path.join(directory, name)
        shutil.copy(INPUTS[name], self.input)
        self.stem = os.path.splitext(self.input)[0]
        done = subprocess.run([PROGRAMS[edition], name], cwd=directory, capture_output=True, text=True)
        self.status = done.returncode
        # "<input>: <where>: <phrase>" lines as (where, phrase).
        self.messages = [tuple(line[len(name) + 2:].split(": ", 1)) for line in done.stderr.splitlines()]
        if png:
            subprocess.run([PROGRAMS[edition], "--png", name], cwd=directory, capture_output=True)

    def output(self, item, extension=".bmp"):
        return self.stem + item["name_suffix"] + extension


class ProgramsAgree(unittest.TestCase):
    def setUp(self):
        self.directory = tempfile.mkdtemp(prefix="kit-python-")
        self.addCleanup(shutil.rmtree, self.directory)

    def run_in(self, name, edition, png=False):
        directory = os.path.join(self.directory, edition + "-" + name)
        os.mkdir(directory)
        return Run(name, edition, directory, png)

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
                        self.assertEqual(str(e), "not an HG-3 or HG-2 file")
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
        # A broken frame has its real size, which may pass Pillow's limit.
        self.addCleanup(setattr, Image, "MAX_IMAGE_PIXELS", Image.MAX_IMAGE_PIXELS)
        Image.MAX_IMAGE_PIXELS = None
        for edition in PROGRAMS:
            with self.subTest(edition=edition):
                self.check_every_frame(edition)

    def check_every_frame(self, edition):
        # What the inputs exercised: each depth, alpha maps, damaged pictures
        # beside readable ones, damaged first headers.
        seen = set()
        on_canvas = edition == "1.03"
        for name in sorted(INPUTS):
            data = read(INPUTS[name])
            with self.subTest(input=name):
                run = self.run_in(name, edition, png=True)
                if not data.startswith((b"HG-3", b"HG-2")):
                    continue
                items = rorerar.Container(data, edition).items()
                frames = [item for item in items if item["kind"] in FRAME_KINDS and
                          (item["status"] is not None or item["decoded_size"] > 0)]
                if not frames:
                    # A damaged first header: no plugin reads the file, and
                    # the message says why.
                    reasons = [item["status"] for item in items if item["status"] is not None]
                    with self.assertRaisesRegex(UnidentifiedImageError, ": " + (reasons + ["holds no picture"])[0] + "$"):
                        Image.open(run.input)
                    seen.add("damaged first header")
                    continue
                messages = dict(run.messages)
                source = io.BytesIO(data) if name == "sample.hg3" else run.input
                with (rorerar.open(source, place_on_canvas=True) if on_canvas else Image.open(source)) as im:
                    self.assertEqual(im.format, "HG2" if data.startswith(b"HG-2") else "HG3")
                    self.assertEqual(im.n_frames, len(frames))
                    self.assertEqual(im.problems, [(item["where"], item["status"]) for item in items
                                                   if item["status"] is not None])
                    failed = shown = 0
                    for n, item in enumerate(frames):
                        im.seek(n)  # only selects the frame
                        try:
                            im.load()
                        except OSError as e:
                            self.assertEqual(str(e), messages[item["where"]])
                            canvas = on_canvas and item["kind"] == "picture"
                            self.assertEqual(im.size, (item["canvas_width"], item["canvas_height"]) if canvas
                                             else (item["width"], item["height"]), "a broken frame's real size")
                            failed += 1
                            continue
                        self.assertNotIn(item["where"], messages)
                        self.assert_shows(im, item, run.output(item), run.output(item, ".png"))
                        shown += 1
                        seen.add("alpha map" if item["kind"] == "alpha map" else item["bytes_per_pixel"])
                    if failed and shown:
                        seen.add("damaged picture beside readable ones")
                    # The names of edition 1.04.
                    for embedded in im.embedded_files if not on_canvas else ():
                        if embedded.extension:
                            path = run.stem + embedded.name_suffix + embedded.extension
                            self.assertEqual(embedded.data, read(path))
        self.assertEqual(seen, {1, 2, 3, 4, "alpha map", "damaged picture beside readable ones",
                                "damaged first header"})

    def assert_shows(self, im, item, bmp, png):
        pixel = 1 if item["kind"] == "alpha map" else item["bytes_per_pixel"]
        mode, rawmode = MODES[pixel]
        self.assertEqual((im.mode, im.size), (mode, (item["decoded_width"], item["decoded_height"])), item["where"])
        self.assertEqual(im.info["kind"], item["kind"])
        self.assertEqual((im.info["frame_index"], im.info["tag_index"]), (item["frame_index"], item["tag_index"]))
        self.assertEqual(im.info["offset"], (item["offset_x"], item["offset_y"]))
        self.assertEqual(im.info["canvas_size"], (item["canvas_width"], item["canvas_height"]))
        if rawmode:
            self.assertEqual(im.tobytes("raw", rawmode), read_bmp(bmp)[3], item["where"])
        # The PNG file is RGB where a 4-byte picture's fourth bytes are all 0.
        with Image.open(png) as written:
            self.assertEqual(im.tobytes(), written.convert(im.mode).tobytes(), item["where"])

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
        archive = rorerar.Archive(sample_zt())
        entries = archive.entries()
        self.assertEqual([e["name"] for e in entries], [b"readme.txt", b"title.png", b"docs\\credits.txt"])
        self.assertTrue(archive.inflate(0).startswith(b"Sample archive"))
        self.assertEqual(archive.inflate(1), rorerar.Container(read(INPUTS["sample.hg3"])).decode(2))

    def test_an_entry_takes_the_memory_of_what_it_inflates_to(self):
        # The sample with every entry declared 4 GiB - 1 bytes, and the
        # damaged cases: each entry is zadero's file or its message, and
        # takes little more memory than its bytes.
        declared_huge = bytearray(sample_zt())
        for at in entry_headers(declared_huge):
            struct.pack_into("<I", declared_huge, at + 280, 0xFFFFFFFF)
        cases = {"declared_huge.zt": bytes(declared_huge)}
        for case in glob.glob(os.path.join(SOURCE, "tests", "hostile", "cases", "*.zt")):
            cases[os.path.basename(case)] = read(case)
        for name, data in sorted(cases.items()):
            with self.subTest(archive=name):
                directory = os.path.join(self.directory, name + ".d")
                os.mkdir(directory)
                path = os.path.join(directory, name)
                with open(path, "wb") as file:
                    file.write(data)
                done = subprocess.run([ZADERO, name], cwd=directory, capture_output=True, text=True)
                messages = dict(line[len(name) + 2:].rsplit(": ", 1) for line in done.stderr.splitlines())
                archive = rorerar.Archive(data)
                for entry in archive.entries():
                    if not entry["packed_size"]:
                        continue
                    where = f"entry {entry['index']} ({entry['name'].decode()})"
                    tracemalloc.start()
                    try:
                        inflated = archive.inflate(entry["index"])
                    except rorerar.DecodeError as e:
                        inflated = e
                    peak = tracemalloc.get_traced_memory()[1]
                    tracemalloc.stop()
                    self.assertLess(peak, 4096 + 2 * len(inflated if isinstance(inflated, bytes) else b""), where)
                    if isinstance(inflated, rorerar.DecodeError):
                        self.assertEqual(str(inflated), messages.pop(where))
                    else:
                        output = f"{os.path.splitext(name)[0]}+{entry['index']:03}+{entry['name'].decode()}"
                        self.assertEqual(inflated, read(os.path.join(directory, output.replace("\\", "_"))))
                self.assertEqual(messages, {})


def widen5(v):
    return (v << 3) | (v >> 2)


def converted(pixels, pixel, fmt):
    """The library's formats made of the container's bytes, the slow way."""
    if fmt == "native":
        return pixels
    out = bytearray()
    for i in range(0, len(pixels), pixel):
        p = pixels[i:i + pixel]
        if pixel == 1:
            rgba = (p[0], p[0], p[0], 255)
        elif pixel == 2:
            word = p[0] | p[1] << 8
            rgba = (widen5(word >> 10 & 31), widen5(word >> 5 & 31), widen5(word & 31), 255)
        else:
            rgba = (p[2], p[1], p[0], p[3] if pixel == 4 else 255)
        out += bytes(rgba if fmt == "rgba8" else rgba[:3])
    return bytes(out)


class Formats(unittest.TestCase):
    def test_every_format_and_layout_is_the_native_rows_converted(self):
        seen = set()
        for name in sorted(INPUTS):
            data = read(INPUTS[name])
            if not data.startswith((b"HG-3", b"HG-2")):
                continue
            for edition in PROGRAMS:
                container = rorerar.Container(data, edition)
                for index, item in enumerate(container.items()):
                    if item["kind"] not in FRAME_KINDS or item["status"] is not None or not item["decoded_size"]:
                        continue
                    try:
                        native = container.decode(index)
                    except OSError:
                        continue
                    pixel = 1 if item["kind"] == "alpha map" else item["bytes_per_pixel"]
                    width, height = item["decoded_width"], item["decoded_height"]
                    rows = [native[y * width * pixel:(y + 1) * width * pixel] for y in range(height)]
                    for fmt, out_pixel in (("native", pixel), ("rgb8", 3), ("rgba8", 4)):
                        with self.subTest(input=name, edition=edition, item=item["where"], format=fmt):
                            row = width * out_pixel
                            expected = [converted(r, pixel, fmt) for r in rows]
                            self.assertEqual(container.decode(index, fmt), b"".join(expected))
                            stride = row + 3
                            size = stride * (height - 1) + row
                            self.assertEqual(container.pixels_size(index, fmt, stride=stride), size)
                            buffer = bytearray(b"\xa5" * (size + 1))
                            self.assertEqual(container.decode_into(index, buffer, fmt, stride, bottom_up=True), size)
                            for y in range(height):
                                at = (height - 1 - y) * stride
                                self.assertEqual(buffer[at:at + row], expected[y])
                                if y:
                                    self.assertEqual(buffer[at + row:at + stride], b"\xa5" * 3, "padding untouched")
                            self.assertEqual(buffer[size:], b"\xa5")
                            with self.assertRaises(ValueError):
                                container.decode(index, fmt, stride=row - 1)
                            seen.add((pixel, fmt))
        self.assertEqual(seen, {(p, f) for p in (1, 2, 3, 4) for f in ("native", "rgb8", "rgba8")})


def sample():
    return read(INPUTS["sample.hg3"])


def sample_zt():
    return read(os.path.join(SOURCE, "examples", "sample.zt"))


def entry_headers(archive):
    """The offset of each entry header of a ZT archive."""
    at = 0
    while at + 284 <= len(archive):
        yield at
        at += 284 + struct.unpack_from("<I", archive, at + 276)[0]


class PillowConventions(unittest.TestCase):
    def setUp(self):
        self.directory = tempfile.mkdtemp(prefix="kit-python-")
        self.addCleanup(shutil.rmtree, self.directory)

    def write(self, name, data):
        path = os.path.join(self.directory, name)
        with open(path, "wb") as file:
            file.write(data)
        return path

    def test_tag_names_of_any_bytes_open_and_round_trip(self):
        # A Shift-JIS name, as games store them: rorerar converts the file.
        path = self.write("sjis.hg3", sample().replace(b"img0000\0", b"\x83e\x83L\0\0\0\0", 1))
        self.assertEqual(subprocess.run([PROGRAMS["1.04"], path], capture_output=True).returncode, 0)
        items = rorerar.Container(read(path)).items()
        self.assertEqual(items[0]["tag_name_bytes"], b"\x83e\x83L")
        self.assertEqual(items[0]["tag_name"].encode("utf-8", "surrogateescape"), b"\x83e\x83L")
        self.assertEqual(items[1]["tag_name"], "img_al")
        with Image.open(path) as im:
            im.load()
            self.assertEqual(im.info["tag_name_bytes"], b"img_al")

    def test_seek_selects_and_load_decodes(self):
        data = read(INPUTS["damaged_tag_then_valid_tag.hg3"])
        with Image.open(io.BytesIO(data)) as im:
            for n in range(im.n_frames):
                im.seek(n)  # never raises
            loaded = []
            for n in range(im.n_frames):
                im.seek(n)
                try:
                    im.load()
                    loaded.append(True)
                except rorerar.DecodeError as e:
                    self.assertIsInstance(e, OSError)
                    self.assertEqual(str(e), rorerar.describe(e.code))
                    loaded.append(False)
            self.assertEqual(sorted(set(loaded)), [False, True])
            with self.assertRaises(OSError):
                im.verify()
        with Image.open(io.BytesIO(sample())) as im:
            im.verify()

    def test_load_truncated_images_loads_a_cut_frame_black(self):
        cut = self.write("cut.hg3", sample()[:-100])  # the second frame's picture ends early
        self.addCleanup(setattr, ImageFile, "LOAD_TRUNCATED_IMAGES", ImageFile.LOAD_TRUNCATED_IMAGES)
        for truncated in (False, True):
            ImageFile.LOAD_TRUNCATED_IMAGES = truncated
            with Image.open(cut) as im:
                im.seek(im.n_frames - 1)
                self.assertEqual((im.mode, im.size), ("RGB", (21, 12)), "the frame's real size")
                if not truncated:
                    with self.assertRaisesRegex(OSError, "the file ends before the data it announces"):
                        im.load()
                else:
                    im.load()
                    self.assertEqual(im.getextrema(), ((0, 0),) * 3)
        # A damaged stream is no truncation.
        ImageFile.LOAD_TRUNCATED_IMAGES = True
        with Image.open(INPUTS["stream_damaged.hg3"]) as im:
            with self.assertRaisesRegex(OSError, "stream does not inflate"):
                im.load()

    def test_a_broken_frame_of_a_huge_size_is_a_decompression_bomb(self):
        with self.assertRaises(Image.DecompressionBombError):
            Image.open(INPUTS["picture_size_overflows.hg3"])

    def test_every_frame_and_canvas_is_held_to_max_image_pixels(self):
        # The sample with its second frame's picture (frame 2 in Pillow) of
        # 20000 by 20000 pixels, or its first frame's canvas of 30000 by
        # 30000: the files stay small.
        huge_frame, huge_canvas = bytearray(sample()), bytearray(sample())
        struct.pack_into("<II", huge_frame, 0x7e9, 20000, 20000)
        struct.pack_into("<II", huge_canvas, 0x38, 30000, 30000)
        default = Image.MAX_IMAGE_PIXELS
        self.addCleanup(setattr, Image, "MAX_IMAGE_PIXELS", default)
        bomb, warning = Image.DecompressionBombError, Image.DecompressionBombWarning
        # The file, whether its pictures are placed on their canvas, the
        # limit, the frame reached (0 by opening, the others by seek) and
        # what reaching it does.
        cases = [
            (huge_frame, False, default, 2, bomb),
            (huge_frame, False, 20000 * 20000 // 2, 2, warning),
            (huge_frame, False, None, 2, None),
            (huge_canvas, True, default, 0, bomb),
            (huge_canvas, True, 30000 * 30000 * 2 // 3, 0, warning),
            (huge_canvas, False, default, 0, None),
        ]
        for data, placed, limit, frame, outcome in cases:
            with self.subTest(placed=placed, limit=limit, frame=frame):
                Image.MAX_IMAGE_PIXELS = limit
                with warnings.catch_warnings(record=True) as caught:
                    warnings.simplefilter("always")
                    with self.assertRaises(bomb) if outcome is bomb else contextlib.nullcontext():
                        with rorerar.open(io.BytesIO(data), place_on_canvas=placed) as im:
                            im.seek(frame)
                            self.assertEqual(im.tell(), frame)
                self.assertEqual([w.category for w in caught if issubclass(w.category, warning)],
                                 [warning] if outcome is warning else [])
        # A refused seek leaves the frame before it selected, and loadable;
        # verify() checks every frame before it decodes it.
        with Image.open(io.BytesIO(huge_frame)) as im:
            im.seek(1)
            with self.assertRaises(bomb):
                im.seek(2)
            self.assertEqual((im.tell(), im.size, im.info["kind"]), (1, (32, 24), "alpha map"))
            im.load()
            with self.assertRaises(bomb):
                im.verify()

    def test_the_library_options_are_keyword_arguments_checked_for_range(self):
        data, zt = sample(), sample_zt()
        makers = {
            "Container": lambda **options: rorerar.Container(data, **options),
            "Archive": lambda **options: rorerar.Archive(zt, **options),
            "open": lambda **options: rorerar.open(io.BytesIO(data), **options),
        }
        for option, most in (("max_items", 2**32 - 1), ("max_picture_bytes", 2**64 - 1),
                             ("max_entry_bytes", 2**64 - 1)):
            for maker, make in makers.items():
                with self.subTest(option=option, maker=maker):
                    for value, error in ((0, ValueError), (-1, ValueError), (most + 1, ValueError),
                                         ("1", TypeError), (1.0, TypeError)):
                        with self.assertRaises(error):
                            make(**{option: value})
                    make(**{option: most}).close()
                    make(**{option: None}).close()
        # What each limit does: an item past max_items is a problem, a
        # picture past max_picture_bytes a broken frame (the first one's 32
        # by 24 pixels of 4 bytes), an entry past max_entry_bytes (the first
        # one's 38 bytes) a DecodeError.
        items = rorerar.Container(data, max_items=1).items()
        self.assertEqual([(item["kind"], item["status"]) for item in items],
                         [("picture", None), ("problem", "container holds more items than the limit")])
        with rorerar.open(io.BytesIO(data), max_items=1) as im:
            self.assertEqual(im.n_frames, 1)
        with rorerar.open(io.BytesIO(data), max_picture_bytes=32 * 24 * 4 - 1) as im:
            self.assertEqual(im.problems, [("frame 0, tag 0", "picture exceeds the size limit")])
            with self.assertRaisesRegex(rorerar.DecodeError, "^picture exceeds the size limit$"):
                im.load()
            im.seek(1)
            im.load()
        with self.assertRaisesRegex(rorerar.DecodeError, "^entry exceeds the size limit$"):
            rorerar.Archive(zt, max_entry_bytes=37).inflate(0)
        self.assertEqual(len(rorerar.Archive(zt, max_entry_bytes=38).inflate(0)), 38)

    def test_help_shows_the_options(self):
        for target in (rorerar.Container, rorerar.Archive, rorerar.open):
            with self.subTest(target=target.__name__):
                text = pydoc.render_doc(target, renderer=pydoc.plaintext)
                for option in ("place_on_canvas", "max_items", "max_picture_bytes", "max_entry_bytes"):
                    self.assertTrue((option + "=None" if option != "place_on_canvas" else option) in text, option)
                self.assertTrue("ValueError" in text)
        text = pydoc.render_doc(rorerar, renderer=pydoc.plaintext)
        for name in ("Container", "Archive", "DecodeError", "Hg3ImageFile", "describe", "version", "open",
                     "MAX_IMAGE_PIXELS", "inflate(self, index, /)", "decode(self, /, index, format='native'"):
            self.assertTrue(name in text, name)

    def test_close_releases_the_container(self):
        with Image.open(io.BytesIO(sample())) as im:
            container = im._container
            self.assertFalse(container.closed)
        self.assertTrue(container.closed)
        im = Image.open(io.BytesIO(sample()))
        im.close()
        self.assertTrue(im._container.closed)
        with self.assertRaises(ValueError):
            im._container.items()

    def test_any_buffer_opens_and_stays_exported(self):
        data = sample()
        path = self.write("map.hg3", data)
        with open(path, "rb") as file, mmap.mmap(file.fileno(), 0, access=mmap.ACCESS_READ) as mapped:
            for buffer in (data, bytearray(data), memoryview(data), mapped):
                with self.subTest(type=type(buffer).__name__):
                    container = rorerar.Container(buffer)
                    self.assertEqual(container.decode(0), rorerar.Container(data).decode(0))
                    container.close()
            grown = bytearray(data)
            container = rorerar.Container(grown)
            with self.assertRaises(BufferError):
                grown.extend(b"more")
            container.close()
            grown.extend(b"more")  # free again once closed
            container = rorerar.Container(mapped)
            with self.assertRaises(BufferError):
                mapped.close()
            container.close()
        archive = rorerar.Archive(bytearray(read(os.path.join(SOURCE, "examples", "sample.zt"))))
        self.assertTrue(archive.inflate(0).startswith(b"Sample archive"))

    def test_a_handle_in_use_is_never_freed_under_its_caller(self):
        data = bytearray(sample())
        container = rorerar.Container(data)
        with self.assertRaises(RuntimeError):
            container.__init__(bytes(8))
        self.assertEqual(container.items()[0]["tag_name"], "img0000", "the refused call changed nothing")
        expected = container.decode(0)
        outcomes = []

        def decode_until_closed():
            while True:
                try:
                    outcomes.append(container.decode(0, "rgba8") and container.decode(0))
                except ValueError:
                    return

        threads = [threading.Thread(target=decode_until_closed) for _ in range(4)]
        for thread in threads:
            thread.start()
        while len(outcomes) < 50:
            pass
        container.close()
        for thread in threads:
            thread.join()
        self.assertEqual(set(outcomes), {expected})
        data.extend(b"free")  # the last call let the buffer go

    def test_the_copying_path_shows_what_the_straight_decoding_shows(self):
        # A Pillow without row pointers (or with rows in several blocks) gets
        # the pixels through its raw decoder instead.
        for name in ("sample.hg3", "hg3_depth8.hg3", "hg3_depth16.hg3", "hg3_depth24.hg3", "hg3_depth32.hg3"):
            with self.subTest(input=name):
                straight = []
                with Image.open(INPUTS[name]) as im:
                    for n in range(im.n_frames):
                        im.seek(n)
                        straight.append(im.tobytes())
                with unittest.mock.patch.object(rorerar, "_new_block", lambda mode, size: None):
                    with Image.open(INPUTS[name]) as im:
                        for n in range(im.n_frames):
                            im.seek(n)
                            self.assertEqual(im.tobytes(), straight[n])

    def test_a_5_bit_picture_saves_as_rorerar_png_writes_it(self):
        # Each channel v of a 5-5-5 word is (v << 3) | (v >> 2): 4 is 33.
        path = self.write("depth16.hg3", read(INPUTS["hg3_depth16.hg3"]))
        subprocess.run([PROGRAMS["1.04"], "--png", path], check=True)
        container = rorerar.Container(read(path))
        item = container.items()[0]
        words = struct.unpack(f"<{item['width'] * item['height']}H", container.decode(0))
        at, channel = next((n, c) for n, word in enumerate(words) for c, shift in enumerate((10, 5, 0))
                           if word >> shift & 31 == 4)
        xy = (at % item["width"], at // item["width"])
        png = os.path.join(self.directory, "depth16" + item["name_suffix"] + ".png")
        for straight in (True, False):
            with self.subTest(straight=straight), unittest.mock.patch.object(
                    rorerar, "_new_block", rorerar._new_block if straight else lambda mode, size: None):
                saved = os.path.join(self.directory, f"saved-{straight}.png")
                with Image.open(path) as im:
                    im.save(saved)
                with Image.open(saved) as mine, Image.open(png) as written:
                    self.assertEqual(mine.getpixel(xy)[channel], 33)
                    self.assertEqual((mine.mode, mine.size, mine.tobytes()),
                                     (written.mode, written.size, written.tobytes()))

    def test_the_canvas_of_edition_1_03_through_the_module(self):
        with rorerar.open(io.BytesIO(sample()), place_on_canvas=True) as im:
            self.assertEqual(im.size, im.info["canvas_size"])
            im.load()
            self.assertEqual(im.tobytes(), rorerar.Container(sample(), "1.03").decode(0, "rgba8"))
        with self.assertRaises(UnidentifiedImageError):
            rorerar.open(io.BytesIO(b"HG-4" + bytes(100)))

def pack_program():
    """rorerar-pack beside rorerar, where libpng let it be built."""
    path = os.path.join(os.path.dirname(PROGRAMS["1.04"]), "rorerar-pack")
    return path if os.path.exists(path) else None


class Repacking(unittest.TestCase):
    # sample.hg3: frame 0 a 4-byte picture, its alpha map and a PNG file;
    # frame 1 a 3-byte picture alone.
    PICTURE, ALPHA_MAP, PNG_FILE, PICTURE_24 = 0, 1, 2, 3

    def setUp(self):
        self.directory = tempfile.mkdtemp(prefix="kit-python-repack-")
        self.addCleanup(shutil.rmtree, self.directory)

    def test_edited_pngs_repack_byte_for_byte_as_rorerar_pack_does(self):
        pack = pack_program()
        if not pack:
            self.skipTest("rorerar-pack is not built (libpng is missing)")
        game = os.path.join(self.directory, "game")
        os.mkdir(game)
        shutil.copy(INPUTS["sample.hg3"], game)
        subprocess.run([PROGRAMS["1.04"], "-o", "work", "--png", "game"], cwd=self.directory, check=True)
        original = read(INPUTS["sample.hg3"])
        items = rorerar.Container(original).items()
        edited = {}
        for index in (self.PICTURE, self.ALPHA_MAP, self.PICTURE_24):
            path = os.path.join(self.directory, "work", "sample" + items[index]["name_suffix"] + ".png")
            with Image.open(path) as im:
                im.load()
            pixel = im.getpixel((1, 1))
            im.putpixel((1, 1), 255 - pixel if im.mode == "L" else tuple(255 - v for v in pixel[:3]) + pixel[3:])
            im.save(path)
            edited[index] = path
        for level in (6, 1, 12):
            with self.subTest(level=level):
                shutil.rmtree(os.path.join(self.directory, "patch"), ignore_errors=True)
                done = subprocess.run([pack, "--level", str(level), "--from", "work", "-o", "patch", "game"],
                                      cwd=self.directory, capture_output=True, text=True)
                self.assertEqual(done.returncode, 0, done.stderr)
                expected = read(os.path.join(self.directory, "patch", "sample.hg3"))
                self.assertNotEqual(expected, original)
                container = rorerar.Container(original, level=level)
                for index, path in edited.items():
                    with Image.open(path) as im:
                        container.replace(index, im)
                self.assertEqual(container.to_bytes(), expected)
                saved = os.path.join(self.directory, "saved.hg3")
                container.save(saved)
                self.assertEqual(read(saved), expected)
                written = io.BytesIO()
                container.save(written)
                self.assertEqual(written.getvalue(), expected)

    def test_a_pillow_image_round_trips(self):
        with Image.open(INPUTS["sample.hg3"]) as im:
            modified = im.copy()
        modified.paste((10, 200, 30, 255), (2, 3, 9, 7))
        container = rorerar.Container(read(INPUTS["sample.hg3"]))
        container.replace(self.PICTURE, modified)
        with Image.open(io.BytesIO(container.to_bytes())) as reopened:
            self.assertEqual((reopened.mode, reopened.size), (modified.mode, modified.size))
            self.assertEqual(reopened.tobytes(), modified.tobytes())

    def test_every_mode_of_png_files_converts_exactly(self):
        # The alpha map, grey, inverted, in each mode that Pillow gives a
        # PNG file of grey pixels; the 24-bit picture in RGB and opaque RGBA.
        container = rorerar.Container(read(INPUTS["sample.hg3"]))
        items = container.items()
        size = (items[self.ALPHA_MAP]["width"], items[self.ALPHA_MAP]["height"])
        grey = bytes(255 - v for v in container.decode(self.ALPHA_MAP))
        wide = Image.frombytes("I;16", size, b"".join(struct.pack("<H", v * 257) for v in grey))
        palette = Image.frombytes("P", size, grey)
        palette.putpalette(bytes(v for v in range(256) for _ in range(3)))
        picture = Image.frombytes("RGB", (items[self.PICTURE_24]["width"], items[self.PICTURE_24]["height"]),
                                  bytes(255 - v for v in container.decode(self.PICTURE_24, "rgb8")))
        cases = {
            "L": (self.ALPHA_MAP, Image.frombytes("L", size, grey)),
            "LA": (self.ALPHA_MAP, Image.merge("LA", (Image.frombytes("L", size, grey), Image.new("L", size, 255)))),
            "P": (self.ALPHA_MAP, palette),
            "I;16": (self.ALPHA_MAP, wide),
            "I": (self.ALPHA_MAP, wide.convert("I")),
            "RGB": (self.PICTURE_24, picture),
            "RGBA": (self.PICTURE_24, picture.convert("RGBA")),
        }
        for mode, (index, image) in cases.items():
            with self.subTest(mode=mode):
                self.assertEqual(image.mode, mode)
                repacked = rorerar.Container(read(INPUTS["sample.hg3"]))
                repacked.replace(index, image)
                reopened = rorerar.Container(repacked.to_bytes())
                expected = grey if index == self.ALPHA_MAP else picture.tobytes()
                self.assertEqual(reopened.decode(index, "native" if index == self.ALPHA_MAP else "rgb8"), expected)

    def test_refusals_are_value_errors_with_the_programs_phrases(self):
        sample = read(INPUTS["sample.hg3"])
        items = rorerar.Container(sample).items()

        def sized(index, mode, colour, grow=(0, 0)):
            return Image.new(mode, (items[index]["width"] + grow[0], items[index]["height"] + grow[1]), colour)

        refused = "edited file refused ({}); container not repacked"
        cases = [
            ("replace", self.PICTURE_24, sized(self.PICTURE_24, "RGBA", (1, 2, 3, 128)),
             "frame 1, tag 0: " + refused.format("alpha that is not 255 everywhere for a 24-bit picture")),
            ("replace", self.ALPHA_MAP, sized(self.ALPHA_MAP, "RGB", (1, 2, 3)),
             "frame 0, tag 1: " + refused.format("colours that are not grey for a grey picture")),
            ("replace", self.ALPHA_MAP, sized(self.ALPHA_MAP, "I;16", 300),
             "frame 0, tag 1: " + refused.format("image with 16-bit samples that are not exact 8-bit values")),
            ("replace", self.PICTURE, sized(self.PICTURE, "CMYK", (0, 0, 0, 0)),
             "frame 0, tag 0: " + refused.format("image of mode CMYK, which no PNG file holds")),
            ("replace", self.PNG_FILE, b"\xff\xd8\xff\xe0 not a PNG file",
             "frame 0, tag 2: " + refused.format("not a file of the type .png by its first bytes")),
            ("to_bytes", self.PICTURE, sized(self.PICTURE, "RGBA", (1, 2, 3, 255), (-2, -2)),
             "frame 0, tag 0: picture size is not that of its frame's other pictures (30 x 22, the frame's other "
             "pictures 32 x 24); container not repacked"),
            ("to_bytes", self.PICTURE_24, sized(self.PICTURE_24, "RGB", (1, 2, 3), (4000, 0)),
             "frame 1, tag 0: picture does not fit its canvas at its placement"),
        ]
        for call, index, edit, message in cases:
            with self.subTest(message=message):
                container = rorerar.Container(sample)
                if call == "replace":
                    with self.assertRaises(ValueError) as raised:
                        container.replace(index, edit)
                    # The container is left as it was.
                    self.assertEqual(container.to_bytes(), sample)
                else:
                    container.replace(index, edit)
                    with self.assertRaises(ValueError) as raised:
                        container.to_bytes()
                self.assertTrue(str(raised.exception).startswith(message), str(raised.exception))
        container = rorerar.Container(sample)
        with self.assertRaises(IndexError):
            container.replace(99, b"")
        container.replace(self.PNG_FILE, container.decode(self.PNG_FILE))
        with self.assertRaisesRegex(ValueError, "the item is already replaced"):
            container.replace(self.PNG_FILE, container.decode(self.PNG_FILE))
        self.assertEqual(container.to_bytes(), sample)
        with self.assertRaisesRegex(ValueError, "the container is already repacked"):
            container.replace(self.PICTURE_24, sized(self.PICTURE_24, "RGB", (1, 2, 3)))
        with self.assertRaises(OSError) as raised:
            container.save(os.path.join(self.directory, "no", "such.hg3"))
        self.assertEqual(raised.exception.errno, 2)

    def test_archive_entries_are_replaced(self):
        archive = rorerar.Archive(sample_zt())
        archive.replace(0, b"replaced readme")
        saved = os.path.join(self.directory, "saved.zt")
        archive.save(saved)
        reopened = rorerar.Archive(read(saved))
        self.assertEqual(reopened.inflate(0), b"replaced readme")
        self.assertEqual(reopened.inflate(1), archive.inflate(1))
        self.assertEqual(reopened.to_bytes(), read(saved))

    def test_repacking_a_large_picture_holds_it_a_few_times(self):
        # A 4-byte picture of 2400 x 1600 (15 MB raw) on its own in a frame:
        # the peak resident memory of replace() and of to_bytes() above the
        # open container and the edited image, in a process of its own.
        # replace() holds the image's bytes, their stored form and the
        # stored picture with its streams, to compare them, and encodes at
        # once; to_bytes() then holds the repacked container alone.
        script = f"""
import ctypes, io, os, sys
sys.path[:0] = {sys.path[:1]!r}
import rorerar
from PIL import Image
base = rorerar.Container(open({INPUTS["canvas_size_wraps.hg3"]!r}, "rb").read())
size = (2400, 1600)
image = Image.merge("RGBA", [Image.linear_gradient("L").resize(size), Image.effect_noise(size, 40).convert("L"),
                             Image.radial_gradient("L").resize(size), Image.new("L", size, 200)])
base.replace(0, image)
large = base.to_bytes()
del base
container = rorerar.Container(large)
edited = image.transpose(Image.Transpose.FLIP_LEFT_RIGHT)
del image

def resident(field):
    with open("/proc/self/status") as status:
        return next(int(line.split()[1]) * 1024 for line in status if line.startswith(field))

def peak_of(call):
    ctypes.CDLL(None).malloc_trim(0)  # what was freed before is not counted as in use
    with open("/proc/self/clear_refs", "w") as refs:
        refs.write("5")  # the peak back to what is resident now
    before = resident("VmRSS:")
    result = call()
    return result, resident("VmHWM:") - before

_, replace_peak = peak_of(lambda: container.replace(0, edited))
repacked, bytes_peak = peak_of(container.to_bytes)
print(size[0] * size[1] * 4, replace_peak, bytes_peak, len(repacked))
"""
        done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        raw, replace_peak, bytes_peak, repacked = map(int, done.stdout.split())
        print(f"\n  raw {raw}, replace() peak {replace_peak} ({replace_peak / raw:.2f} x), "
              f"to_bytes() peak {bytes_peak} ({bytes_peak / raw:.2f} x), container {repacked}", file=sys.stderr)
        self.assertLessEqual(bytes_peak, 3 * raw)
        self.assertLessEqual(replace_peak, 5 * raw)


if __name__ == "__main__":
    unittest.main()
