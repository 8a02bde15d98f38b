"""Time and peak memory of opening and loading one picture in Pillow, in a
fresh interpreter per run: the HG-3 file through the plugin, against the
same picture as a PNG file through Pillow's own reader.

    PYTHONPATH=build/python /usr/bin/python3 bench/python_open.py PICTURE.hg3 PICTURE.png [--repeats N]

Prints, for each file, the median wall time of Image.open and load() and
the peak resident memory above the interpreter's own after the imports."""
import os
import statistics
import subprocess
import sys

CHILD = r"""
import resource, sys, time
import rorerar
from PIL import Image
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
start = time.perf_counter()
with Image.open(sys.argv[1]) as im:
    im.load()
elapsed = time.perf_counter() - start
peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
print(elapsed, (peak - before) / 1024)
"""


def measure(path, repeats):
    times, peaks = [], []
    for _ in range(repeats):
        out = subprocess.run([sys.executable, "-c", CHILD, path], check=True, capture_output=True, text=True,
                             env=os.environ).stdout.split()
        times.append(float(out[0]) * 1000)
        peaks.append(float(out[1]))
    return statistics.median(times), statistics.median(peaks)


def main():
    args = sys.argv[1:]
    repeats = 11
    if "--repeats" in args:
        at = args.index("--repeats")
        repeats = int(args[at + 1])
        del args[at:at + 2]
    for path in args:
        ms, mib = measure(path, repeats)
        print(f"{os.path.basename(path):24} open+load {ms:7.1f} ms   peak above interpreter {mib:6.1f} MiB")


if __name__ == "__main__":
    main()
