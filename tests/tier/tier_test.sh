#!/usr/bin/env bash
# The whole tier on one machine, in network namespaces this test makes:
# three backend hosts, each lighttpd with the shipped deploy file over one
# data tree mounted read-only (the CGI programs' file, or with a FastCGI
# program the FastCGI program's, which lighttpd starts), and a front host running Varnish with
# deploy/varnish/lgtmap.vcl and nginx with deploy/nginx-cache/lgtmap-cache
# (and, for the figures, nginx without a cache), the feeder appending to
# today's raw files meanwhile.
#
# Checks, through each cache: answers byte-identical to a backend's; hits
# for repeated queries; junk variants of a query costing the backends one
# drawing in all; "now" no older than its minute plus the feed's delay;
# revalidations answered 304; a backend killed and restarted under load
# with no failed request. Prints the figures of docs/scaling.md.
#
#   tier_test.sh CGI STAT_CGI DATA_ROOT SOURCE_DIR WORK_DIR TOOLS_DIR LOAD_CLIENT [FCGI]
#
# Needs root (namespaces, mounts); exits 77 (skipped) with the reason where
# that or a program is missing. The data root (the test programs'
# compiled-in one) is set aside and restored.
set -euo pipefail
cgi=$1 stat=$2 root=$3 src=$4 work=$5 tools=$6 load=$7 fcgi=${8:-}

skip() { echo "SKIP: $*"; exit 77; }
[ "$(id -u)" = 0 ] || skip "the tier test needs root for its network namespaces"
for c in ip unshare lighttpd varnishd nginx curl; do
  command -v "$c" >/dev/null || skip "$c is not installed (scripts/deps.sh test)"
done

fail=0 passed=0
check() {  # check NAME CONDITION-RESULT
  if [ "$2" = 0 ]; then passed=$((passed + 1)); else echo "FAIL: $1" >&2; fail=$((fail + 1)); fi
}
yes_if() { if "$@"; then echo 0; else echo 1; fi; }
all_of() { eval "$1"; }  # all_of 'CONDITION && CONDITION': one condition for yes_if
any_of() { local c; for c; do eval "$c" && return 0; done; return 1; }  # any_of 'CONDITION' ...: yes when one holds
figure() { echo "FIGURE: $*"; }

tag=lgt$$
hosts=("${tag}f" "${tag}b1" "${tag}b2" "${tag}b3")
pids=()
# The tests' own tree back in its place, when it was set aside.
restore_root() {
  if [ -d "$root.tier-saved" ]; then rm -rf "$root"; mv "$root.tier-saved" "$root"; fi
}
cleanup() {
  local p f
  # The servers by their pid files (they run under ip netns exec).
  for f in "$work"/b?/pid "$work/nginx.pid" "$work/varnish.pid"; do
    [ -f "$f" ] && kill "$(cat "$f")" 2>/dev/null || true
  done
  for p in ${pids[@]+"${pids[@]}"}; do kill "$p" 2>/dev/null || true; done
  for p in ${pids[@]+"${pids[@]}"}; do wait "$p" 2>/dev/null || true; done
  for h in "${hosts[@]}"; do ip netns del "$h" 2>/dev/null || true; done
  restore_root
}
trap cleanup EXIT

ip netns add "${hosts[0]}" 2>/dev/null || skip "network namespaces cannot be made here (ip netns add failed)"
in_ns() { local h=$1; shift; ip netns exec "$h" "$@"; }
front() { in_ns "${hosts[0]}" "$@"; }
for k in 1 2 3; do
  ip netns add "${hosts[$k]}"
  ip link add "vf$k" netns "${hosts[0]}" type veth peer name "vb$k" netns "${hosts[$k]}"
  front ip addr add "10.213.$k.1/24" dev "vf$k"
  front ip link set "vf$k" up
  in_ns "${hosts[$k]}" ip addr add "10.213.$k.2/24" dev "vb$k"
  in_ns "${hosts[$k]}" ip link set "vb$k" up
  in_ns "${hosts[$k]}" ip link set lo up
done
front ip link set lo up

rm -rf "$work"
mkdir -p "$work"
export TZ=Asia/Seoul
today=$(date +%Y%m%d)
yesterday=$(date -d yesterday +%Y%m%d)

