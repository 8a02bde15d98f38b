"""Compares what the C example wrote with what the programs wrote:

    same_pixels.py <example output> <program output> ...

A netpbm file (.pgm, .ppm, .pam) must hold the pixels of the BMP file, read
here without any image library; any other file must equal its partner byte
for byte. Prints one line per difference and exits with 1 when there is one."""
import struct
import sys


def read_bmp(path):
    """Width, height, bytes per pixel and the rows top row first, unpadded."""
    data = open(path, "rb").read()
    offset, = struct.unpack_from("<I", data, 10)
    width, height, _, bits = struct.unpack_from("<iiHH", data, 18)
    pixel = bits // 8
    stride = (width * pixel + 3) & ~3
    rows = [data[offset + y * stride:offset + y * stride + width * pixel] for y in range(height)]
    return width, height, pixel, b"".join(reversed(rows))


def as_rgb(pixels, pixel):
    """The BMP's pixels as the example writes them: red, green, blue (alpha)."""
    if pixel == 1:
        return pixels
    out = bytearray()
    for i in range(0, len(pixels), pixel):
        p = pixels[i:i + pixel]
        if pixel == 2:
            word = p[0] | p[1] << 8
            out += bytes((c << 3 | c >> 2) for c in (word >> 10 & 31, word >> 5 & 31, word & 31))
        else:
            out += bytes((p[2], p[1], p[0]) + ((p[3],) if pixel == 4 else ()))
    return bytes(out)


def read_netpbm(path):
    data = open(path, "rb").read()
    if data.startswith(b"P7\n"):
        head, _, body = data.partition(b"ENDHDR\n")
        fields = dict(line.split(b" ", 1) for line in head.split(b"\n")[1:] if b" " in line)
        return int(fields[b"WIDTH"]), int(fields[b"HEIGHT"]), body
    magic, width, height, maxval, body = data.split(maxsplit=4)
    return int(width), int(height), body


failures = 0
arguments = sys.argv[1:]
for example, program in zip(arguments[::2], arguments[1::2]):
    if example.endswith((".pgm", ".ppm", ".pam")):
        width, height, pixel, pixels = read_bmp(program)
        got = read_netpbm(example)
        if got != (width, height, as_rgb(pixels, pixel)):
            print(f"{example} does not show the pixels of {program}")
            failures += 1
    elif open(example, "rb").read() != open(program, "rb").read():
        print(f"{example} differs from {program}")
        failures += 1
sys.exit(1 if failures else 0)
