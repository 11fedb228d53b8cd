#!/usr/bin/env bash
# Fuzzing: builds the fuzz targets as libFuzzer programs with clang and the
# sanitizers (build/fuzz), replays each target's regression inputs, then
# fuzzes each target for SECONDS (default 60) from its seed corpus. An input
# that makes a target fail is copied into fuzz/regressions/<target>/, which
# ctest replays in the normal and sanitizer builds from then on: commit it
# with the fix.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]     (normally through ./run fuzz)
#
# The corpus each run grows is kept in build/fuzz/fuzz/work/<target>/.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
secs=${1:-60}
shift || true
targets=("$@")
((${#targets[@]})) || targets=(request stats wms strike_lines color_table map_lines stations grid_file terrain accumulate)
[[ $secs =~ ^[0-9]+$ ]] || { echo "usage: $0 [SECONDS] [TARGET...]" >&2; exit 2; }
jobs=$(nproc 2>/dev/null || echo 2)

build=$top/build/fuzz
echo "== building the fuzz targets (clang, libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer)"
cmake -S "$top" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DLGT_FUZZ=ON -DLGT_BUILD_TESTS=OFF -DLGT_WERROR=ON >/dev/null
cmake --build "$build" -j "$jobs" --target "${targets[@]/#/lgt_fuzz_}"

# Longest input per target: room for a whole compressed grid, a few rows of
# terrain, a long query.
max_len() {
  case $1 in
    grid_file | accumulate) echo 65536 ;;
    terrain) echo 16384 ;;
    request | stats | wms) echo 2048 ;;
    *) echo 8192 ;;
  esac
}

echo "== fuzzing each target for $secs s"
passed=0 failed=0
for t in "${targets[@]}"; do
  bin=$build/fuzz/lgt_fuzz_$t
  work=$build/fuzz/work/$t
  art=$build/fuzz/artifacts/$t
  log=$build/fuzz/$t.log
  regress=$top/fuzz/regressions/$t
  mkdir -p "$work" "$art"
  rm -f "$art"/*
  opts=(-timeout=30 -rss_limit_mb=3072 -close_fd_mask=3 -max_len="$(max_len "$t")"
        -artifact_prefix="$art/" -print_final_stats=1)
  case $t in
    request | stats) opts+=(-dict="$top/fuzz/query.dict") ;;
    wms) opts+=(-dict="$top/fuzz/wms.dict") ;;
  esac
  ok=1
  if [ -d "$regress" ] && ! "$bin" "${opts[@]}" -runs=0 "$regress" >"$log" 2>&1; then
    echo "  $t: a regression input fails again (log: $log)"
    ok=0
  elif ! "$bin" "${opts[@]}" -max_total_time="$secs" "$work" "$top/fuzz/corpus/$t" >"$log" 2>&1; then
    ok=0
    echo "  $t: FINDING (log: $log)"
    grep -E "ERROR|SUMMARY|property failed|runtime error" "$log" | head -5 | sed 's/^/    /'
    mkdir -p "$regress"
    for a in "$art"/*; do
      [ -f "$a" ] || continue
      cp "$a" "$regress/"
      echo "    kept as fuzz/regressions/$t/$(basename "$a")"
    done
  fi
  if ((ok)); then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    echo "  $t: no finding, ${runs:-?} inputs"
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
  fi
done
echo "fuzz: $passed passed, $failed failed"
((failed == 0))
