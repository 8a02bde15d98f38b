"""One table of containers through every front end: for each picture and
alpha map, in both placements (edition 1.04's bare picture, edition 1.03's
canvas), the programs' PNG files (rorerar --png), the C library (the
netpbm files of examples/c/convert.c, which asks for RGB8 and RGBA8) and
the Pillow plugin give the same pixels, compared as RGBA.

Run by CTest with RORERAR, RORERAR_1_03, CONVERT (examples/c/convert.c
built against the library), CASES (make_front_end_cases) and the plugin on
PYTHONPATH."""

import os
import pathlib
import re
import shutil
import subprocess
import tempfile
import unittest

from PIL import Image

import rorerar

EDITIONS = (("1.04", os.environ["RORERAR"], [], False), ("1.03", os.environ["RORERAR_1_03"], ["-1.03"], True))


def read_netpbm(path):
    """The RGBA bytes of a binary PGM, PPM or PAM file."""
    data = path.read_bytes()
    if data.startswith(b"P7"):
        header, _, pixels = data.partition(b"ENDHDR\n")
        fields = dict(line.split(b" ", 1) for line in header.splitlines()[1:] if b" " in line)
        width, height, depth = int(fields[b"WIDTH"]), int(fields[b"HEIGHT"]), int(fields[b"DEPTH"])
        mode = {1: "L", 3: "RGB", 4: "RGBA"}[depth]
    else:
        magic, width, height, _, pixels = data.split(maxsplit=4)
        width, height, mode = int(width), int(height), {b"P5": "L", b"P6": "RGB"}[magic]
    return Image.frombytes(mode, (width, height), pixels).convert("RGBA")


class SamePixels(unittest.TestCase):
    def setUp(self):
        self.folder = pathlib.Path(tempfile.mkdtemp(prefix="kit-front-ends-"))
        subprocess.run([os.environ["CASES"], str(self.folder)], check=True)

    def tearDown(self):
        shutil.rmtree(self.folder)

    def test_every_front_end_gives_the_programs_pixels(self):
        cases = sorted(self.folder.iterdir())
        self.assertGreaterEqual(len(cases), 10)
        for case in cases:
            for edition, program, convert_flags, on_canvas in EDITIONS:
                with self.subTest(case=case.name, edition=edition):
                    work = self.folder / f"{case.stem}-{edition}"
                    work.mkdir()
                    container = work / case.name
                    shutil.copy(case, container)
                    subprocess.run([program, "--png", str(container)], check=True)
                    subprocess.run([os.environ["CONVERT"], *convert_flags, str(container)], check=True)
                    compared = 0
                    with rorerar.open(str(container), place_on_canvas=on_canvas) as image:
                        for frame in range(image.n_frames):
                            image.seek(frame)
                            info = image.info
                            # name_suffix is edition 1.04's; 1.03 leaves the placement out.
                            suffix = re.sub(r"\+x-?\d+y-?\d+$", "", info["name_suffix"]) if on_canvas else info["name_suffix"]
                            programs = Image.open(work / f"{case.stem}{suffix}.png").convert("RGBA")
                            pattern = f"{case.name}.{info['frame_index']}.{info['tag_index']}.p?m"
                            (library_file,) = work.glob(pattern)
                            library = read_netpbm(library_file)
                            plugin = image.convert("RGBA")
                            self.assertEqual(programs.size, plugin.size, info["name_suffix"])
                            self.assertEqual(library.tobytes(), programs.tobytes(), f"C library, {info['name_suffix']}")
                            self.assertEqual(plugin.tobytes(), programs.tobytes(), f"plugin, {info['name_suffix']}")
                            compared += 1
                    self.assertGreater(compared, 0)


if __name__ == "__main__":
    unittest.main()
