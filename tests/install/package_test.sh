#!/usr/bin/env bash
# Makes the Debian package with CPack and checks what it holds: the
# programs, the library with its header, pkg-config file and CMake package,
# the Pillow plugin and the license in Debian's form, under /usr, and the
# version with its epoch.
#
#   package_test.sh <build dir> <python module: ON|OFF> <version>
set -euo pipefail

build_dir=$1
python_module=$2
version=$3

fail() { printf 'FAIL: %s\n' "$*" >&2; exit 1; }
command -v dpkg-deb >/dev/null 2>&1 || fail "dpkg-deb is missing: install the Debian package dpkg"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && cpack --config "$build_dir/CPackConfig.cmake" -G DEB) >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log" >&2; fail "cpack -G DEB failed"; }
deb=$(find "$work" -maxdepth 1 -name 'rorerar-kit_*.deb')
[[ $(basename "$deb") == rorerar-kit_${version}_*.deb ]] || fail "the package is called $(basename "$deb")"
[[ $(dpkg-deb -f "$deb" Version) == "1:$version" ]] || fail "the package's version is $(dpkg-deb -f "$deb" Version)"

listing=$(dpkg-deb -c "$deb" | awk '{ print $6 }')
expected=(./usr/bin/rorerar ./usr/bin/rorerar-1.03 ./usr/bin/zadero ./usr/include/rorerar.h
    'lib/(.*/)?librorerar\.so\.[0-9]+$' 'lib/(.*/)?librorerar\.a$' 'lib/(.*/)?pkgconfig/rorerar\.pc$'
    'lib/(.*/)?cmake/rorerar/rorerarConfig\.cmake$' ./usr/share/doc/rorerar-kit/copyright
    '^\./usr/share/man/man3/rorerar\.3')
[[ $python_module == ON ]] && expected+=('^\./usr/lib/python3/dist-packages/rorerar/_rorerar\..*\.so$')
for pattern in "${expected[@]}"; do
    grep -qE -- "$pattern" <<<"$listing" || fail "the package lacks $pattern"
done
# The copyright file in Debian's machine-readable form, with the license.
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/rorerar-kit/copyright >"$work/copyright"
grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$work/copyright" ||
    fail "the copyright file is not in Debian's machine-readable form"
grep -q '^License: Expat$' "$work/copyright" || fail "the copyright file names no Expat license"
echo "$(basename "$deb") holds the programs, the library and its papers"
