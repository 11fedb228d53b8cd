#!/usr/bin/env bash
# Benchmarks of whole requests and of the stages.
#
#   scripts/bench.sh [lgt_bench options]     (normally through ./run bench)
#     Builds the program (Release) with the benchmarks, makes the benchmark
#     data tree, times whole requests of the CGI and runs the stage
#     benchmarks; options go to lgt_bench (e.g. --benchmark_filter=Strike).
#
#   scripts/bench.sh minimum [CGI]
#     The real-time 50,000-strike request of the CGI (this tree's, or CGI,
#     built with the same data root) timed beside the bare minimum of its
#     steps, each alone on one core (start, read, parse, count, PNG), and
#     the ratio of the program's CPU time to their sum.
#
#   scripts/bench.sh compare [--pixels] BASE [NEW]
#     Times the same whole requests of two programs, interleaved, and prints
#     a table of the medians and their ratios NEW / BASE (wall time, CPU time
#     of the process, peak resident memory), with a check that both answers
#     are byte for byte the same. BASE and NEW are each a commit (built in a
#     worktree under $LGT_BENCH_WT, default ../bench-wt beside the tree), "."
#     for the working tree as it is (the default NEW), or the path of a
#     lgtmap.cgi built with -DLGT_DATA_ROOT=$LGT_BENCH_WT/root. Exits 1 when
#     any pair of answers differs. With --pixels, PNG answers whose bytes
#     differ pass when their headers, chunks but the image data, and decoded
#     pixels are the same ("same pixels"): for two programs whose PNG
#     encoders differ (before and after the libdeflate writer).
#
# LGT_BENCH_RUNS sets the runs per whole request (default 200; 30 pairs when
# comparing), LGT_BENCH_JOBS the build jobs (default: every core). The
# environment is passed on to the programs (LGT_THREADS, for one).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
jobs=${LGT_BENCH_JOBS:-$(nproc 2>/dev/null || echo 2)}

# Whole requests, "name|query"; add a line for a new case (and its data in
# bench/tools/bench_data.cpp).
queries=(
  "realtime-empty|N&M&R&201207141430&60&N&150&80&600&640&600&640"
  "realtime-50k|N&M&R&201207151430&60&N&150&80&600&640&600&640"
  "realtime-50k-P-T|T&P&R&201207151430&10&N&150&80&600&640&600&640"
  "realtime-50k-zoom-popup|N&M&R&201207151430&60&P&150&80&600&640&600&640&26&300-320&10040-9980"
  "realtime-fullday|N&M&R&201207161430&60&N&150&80&600&640&600&640"
  "realtime-50k-land|L&M&R&201207151430&60&N&150&80&600&640&600&640"
  "realtime-50k-sea|S&M&R&201207151430&60&N&150&80&600&640&600&640"
  "realtime-5-days|N&M&R&201207102359&7199&N&150&80&600&640&600&640"
  "realtime-10-days|N&M&R&201207102359&14399&N&150&80&600&640&600&640"
  "realtime-14-days|N&M&R&201207102359&20159&N&150&80&600&640&600&640"
  "realtime-14-days-strikes|N&M&R&201207102359&20159&N&150&80&600&640&600&640&show=strikes"
  "realtime-14-days-both|N&M&R&201207102359&20159&N&150&80&600&640&600&640&show=both"
  "realtime-50k-min|N&M&R&201207151430&60&N&150&80&600&640&600&640&min=3"
  "yearly-1|N&M&Y&201201010000&0&N&150&80&600&640&600&640"
  "yearly-11|N&M&Y&201207151430&10&N&150&80&600&640&600&640"
  "daily-101|N&M&D&201207150000&100&N&150&80&600&640&600&640"
)

# make_data BUILD ROOT: builds this tree's benchmark programs in BUILD, with
# ROOT as the data root, and writes the data tree there.
make_data() {
  local build=$1 root=$2
  cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DLGT_BUILD_TESTS=OFF \
        -DLGT_BUILD_BENCH=ON -DLGT_DATA_ROOT="$root" >/dev/null
  cmake --build "$build" -j "$jobs" --target lgtmap.cgi lgt_bench lgt_bench_data lgt_time_cgi \
        lgt_compare_cgi >/dev/null
  mkdir -p "$root/DATA/CONFIG/COL"
  cp "$top/data/qnv_lgtn_tarsk.col" "$root/DATA/CONFIG/COL/"
  "$build/bench/lgt_bench_data" "$root"
}

