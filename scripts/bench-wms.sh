#!/usr/bin/env bash
# The map service (lgtwms.cgi) against the picture program (lgtmap.cgi): a
# GetMap of a window against the picture of the same window, over the
# benchmark data tree of scripts/bench.sh.
#
#   scripts/bench-wms.sh
#     Builds both programs (Release) and the data tree in build/bench-wms,
#     times both on each pair, interleaved, and prints the medians of wall
#     time, CPU time and peak memory with the ratios B / A (A the picture,
#     B the map). The picture holds map lines, station names and a legend
#     too; the map the density alone, and with the map lines layer.
#
# LGT_BENCH_RUNS sets the pairs of runs per request (default 30),
# LGT_BENCH_JOBS the build jobs (default: every core).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
jobs=${LGT_BENCH_JOBS:-$(nproc 2>/dev/null || echo 2)}
runs=${LGT_BENCH_RUNS:-30}
build=$top/build/bench-wms
root=$build/root
# The map's TIME is UTC; the picture's date-time local: one zone for both.
export TZ=UTC

cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DLGT_BUILD_TESTS=OFF \
      -DLGT_BUILD_BENCH=ON -DLGT_DATA_ROOT="$root" >/dev/null
cmake --build "$build" -j "$jobs" --target lgtmap.cgi lgtwms.cgi lgt_bench_data lgt_compare_cgi >/dev/null
mkdir -p "$root/DATA/CONFIG/COL"
cp "$top/data/qnv_lgtn_tarsk.col" "$root/DATA/CONFIG/COL/"
"$build/bench/lgt_bench_data" "$root"

# The whole grid: the picture's window over all 1440 x 1440 cells, and the
# grid's box in EPSG:4326 (latitude first) as the capabilities give it.
whole='N&0&-720&1440&1440&600&640'
box4326='27.27538475,114.4896615,56.5164595,159.8835852'
map="SERVICE=WMS&VERSION=1.3.0&REQUEST=GetMap&STYLES=&FORMAT=image/png&WIDTH=600&HEIGHT=640"
pairs=(
  "whole-grid-year|N&M&Y&201201010000&0&$whole|$map&LAYERS=M_year&TIME=2012&CRS=EPSG:4326&BBOX=$box4326"
  "whole-grid-year+lines|N&M&Y&201201010000&0&$whole|$map&LAYERS=M_year,maplines&TIME=2012&CRS=EPSG:4326&BBOX=$box4326"
  "whole-grid-day|N&M&D&201207150000&0&$whole|$map&LAYERS=M_day&TIME=2012-07-15&CRS=EPSG:4326&BBOX=$box4326"
  "whole-grid-realtime-50k|N&M&R&201207151430&60&$whole|$map&LAYERS=M_realtime&TIME=2012-07-15T14:30Z&DIM_WINDOW=60&CRS=EPSG:4326&BBOX=$box4326"
  "whole-grid-year-3857|N&M&Y&201201010000&0&$whole|$map&LAYERS=M_year&TIME=2012&CRS=EPSG:3857&BBOX=12744930.81,3157919.765,17798159.29,7661922.71"
  "whole-grid-year-5179|N&M&Y&201201010000&0&$whole|$map&LAYERS=M_year&TIME=2012&CRS=EPSG:5179&BBOX=984990.2008,145861.8865,4088956.723,3191725.424"
)
echo "A = lgtmap.cgi, B = lgtwms.cgi; $runs interleaved pairs per request; medians in ms, peak resident memory in MB (largest run)"
echo
echo "| request | wall A | wall B | B/A | CPU A | CPU B | B/A | RSS A | RSS B |"
echo "|---|---|---|---|---|---|---|---|---|"
status=0
for p in "${pairs[@]}"; do
  IFS='|' read -r name qa qb <<<"$p"
  line=$("$build/bench/lgt_compare_cgi" "$build/lgtmap.cgi" "$build/lgtwms.cgi" "$runs" "$name" "$qa" "$qb" || true)
  if [ -z "$line" ]; then
    echo "| $name | failed |"
    status=1
  else
    echo "${line% | *|} |"
  fi
done
exit $status