# The tree: two days of demo storms up to yesterday, their grids, and
# today's raw files as the feeder writes them.
# A tree left set aside by a run that was killed is the real one: put it
# back first. A root that no test has made yet is set aside empty.
restore_root
mkdir -p "$root"
mv "$root" "$root.tier-saved"
"$tools/lgt_demo_data" generate --root "$root" --date "$yesterday" --days 2 >/dev/null
"$tools/lgt_accumulate" --root "$root" --from "$yesterday" --to "$today" >/dev/null 2>&1
# Yesterday's grids as the accumulator leaves them after the day: written
# after its end plus the feed's delay (the demo writes them at once).
touch -d "$today 00:10" "$root"/DATA/OUTPUT/BIN/DSTR/*/LGT_*_"$yesterday".bin.gz
"$tools/lgt_demo_data" feed --root "$root" --interval 1 >/dev/null 2>&1 &
pids+=($!)

# Backends: lighttpd with the shipped file, the tree read-only; with a
# FastCGI program, its file, each host's program on a socket of its own.
stage_conf() {  # stage_conf DIR: DIR/50-lgtmap.conf from the shipped file
  if [ -z "$fcgi" ]; then
    sed -e "s|/usr/lib/cgi-bin/lgtmap.cgi|$cgi|; s|/usr/lib/cgi-bin/lgtstat.cgi|$stat|" \
        -e "s|/usr/local/share/lgtmap/web/|$src/web/|; s|/var/log/lighttpd/breakage.log|$1/breakage.log|" \
        "$src/deploy/lighttpd/50-lgtmap.conf" >"$1/50-lgtmap.conf"
  else
    sed -e "s|/usr/local/bin/lgtmap.fcgi|$fcgi|; s|/run/lighttpd/lgtmap-fcgi.socket|$1/fcgi.socket|" \
        -e "s|/usr/local/share/lgtmap/web/|$src/web/|; s|/var/log/lighttpd/breakage.log|$1/breakage.log|" \
        "$src/deploy/lighttpd/50-lgtmap-fcgi.conf" >"$1/50-lgtmap.conf"
  fi
}
start_backend() {
  local k=$1 dir=$work/b$1
  mkdir -p "$dir/www"
  stage_conf "$dir"
  cat >"$dir/lighttpd.conf" <<EOF
server.document-root = "$dir/www"
server.port = 80
server.errorlog = "$dir/error.log"
server.modules = ("mod_access", "mod_alias", "mod_accesslog")
accesslog.filename = "$dir/access.log"
accesslog.format = "%s %r"
include "$dir/50-lgtmap.conf"
EOF
  # ip, unshare and sh each exec the next: the job's pid is lighttpd's.
  ip netns exec "${hosts[$k]}" unshare -m sh -c \
    "mount --bind '$root' '$root' && mount -o remount,bind,ro '$root' && exec lighttpd -D -f '$dir/lighttpd.conf'" &
  echo $! >"$dir/pid"
}
stop_backend() {
  local p
  p=$(cat "$work/b$1/pid")
  kill "$p"
  for _ in $(seq 50); do kill -0 "$p" 2>/dev/null || break; sleep 0.1; done
}
for k in 1 2 3; do start_backend "$k"; done

# The fronts: Varnish on 8081, nginx's cache on 8082, nginx without a cache
# (the figure "3 backends, no cache") on 8083.
sed -e 's|"10.0.0.1\([123]\)"|"10.213.\1.2"|' "$src/deploy/varnish/lgtmap.vcl" >"$work/lgtmap.vcl"
mkdir -p "$work/varnish"
# Storage for the copies and the expired ones kept for revalidation: with
# 256 MB (Debian's default), fetches failed now and then for want of it
# ("Could not get storage") once the runs had filled it.
front varnishd -a 127.0.0.1:8081 -f "$work/lgtmap.vcl" -n "$work/varnish" -s malloc,1g \
      -P "$work/varnish.pid" -p thread_pool_min=50 >"$work/varnishd.log" 2>&1 ||
  { cat "$work/varnishd.log" >&2; echo "FAIL: varnishd does not start" >&2; exit 1; }
mkdir -p "$work/nginx-cache" "$work/nginx-tmp"
sed -e "s|/var/cache/nginx/lgtmap|$work/nginx-cache|; s|listen 80;|listen 127.0.0.1:8082;|; /listen \[::\]:80;/d" \
    -e 's|server 10.0.0.1\([123]\):80|server 10.213.\1.2:80|' \
    "$src/deploy/nginx-cache/lgtmap-cache" >"$work/lgtmap-cache"
cat >"$work/nginx.conf" <<EOF
user root;
worker_processes 4;
daemon off;
pid $work/nginx.pid;
error_log $work/nginx-error.log;
events { worker_connections 1024; }
http {
  access_log off;
  client_body_temp_path $work/nginx-tmp/body;
  proxy_temp_path $work/nginx-tmp/proxy;
  fastcgi_temp_path $work/nginx-tmp/fastcgi;
  uwsgi_temp_path $work/nginx-tmp/uwsgi;
  scgi_temp_path $work/nginx-tmp/scgi;
  include $work/lgtmap-cache;
  server {
    listen 127.0.0.1:8083;
    location / {
      proxy_pass http://lgtmap_hosts;
      proxy_http_version 1.1;
      proxy_set_header Connection "";
      proxy_set_header Host \$host;
    }
  }
}
EOF
front nginx -c "$work/nginx.conf" &
pids+=($!)

# Ready: every backend's health answer, then each front.
url() { echo "http://127.0.0.1:$1/cgi-bin/$2"; }
for _ in $(seq 100); do
  ok=0
  for k in 1 2 3; do
    [ "$(front curl -s -o /dev/null -w '%{http_code}' "http://10.213.$k.2/cgi-bin/lgtmap.cgi?health")" = 200 ] && ok=$((ok + 1))
  done
  [ "$ok" = 3 ] && front curl -sf -o /dev/null "$(url 8082 lgtmap.cgi?health)" &&
    front curl -sf -o /dev/null "$(url 8081 lgtmap.cgi?health)" && break
  sleep 0.2
done
check "three healthy backends and both fronts" "$(yes_if [ "$ok" = 3 ])"

win='150&80&600&640&600&640'
minute=$(date +%Y%m%d%H%M)
day_q="N&M&D&${yesterday}0000&0&N&$win"
month_q="N&P&M&${today:0:6}010000&0&N&$win"
past_q="N&M&R&${yesterday}1800&60&N&$win"
now_q="N&M&R&$minute&60&N&$win"
# lighttpd writes its access log in bursts: a count waits for the last one.
log_settled() { sleep 2; }
drawings() {  # drawings QUERY: the backends' 200 answers to QUERY so far
  cat "$work"/b?/access.log 2>/dev/null | grep -cF "200 GET /cgi-bin/lgtmap.cgi?$1 HTTP" || true
}

for port in 8081 8082; do
  name=$([ $port = 8081 ] && echo varnish || echo nginx)
  # Byte identity with a backend's own answer, then a hit with the same
  # bytes (at the end of its minute, "now" may be served stale while it is
  # fetched anew, as stale-while-revalidate allows).
  for q in "$day_q" "$month_q" "$past_q" "$now_q"; do
    # The feeder appends to the "now" window every second, so the backend
    # is asked just before and just after: the cached copy is one of them.
    front curl -s -o "$work/direct" "http://10.213.1.2/cgi-bin/lgtmap.cgi?$q"
    front curl -s -o "$work/via" "$(url $port "lgtmap.cgi?$q")"
    front curl -s -o "$work/after" "http://10.213.1.2/cgi-bin/lgtmap.cgi?$q"
    check "$name: $q equals the backend's answer" \
      "$(yes_if any_of 'cmp -s "$work/direct" "$work/via"' 'cmp -s "$work/after" "$work/via"')"
    hit=$(front curl -s -o "$work/again" -D - "$(url $port "lgtmap.cgi?$q")" | tr -d '\r' | sed -n 's/^X-Cache: //Ip')
    check "$name: $q again is a hit ($hit) with the same bytes" \
          "$(yes_if all_of '[[ $hit =~ ^(HIT|STALE|UPDATING)$ ]] && cmp -s "$work/via" "$work/again"')"
  done
  # Junk: a variant per junk kind, twice over, each followed to its
  # canonical query: one drawing in all for the picture (a picture of its
  # own for each front; a past window's picture is kept for a day).
  n=$((port - 8050))
  junk_q="N&P&R&${yesterday}1200&$n&N&$win"
  log_settled
  before=$(drawings "$junk_q")
  variants=("NX&P&R&${yesterday}1200&$n&N&$win" "N&P&R&${yesterday}12000000xyz&$n&N&$win" "$junk_q&"
            "$junk_q&0" "$junk_q&&_=1734" "$junk_q&00&" "N&P&R&${yesterday}1200&0$n&N&$win" "$junk_q&9&1-1")
  for round in 1 2; do
    for v in "${variants[@]}"; do
      front curl -s -L -o "$work/junk" "$(url $port "lgtmap.cgi?$v")"
    done
  done
  check "$name: the junk's picture is the canonical one's" "$(yes_if all_of \
    'front curl -s -o "$work/canon" "$(url $port "lgtmap.cgi?$junk_q")" && cmp -s "$work/junk" "$work/canon"')"
  log_settled
  drawn=$(($(drawings "$junk_q") - before))
  figure "$name: ${#variants[@]} junk variants x 2 rounds: $drawn drawing(s) of the picture on the backends"
  check "$name: junk variants cost at most one drawing ($drawn)" "$(yes_if [ "$drawn" -le 1 ])"
  # Revalidation: the tag of a copy gets a 304.
  etag=$(front curl -s -o /dev/null -D - "$(url $port "lgtmap.cgi?$day_q")" | tr -d '\r' | sed -n 's/^ETag: //Ip')
  code=$(front curl -s -o /dev/null -w '%{http_code}' -H "If-None-Match: $etag" "$(url $port "lgtmap.cgi?$day_q")")
  check "$name: a revalidation with its tag is a 304 ($code)" "$(yes_if [ "$code" = 304 ])"
done

# Freshness: the numbers of the current minute, from a backend and through
# each cache; wall clock minus the newest strike's minute (the feeder
# writes every second).
for base in http://10.213.1.2:80 http://127.0.0.1:8081 http://127.0.0.1:8082; do
  case $base in *8081) name=varnish ;; *8082) name=nginx ;; *) name=direct ;; esac
  worst=0 ages=()
  for _ in $(seq 8); do
    m=$(date +%Y%m%d%H%M)
    newest=$(front curl -s "$base/cgi-bin/lgtstat.cgi?N&M&R&$m&60&N&$win" | sed -n 's/.*"newest":"\([^"]*\)".*/\1/p')
    [ -n "$newest" ] || { worst=9999; break; }
    age=$(($(date +%s) - $(date -d "${newest:0:10} ${newest:11:5}" +%s)))
    ages+=("$age")
    ((age > worst)) && worst=$age
    sleep 1
  done
  median=$(printf '%s\n' "${ages[@]:-0}" | sort -n | sed -n "$(((${#ages[@]} + 1) / 2))p")
  figure "$name: freshness (wall clock - the newest strike's minute): median ${median:-?} s, max $worst s"
  check "$name: now is no older than its minute plus the feed's delay ($worst s)" "$(yes_if [ "$worst" -le 190 ])"
