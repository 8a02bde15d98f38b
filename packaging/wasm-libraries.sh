#!/usr/bin/env bash
# zlib, libpng and libdeflate for the web build, which reads edited PNG
# files through libpng and deflates with libdeflate: Debian's source
# packages, with Debian's patches applied (apt checks them against Debian's
# signed index), compiled by emscripten into static libraries.
#
#   packaging/wasm-libraries.sh DIR
#
# leaves DIR/include/ (zlib.h, zconf.h, png.h, pngconf.h, pnglibconf.h,
# libdeflate.h) and DIR/libz.a, DIR/libpng16.a, DIR/libdeflate.a. Needs
# Debian's dpkg-dev and emscripten, and the network to Debian's archive; a
# DIR that holds the libraries already is kept.
set -euo pipefail
dir=$(mkdir -p "$1" && cd "$1" && pwd)
[[ -f $dir/libz.a && -f $dir/libpng16.a && -f $dir/libdeflate.a && -f $dir/include/libdeflate.h ]] && exit 0
command -v dpkg-source >/dev/null || { echo "dpkg-source is missing: install the Debian package dpkg-dev" >&2; exit 1; }
for tool in emcc emar; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: install the Debian package emscripten" >&2; exit 1; }
done
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Debian's source index, read into a folder of its own: the system's lists
# stay as they are.
mkdir -p "$work/lists/partial" "$work/cache/archives/partial" "$work/parts"
sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources >"$work/parts/debian.sources"
apt_options=(-o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$work/parts"
             -o Dir::State::Lists="$work/lists" -o Dir::Cache="$work/cache" -o APT::Sandbox::User=root)
apt-get "${apt_options[@]}" -qq update
# The signature of each package is Debian's key, which apt's index already
# vouches for; dpkg-source checks the files against the package's hashes.
unpack() {
  (cd "$work" && apt-get "${apt_options[@]}" -qq source --download-only "$1" >/dev/null)
  dpkg-source -q -x "$(ls "$work/$1"_*.dsc)" "$work/$1" >"$work/unpack.log" 2>&1 || { cat "$work/unpack.log" >&2; exit 1; }
}
unpack zlib
unpack libpng1.6
unpack libdeflate

# Compiles the named .c files of a source folder into DIR/NAME.a.
archive() {
  local name=$1 src=$2; shift 2
  local objects=() file
  for file in "$@"; do
    emcc -O3 -msimd128 -DNDEBUG "${cflags[@]}" -c "$src/$file.c" -o "$work/${name}_$(basename "$file").o"
    objects+=("$work/${name}_$(basename "$file").o")
  done
  rm -f "$dir/$name.a"
  emar rcs "$dir/$name.a" "${objects[@]}"
}

mkdir -p "$dir/include"
cp "$work/zlib/zlib.h" "$work/zlib/zconf.h" "$dir/include/"
cflags=(-DHAVE_UNISTD_H -DHAVE_STDARG_H)
archive libz "$work/zlib" adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast inflate \
  inftrees trees uncompr zutil

cp "$work/libpng1.6/scripts/pnglibconf.h.prebuilt" "$dir/include/pnglibconf.h"
cp "$work/libpng1.6/png.h" "$work/libpng1.6/pngconf.h" "$dir/include/"
cflags=(-DPNG_ARM_NEON_OPT=0 -DPNG_INTEL_SSE_OPT=0 -DPNG_POWERPC_VSX_OPT=0 -DPNG_MIPS_MSA_OPT=0 -I"$dir/include")
archive libpng16 "$work/libpng1.6" png pngerror pngget pngmem pngpread pngread pngrio pngrtran pngrutil pngset \
  pngtrans pngwio pngwrite pngwtran pngwutil

# libdeflate's portable code: WebAssembly is none of the processors that
# it has code of its own for, and the streams it writes do not depend on it.
cp "$work/libdeflate/libdeflate.h" "$dir/include/"
cflags=(-I"$work/libdeflate")
archive libdeflate "$work/libdeflate" lib/adler32 lib/crc32 lib/deflate_compress lib/deflate_decompress \
  lib/gzip_compress lib/gzip_decompress lib/utils lib/zlib_compress lib/zlib_decompress
echo "zlib $(sed -n 's/^#define ZLIB_VERSION "\(.*\)"/\1/p' "$dir/include/zlib.h"), libpng" \
  "$(sed -n 's/^#define PNG_LIBPNG_VER_STRING "\(.*\)"/\1/p' "$dir/include/png.h"), libdeflate" \
  "$(sed -n 's/^#define LIBDEFLATE_VERSION_STRING.*"\(.*\)"/\1/p' "$dir/include/libdeflate.h") for WebAssembly in $dir"
