#!/usr/bin/env bash
# Builds the CGI against a small data tree and draws a sample picture.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
root=$top/build/demo/root
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S "$top" -B "$top/build/demo" -DCMAKE_BUILD_TYPE=Release -DLGT_BUILD_TESTS=OFF \
      -DLGT_DATA_ROOT="$root" >/dev/null
cmake --build "$top/build/demo" -j "$jobs" --target lgtmap.cgi
mkdir -p "$root/DATA/CONFIG/COL" "$top/out"
cp "$top/data/qnv_lgtn_tarsk.col" "$root/DATA/CONFIG/COL/"
out=$top/out/sample.png
QUERY_STRING='N&M&R&201207151430&60&N&150&80&600&640&600&640' "$top/build/demo/lgtmap.cgi" \
  2>/dev/null | sed -e '1,/^\r$/d' >"$out"
echo "sample picture: $out"