done

# A storm mix for the figures: the "now" picture and its numbers most of
# all, finished days and months, zoomed views.
mix=$work/storm.txt
{
  for _ in $(seq 12); do echo "whole $now_q"; done
  echo "whole $day_q"; echo "whole $month_q"
  for p in 150-160 300-320 450-480 200-500; do echo "whole $now_q&2&$p"; done
  echo "whole N&M&D&${today}0000&0&N&$win"
} >"$mix"
mkdir -p "$work/refs"
backend_requests() { cat "$work"/b?/access.log 2>/dev/null | grep -vc '?health ' || true; }
rate() {  # rate NS PORT SECONDS CLIENTS: requests/s, p50, p99 of the storm mix, and the backends' share
  local before line n
  before=$(backend_requests)
  line=$(in_ns "$1" "$load" soak --port "$2" --queries "$mix" --refs "$work/refs" --clients "$4" --seconds "$3" \
           --label "$2" | head -1)
  n=$(echo "$line" | sed -n 's/^[^:]*: \([0-9]*\) requests.*/\1/p')
  log_settled
  echo "$line; $(($(backend_requests) - before)) of ${n:-?} reached the backends"
}
figure "1 backend, no cache: $(rate "${hosts[1]}" 80 5 16)"
figure "3 backends, no cache: $(rate "${hosts[0]}" 8083 5 32)"
figure "3 backends + Varnish: $(rate "${hosts[0]}" 8081 5 64)"
figure "3 backends + nginx cache: $(rate "${hosts[0]}" 8082 5 64)"

