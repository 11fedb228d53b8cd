#!/usr/bin/env bash
# Load and soak test of the CGI behind real web servers on loopback ports.
#
#   scripts/load.sh [SECONDS]          (normally through ./run load; default 60)
#   scripts/load.sh --ramp [SECONDS [P99_MS]]   the ramp alone, SECONDS a step
#                                      (default 10), up to a p99 of P99_MS (2000)
#   scripts/load.sh --per-core [SECONDS [CORES]]   zoom misses per core, the CGI
#                                      against the FastCGI program (default 20 s, 2 cores)
#   scripts/load.sh --soak [SECONDS]   the FastCGI program's soak alone (default 600)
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
# FastCGI soak (after the load's soak, or alone with --soak): the FastCGI
# program (deploy/nginx/lgtmap-fcgi, its workers never renewed) over a copy of
# the demo tree while the feeder and the accumulator write, every answer
# compared with the CGI programs' own (lgt_load differ), the workers'
# resident memory printed every tenth of the run; it must not grow past the
# bounds of the workers' caches.
#
# Ramp (--ramp): the load's mix through each server, the clients doubled
# every SECONDS from 4 to 1024 until p99 passes P99_MS or an answer is wrong; each step
# reports its rate, times, failures by kind and the program processes seen
# at once with their memory (lgt_load ramp).
#
# Per core (--per-core): zoomed views that no cache holds (the last demo
# day's real time, and the mix's zooms over grids and real time) through
# nginx, answered by the CGI programs under fcgiwrap and by the FastCGI
# program, each pinned (taskset) to the same CORES processors with two
# processes a core, in two interleaved rounds of SECONDS; reports answers a
# second per pinned core and per second of the programs' CPU time.
#
# Exits non-zero on any unexpected answer. Logs in build/load/.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/serve-lib.sh"
mode=load
case ${1:-} in
  --ramp) mode=ramp; shift ;;
  --per-core) mode=per-core; shift ;;
  --soak) mode=soak; shift ;;
esac
case $mode in
  ramp) secs=${1:-10} second=${2:-2000} most=2 ;;
  per-core) secs=${1:-20} second=${2:-2} most=2 ;;
  soak) secs=${1:-600} second=0 most=1 ;;
  *) secs=${1:-60} second=0 most=1 ;;
