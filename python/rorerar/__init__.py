"""HG-3 and HG-2 images in Pillow, decoded by the rorerar kit's library.

Importing the package registers the plugin:

    import rorerar
    from PIL import Image

    with Image.open("ev01.hg3") as im:              # a path or a file object
        for frame in range(im.n_frames):
            im.seek(frame)
            print(im.info["kind"], im.size, im.mode, im.info["offset"], im.info["canvas_size"])
            im.save(f"ev01-{frame}.png")

    with rorerar.open("ev01.hg3", place_on_canvas=True) as im:
        ...                                          # every picture on its canvas, as rorerar-1.03 writes it

Frames: every picture and every alpha map of the file is a frame of its own,
in the order of the file, as the converter writes each as a BMP file of its
own; an alpha map is not merged into the picture before it, since a frame
may hold several pictures or none. A picture of width or height 0 is no
frame: it has nothing to show. A picture's mode follows its depth: 1
byte L, 2 bytes RGB, 3 bytes RGB, 4 bytes RGBA; an alpha map is L. The
pixels of RGB and RGBA frames are the library's RGB8 and RGBA8 conversions
(a 5-5-5 channel v is widened to (v << 3) | (v >> 2)), so that a frame saved
as a PNG file has the pixels of the file that rorerar --png writes. The
pixels are the picture's own (edition 1.04), not placed on the canvas;
rorerar.open(..., place_on_canvas=True) places them, on a black canvas
(transparent for 4-byte pictures).

info of a frame: "kind" ("picture" or "alpha map"), "frame_index" and
"tag_index" (the frame and tag of the container), "tag_name" (a str; bytes
that are not UTF-8 are kept as surrogates) and "tag_name_bytes" (as stored),
"offset" (x, y: the picture's place from the canvas's left and top edges),
"canvas_size" (width, height) and "name_suffix" (what rorerar adds to the
input's stem to name the frame's file).

Embedded files (PNG, JPEG, Ogg ...) are not frames: im.embedded_files lists
them with their bytes and the extension told by their first bytes ("" when
none is known).

Pillow's conventions hold: seek() only selects a frame; load() decodes it
(straight into the image's memory) and raises OSError (rorerar.DecodeError)
with the library's phrase, the one rorerar prints, for a damaged picture;
the other frames stay readable. A frame that the walk over the file already
found broken has its real size and raises when it is loaded. With
ImageFile.LOAD_TRUNCATED_IMAGES, a frame that the file holds only in part
loads black instead. verify() decodes every frame and raises on the first
damaged one. close() releases the container. A file whose first header is
damaged does not open: PIL.UnidentifiedImageError, with the library's
reason. im.problems lists what the walk over the file found wrong, as
(where, phrase) pairs. Image.MAX_IMAGE_PIXELS holds for every frame, as in
Pillow's own formats of several frames: opening the file checks the first
frame, seek() the frame that it selects, verify() each frame, and
rorerar.open the canvas when the pictures are placed on it, before anything
is decoded; a frame of more pixels than the limit raises Pillow's
DecompressionBombWarning, one of more than twice as many
Image.DecompressionBombError (and seek() then leaves the frame selected
before).

rorerar.open(fp, place_on_canvas=False, *, max_items=None,
max_picture_bytes=None, max_entry_bytes=None) takes the library's options,
as Container does; a picture past max_picture_bytes is a frame that raises
DecodeError when it is loaded.

Repacking: Container.replace(index, image_or_bytes) puts a Pillow image in
the place of a picture or alpha map (bytes in that of an embedded file),
and Container.to_bytes() or Container.save(path_or_file) gives the repacked
container, byte for byte what rorerar-pack gives for the same edit; the
same for Archive's entries, as zadero-pack does:

    with open("ev01.hg3", "rb") as f:
        container = rorerar.Container(f.read())
    with Image.open("ev01+x8y4.png") as edited:      # as rorerar --png wrote it, then edited
        container.replace(0, edited)
    container.save("patch/ev01.hg3")

rorerar.Container and rorerar.Archive give the library's items and ZT
entries directly, from any buffer (bytes, bytearray, memoryview, mmap),
whose export they hold until they are closed: the library reads the
buffer's memory without copying it. Both take the library's options as
keyword arguments; Archive.inflate takes the memory of what an entry
really inflates to, however large its declared size. help(rorerar.Container)
and help(rorerar.Archive) tell the rest.
"""
from collections import namedtuple

from PIL import Image, ImageFile, UnidentifiedImageError

import os

from ._rorerar import TRUNCATED, DecodeError, _check_options, describe, version
from ._rorerar import Archive as _Archive
from ._rorerar import Container as _Container

