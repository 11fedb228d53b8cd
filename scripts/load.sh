#!/usr/bin/env bash
# Load and soak test of the CGI behind real web servers on loopback ports.
#
#   scripts/load.sh [SECONDS]          (normally through ./run load; default 60)
#   scripts/load.sh --ramp [SECONDS [P99_MS]]   the ramp alone, SECONDS a step
#                                      (default 10), up to a p99 of P99_MS (2000)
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
# The programs served are always the ones this run built: the deployment
# files' program folder (/usr/lib/cgi-bin) is moved to one of this run's
# own, and a served configuration that still names an installed path stops
# the run.
#
# Ramp (--ramp): the load's mix through each server, the clients doubled
# every SECONDS from 4 to 1024 until p99 passes P99_MS or an answer is wrong; each step
# reports its rate, times, failures by kind and the program processes seen
# at once with their memory (lgt_load ramp).
#
# Exits non-zero on any unexpected answer. Logs in build/load/.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/serve-lib.sh"
ramp=0
if [ "${1:-}" = --ramp ]; then
  ramp=1
  shift
fi
secs=${1:-$((ramp ? 10 : 60))}
p99_bound=${2:-2000}
[[ $secs =~ ^[0-9]+$ ]] && ((secs > 0)) && [[ $p99_bound =~ ^[0-9]+$ ]] && (($# <= 1 + ramp)) ||
  { echo "usage: $0 [SECONDS] | --ramp [SECONDS [P99_MS]]" >&2; exit 2; }
clients=32
jobs=$(nproc 2>/dev/null || echo 2)
work=$top/build/load
zone=Asia/Seoul  # the deployment files' TZ
demo_days=20260713,20260714,20260715

# cleanup: ends the servers and helpers started so far (start_group).
cleanup() {
  stop_groups
  pgids=()
}
trap cleanup EXIT
wait_port() {
  local i
  for i in $(seq 100); do port_is_free "$1" || return 0; sleep 0.1; done
  echo "nothing answers on port $1" >&2
  return 1
}

echo "== the demo"
"$top/scripts/demo.sh" --no-serve >"$work.demo.log" 2>&1 || { cat "$work.demo.log" >&2; exit 1; }
demo_bin=$top/build/demo

echo "== the load client, and a program for the soak's tree (build/load)"
mkdir -p "$work"
cmake -S "$top" -B "$work" -DCMAKE_BUILD_TYPE=Release -DLGT_BUILD_TESTS=OFF \
      -DLGT_DATA_ROOT="$work/root" >/dev/null
cmake --build "$work" -j "$jobs" --target lgt_load lgtmap.cgi lgtstat.cgi lgt_accumulate lgt_demo_data \
  >"$work/build.log"
client=$work/load/lgt_load

# installed_paths FILE: fails, naming them, when the served configuration
# FILE still names the installation's folders: the run would test whatever
# is installed there (or nothing) instead of the programs it built.
installed_paths() {
  if grep -n -v '^[[:space:]]*#' "$1" | grep -e '/usr/lib/cgi-bin' -e '/usr/local/' >&2; then
    echo "load: $1 still names installed paths (above); scripts/load.sh must move them" >&2
    return 1
  fi
}

# serve lighttpd|nginx BIN DIR: starts the server with the deployment files
# in DIR, serving the programs lgtmap.cgi and lgtstat.cgi of the build
# folder BIN at /cgi-bin/; sets PORT. The port lies below the kernel's
# ephemeral ports, which the clients' connections hold by the thousand; one
# that another program takes meanwhile means another try on another port.
serve() {
  local attempt status
  for attempt in 1 2 3; do
    PORT=$(free_port $((20000 + RANDOM % 12000)))
    status=0
    serve_on "$@" || status=$?
    ((status != 0)) || return 0
    cleanup
    ((status == 1)) || return 1
    echo "   the server did not start on port $PORT; another port" >&2
  done
  return 1
}

# serve_on SERVER BIN DIR, on PORT: 0 when it answers there, 1 when it did not
# start, 2 when its configuration is wrong.
serve_on() {
  local server=$1 bin=$2 dir=$3
  rm -rf "$dir"
  mkdir -p "$dir/tmp" "$dir/cgi-bin"
  # The deployment's program folder, holding this build's programs.
  ln -s "$bin/lgtmap.cgi" "$bin/lgtstat.cgi" "$dir/cgi-bin/"
  local moved=(-e "s|/usr/lib/cgi-bin/|$dir/cgi-bin/|g" -e "s|/usr/local/share/lgtmap/web|$top/web|g")
  case $server in
  lighttpd)
    sed "${moved[@]}" -e "s|/var/log/lighttpd/breakage.log|$dir/breakage.log|" \
        "$top/deploy/lighttpd/50-lgtmap.conf" >"$dir/50-lgtmap.conf"
    installed_paths "$dir/50-lgtmap.conf" || return 2
    cat >"$dir/lighttpd.conf" <<CONF
server.modules = ("mod_indexfile", "mod_access", "mod_alias")
server.document-root = "$top/web"
server.upload-dirs = ("$dir/tmp")
server.errorlog = "$dir/error.log"
server.pid-file = "$dir/lighttpd.pid"
server.bind = "127.0.0.1"
server.port = $PORT
include "$dir/50-lgtmap.conf"
CONF
    lighttpd -tt -f "$dir/lighttpd.conf" >"$dir/check.log" 2>&1 || { cat "$dir/check.log" >&2; return 2; }
    start_group 3600 "$dir/server.out" lighttpd -D -f "$dir/lighttpd.conf"
    ;;
  nginx)
    sed "${moved[@]}" -e "s|^\( *\)listen 8080;|\1listen 127.0.0.1:$PORT;|" -e '/listen \[::\]:8080;/d' \
        -e "s|unix:/run/fcgiwrap.socket|unix:$dir/fcgiwrap.socket|" \
        -e "s|include fastcgi_params;|include /etc/nginx/fastcgi_params;|" \
        "$top/deploy/nginx/lgtmap" >"$dir/site.conf"
    installed_paths "$dir/site.conf" || return 2
    cat >"$dir/nginx.conf" <<CONF
$([ "$(id -u)" = 0 ] && echo "user root root;")
worker_processes auto;
daemon off;
pid $dir/nginx.pid;
error_log $dir/error.log;
events { worker_connections 768; }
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
    start_group 3600 "$dir/fcgiwrap.out" "${fcgi[@]}" -s "unix:$dir/fcgiwrap.socket"
    nginx -t -c "$dir/nginx.conf" >"$dir/check.log" 2>&1 || { cat "$dir/check.log" >&2; return 2; }
    start_group 3600 "$dir/server.out" nginx -c "$dir/nginx.conf"
    ;;
  esac
  wait_port "$PORT" || return 1
  # What answers must be this server, not another program on the port.
  sleep 0.3
  if ! kill -0 -- "-${pgids[-1]}" 2>/dev/null; then
    tail -2 "$dir/server.out" >&2
    return 1
  fi
}

