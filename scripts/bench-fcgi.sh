#!/usr/bin/env bash
# The FastCGI program against the CGI programs on the benchmark's requests,
# interleaved (scripts/bench-fcgi.py): builds both (Release) in
# build/bench-fcgi with the benchmark data tree there, then prints the
# table of CPU time per request. LGT_BENCH_RUNS sets the pairs per request
# (default 40).
#
#   scripts/bench-fcgi.sh
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$top/build/bench-fcgi
root=$build/root
jobs=${LGT_BENCH_JOBS:-$(nproc 2>/dev/null || echo 2)}
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DLGT_BUILD_TESTS=OFF -DLGT_BUILD_BENCH=ON \
      -DLGT_DATA_ROOT="$root" >/dev/null
cmake --build "$build" -j "$jobs" --target lgtmap.cgi lgtstat.cgi lgtmap.fcgi lgt_bench_data >/dev/null
if [ ! -d "$root/DATA/INPUT" ]; then
  mkdir -p "$root/DATA/CONFIG/COL"
  cp "$top/data/qnv_lgtn_tarsk.col" "$root/DATA/CONFIG/COL/"
  "$build/bench/lgt_bench_data" "$root" >/dev/null
fi
python3 "$top/scripts/bench-fcgi.py" "$build/lgtmap.cgi" "$build/lgtstat.cgi" "$build/lgtmap.fcgi" \
  "${LGT_BENCH_RUNS:-40}"
