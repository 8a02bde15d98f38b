#!/usr/bin/env bash
# libpng for the Windows build, which reads edited PNG files with it: the
# source package of Debian's libpng, with Debian's patches applied (apt
# checks the package against Debian's signed index), compiled by
# mingw-w64 into a static library.
#
#   packaging/windows-libpng.sh DIR
#
# leaves DIR/include/png.h, pngconf.h, pnglibconf.h and DIR/libpng16.a, for
#   cmake ... -DPNG_LIBRARY=DIR/libpng16.a -DPNG_PNG_INCLUDE_DIR=DIR/include
# Needs Debian's dpkg-dev and g++-mingw-w64-x86-64, and the network to
# Debian's archive; a DIR that holds the library already is kept.
set -euo pipefail
dir=$(mkdir -p "$1" && cd "$1" && pwd)
[[ -f $dir/libpng16.a && -f $dir/include/png.h ]] && exit 0
command -v dpkg-source >/dev/null || { echo "dpkg-source is missing: install the Debian package dpkg-dev" >&2; exit 1; }
compiler=x86_64-w64-mingw32-gcc-posix
command -v "$compiler" >/dev/null || { echo "$compiler is missing: install g++-mingw-w64-x86-64" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Debian's source index, read into a folder of its own: the system's lists
# stay as they are.
mkdir -p "$work/lists/partial" "$work/cache/archives/partial" "$work/parts"
sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources >"$work/parts/debian.sources"
apt_options=(-o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$work/parts"
             -o Dir::State::Lists="$work/lists" -o Dir::Cache="$work/cache" -o APT::Sandbox::User=root)
apt-get "${apt_options[@]}" -qq update
(cd "$work" && apt-get "${apt_options[@]}" -qq source --download-only libpng1.6 >/dev/null)
dsc=$(ls "$work"/libpng1.6_*.dsc)
# The signature of the package is Debian's key, which apt's index already
# vouches for; dpkg-source checks the files against the package's hashes.
dpkg-source -q -x "$dsc" "$work/src" >"$work/unpack.log" 2>&1 || { cat "$work/unpack.log" >&2; exit 1; }

mkdir -p "$dir/include"
cp "$work/src/scripts/pnglibconf.h.prebuilt" "$dir/include/pnglibconf.h"
cp "$work/src/png.h" "$work/src/pngconf.h" "$dir/include/"
objects=()
for name in png pngerror pngget pngmem pngpread pngread pngrio pngrtran pngrutil pngset pngtrans pngwio pngwrite \
    pngwtran pngwutil; do
    "$compiler" -O2 -DPNG_ARM_NEON_OPT=0 -DPNG_INTEL_SSE_OPT=0 -I"$dir/include" -c "$work/src/$name.c" \
        -o "$work/$name.o"
    objects+=("$work/$name.o")
done
x86_64-w64-mingw32-ar rcs "$dir/libpng16.a" "${objects[@]}"
echo "libpng $(sed -n 's/^#define PNG_LIBPNG_VER_STRING "\(.*\)"/\1/p' "$dir/include/png.h") for Windows in $dir"
