"""Time and peak memory of inflating the largest entry of a ZT archive with
rorerar.Archive.inflate, against zlib.decompress of the same packed bytes,
each in a fresh interpreter that holds the archive's bytes already.

    PYTHONPATH=build/python /usr/bin/python3 bench/python_inflate.py ARCHIVE.zt"""
import subprocess
import sys

CHILD = r"""
import resource, sys, time, zlib
import rorerar
data = open(sys.argv[1], "rb").read()
archive = rorerar.Archive(data)
entry = max(archive.entries(), key=lambda e: e["unpacked_size"])
index = archive.entries().index(entry)
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
start = time.perf_counter()
if sys.argv[2] == "rorerar":
    out = archive.inflate(index)
else:
    offset = entry.get("data_offset", 284)  # the first entry lies behind its 284-byte header
    out = zlib.decompress(data[offset:offset + entry["packed_size"]])
elapsed = time.perf_counter() - start
peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
print(elapsed, (peak - before) / 1024, len(out))
"""

for way in ("rorerar", "zlib"):
    seconds, mib, size = subprocess.run([sys.executable, "-c", CHILD, sys.argv[1], way], check=True,
                                        capture_output=True, text=True).stdout.split()
    print(f"{way:8} {int(size) / 2**20:7.1f} MiB entry: {float(seconds):6.2f} s, peak above the archive {float(mib):7.1f} MiB")