__all__ = ["Archive", "Container", "DecodeError", "EmbeddedFile", "Hg2ImageFile", "Hg3ImageFile", "describe",
           "open", "version"]
__version__ = version()

EmbeddedFile = namedtuple("EmbeddedFile", "frame_index tag_index extension data name_suffix")

# Bytes per pixel: Pillow's mode.
_MODES = {1: "L", 2: "RGB", 3: "RGB", 4: "RGBA"}
# Pillow's mode: the library's format that fills Pillow's memory of that
# mode straight (1 byte a pixel in L; 4 in RGB and RGBA, where RGBA8 gives
# RGB's fourth byte 255), and the format and Pillow's raw mode of the bytes
# that are copied into it otherwise.
_STRAIGHT_FORMATS = {"L": "native", "RGB": "rgba8", "RGBA": "rgba8"}
_COPIED_FORMATS = {"L": ("native", "L"), "RGB": ("rgb8", "RGB"), "RGBA": ("rgba8", "RGBA")}
_FRAME_KINDS = ("picture", "alpha map")


def _refusal(container, index, reason):
    """The ValueError of a refused image, in the programs' words."""
    items = container.items()
    where = items[index]["where"] if 0 <= index < len(items) else f"item {index}"
    return ValueError(f"{where}: edited file refused ({reason}); container not repacked")


def _pixels_of(container, index, image):
    """The image's pixels as the library takes them, converted by Pillow only
    where that is exact, as the programs read a PNG file of that kind: the
    format ('rgb8' or 'rgba8') and the rows, top row first."""
    mode = image.mode
    if mode in ("RGB", "RGBA"):
        return mode.lower() + "8", image.tobytes()
    if mode in ("L", "1"):
        return "rgb8", image.convert("RGB").tobytes()
    if mode in ("LA", "PA", "RGBa", "La"):
        if mode in ("RGBa", "La"):
            raise _refusal(container, index, f"image of premultiplied alpha ({mode})")
        return "rgba8", image.convert("RGBA").tobytes()
    if mode == "P":
        transparent = "transparency" in image.info or image.palette.mode == "RGBA"
        return ("rgba8", image.convert("RGBA").tobytes()) if transparent else ("rgb8", image.convert("RGB").tobytes())
    if mode in ("I;16", "I;16L", "I;16B", "I"):
        if mode == "I":
            low, high = image.getextrema()
            if low < 0 or high > 65535:
                raise _refusal(container, index, "image with samples past 16 bits")
            image = image.convert("I;16")
        samples = image.tobytes()
        # A 16-bit sample v * 257 has equal bytes, whichever their order.
        if samples[0::2] != samples[1::2]:
            raise _refusal(container, index, "image with 16-bit samples that are not exact 8-bit values")
        grey = Image.frombytes("L", image.size, samples[0::2])
        del samples
        return "rgb8", grey.convert("RGB").tobytes()
    raise _refusal(container, index, f"image of mode {mode}, which no PNG file holds")


def _save(handle, path_or_file):
    if isinstance(path_or_file, (str, bytes, os.PathLike)):
        handle._save_path(path_or_file)
    else:
        path_or_file.write(handle.to_bytes())


class Container(_Container):
    __doc__ = _Container.__doc__ + """

Repacking: replace() puts a Pillow image (or bytes) in an item's place,
to_bytes() and save() give the repacked container, as rorerar-pack writes
it for the same edits. Refusals raise ValueError with the programs'
message."""
    __slots__ = ()

    def replace(self, index, image_or_bytes):
        """Replaces the item at index: a picture or alpha map by a Pillow
        image, an embedded file by bytes (any buffer).

        The image's pixels are taken as rorerar-pack takes a PNG file of the
        same kind: RGB and RGBA as they are, L (and 1), LA, P (with its
        transparency) and I;16 converted by Pillow into RGB or RGBA where
        that is exact (16-bit samples only where each is an 8-bit value
        times 257); then into the item's stored depth by the programs'
        conversion: a 4-byte picture whose fourth bytes were all 0 keeps
        them 0 for an opaque image; a 3-byte or 5-5-5 picture refuses
        alpha; a grey picture or an alpha map refuses colours and alpha. An
        image of another size gives the frame a new size: every picture and
        alpha map of the frame must then be replaced in it, within the
        canvas (checked by to_bytes and save). An embedded file keeps its
        type by its first bytes.

        Raises ValueError with the programs' message ("frame 1, tag 0:
        edited file refused (alpha that is not 255 everywhere for a 24-bit
        picture); container not repacked"), also for an item replaced
        before or after to_bytes(); IndexError past the last item. A
        refused image leaves the container's other edits as they were."""
        if isinstance(image_or_bytes, Image.Image):
            width, height = image_or_bytes.size
            pixel_format, pixels = _pixels_of(self, index, image_or_bytes)
            self._replace_pixels(index, width, height, pixel_format, pixels)
        else:
            self._replace_bytes(index, image_or_bytes)

    def save(self, path_or_file):
        """Writes the repacked container (to_bytes()): at a path as the
        programs write their files (into a new file, put in place under the
        name once complete, replacing a file or link there, never writing
        through it), or into a binary file object. Raises what to_bytes
        raises, and OSError for a file that cannot be written."""
        _save(self, path_or_file)


