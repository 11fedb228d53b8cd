#!/usr/bin/env bash
# The activity program (lgtstat.cgi) against the picture program (lgtmap.cgi)
# on the whole requests of scripts/bench.sh, over its benchmark data tree.
#
#   scripts/bench-stat.sh
#     Builds both programs (Release) and the benchmark data tree in
#     build/bench-stat, times both on each query, interleaved, and prints the
#     medians of wall time, CPU time and peak memory with the ratios
#     B / A (A the picture, B the activity numbers). The answers differ by
#     nature (a PNG and JSON), so the tool's last column is left out. Then the
#     stage benchmarks of the activity program (view cells, nearest activity).
#
# LGT_BENCH_RUNS sets the pairs of runs per request (default 30),
# LGT_BENCH_JOBS the build jobs (default: every core).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
jobs=${LGT_BENCH_JOBS:-$(nproc 2>/dev/null || echo 2)}
runs=${LGT_BENCH_RUNS:-30}
build=$top/build/bench-stat
root=$build/root

# The queries of scripts/bench.sh, one list for both scripts.
eval "$(sed -n '/^queries=(/,/^)/p' "$top/scripts/bench.sh")"

cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DLGT_BUILD_TESTS=OFF \
      -DLGT_BUILD_BENCH=ON -DLGT_DATA_ROOT="$root" >/dev/null
cmake --build "$build" -j "$jobs" --target lgtmap.cgi lgtstat.cgi lgt_bench lgt_bench_data \
      lgt_compare_cgi >/dev/null
mkdir -p "$root/DATA/CONFIG/COL"
cp "$top/data/qnv_lgtn_tarsk.col" "$root/DATA/CONFIG/COL/"
"$build/bench/lgt_bench_data" "$root"

echo "A = lgtmap.cgi, B = lgtstat.cgi; $runs interleaved pairs per request; medians in ms, peak resident memory in MB (largest run)"
echo
echo "| request | wall A | wall B | B/A | CPU A | CPU B | B/A | RSS A | RSS B |"
echo "|---|---|---|---|---|---|---|---|---|"
status=0
for q in "${queries[@]}"; do
  line=$("$build/bench/lgt_compare_cgi" "$build/lgtmap.cgi" "$build/lgtstat.cgi" "$runs" \
         "${q%%|*}" "${q#*|}" || true)
  if [ -z "$line" ]; then
    echo "| ${q%%|*} | failed |"
    status=1
  else
    echo "${line% | *|} |"
  fi
done
echo
"$build/bench/lgt_bench" --benchmark_filter=Stat
exit $status
