#!/bin/sh
# The C library reads containers and decodes them into the caller's memory:
# it makes, renames and writes no file. Of the C library's functions that
# would, the shared library imports none.
#   imports_test.sh NM LIBRARY
set -eu
nm_tool=$1
library=$2

imports=$("$nm_tool" -D --undefined-only "$library" | awk '{ sub(/@.*/, "", $NF); print $NF }')
[ -n "$imports" ] || { echo "no imports read from $library"; exit 1; }
# The imports that every build has, so that an empty or foreign list shows.
for expected in malloc inflate read; do
  echo "$imports" | grep -qx "$expected" || { echo "$library does not import $expected"; exit 1; }
done

found=0
for name in rename renameat renameat2 link linkat unlink unlinkat fallocate posix_fallocate ftruncate \
            write writev pwrite pwrite64 creat mkstemp mkostemp tmpfile fopen fwrite; do
  if echo "$imports" | grep -qx "$name"; then
    echo "$library imports $name"
    found=1
  fi
done
[ "$found" -eq 0 ] && echo "$library imports no function that makes, renames or writes a file"
exit "$found"