# A backend killed and restarted under load: no failed request. The mix's
# "now" picture turns over each minute, so misses keep reaching the hosts,
# and each round asks the queries of a seed of its own (new keys, not the
# last round's hits). Through Varnish nothing may fail: it fetches a miss
# whole and tries the next host. nginx passes an answer's header on as soon
# as it has it and cannot try another host after that, so an answer the
# killed host was sending may reach its client cut short (the header whole,
# the body short of its length): at most one per client, the one in flight
# at the kill; any other failure, or more, fails.
# LGT_TIER_KILLS=N (by hand): N rounds through each cache instead of one.
# Varnish's record of every fetch that failed, to name why when one did.
varnishlog -n "$work/varnish" -g request -q 'FetchError' \
  -i 'ReqURL,BereqURL,BackendOpen,FetchError,BerespStatus,RespStatus,Timestamp' >"$work/fetch-errors.log" 2>&1 &
pids+=($!)
clients=16
for port in 8081 8082; do
  name=$([ $port = 8081 ] && echo varnish || echo nginx)
  for round in $(seq "${LGT_TIER_KILLS:-1}"); do
    {
      sleep 1.5
      stop_backend 2
      sleep 3
      start_backend 2
    } &
    killer=$!
    out=$(front "$load" run --port "$port" --days "$yesterday,$today" --clients "$clients" --seconds 8 \
            --seed "$round" --label "$name" 2>&1 || true)
    wait "$killer"
    echo "$out" | sed '/^  unexpected: /d'
    echo "$out" | sed -n '/^  unexpected: /p' | head -2
    # No summary line counts as a failure.
    unexpected=$(echo "$out" | sed -n 's/.*, \([0-9]*\) unexpected$/\1/p' | head -1)
    unexpected=${unexpected:-1}
    cut=$(echo "$out" | sed -n 's/^  unexpected kind cut short: //p')
    cut=${cut:-0}
    if [ $port = 8081 ]; then
      check "$name: a backend killed and restarted, no failed request ($unexpected)" "$(yes_if [ "$unexpected" = 0 ])"
    else
      figure "$name: a backend killed and restarted: $cut answer(s) cut short by it"
      check "$name: a backend killed and restarted: $((unexpected - cut)) failed, $cut cut short (one a client at most)" \
            "$(yes_if all_of '[ "$unexpected" = "$cut" ] && [ "$cut" -le "$clients" ]')"
    fi
    if [ "$unexpected" != 0 ] && [ $port = 8081 ]; then
      echo "Varnish's failed fetches so far (of $work/fetch-errors.log):"
      grep -E 'FetchError|BackendOpen' "$work/fetch-errors.log" | sort | uniq -c | sort -rn | head -12
    elif [ "$unexpected" != 0 ]; then
      echo "nginx's errors so far, by kind (of $work/nginx-error.log):"
      sed -n 's/.*\[error\] [0-9#]*: \*[0-9]* \([^,]*\),.*upstream: "\([^"]*\)".*/\1 (\2)/p' "$work/nginx-error.log" |
        sed 's|/cgi-bin/.*)|)|' | sort | uniq -c | sort -rn | head -12
    fi
    for _ in $(seq 50); do
      [ "$(front curl -s -o /dev/null -w '%{http_code}' "http://10.213.2.2/cgi-bin/lgtmap.cgi?health")" = 200 ] && break
      sleep 0.2
    done
  done
done

echo "tier: $passed passed, $fail failed"
((fail == 0))