class Archive(_Archive):
    __doc__ = _Archive.__doc__ + """

Repacking: replace() puts bytes in an entry's place, to_bytes() and save()
give the repacked archive, as zadero-pack writes it."""
    __slots__ = ()

    def replace(self, index, data):
        """Replaces the entry at index (one with data) by data (any buffer),
        compressed as zadero-pack compresses it. Raises ValueError with the
        programs' message, IndexError past the last entry."""
        self._replace_bytes(index, data)

    def save(self, path_or_file):
        """Writes the repacked archive at a path or into a binary file
        object, as Container.save does."""
        _save(self, path_or_file)


def _decode_error(code):
    error = DecodeError(describe(code))
    error.code = code
    return error


def _new_block(mode, size):
    """A Pillow image core whose rows lie in one block, or None."""
    maker = getattr(Image.core.new("L", (0, 0)), "new_block", None)
    return maker(mode, size) if maker else None


def _frame_size(item, on_canvas):
    if item["status"] is None:
        return item["decoded_width"], item["decoded_height"]
    # Broken: the size that it would have.
    if on_canvas and item["kind"] == "picture":
        return item["canvas_width"], item["canvas_height"]
    return item["width"], item["height"]


def _is_frame(item, on_canvas):
    # A picture of width or height 0 has nothing to show, and Pillow has no
    # cheap image of 0 by 1179011410 pixels.
    if item["kind"] not in _FRAME_KINDS:
        return False
    if item["status"] is not None:
        return True
    return item["decoded_size"] > 0


def _set_mode(image, mode):
    # Pillow 10 keeps the mode behind a read-only property.
    if isinstance(getattr(type(image), "mode", None), property):
        image._mode = mode
    else:
        image.mode = mode


