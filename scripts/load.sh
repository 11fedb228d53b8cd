#!/usr/bin/env bash
# Load and soak test of the CGI behind real web servers on loopback ports.
#
#   scripts/load.sh [SECONDS]     (normally through ./run load; default 60)
#
# Load: builds the demo (scripts/demo.sh --no-serve) and serves its program
# and tree through lighttpd, then through nginx with fcgiwrap, each set up
# with the deployment files of deploy/ (paths and port moved to this run's
# folder), and drives each for SECONDS at 32 concurrent clients with the
# query mix of load/query_mix.cpp: every period kind, masks, zoomed views,
# the popup legend, one query in ten refused. Every answer is checked
# (status, PNG signature, chunk CRCs, IEND, size); requests/s, p50 and p99
# are reported, then the peak memory of one program process.
#
# Soak: a copy of the demo tree, served through lighttpd by a program built
# for that copy (build/load), while the accumulator rewrites the grids of the
# demo days and of today and the feeder appends to today's raw files. The
# pictures of the demo days, whose inputs keep their contents, must equal
# those drawn from the quiet tree byte for byte; today's must be whole.
#
# Exits non-zero on any unexpected answer. Logs in build/load/.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/serve-lib.sh"
secs=${1:-60}
[[ $secs =~ ^[0-9]+$ ]] && ((secs > 0)) || { echo "usage: $0 [SECONDS]" >&2; exit 2; }
clients=32
jobs=$(nproc 2>/dev/null || echo 2)
work=$top/build/load
zone=Asia/Seoul  # the deployment files' TZ
demo_days=20260713,20260714,20260715

pgids=()
cleanup() {
  local g
  for g in ${pgids[@]+"${pgids[@]}"}; do kill -TERM -- "-$g" 2>/dev/null || true; done
  for g in ${pgids[@]+"${pgids[@]}"}; do
    for _ in $(seq 50); do kill -0 -- "-$g" 2>/dev/null || break; sleep 0.1; done
    kill -KILL -- "-$g" 2>/dev/null || true
  done
  pgids=()
}
trap cleanup EXIT
# start LIMIT LOG CMD...: CMD in a process group of its own, ended after
# LIMIT seconds whatever happens, and at exit.
start() {
  local limit=$1 log=$2; shift 2
  setsid timeout "$limit" "$@" </dev/null >>"$log" 2>&1 &
  pgids+=($!)
}
wait_port() {
  local i
  for i in $(seq 100); do port_is_free "$1" || return 0; sleep 0.1; done
  echo "nothing answers on port $1" >&2
  return 1
}

echo "== the demo"
"$top/scripts/demo.sh" --no-serve >"$work.demo.log" 2>&1 || { cat "$work.demo.log" >&2; exit 1; }
demo_cgi=$top/build/demo/lgtmap.cgi

echo "== the load client, and a program for the soak's tree (build/load)"
mkdir -p "$work"
cmake -S "$top" -B "$work" -DCMAKE_BUILD_TYPE=Release -DLGT_BUILD_TESTS=OFF \
      -DLGT_DATA_ROOT="$work/root" >/dev/null
cmake --build "$work" -j "$jobs" --target lgt_load lgtmap.cgi lgt_accumulate lgt_demo_data >"$work/build.log"
client=$work/load/lgt_load

# serve lighttpd|nginx CGI DIR: starts the server with the deployment files
# in DIR, the program CGI at /cgi-bin/lgtmap.cgi; sets PORT.
serve() {
  local server=$1 cgi=$2 dir=$3
  rm -rf "$dir"
  mkdir -p "$dir/tmp"
  PORT=$(free_port $((21000 + RANDOM % 20000)))
  local moved=(-e "s|/usr/lib/cgi-bin/lgtmap.cgi|$cgi|g" -e "s|/usr/local/share/lgtmap/web|$top/web|g")
  case $server in
  lighttpd)
    sed "${moved[@]}" -e "s|/var/log/lighttpd/breakage.log|$dir/breakage.log|" \
        "$top/deploy/lighttpd/50-lgtmap.conf" >"$dir/50-lgtmap.conf"
    cat >"$dir/lighttpd.conf" <<CONF
server.modules = ("mod_indexfile", "mod_access", "mod_alias")
server.document-root = "$top/web"
server.upload-dirs = ("$dir/tmp")
server.errorlog = "$dir/error.log"
server.pid-file = "$dir/lighttpd.pid"
server.bind = "127.0.0.1"
server.port = $PORT
server.max-connections = 256
include "$dir/50-lgtmap.conf"
CONF
    lighttpd -tt -f "$dir/lighttpd.conf" >"$dir/check.log" 2>&1 || { cat "$dir/check.log" >&2; return 1; }
    start 3600 "$dir/server.out" lighttpd -D -f "$dir/lighttpd.conf"
    ;;
  nginx)
    sed "${moved[@]}" -e "s|^\( *\)listen 8080;|\1listen 127.0.0.1:$PORT;|" -e '/listen \[::\]:8080;/d' \
        -e "s|unix:/run/fcgiwrap.socket|unix:$dir/fcgiwrap.socket|" \
        -e "s|include fastcgi_params;|include /etc/nginx/fastcgi_params;|" \
        "$top/deploy/nginx/lgtmap" >"$dir/site.conf"
    cat >"$dir/nginx.conf" <<CONF
