#!/bin/bash
# Builds the web version of the decoder and repacker with Debian's
# emscripten:
#   bash web/build.sh OUT [LIBRARIES]
# writes OUT/rorerar.js, the ES module (the decoder and repacker compiled to
# WebAssembly with SIMD, inlined), and OUT/index.html, the viewer, one file that holds
# everything it needs; nothing else lands in OUT. LIBRARIES (by default
# OUT/../wasm-libraries) holds zlib, libpng and libdeflate compiled for
# WebAssembly by packaging/wasm-libraries.sh, which makes them there once.
set -euo pipefail

out=${1:?usage: bash web/build.sh OUT [LIBRARIES]}
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
mkdir -p "$out"
out=$(cd "$out" && pwd)
libraries=${2:-$(dirname "$out")/wasm-libraries}
obj=$(mktemp -d "${TMPDIR:-/tmp}/rorerar-web.XXXXXXXX")
[[ -n ${KIT_WEB_KEEP:-} ]] || trap 'rm -rf "$obj"' EXIT

# Emscripten's tools run on node and look for their modules there; a node
# other than Debian's does not know Debian's module folder.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}

for tool in em++ emar; do
  command -v "$tool" >/dev/null || { echo "web/build.sh: $tool not found (Debian: apt-get install emscripten)" >&2; exit 1; }
done

bash "$root/packaging/wasm-libraries.sh" "$libraries"

version=$(sed -n 's/^project(rorerar_kit VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
flags=(-std=c++17 -O3 -msimd128 -msse2 -fno-rtti -Wall -Wextra -I"$root" -I"$libraries/include" -DNDEBUG
       -DKIT_WITH_LIBDEFLATE)

# The kit's base, decoding stages and walks, and its repacking (inflation
# of the stored items to compare an edit with, encoding, edited files read
# back, containers written anew), whole folders in an archive from which
# the link takes only what the bindings use; repack/'s command line
# (pack_cli.cpp) comes along unused. The browser inflates what it decodes
# to show (rorerar.js); the programs' folders stay out (output/, program/,
# picture_files/, converter/, extractor/, programs/).
sources=("$root"/base/*.cpp "$root"/decode/*.cpp "$root"/containers/*.cpp "$root"/inflate/*.cpp "$root"/encode/*.cpp
         "$root"/edited/*.cpp "$root"/repack/*.cpp)
sources+=("$here/picture_source.cpp")

objects=()
pairs=()
for file in "${sources[@]}"; do
  object=$obj/$(basename "$(dirname "$file")")_$(basename "${file%.cpp}").o
  objects+=("$object")
  pairs+=("$file" "$object")
done
rm -f "${objects[@]}"
# Four at a time, as the machines that build it are shared.
printf '%s\n' "${pairs[@]}" | KIT_WEB_FLAGS="${flags[*]}" xargs -P 4 -n 2 sh -c 'em++ $KIT_WEB_FLAGS -c "$1" -o "$2"' sh || true
rm -f "$obj/libkit.a"
emar rcs "$obj/libkit.a" "${objects[@]}"

# Every object must have compiled.
for object in "${objects[@]}"; do
  [[ -f $object ]] || { echo "web/build.sh: $object was not compiled" >&2; exit 1; }
done
exports=_malloc,_free
for name in $(sed -n 's/^EMSCRIPTEN_KEEPALIVE [^(]* \**\(web_[a-z_]*\)(.*/\1/p' "$here/bindings.cpp"); do
  exports+=,_$name
done
em++ "${flags[@]}" "$here/bindings.cpp" "$obj/libkit.a" "$libraries"/libpng16.a "$libraries"/libdeflate.a \
  "$libraries"/libz.a -o "$obj/engine.js" \
  -sMODULARIZE=1 -sEXPORT_NAME=createEngine -sENVIRONMENT=web,worker \
  -sALLOW_MEMORY_GROWTH=1 -sMAXIMUM_MEMORY=4GB -sINITIAL_MEMORY=16MB -sTOTAL_STACK=1MB \
  -sDYNAMIC_EXECUTION=0 -sFILESYSTEM=0 -sTEXTDECODER=2 -sMALLOC=emmalloc \
  -sEXPORTED_FUNCTIONS="$exports" -sEXPORTED_RUNTIME_METHODS=UTF8ToString \
  -sDISABLE_EXCEPTION_CATCHING=0 -sASSERTIONS=0 --closure 0

# The module: the WebAssembly code deflated (zlib format, which the
# browser inflates) in base64, handed to the engine as it starts so that
# nothing is fetched, the engine, then the interface over it.
python_for_build=$(command -v python3)
"$python_for_build" -c 'import sys, zlib; sys.stdout.buffer.write(zlib.compress(open(sys.argv[1], "rb").read(), 9))' \
  "$obj/engine.wasm" > "$obj/engine.wasm.z"
{
  echo "// rorerar.js $version: the HG-3, HG-2 and ZT decoder and repacker of the rorerar kit, as an ES module."
  echo "// MIT license; see LICENSE of the kit."
  printf 'const ENGINE_WASM = "%s";\n' "$(base64 -w0 "$obj/engine.wasm.z")"
  cat "$obj/engine.js"
  sed "s/@VERSION@/$version/" "$here/rorerar_api.js"
} > "$out/rorerar.js"

# The viewer: the page, the module inside it as the worker's source.
"$python_for_build" "$here/make_viewer.py" --page "$here/viewer.html" --script "$here/viewer.js" \
  --style "$here/viewer.css" --worker "$here/worker.js" --encoders "$here/encoders.js" --module "$out/rorerar.js" --version "$version" \
  --license "$root/LICENSE" --out "$out/index.html"
echo "web/build.sh: wrote $out/rorerar.js ($(wc -c < "$out/rorerar.js") bytes) and $out/index.html ($(wc -c < "$out/index.html") bytes)"
