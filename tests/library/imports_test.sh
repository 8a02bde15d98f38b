#!/bin/sh
# The C library's decoding part reads containers and decodes them into the
# caller's memory: it makes, renames and writes no file. Only its repacking
# part writes, through the programs' output side, and every file-writing
# function that the shared library imports is one that the repacking part
# imports.
#   imports_test.sh NM DECODING_ARCHIVE REPACKING_ARCHIVE SHARED_LIBRARY
set -eu
nm_tool=$1
decoding=$2
repacking=$3
library=$4

imports_of() {
  "$nm_tool" "$@" --undefined-only 2>/dev/null | awk 'NF { sub(/@.*/, "", $NF); print $NF }' | sort -u
}
decoding_imports=$(imports_of "$decoding")
repacking_imports=$(imports_of "$repacking")
library_imports=$(imports_of -D "$library")

# The imports that every build has, so that an empty or foreign list shows.
expect() {
  for name in $2; do
    echo "$3" | grep -qx "$name" || { echo "$1 does not import $name"; exit 1; }
  done
}
expect "$decoding" "malloc inflate read" "$decoding_imports"
expect "$repacking" "write unlink" "$repacking_imports"
expect "$library" "malloc inflate read write" "$library_imports"

writing="rename renameat renameat2 link linkat unlink unlinkat fallocate posix_fallocate ftruncate \
         write writev pwrite pwrite64 creat mkstemp mkostemp tmpfile fopen fwrite"
found=0
for name in $writing; do
  if echo "$decoding_imports" | grep -qx "$name"; then
    echo "$decoding imports $name"
    found=1
  fi
  if echo "$library_imports" | grep -qx "$name" && ! echo "$repacking_imports" | grep -qx "$name"; then
    echo "$library imports $name, which the repacking part does not"
    found=1
  fi
done
[ "$found" -eq 0 ] && echo "the decoding part imports no function that makes, renames or writes a file;" \
  "the repacking part imports those of the library:" $(for name in $writing; do
    echo "$repacking_imports" | grep -x "$name" || true; done)
exit "$found"