$([ "$(id -u)" = 0 ] && echo "user root root;")
worker_processes 2;
daemon off;
pid $dir/nginx.pid;
error_log $dir/error.log;
events { worker_connections 512; }
http {
  access_log off;
  default_type application/octet-stream;
  client_body_temp_path $dir/tmp/body;
  fastcgi_temp_path $dir/tmp/fastcgi;
  proxy_temp_path $dir/tmp/proxy;
  uwsgi_temp_path $dir/tmp/uwsgi;
  scgi_temp_path $dir/tmp/scgi;
  include $dir/site.conf;
}
CONF
    # fcgiwrap with the command line of the deployment's drop-in, on a
    # socket of this run's own.
    local fcgi
    read -r -a fcgi < <(sed -n 's/^ExecStart=\(..*\)$/\1/p' "$top/deploy/nginx/fcgiwrap.service.d/lgtmap.conf")
    start 3600 "$dir/fcgiwrap.out" "${fcgi[@]}" -s "unix:$dir/fcgiwrap.socket"
    nginx -t -c "$dir/nginx.conf" >"$dir/check.log" 2>&1 || { cat "$dir/check.log" >&2; return 1; }
    start 3600 "$dir/server.out" nginx -c "$dir/nginx.conf"
    ;;
  esac
  wait_port "$PORT"
}

fail=0
report=$work/report.txt
: >"$report"
for server in lighttpd nginx; do
  echo "== load: $server, $clients clients, $secs s"
  serve "$server" "$demo_cgi" "$work/$server"
  "$client" run --port "$PORT" --clients "$clients" --seconds "$secs" --days "$demo_days" \
    --label "$server" | tee -a "$report" || fail=1
  cleanup
done

echo "== peak memory"
TZ=$zone LGT_TIME_LIMIT=20 "$client" peak --cgi "$demo_cgi" --days "$demo_days" | tee -a "$report" || fail=1

echo "== soak: accumulator and feeder writing while $clients clients read, $secs s"
root=$work/root
rm -rf "$root"
cp -a "$top/build/demo/root" "$root"
today=$(TZ=$zone date +%Y%m%d)
queries=$work/soak-queries.txt
base='150&80&600&640&600&640'
{
  echo "# same: inputs keep their contents; whole: today's, which change"
  for d in ${demo_days//,/ }; do
    echo "same N&M&D&${d}0000&0&N&$base"
    echo "same N&P&D&${d}0000&0&N&$base"
  done
  echo "same N&M&R&202607151800&60&N&$base"
  echo "same N&P&R&202607131700&120&N&$base&22&338-343&300-320"
  echo "same N&M&D&202607150000&2&N&$base"
  echo "same L&M&D&202607150000&2&N&$base"
  echo "same N&M&M&202607150000&0&N&$base"
  echo "same N&P&M&202607150000&0&P&$base"
  echo "whole N&M&Y&202607150000&0&N&$base"
  echo "whole N&M&R&${today}$(TZ=$zone date +%H%M)&180&N&$base"
  echo "whole N&P&D&${today}0000&0&N&$base"
  echo "whole N&M&M&${today}0000&0&N&$base"
} >"$queries"
serve lighttpd "$work/lgtmap.cgi" "$work/soak"
refs=$work/soak/refs
mkdir -p "$refs"
"$client" fetch --port "$PORT" --queries "$queries" --out "$refs"
acc=$work/tools/lgt_accumulate
feed=$work/tools/lgt_demo_data
before=$(cat "$root"/DATA/INPUT/LGT/*/LGT_QNV_"$today".asc 2>/dev/null | wc -c)
start $((secs + 60)) "$work/soak/feed.log" env TZ=$zone "$feed" feed --root "$root" --interval 1
# The accumulator in turns over the demo days and today, until told to stop
# (a run is never cut off, so that every fault counted is a real one).
stop=$work/soak/stop
rm -f "$stop"
start $((secs + 300)) "$work/soak/accumulate.log" env TZ=$zone bash -c '
  runs=0 faults=0
  while [ ! -e "$1" ]; do
    for range in "--from 20260713 --to 20260715" "--from $2 --to $2"; do
      "$3" --root "$4" --wait $range || faults=$((faults + 1))
      runs=$((runs + 1))
    done
  done
  echo "accumulator: $runs runs, $faults faults"' soak "$stop" "$today" "$acc" "$root"
"$client" soak --port "$PORT" --queries "$queries" --refs "$refs" --clients "$clients" \
  --seconds "$secs" --label soak | tee -a "$report" || fail=1
touch "$stop"
for _ in $(seq 600); do grep -q "^accumulator:" "$work/soak/accumulate.log" && break; sleep 0.1; done
cleanup
after=$(cat "$root"/DATA/INPUT/LGT/*/LGT_QNV_"$today".asc 2>/dev/null | wc -c)
tail -1 "$work/soak/accumulate.log" | tee -a "$report"
echo "feeder: today's network M raw file grew by $((after - before)) bytes" | tee -a "$report"
grep -q ", 0 faults$" "$work/soak/accumulate.log" || { echo "the accumulator failed while the soak ran" >&2; fail=1; }
((after > before)) || { echo "the feeder appended nothing" >&2; fail=1; }

if ((fail)); then
  echo "== load test: FAILED (logs in $work)"
  exit 1
fi
echo "== load test: passed (figures in $report)"