esac
p99_bound=$second
[[ $secs =~ ^[0-9]+$ ]] && ((secs > 0)) && [[ $second =~ ^[0-9]+$ ]] && (($# <= most)) ||
  { echo "usage: $0 [SECONDS] | --ramp [SECONDS [P99_MS]] | --per-core [SECONDS [CORES]] | --soak [SECONDS]" >&2
    exit 2; }
# The FastCGI program's and fcgiwrap's arguments beyond their service
# files', and a command that the servers' programs run under (taskset), for
# --per-core and the FastCGI soak.
fcgi_extra=()
wrap_extra=()
pin=()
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
end() {
  cleanup
  [ -z "$cpu_group" ] || rmdir "$cpu_group" 2>/dev/null || true
}
trap end EXIT
wait_port() {
  local i
  for i in $(seq 100); do port_is_free "$1" || return 0; sleep 0.1; done
  echo "nothing answers on port $1" >&2
  return 1
}

echo "== the demo"
"$top/scripts/demo.sh" --no-serve >"$work.demo.log" 2>&1 || { cat "$work.demo.log" >&2; exit 1; }
demo_bin=$top/build/demo
cmake --build "$demo_bin" -j "$jobs" --target lgtmap.fcgi >>"$work.demo.log" 2>&1 ||
  { tail -20 "$work.demo.log" >&2; exit 1; }

echo "== the load client, and programs for the soaks' tree (build/load)"
mkdir -p "$work"
cmake -S "$top" -B "$work" -DCMAKE_BUILD_TYPE=Release -DLGT_BUILD_TESTS=OFF \
      -DLGT_DATA_ROOT="$work/root" >/dev/null
cmake --build "$work" -j "$jobs" --target lgt_load lgtmap.cgi lgtstat.cgi lgtmap.fcgi lgt_accumulate lgt_demo_data \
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

# serve lighttpd|nginx|nginx-fcgi BIN DIR: starts the server with the
# deployment files in DIR, serving the programs lgtmap.cgi and lgtstat.cgi of
# the build folder BIN at /cgi-bin/ (nginx-fcgi: BIN's lgtmap.fcgi on a
# socket in DIR, with its service file's arguments and fcgi_extra); sets
# PORT. The port lies below the kernel's ephemeral ports, which the clients'
# connections hold by the thousand; one that another program takes meanwhile
# means another try on another port.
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
  nginx | nginx-fcgi)
    local site=lgtmap
    [ "$server" = nginx ] || site=lgtmap-fcgi
    sed "${moved[@]}" -e "s|^\( *\)listen 8080;|\1listen 127.0.0.1:$PORT;|" -e '/listen \[::\]:8080;/d' \
        -e "s|unix:/run/fcgiwrap.socket|unix:$dir/fcgiwrap.socket|" -e "s|unix:/run/lgtmap/fcgi.sock|unix:$dir/fcgi.sock|" \
        -e "s|include fastcgi_params;|include /etc/nginx/fastcgi_params;|" \
        "$top/deploy/nginx/$site" >"$dir/site.conf"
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
    local fcgi
    if [ "$server" = nginx ]; then
      # fcgiwrap with the command line of the deployment's drop-in, on a
      # socket of this run's own.
      read -r -a fcgi < <(sed -n 's/^ExecStart=\(..*\)$/\1/p' "$top/deploy/nginx/fcgiwrap.service.d/lgtmap.conf")
      start_group 3600 "$dir/fcgiwrap.out" ${pin[@]+"${pin[@]}"} "${fcgi[@]}" ${wrap_extra[@]+"${wrap_extra[@]}"} \
        -s "unix:$dir/fcgiwrap.socket"
    else
      # The FastCGI program with the arguments of its service file.
      read -r -a fcgi < <(sed -n 's|^ExecStart=/usr/local/bin/lgtmap.fcgi\(.*\)$|\1|p' "$top/deploy/fastcgi/lgtmap-fcgi.service")
      start_group 3600 "$dir/fcgi.out" ${pin[@]+"${pin[@]}"} "$bin/lgtmap.fcgi" "${fcgi[@]}" \
        ${fcgi_extra[@]+"${fcgi_extra[@]}"} --socket "$dir/fcgi.sock"
      for _ in $(seq 100); do [ -S "$dir/fcgi.sock" ] && break; sleep 0.1; done
    fi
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

# A control group of the CPU accounting for the served programs (--per-core):
# it counts every process they start, the CGI programs too. Without one
# (no cgroup file system to write), only the rates are reported.
cpu_group=
cpu_used() {  # the CPU time of the group so far, in seconds
  awk '{ printf "%.3f", $1 / 1e9 }' "$cpu_group/cpuacct.usage"
}

# fcgi_soak SECONDS: the FastCGI soak (see the top of this file).
fcgi_soak() {
  local secs=$1 root=$work/root dir=$work/fcgi-soak today
  today=$(TZ=$zone date +%Y%m%d)
  rm -rf "$root"
  cp -a "$top/build/demo/root" "$root"
  # The workers are never renewed, so that memory a request leaves behind
  # adds up; the raw strikes and the decoded grids they keep are bounded
  # low enough that the demo's days and today do not all fit, so that the
  # bounds are what holds.
  local strikes_mb=16 grids_mb=16
  fcgi_extra=(--workers 4 --max-requests 0 --keep-strikes-mb $strikes_mb --keep-grids-mb $grids_mb)
  serve nginx-fcgi "$work" "$dir"
  fcgi_extra=()
  start_group $((secs + 60)) "$dir/feed.log" env TZ=$zone "$work/tools/lgt_demo_data" feed --root "$root" --interval 1
  local stop=$dir/stop
  rm -f "$stop"
  start_group $((secs + 300)) "$dir/accumulate.log" env TZ=$zone bash -c '
    runs=0 faults=0
    while [ ! -e "$1" ]; do
      "$3" --root "$4" --wait --from "$2" --to "$2" || faults=$((faults + 1))
      runs=$((runs + 1))
      sleep 1
    done
    echo "accumulator: $runs runs, $faults faults"' soak "$stop" "$today" "$work/tools/lgt_accumulate" "$root"
  # The CGI programs get what the site file gives the FastCGI program.
  local settings
  mapfile -t settings < <(sed -n 's/^ *fastcgi_param \(TZ\|LGT_[A-Z_]*\) \([^;]*\);$/\1=\2/p' "$dir/site.conf")
  # Memory bound: the kept strikes and grids, the terrain's 4 MB, 16 MB for
  # the colour table, map lines, stations and fonts, the 64 MB of freed
  # memory a worker's heap keeps for the next request's arrays, and one
  # request's peak (about 42 MB, lgt_load peak) with room for the
  # allocator: 48.
  local bound=$((strikes_mb + grids_mb + 4 + 16 + 64 + 48))
  env "${settings[@]}" "$client" differ --port "$PORT" --days "$demo_days,$today" --cgi "$work/lgtmap.cgi" \
    --stat "$work/lgtstat.cgi" --clients 8 --seconds "$secs" --sample $(((secs + 9) / 10)) --rss-bound-mb "$bound" \
    --watch "$work/lgtmap.fcgi" --label "FastCGI soak" | tee -a "$report" || fail=1
  touch "$stop"
  for _ in $(seq 600); do grep -q "^accumulator:" "$dir/accumulate.log" && break; sleep 0.1; done
  cleanup
  tail -1 "$dir/accumulate.log" | tee -a "$report"
  if grep -q "fastcgi: worker" "$dir/fcgi.out"; then
    echo "a worker ended while the soak ran ($dir/fcgi.out):" >&2
    grep "fastcgi: worker" "$dir/fcgi.out" | head -5 >&2
    fail=1
  fi
}

fail=0
report=$work/report.txt
: >"$report"
if [ "$mode" = soak ]; then
  echo "== FastCGI soak: feeder and accumulator writing, every answer the CGI's, $secs s"
  fcgi_soak "$secs"
  ((fail == 0)) || { echo "== FastCGI soak: FAILED (logs in $work)"; exit 1; }
  echo "== FastCGI soak: passed (figures in $report)"
  exit 0
fi
if [ "$mode" = per-core ]; then
  cores=$second
  n=$(nproc)
  ((cores >= 1 && cores < n)) || { echo "per-core: CORES must lie between 1 and $((n - 1))" >&2; exit 2; }
  # The last CORES processors, two processes a core for each kind.
  pin=(taskset -c "$((n - cores))-$((n - 1))")
  if mkdir "/sys/fs/cgroup/cpuacct/lgt-load-$$" 2>/dev/null; then
    cpu_group=/sys/fs/cgroup/cpuacct/lgt-load-$$
    # shellcheck disable=SC2016
    pin+=(sh -c 'echo $$ >"$0/cgroup.procs" && exec "$@"' "$cpu_group")
  else
    echo "   no cpuacct control group can be made here: rates only"
  fi
  fcgi_extra=(--workers $((2 * cores)) --max-requests 0)
  wrap_extra=(-c $((2 * cores)))
  declare -A rate cpu
  for kinds in zoom-now zoom; do
    for round in 1 2; do
      for server in nginx nginx-fcgi; do
        echo "== per core: $server, $kinds, round $round, pinned to ${pin[2]}, $((4 * cores)) clients, $secs s"
        serve "$server" "$demo_bin" "$work/$server"
        # A warm-up that is not counted: the workers read the days once.
        "$client" run --port "$PORT" --clients $((4 * cores)) --seconds 2 --days "$demo_days" --kinds "$kinds" \
          --seed 99 --label warm-up >/dev/null || fail=1
        before=0 after=0
        [ -z "$cpu_group" ] || before=$(cpu_used)
        line=$("$client" run --port "$PORT" --clients $((4 * cores)) --seconds "$secs" --days "$demo_days" \
                 --kinds "$kinds" --seed "$round" --label "$server $kinds") || fail=1
        [ -z "$cpu_group" ] || after=$(cpu_used)
        cleanup
        n_req=$(sed -n '1s/^[^:]*: \([0-9]*\) requests in \([0-9.]*\) s.*/\1 \2/p' <<<"$line")
        read -r count took <<<"${n_req:-0 1}"
        read -r per_core used per_cpu < <(awk -v c="$count" -v s="$took" -v k="$cores" -v b="$before" -v a="$after" \
          'BEGIN { u = a - b; printf "%.1f %.2f %.1f\n", c / s / k, u, (u > 0) ? c / u : 0 }')
        echo "$(head -1 <<<"$line")" | tee -a "$report"
        echo "  $per_core answers/s per pinned core; the programs' CPU $used s: $per_cpu answers per CPU second" |
          tee -a "$report"
        rate[$server $kinds]+="$per_core "
        cpu[$server $kinds]+="$per_cpu "
      done
    done
  done
  echo "== per core, means of the rounds (load average $(cut -d' ' -f1-3 /proc/loadavg))" | tee -a "$report"
  for kinds in zoom-now zoom; do
    mean() { awk '{ for (i = 1; i <= NF; i++) t += $i; printf "%.1f", NF ? t / NF : 0 }' <<<"$1"; }
    c=$(mean "${rate[nginx $kinds]}") f=$(mean "${rate[nginx-fcgi $kinds]}")
    cc=$(mean "${cpu[nginx $kinds]}") fc=$(mean "${cpu[nginx-fcgi $kinds]}")
    awk -v k="$kinds" -v c="$c" -v f="$f" -v cc="$cc" -v fc="$fc" 'BEGIN {
      printf "%s: CGI %s, FastCGI %s answers/s per pinned core (%.2f x); per CPU second: CGI %s, FastCGI %s (%.2f x)\n",
             k, c, f, (c > 0) ? f / c : 0, cc, fc, (cc > 0) ? fc / cc : 0 }' | tee -a "$report"
  done
  ((fail == 0)) || { echo "== per core: FAILED (logs in $work)"; exit 1; }
  echo "== per core: done (figures in $report)"
  exit 0
fi
if [ "$mode" = ramp ]; then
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

echo "== FastCGI soak: feeder and accumulator writing, every answer the CGI's, $secs s"
fcgi_soak "$secs"

if ((fail)); then
  echo "== load test: FAILED (logs in $work)"
  exit 1
fi
echo "== load test: passed (figures in $report)"
