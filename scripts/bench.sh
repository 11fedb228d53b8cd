#!/usr/bin/env bash
# Builds the program (Release) with the benchmarks, makes the benchmark data
# tree, times whole requests of the CGI and runs the stage benchmarks.
# Arguments are passed on to lgt_bench (e.g. --benchmark_filter=Strike).
# LGT_BENCH_RUNS sets the number of runs per whole request (default 200).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$top/build/bench
root=$build/root
jobs=$(nproc 2>/dev/null || echo 2)
runs=${LGT_BENCH_RUNS:-200}

cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DLGT_BUILD_TESTS=OFF \
      -DLGT_BUILD_BENCH=ON -DLGT_DATA_ROOT="$root" >/dev/null
cmake --build "$build" -j "$jobs" --target lgtmap.cgi lgt_bench lgt_bench_data lgt_time_cgi

# The data tree: colour table and whatever each query below reads.
mkdir -p "$root/DATA/CONFIG/COL"
cp "$top/data/qnv_lgtn_tarsk.col" "$root/DATA/CONFIG/COL/"
"$build/bench/lgt_bench_data" "$root"

# Whole requests, "name|query"; add a line for a new case (and its data in
# bench/tools/bench_data.cpp).
queries=(
  "realtime-empty|N&M&R&201207141430&60&N&150&80&600&640&600&640"
  "realtime-50k|N&M&R&201207151430&60&N&150&80&600&640&600&640"
  "realtime-50k-P-T|T&P&R&201207151430&10&N&150&80&600&640&600&640"
  "realtime-fullday|N&M&R&201207161430&60&N&150&80&600&640&600&640"
  "realtime-50k-land|L&M&R&201207151430&60&N&150&80&600&640&600&640"
  "realtime-50k-sea|S&M&R&201207151430&60&N&150&80&600&640&600&640"
  "yearly-11|N&M&Y&201207151430&10&N&150&80&600&640&600&640"
)
echo "== whole requests (fork + exec + wait, wall time)"
for q in "${queries[@]}"; do
  "$build/bench/lgt_time_cgi" "$build/lgtmap.cgi" "$runs" "${q%%|*}" "${q#*|}"
done

echo "== stages"
"$build/bench/lgt_bench" "$@"
