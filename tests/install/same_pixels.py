"""Compares what the C example wrote with what the programs wrote:

    same_pixels.py <example output> <program output> ...

A netpbm file (.pgm, .ppm, .pam) must hold the pixels of the BMP file, read
here without any image library; any other file must equal its partner byte
for byte. Prints one line per difference and exits with 1 when there is one."""
import re
import struct
import sys


def read(path):
    with open(path, "rb") as file:
        return file.read()


def read_bmp(path):
    """Width, height, bytes per pixel and the rows top row first, unpadded."""
    data = read(path)
    offset, = struct.unpack_from("<I", data, 10)
    width, height, _, bits = struct.unpack_from("<iiHH", data, 18)
    pixel = bits // 8
    stride = (width * pixel + 3) & ~3
    if stride == 0:
        return width, height, pixel, b""
    rows = [data[offset + y * stride:offset + y * stride + width * pixel] for y in range(height)]
    return width, height, pixel, b"".join(reversed(rows))


def as_rgb(pixels, pixel):
    """The BMP's pixels as the example writes them: red, green, blue (alpha,
    255 throughout when every fourth byte is 0: the kit's rule of
    transparency)."""
    if pixel == 1:
        return pixels
    opaque = pixel == 4 and not any(pixels[3::4])
    out = bytearray()
    for i in range(0, len(pixels), pixel):
        p = pixels[i:i + pixel]
        if pixel == 2:
            word = p[0] | p[1] << 8
            out += bytes((c << 3 | c >> 2) for c in (word >> 10 & 31, word >> 5 & 31, word & 31))
        else:
            out += bytes((p[2], p[1], p[0]) + (((255 if opaque else p[3]),) if pixel == 4 else ()))
    return bytes(out)


def read_netpbm(path):
    data = read(path)
    if data.startswith(b"P7\n"):
        head, _, body = data.partition(b"ENDHDR\n")
        fields = dict(line.split(b" ", 1) for line in head.split(b"\n")[1:] if b" " in line)
        return int(fields[b"WIDTH"]), int(fields[b"HEIGHT"]), body
    # One whitespace byte ends the header; the pixels may begin with more.
    head = re.match(rb"P[56]\s+(\d+)\s+(\d+)\s+\d+\s", data)
    return int(head[1]), int(head[2]), data[head.end():]


def main(arguments):
    failures = 0
    for example, program in zip(arguments[::2], arguments[1::2]):
        if example.endswith((".pgm", ".ppm", ".pam")):
            width, height, pixel, pixels = read_bmp(program)
            got = read_netpbm(example)
            if got != (width, height, as_rgb(pixels, pixel)):
                print(f"{example} does not show the pixels of {program}")
                failures += 1
        elif read(example) != read(program):
            print(f"{example} differs from {program}")
            failures += 1
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main(sys.argv[1:])