class Hg3ImageFile(ImageFile.ImageFile):
    """An HG-3 (or HG-2) file in Pillow: every picture and alpha map is a
    frame. Image.open makes it; rorerar.open makes it with the library's
    options."""

    format = "HG3"
    format_description = "HG-3 image container"
    _close_exclusive_fp_after_loading = False
    # Whether the pictures are placed on their canvas (rorerar.open).
    _on_canvas = False

    def __init__(self, fp=None, filename=None, **options):
        # The library's options but place_on_canvas, which the class says.
        self._options = options
        super().__init__(fp, filename)

    def _open(self):
        try:
            self._container = Container(self.fp.read(), place_on_canvas=self._on_canvas, **self._options)
        except ValueError as e:
            raise SyntaxError(str(e)) from e
        if self._container.is_hg2:
            self.format, self.format_description = Hg2ImageFile.format, Hg2ImageFile.format_description
        items = self._container.items()
        self._frames = [i for i, item in enumerate(items) if _is_frame(item, self._on_canvas)]
        self.problems = [(item["where"], item["status"]) for item in items if item["status"] is not None]
        self._embedded = [i for i, item in enumerate(items)
                          if item["kind"] in ("embedded file", "unknown") and item["status"] is None]
        self._items = items
        if not self._frames:
            self._container.close()
            reason = self.problems[0][1] if self.problems else "holds no picture"
            name = getattr(self.fp, "name", None) or self.fp
            raise UnidentifiedImageError(f"cannot identify image file {name!r}: {reason}")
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
        # Pillow's limit, before anything changes.
        Image._decompression_bomb_check(_frame_size(self._items[self._frames[frame]], self._on_canvas))
        self._select(frame)

    def tell(self):
        return self._frame

    def _select(self, frame):
        self._frame = frame
        self._index = self._frames[frame]
        item = self._items[self._index]
        pixel = 1 if item["kind"] == "alpha map" else item["bytes_per_pixel"]
        # A depth that no picture has is broken, and never decoded.
        _set_mode(self, _MODES.get(pixel, "L"))
        self._size = _frame_size(item, self._on_canvas)
        self.info = {
            "kind": item["kind"],
            "frame_index": item["frame_index"],
            "tag_index": item["tag_index"],
            "tag_name": item["tag_name"],
            "tag_name_bytes": item["tag_name_bytes"],
            "offset": (item["offset_x"], item["offset_y"]),
            "canvas_size": (item["canvas_width"], item["canvas_height"]),
            "name_suffix": item["name_suffix"],
        }
        self.tile = []
        self.im = None
        self._decoded = None

    def _decode_frame(self):
        """The frame's pixels as a new image core; raises DecodeError."""
        item = self._items[self._index]
        if item["status"] is not None:
            raise _decode_error(item["status_code"])
        core = _new_block(self.mode, self.size)
        if core is not None and self._container._decode_into_image(self._index, core,
                                                                   _STRAIGHT_FORMATS[self.mode]):
            return core
        pixel_format, rawmode = _COPIED_FORMATS[self.mode]
        pixels = self._container.decode(self._index, pixel_format)
        core = Image.core.new(self.mode, self.size)
        decoder = Image._getdecoder(self.mode, "raw", (rawmode, 0, 1))
        decoder.setimage(core)
        decoder.decode(pixels)
        return core

    def load(self):
        if self._decoded != self._index:
            try:
                self.im = self._decode_frame()
            except DecodeError as e:
                if not (ImageFile.LOAD_TRUNCATED_IMAGES and e.code == TRUNCATED):
                    raise
                # What Pillow's own formats do with a file cut short.
                self.im = Image.core.fill(self.mode, self.size, 0)
            self._decoded = self._index
        # The container is held in memory: a file that Pillow opened is no
        # longer needed.
        if self._exclusive_fp and self.fp:
            self.fp.close()
            self.fp = None
        return Image.Image.load(self)

    def verify(self):
        """Decodes every frame; raises DecodeError on the first damaged one,
        and Image.DecompressionBombError on a frame that passes twice
        Image.MAX_IMAGE_PIXELS before decoding it."""
        for index in self._frames:
            item = self._items[index]
            Image._decompression_bomb_check(_frame_size(item, self._on_canvas))
            if item["status"] is not None:
                raise _decode_error(item["status_code"])
            self._container.decode(index)
        if self._exclusive_fp and self.fp:
            self.fp.close()
        self.fp = None

    def _release(self):
        container = getattr(self, "_container", None)
        if container is not None:
            container.close()

    def close(self):
        self._release()
        super().close()

    def __exit__(self, *args):
        self._release()
        return super().__exit__(*args)


class Hg2ImageFile(Hg3ImageFile):
    format = "HG2"
    format_description = "HG-2 image container"


class _CanvasImageFile(Hg3ImageFile):
    _on_canvas = True


def open(fp, place_on_canvas=False, *, max_items=None, max_picture_bytes=None, max_entry_bytes=None):
    """Opens an HG-3 or HG-2 file (a path or a binary file object) as
    Image.open does, with the library's options.

    place_on_canvas: every picture is placed on its frame's canvas and
    clipped to it, as rorerar-1.03 writes it; the frame is of the canvas's
    size, which Image.MAX_IMAGE_PIXELS then bounds.
    max_items, max_picture_bytes, max_entry_bytes: as for Container (None
    keeps the library's default); a picture past max_picture_bytes is a
    frame that raises DecodeError when it is loaded.

    Raises ValueError for an option out of range, UnidentifiedImageError for
    a file that is no container or whose first header is damaged, and
    Image.DecompressionBombError for a first frame of more than twice
    Image.MAX_IMAGE_PIXELS (DecompressionBombWarning above it), as
    Image.open does."""
    options = {"max_items": max_items, "max_picture_bytes": max_picture_bytes, "max_entry_bytes": max_entry_bytes}
    _check_options(place_on_canvas=place_on_canvas, **options)
    try:
        im = (_CanvasImageFile if place_on_canvas else Hg3ImageFile)(fp, **options)
    except SyntaxError as e:
        raise UnidentifiedImageError(f"cannot identify image file {fp!r}: {e}") from e
    try:
        Image._decompression_bomb_check(im.size)
    except BaseException:
        im.close()
        raise
    return im


def _accept_hg3(prefix):
    return prefix[:4] == b"HG-3"


def _accept_hg2(prefix):
    return prefix[:4] == b"HG-2"


Image.register_open(Hg3ImageFile.format, Hg3ImageFile, _accept_hg3)
Image.register_extension(Hg3ImageFile.format, ".hg3")
Image.register_open(Hg2ImageFile.format, Hg2ImageFile, _accept_hg2)
Image.register_extension(Hg2ImageFile.format, ".hg2")