fail=0
report=$work/report.txt
: >"$report"
if ((ramp)); then
  for server in lighttpd nginx; do
    echo "== ramp: $server, clients doubled every $secs s from 4 until p99 passes $p99_bound ms or an answer is wrong"
    serve "$server" "$demo_bin" "$work/$server"
    "$client" ramp --port "$PORT" --days "$demo_days" --from 4 --to 1024 --seconds "$secs" --p99 "$p99_bound" \
      --label "$server" | tee -a "$report" || fail=1
    cleanup
  done
  ((fail == 0)) || { echo "== ramp: FAILED (logs in $work)"; exit 1; }
  echo "== ramp: done (figures in $report)"
  exit 0
fi
for server in lighttpd nginx; do
  echo "== load: $server, $clients clients, $secs s"
  serve "$server" "$demo_bin" "$work/$server"
  "$client" run --port "$PORT" --clients "$clients" --seconds "$secs" --days "$demo_days" \
    --label "$server" | tee -a "$report" || fail=1
  cleanup
done

echo "== peak memory"
TZ=$zone LGT_TIME_LIMIT=20 "$client" peak --cgi "$demo_bin/lgtmap.cgi" --days "$demo_days" | tee -a "$report" || fail=1

echo "== soak: accumulator and feeder writing while $clients clients read, $secs s"
root=$work/root
rm -rf "$root"
cp -a "$top/build/demo/root" "$root"
today=$(TZ=$zone date +%Y%m%d)
queries=$work/soak-queries.txt
base='150&80&600&640&600&640'
{
  # Canonical queries (a month at its first day, a year at January 1):
  # others would be answered with a redirect.
  echo "# same: inputs keep their contents; whole: today's, which change"
  for d in ${demo_days//,/ }; do
    echo "same N&M&D&${d}0000&0&N&$base"
    echo "same N&P&D&${d}0000&0&N&$base"
  done
  echo "same N&M&R&202607151800&60&N&$base"
  echo "same N&P&R&202607131700&120&N&$base&22&338-343&300-320"
  echo "same N&M&D&202607150000&2&N&$base"
  echo "same L&M&D&202607150000&2&N&$base"
  echo "same N&M&M&202607010000&0&N&$base"
  echo "same N&P&M&202607010000&0&P&$base"
  echo "whole N&M&Y&202601010000&0&N&$base"
  echo "whole N&M&R&${today}$(TZ=$zone date +%H%M)&180&N&$base"
  echo "whole N&P&D&${today}0000&0&N&$base"
  echo "whole N&M&M&${today:0:6}010000&0&N&$base"
} >"$queries"
serve lighttpd "$work" "$work/soak"
refs=$work/soak/refs
mkdir -p "$refs"
"$client" fetch --port "$PORT" --queries "$queries" --out "$refs"
acc=$work/tools/lgt_accumulate
feed=$work/tools/lgt_demo_data
# Today's raw file of network M, which the feeder grows (and starts, when
# the demo's days end before today).
today_raw=$root/DATA/INPUT/LGT/${today:0:4}/LGT_QNV_$today.asc
raw_bytes() {
  if [ -f "$today_raw" ]; then stat -c %s "$today_raw"; else echo 0; fi
}
before=$(raw_bytes)
((before > 0)) || echo "   today's raw file $today_raw does not exist yet: the feeder starts it"
start_group $((secs + 60)) "$work/soak/feed.log" env TZ=$zone "$feed" feed --root "$root" --interval 1
# The accumulator in turns over the demo days and today, until told to stop
# (a run is never cut off, so that every fault counted is a real one).
stop=$work/soak/stop
rm -f "$stop"
start_group $((secs + 300)) "$work/soak/accumulate.log" env TZ=$zone bash -c '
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
after=$(raw_bytes)
tail -1 "$work/soak/accumulate.log" | tee -a "$report"
echo "feeder: today's network M raw file grew by $((after - before)) bytes" | tee -a "$report"
if ! grep -q ", 0 faults$" "$work/soak/accumulate.log"; then
  echo "the accumulator failed while the soak ran ($work/soak/accumulate.log):" >&2
  tail -5 "$work/soak/accumulate.log" >&2
  fail=1
fi
((after > before)) || { echo "the feeder appended nothing to $today_raw ($work/soak/feed.log)" >&2; fail=1; }

if ((fail)); then
  echo "== load test: FAILED (logs in $work)"
  exit 1
fi
echo "== load test: passed (figures in $report)"
