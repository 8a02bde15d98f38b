#!/usr/bin/env bash
# Where cmake --install puts the plugin: under /usr/local (CMake's default
# prefix) and /usr, in a directory on Debian's /usr/bin/python3's sys.path,
# from which the installed package imports. Runs the install script of
# python/ alone, into a staging folder (DESTDIR).
#
#   install_dir_test.sh <build dir of python/>
set -euo pipefail

build_python=$1

fail() { printf 'FAIL: %s\n' "$*" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unset PYTHONPATH

for prefix in /usr/local /usr; do
    stage=$work/stage${prefix//\//-}
    DESTDIR=$stage cmake -DCMAKE_INSTALL_PREFIX=$prefix -P "$build_python/cmake_install.cmake" >"$work/install.log" 2>&1 ||
        { cat "$work/install.log" >&2; fail "the install script of python/ failed for the prefix $prefix"; }
    modules=("$stage$prefix"/lib/*/*/rorerar/_rorerar*.so)
    [[ -f ${modules[0]} ]] || fail "no extension was installed under $prefix/lib"
    site=$(dirname "$(dirname "${modules[0]#"$stage"}")")
    /usr/bin/python3 - "$site" <<'PYTHON' || fail "$site, where the prefix $prefix puts the plugin, is not on /usr/bin/python3's sys.path"
import sys
sys.exit(sys.argv[1] not in sys.path)
PYTHON
    (cd "$work" && PYTHONPATH=$stage$site /usr/bin/python3 -c 'import rorerar; assert rorerar.__file__.startswith(__import__("sys").argv[1])' \
        "$stage$site") || fail "the package installed in $site does not import"
    echo "prefix $prefix: $site"
done
