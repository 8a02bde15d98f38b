#!/usr/bin/env bash
# pip install ./python, as the README gives it, into a fresh virtual
# environment of Debian's /usr/bin/python3, offline: Debian's pip,
# setuptools and wheel build it (--no-index --no-build-isolation), and the
# environment sees Debian's Pillow (--system-site-packages). The installed
# extension carries the decoder (it needs no librorerar), and the plugin
# opens the bundled sample with the pixels of the PNG files of rorerar --png.
# The build's files go to a temporary folder, not beside setup.py.
#
#   pip_install_test.sh <source dir> <rorerar program> <libdeflate: 1|0>
set -euo pipefail

source_dir=$1
rorerar=$2
libdeflate=$3

fail() { printf 'FAIL: %s\n' "$*" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The built package of the build tree is not the one to be tested.
unset PYTHONPATH

/usr/bin/python3 -m venv --system-site-packages "$work/venv" >"$work/venv.log" 2>&1 ||
    { cat "$work/venv.log" >&2; fail "python3 -m venv failed: install the Debian package python3-venv"; }
printf '[build]\nbuild_base = %s\n[egg_info]\negg_base = %s\n' "$work/build" "$work" >"$work/setup.cfg"
if ! (cd "$source_dir" && DIST_EXTRA_CONFIG=$work/setup.cfg RORERAR_LIBDEFLATE=$libdeflate \
    "$work/venv/bin/pip" install --no-index --no-build-isolation --no-cache-dir ./python) >"$work/pip.log" 2>&1; then
    cat "$work/pip.log" >&2
    fail "pip install ./python failed (Debian: python3-pip, python3-setuptools, python3-wheel, python3-dev)"
fi

modules=("$work"/venv/lib/python3*/site-packages/rorerar/_rorerar*.so)
[[ -f ${modules[0]} ]] || fail "pip installed no extension under the environment's site-packages/rorerar"
needed=$(objdump -p "${modules[0]}" | awk '$1 == "NEEDED" { print $2 }')
if grep -q librorerar <<<"$needed"; then
    fail "the extension needs an installed librorerar: $needed"
fi

cp "$source_dir/examples/sample.hg3" "$work/"
(cd "$work" && "$rorerar" --png sample.hg3) || fail "rorerar --png sample.hg3 failed"
(cd "$work" && venv/bin/python - "$work/venv") <<'PYTHON' || fail "the installed plugin does not show the sample as rorerar --png writes it"
import os
import sys

import rorerar
from PIL import Image

assert rorerar.__file__.startswith(sys.argv[1] + os.sep), rorerar.__file__
with Image.open("sample.hg3") as im:
    assert im.n_frames == 3, im.n_frames
    for frame in range(im.n_frames):
        im.seek(frame)
        with Image.open("sample" + im.info["name_suffix"] + ".png") as written:
            assert im.tobytes() == written.convert(im.mode).tobytes(), frame
print(f"the installed rorerar {rorerar.version()} shows the {im.n_frames} frames of sample.hg3 as rorerar --png")
PYTHON
