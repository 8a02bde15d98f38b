"""HG-3 and HG-2 images in Pillow, decoded by the rorerar kit's library.

Importing the package registers the plugin:

    import rorerar
    from PIL import Image

    with Image.open("ev01.hg3") as im:              # a path or a file object
        for frame in range(im.n_frames):
            im.seek(frame)
            print(im.info["kind"], im.size, im.mode, im.info["offset"], im.info["canvas_size"])
            im.save(f"ev01-{frame}.png")

Frames: every picture and every alpha map of the file is a frame of its own,
in the order of the file, as the converter writes each as a BMP file of its
own; an alpha map is not merged into the picture before it, since a frame
may hold several pictures or none. A picture of width or height 0 is no
frame: it has nothing to show. A picture's mode follows its depth: 1
byte L, 2 bytes RGB (5-5-5), 3 bytes RGB, 4 bytes RGBA; an alpha map is L.
The pixels are the picture's own (edition 1.04), not placed on the canvas.

info of a frame: "kind" ("picture" or "alpha map"), "frame_index" and
"tag_index" (the frame and tag of the container), "tag_name", "offset" (x,
y: the picture's place from the canvas's left and top edges), "canvas_size"
(width, height) and "name_suffix" (what rorerar adds to the input's stem to
name the frame's file).

Embedded files (PNG, JPEG, Ogg ...) are not frames: im.embedded_files lists
them with their bytes and the extension told by their first bytes ("" when
none is known).

A file whose first header is damaged does not open (PIL.UnidentifiedImageError,
as for any file that no plugin reads). A damaged picture raises OSError with
the library's phrase, the one rorerar prints, when it is sought or loaded
(a frame that the walk already found broken, cut short or too large, shows
as 1 by 1 pixels until then); the other frames stay readable. im.problems lists what the walk over the file
already found wrong, as (where, phrase) pairs.
"""
from collections import namedtuple

from PIL import Image, ImageFile

from ._rorerar import Archive, Container, version

__all__ = ["Archive", "Container", "EmbeddedFile", "Hg2ImageFile", "Hg3ImageFile", "version"]
__version__ = version()

EmbeddedFile = namedtuple("EmbeddedFile", "frame_index tag_index extension data name_suffix")

# Bytes per pixel: Pillow's mode and the raw mode of the container's order.
_MODES = {1: ("L", "L"), 2: ("RGB", "BGR;15"), 3: ("RGB", "BGR"), 4: ("RGBA", "BGRA")}
_FRAME_KINDS = ("picture", "alpha map")


def _is_frame(item):
    # A picture of width or height 0 has nothing to show, and Pillow has no
    # cheap image of 0 by 1179011410 pixels.
    return item["kind"] in _FRAME_KINDS and (item["status"] is not None or item["decoded_size"] > 0)


def _set_mode(image, mode):
    # Pillow 10 keeps the mode behind a read-only property.
    if isinstance(getattr(type(image), "mode", None), property):
        image._mode = mode
    else:
        image.mode = mode


class Hg3ImageFile(ImageFile.ImageFile):
    format = "HG3"
    format_description = "HG-3 image container"
    _close_exclusive_fp_after_loading = False

    def _open(self):
        try:
            self._container = Container(self.fp.read())
        except ValueError as e:
            raise SyntaxError(str(e)) from e
        items = self._container.items()
        self._frames = [i for i, item in enumerate(items) if _is_frame(item)]
        self.problems = [(item["where"], item["status"]) for item in items if item["status"] is not None]
        self._embedded = [i for i, item in enumerate(items)
                          if item["kind"] in ("embedded file", "unknown") and item["status"] is None]
        self._items = items
        if not self._frames:
            raise SyntaxError(self.problems[0][1] if self.problems else "holds no picture")
        self._select(0)

    @property
    def n_frames(self):
        return len(self._frames)

    @property
    def is_animated(self):
        return len(self._frames) > 1

    @property
    def embedded_files(self):
        """The embedded files, each with its bytes."""
        return [EmbeddedFile(self._items[i]["frame_index"], self._items[i]["tag_index"],
                             self._items[i]["extension"], self._container.decode(i),
                             self._items[i]["name_suffix"])
                for i in self._embedded]

    def seek(self, frame):
        if not self._seek_check(frame):
            return
        self._select(frame)
        self.load()

    def tell(self):
        return self._frame

    def _select(self, frame):
        self._frame = frame
        self._index = self._frames[frame]
        item = self._items[self._index]
        # A frame that the walk already knows to be broken has no size.
        broken = item["status"] is not None
        mode, self._rawmode = _MODES.get(1 if item["kind"] == "alpha map" else item["bytes_per_pixel"],
                                         ("L", "L"))
        _set_mode(self, "L" if broken else mode)
        self._size = (1, 1) if broken else (item["decoded_width"], item["decoded_height"])
        self.info = {
            "kind": item["kind"],
            "frame_index": item["frame_index"],
            "tag_index": item["tag_index"],
            "tag_name": item["tag_name"],
            "offset": (item["offset_x"], item["offset_y"]),
            "canvas_size": (item["canvas_width"], item["canvas_height"]),
            "name_suffix": item["name_suffix"],
        }
        self.tile = []
        self.im = None
        self._decoded = None

    def load(self):
        if self._decoded != self._index:
            pixels = self._container.decode(self._index)  # OSError with the library's phrase
            self.im = Image.core.new(self.mode, self.size)
            self.frombytes(pixels, "raw", (self._rawmode, 0, 1))
            self._decoded = self._index
        # The container is held in memory: a file that Pillow opened is no
        # longer needed.
        if self._exclusive_fp and self.fp:
            self.fp.close()
            self.fp = None
        return Image.Image.load(self)


class Hg2ImageFile(Hg3ImageFile):
    format = "HG2"
    format_description = "HG-2 image container"


def _accept_hg3(prefix):
    return prefix[:4] == b"HG-3"


def _accept_hg2(prefix):
    return prefix[:4] == b"HG-2"


Image.register_open(Hg3ImageFile.format, Hg3ImageFile, _accept_hg3)
Image.register_extension(Hg3ImageFile.format, ".hg3")
Image.register_open(Hg2ImageFile.format, Hg2ImageFile, _accept_hg2)
Image.register_extension(Hg2ImageFile.format, ".hg2")