# program_of WHAT ROOT: the path of the lgtmap.cgi that WHAT names (see the
# head of this file), built with data root ROOT when it is a commit.
program_of() {
  local what=$1 root=$2 wt=$3
  if [ "$what" = . ]; then
    echo "$top/build/bench-compare/lgtmap.cgi"
  elif [ -f "$what" ] && [ -x "$what" ]; then
    (cd "$(dirname "$what")" && echo "$PWD/$(basename "$what")")
  else
    local sha
    sha=$(git -C "$top" rev-parse --verify --short=10 "$what^{commit}") ||
      { echo "bench: $what is no commit, no program and not ." >&2; return 1; }
    local dir=$wt/$sha
    if [ ! -d "$dir" ]; then
      git -C "$top" worktree add --detach "$dir" "$sha" >/dev/null 2>&1 ||
        { echo "bench: cannot make a worktree of $sha in $dir" >&2; return 1; }
    fi
    cmake -S "$dir" -B "$dir/build" -DCMAKE_BUILD_TYPE=Release -DLGT_BUILD_TESTS=OFF \
          -DLGT_DATA_ROOT="$root" >/dev/null
    cmake --build "$dir/build" -j "$jobs" --target lgtmap.cgi >/dev/null
    echo "$dir/build/lgtmap.cgi"
  fi
}

if [ "${1:-}" = compare ]; then
  shift
  pixels=()
  if [ "${1:-}" = --pixels ]; then
    pixels=(--pixels)
    shift
  fi
  base=${1:?usage: scripts/bench.sh compare [--pixels] BASE [NEW]}
  new=${2:-.}
  wt=${LGT_BENCH_WT:-$(dirname "$top")/bench-wt}
  mkdir -p "$wt"
  wt=$(cd "$wt" && pwd)
  root=$wt/root
  runs=${LGT_BENCH_RUNS:-30}
  build=$top/build/bench-compare
  make_data "$build" "$root"
  a=$(program_of "$base" "$root" "$wt")
  b=$(program_of "$new" "$root" "$wt")
  echo "A = $base ($a)"
  echo "B = $new ($b)"
  echo "$runs interleaved pairs per request; medians in ms, peak resident memory in MB (largest run)"
  echo
  echo "| request | wall A | wall B | B/A | CPU A | CPU B | B/A | RSS A | RSS B | pictures |"
  echo "|---|---|---|---|---|---|---|---|---|---|"
  status=0
  for q in "${queries[@]}"; do
    "$build/bench/lgt_compare_cgi" "${pixels[@]}" "$a" "$b" "$runs" "${q%%|*}" "${q#*|}" || status=1
  done
  exit $status
fi

build=$top/build/bench
root=$build/root
runs=${LGT_BENCH_RUNS:-200}
make_data "$build" "$root"

if [ "${1:-}" = minimum ]; then
  # The real-time 50,000-strike request beside the bare minimum of its steps
  # (bench/tools/minimum.cpp), interleaved, LGT_BENCH_RUNS rounds (100).
  cmake --build "$build" -j "$jobs" --target lgt_minimum lgt_empty >/dev/null
  exec "$build/bench/lgt_minimum" "${2:-$build/lgtmap.cgi}" "N&M&R&201207151430&60&N&150&80&600&640&600&640" \
    "$root/DATA/INPUT/LGT/2012/LGT_QNV_20120715.asc" 201207151330 201207151430 "$build/bench/lgt_empty" \
    "${LGT_BENCH_RUNS:-100}"
fi

echo "== whole requests (fork + exec + wait, wall time)"
for q in "${queries[@]}"; do
  "$build/bench/lgt_time_cgi" "$build/lgtmap.cgi" "$runs" "${q%%|*}" "${q#*|}"
done

echo "== stages"
"$build/bench/lgt_bench" "$@"
