#!/usr/bin/env bash
# Records, then compares, every file under the shipped programs' data root:
# path, type, mode, size and SHA-256 checksum.
#   root_guard.sh snapshot ROOT MANIFEST
#   root_guard.sh verify ROOT MANIFEST
# An empty ROOT means the compiled-in paths themselves (an installation).
set -euo pipefail
mode=$1 root=$2 manifest=$3

# The folders the programs read and write, under the root.
dirs=("$root/DATA/CONFIG" "$root/DATA/INPUT/LGT" "$root/DATA/OUTPUT/BIN/DSTR"
      "$root/home/radar/temp/rdr/src/gis")

listing() {
  local d
  for d in "${dirs[@]}"; do
    [ -e "$d" ] || { echo "absent $d"; continue; }
    find "$d" -printf '%y %m %s %p\n' | LC_ALL=C sort
    find "$d" -type f -print0 | LC_ALL=C sort -z | xargs -0 -r sha256sum
  done
}

case $mode in
  snapshot)
    listing >"$manifest"
    echo "recorded $(grep -c . "$manifest") lines of ${root:-the installation}"
    ;;
  verify)
    if ! diff -u "$manifest" <(listing); then
      echo "FAIL: the tests changed the shipped programs' data root ${root:-(the installation)}" >&2
      exit 1
    fi
    echo "unchanged: ${root:-the installation}"
    ;;
  *) echo "usage: $0 snapshot|verify ROOT MANIFEST" >&2; exit 2 ;;
esac
