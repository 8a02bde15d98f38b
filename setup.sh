#!/usr/bin/env bash
# Installs the Debian packages that the kit needs and a fresh Debian machine
# may lack, then returns; nothing is installed when everything is there.
#
#   bash setup.sh          what building and the test suite need
#   bash setup.sh build    what building alone needs
#   bash setup.sh web      what the web build and its browser tests need
#
# Run as root, or where sudo works; otherwise it names the packages and the
# command that installs them, and fails.
set -euo pipefail

case ${1:-test} in
build) wanted=(zlib1g-dev libdeflate-dev python3-dev) ;;
test)
    # GoogleTest for the tests; Pillow (for Debian's /usr/bin/python3) and
    # libpng read the written files back, and Pillow runs the plugin's
    # tests; man and pkg-config for the installation test; venv, pip,
    # setuptools and wheel for the plugin's pip install into a virtual
    # environment.
    wanted=(zlib1g-dev libdeflate-dev python3-dev libgtest-dev libpng-dev python3-pil man-db pkg-config
        python3-venv python3-pip python3-setuptools python3-wheel)
    ;;
# The web build and its tests in headless Chromium (web/); dpkg-dev unpacks
# the source packages of zlib, libpng and libdeflate, which
# packaging/wasm-libraries.sh compiles for WebAssembly.
web) wanted=(emscripten chromium nodejs dpkg-dev) ;;
*) echo "usage: bash setup.sh [build|test|web]" >&2; exit 2 ;;
esac

missing=()
for package in "${wanted[@]}"; do
    [[ $(dpkg-query -W -f='${Status}' "$package" 2>/dev/null) == "install ok installed" ]] || missing+=("$package")
done
((${#missing[@]})) || exit 0

if ((EUID == 0)); then
    as_root=()
elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
    as_root=(sudo)
else
    echo "missing Debian packages: ${missing[*]}" >&2
    echo "install them with: sudo apt-get install ${missing[*]}" >&2
    exit 1
fi
echo "installing ${missing[*]}"
log=$(mktemp)
if ! { "${as_root[@]}" apt-get -o DPkg::Lock::Timeout=600 update -qq &&
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 \
        install -y -qq "${missing[@]}"; } >"$log" 2>&1; then
    cat "$log" >&2
    rm -f "$log"
    echo "could not install ${missing[*]}" >&2
    exit 1
fi
rm -f "$log"
