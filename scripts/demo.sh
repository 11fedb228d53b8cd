#!/usr/bin/env bash
# The demo: builds the CGI against a demo data tree, draws sample pictures,
# then serves the viewer page and the CGI with lighttpd on 127.0.0.1 while a
# feeder appends live strikes to today's raw day files. Ctrl-C stops it all.
#
#   scripts/demo.sh [--no-serve] [--port N]     (normally through ./run demo)
#
# The demo tree is generated once and reused; it is made again when the
# generator or the accumulator changes. LGT_DEMO_PORT sets the first port tried.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/serve-lib.sh"
# The feeder, the accumulator and the CGI share the data's time zone.
export TZ
TZ=$(data_zone)

serve=1
port=${LGT_DEMO_PORT:-8080}
while (($#)); do
  case $1 in
    --no-serve) serve=0 ;;
    --port) port=${2:?--port wants a number}; shift ;;
    *) echo "usage: $0 [--no-serve] [--port N]" >&2; exit 2 ;;
  esac
  shift
done

demo=$top/build/demo
root=$demo/root
samples=$top/out/samples
jobs=$(nproc 2>/dev/null || echo 2)
((jobs > 6)) && jobs=6
demo_date=20260715  # last day of the demo's raw files
demo_days=3
first_day=$(date -u -d "$demo_date -$((demo_days - 1)) days" +%Y%m%d)

echo "== building (Release, data root $root)"
cmake -S "$top" -B "$demo" -DCMAKE_BUILD_TYPE=Release -DLGT_BUILD_TESTS=OFF \
      -DLGT_DATA_ROOT="$root" >/dev/null
cmake --build "$demo" -j "$jobs" --target lgtmap.cgi lgtstat.cgi lgtwms.cgi lgt_accumulate lgt_demo_data
cgi=$demo/lgtmap.cgi
stat=$demo/lgtstat.cgi
gen=$demo/tools/lgt_demo_data
acc=$demo/tools/lgt_accumulate

# The tree is made by these two tools; their checksum is the stamp. A tree
# that has been served holds the feeder's and the accumulator's live files
# of that day (the sample pictures and the tests want the demo's days only):
# it is made again.
stamp=$root/.demo-tree
served=$root/.served
want=$(cat "$gen" "$acc" | sha1sum | cut -d' ' -f1)
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want" ] && [ ! -e "$served" ]; then
  echo "== demo data tree: reusing $root"
else
  echo "== demo data tree: generating $root"
  rm -rf "$root"
  "$gen" generate --root "$root" --date "$demo_date" --days "$demo_days"
  echo "== accumulated distribution files, $first_day to $demo_date"
  "$acc" --root "$root" --network both --from "$first_day" --to "$demo_date"
  echo "$want" >"$stamp"
fi

# draw NAME QUERY: the CGI's picture for QUERY into $samples/NAME.png.
draw() {
  local name=$1 query=$2 raw
  raw=$(mktemp)
  QUERY_STRING=$query "$cgi" >"$raw" 2>/dev/null || true
  if [ "$(head -c 25 "$raw")" = $'Content-type: image/png\r' ]; then
    cgi_body "$raw" >"$samples/$name.png"
    printf '  %-10s %s\n             %s\n' "$name" "$samples/$name.png" "$query"
  else
    echo "  $name: no picture for $query:" >&2
    cgi_body "$raw" >&2
    rm -f "$raw"
    return 1
  fi
  rm -f "$raw"
}

echo "== sample pictures"
rm -rf "$samples"
mkdir -p "$samples"
base='150&80&600&640&600&640'
# Times and zoom points where the demo seed has storms: the hour to 18:00 of
# the last day holds the most cores; the zoomed pictures look at the storms
# of the three days in the south-east around Ulsan, with the cities' names;
# the zoomed popup at a storm between Busan and Ulsan on the first afternoon.
rt=${demo_date}1800
draw realtime   "N&M&R&$rt&60&N&$base"
draw realtime-p "N&P&R&$rt&60&N&$base"
draw sixfold    "T&M&R&$rt&10&N&$base"
draw strikes    "N&M&R&$rt&60&N&$base&show=strikes"
draw both       "N&M&R&$rt&60&N&$base&show=both"
draw daily      "N&M&D&${demo_date}0000&0&N&$base"
draw days3      "N&P&D&${demo_date}0000&2&N&$base"
# A month is asked at its first day, a year of its own at January 1 (the
# canonical queries; others are redirected).
draw monthly    "N&M&M&${demo_date:0:6}010000&0&N&$base"
draw yearly     "N&M&Y&${demo_date:0:4}01010000&0&N&$base"
draw land       "L&M&D&${demo_date}0000&2&N&$base"
draw sea        "S&M&D&${demo_date}0000&2&N&$base"
draw zoom1      "N&M&D&${demo_date}0000&2&N&$base&2&300-300"
draw zoom3      "N&M&D&${demo_date}0000&2&N&$base&222&343-333&300-320&300-320"
draw popup      "N&M&D&${demo_date}0000&2&P&$base"
draw popup-zoom "N&M&R&${first_day}1700&60&P&$base&22&338-343&300-320"

((serve)) || exit 0

feed_pid= acc_pid=
stop_all() {
  trap - INT TERM EXIT
  echo
  echo "== stopping"
  stop_lighttpd
  local p
  for p in $feed_pid $acc_pid; do
    kill "$p" 2>/dev/null || true
    wait "$p" 2>/dev/null || true
  done
}
trap stop_all EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

port=$(free_port "$port")
write_lighttpd_conf "$demo" "$port" "$top/web" "$cgi" "$samples" "$stat" "$demo/lgtwms.cgi"
touch "$served"
"$gen" feed --root "$root" >"$demo/feed.log" 2>&1 &
feed_pid=$!
# Yesterday's and today's day, month and year grids follow the feed, every
# two minutes, as the shipped timer runs them; the first run waits for the
# feeder to catch up with the day so far.
(
  trap 'kill $! 2>/dev/null; exit 0' TERM
  sleep 5 &
  wait $!
  while :; do
    "$acc" --root "$root" --recent >>"$demo/accumulate.log" 2>&1 || true
    sleep 120 &
    wait $!
  done
) &
acc_pid=$!
start_lighttpd "$demo" "$port"
url=http://127.0.0.1:$port
echo "== serving on $url"
echo "  viewer page     $url/"
echo "  sample pictures $url/samples.html (files under $url/samples/)"
echo "  the CGI         $url/cgi-bin/lgtmap.cgi?N&M&R&$rt&60&N&$base"
echo "  its numbers     $url/cgi-bin/lgtstat.cgi?N&M&R&$rt&60&N&$base"
echo "  map service     $url/cgi-bin/lgtwms.cgi?SERVICE=WMS&REQUEST=GetCapabilities (web map: $url/map.html)"
echo "  live strikes are appended to today's raw day files (log: $demo/feed.log);"
echo "  today's day, month and year grids are brought up to date every two minutes"
echo "  server log      $demo/lighttpd-error.log"
echo "Press Ctrl-C to stop."
wait "$LIGHTTPD_PID" || true
