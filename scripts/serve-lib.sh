# Shell functions for running the CGI under lighttpd on the loopback
# interface, as the current user. Sourced by scripts/demo.sh and the tests.

lighttpd_bin() {
  command -v lighttpd 2>/dev/null || echo /usr/sbin/lighttpd
}

# Process groups of servers and helpers: start_group runs a command in a
# group of its own and records the group in the array pgids; stop_groups
# (for an EXIT trap) ends every recorded group, stop_group one of them.
pgids=()
# start_group LIMIT LOG CMD...: CMD in a process group of its own, its input
# /dev/null, its output appended to LOG, ended after LIMIT seconds whatever
# happens.
start_group() {
  local limit=$1 log=$2; shift 2
  setsid timeout "$limit" "$@" </dev/null >>"$log" 2>&1 &
  pgids+=($!)
}
# stop_group PGID: TERM to the group, KILL when it is still there after 5 s.
stop_group() {
  kill -TERM -- "-$1" 2>/dev/null || true
  for _ in $(seq 50); do kill -0 -- "-$1" 2>/dev/null || return 0; sleep 0.1; done
  kill -KILL -- "-$1" 2>/dev/null || true
}
# stop_groups: every recorded group, TERM to all of them first.
stop_groups() {
  local g
  for g in ${pgids[@]+"${pgids[@]}"}; do kill -TERM -- "-$g" 2>/dev/null || true; done
  for g in ${pgids[@]+"${pgids[@]}"}; do stop_group "$g"; done
}

# port_is_free PORT: nothing accepts connections on 127.0.0.1:PORT.
port_is_free() {
  ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

# free_port FIRST: FIRST or the next free port after it.
free_port() {
  local p=$1
  while ! port_is_free "$p"; do p=$((p + 1)); done
  echo "$p"
}

# data_zone: the data's time zone, the one setting for the whole site:
# LGT_DATA_TZ, else TZ, else the demo data's zone.
data_zone() {
  echo "${LGT_DATA_TZ:-${TZ:-Asia/Seoul}}"
}

# write_lighttpd_conf DIR PORT DOCROOT CGI [SAMPLES [STAT [WMS]]]
# Writes DIR/lighttpd.conf: static files from DOCROOT, the CGI executable at
# /cgi-bin/lgtmap.cgi (the URL the viewer page calls), optionally the folder
# SAMPLES at /samples/ (empty: none), the activity program STAT at
# /cgi-bin/lgtstat.cgi and the map service WMS at /cgi-bin/lgtwms.cgi; pid
# file and logs in DIR. The CGI reads its local
# dates in the data's zone (data_zone), and every answer names that zone in
# the header X-Lgtmap-Time-Zone, from which the viewer page takes it.
write_lighttpd_conf() {
  local dir=$1 port=$2 docroot=$3 cgi=$4 samples=${5:-} stat=${6:-} wms=${7:-}
  local aliases="\"/cgi-bin/lgtmap.cgi\" => \"$cgi\""
  [ -z "$stat" ] || aliases+=", \"/cgi-bin/lgtstat.cgi\" => \"$stat\""
  [ -z "$wms" ] || aliases+=", \"/cgi-bin/lgtwms.cgi\" => \"$wms\""
  [ -z "$samples" ] || aliases+=", \"/samples/\" => \"$samples/\""
  mkdir -p "$dir"
  {
    echo 'server.modules = ("mod_alias", "mod_cgi", "mod_setenv", "mod_accesslog")'
    echo "server.document-root = \"$docroot\""
    echo 'server.bind = "127.0.0.1"'
    echo "server.port = $port"
    echo "server.pid-file = \"$dir/lighttpd.pid\""
    echo "server.errorlog = \"$dir/lighttpd-error.log\""
    echo "accesslog.filename = \"$dir/lighttpd-access.log\""
    echo "server.upload-dirs = (\"$dir\")"
    echo 'index-file.names = ("index.html")'
    echo 'mimetype.assign = (".html" => "text/html; charset=utf-8", ".js" => "text/javascript; charset=utf-8",'
    echo '  ".mjs" => "text/javascript; charset=utf-8", ".css" => "text/css; charset=utf-8",'
    echo '  ".json" => "application/json", ".png" => "image/png", ".svg" => "image/svg+xml",'
    echo '  ".ico" => "image/x-icon", ".txt" => "text/plain; charset=utf-8")'
    echo "alias.url = ($aliases)"
    echo '$HTTP["url"] =~ "^/cgi-bin/lgt(map|stat|wms)\.cgi$" { cgi.assign = ("" => "") }'
    echo "setenv.add-environment = (\"TZ\" => \"$(data_zone)\")"
    echo "setenv.add-response-header = (\"X-Lgtmap-Time-Zone\" => \"$(data_zone)\")"
  } >"$dir/lighttpd.conf"
}

# start_lighttpd DIR PORT [LIMIT_SECONDS]: starts lighttpd with DIR/lighttpd.conf in
# the background and waits until it answers; sets LIGHTTPD_PID. With a
# limit, the server is stopped after that many seconds whatever happens.
start_lighttpd() {
  local dir=$1 port=$2 limit=${3:-}
  local bin
  bin=$(lighttpd_bin)
  "$bin" -tt -f "$dir/lighttpd.conf" >"$dir/lighttpd-check.log" 2>&1 || { cat "$dir/lighttpd-check.log" >&2; return 1; }
  if [ -n "$limit" ]; then
    timeout "$limit" "$bin" -D -f "$dir/lighttpd.conf" </dev/null >>"$dir/lighttpd-error.log" 2>&1 &
  else
    "$bin" -D -f "$dir/lighttpd.conf" </dev/null >>"$dir/lighttpd-error.log" 2>&1 &
  fi
  LIGHTTPD_PID=$!
  local i
  for i in $(seq 100); do
    if ! kill -0 "$LIGHTTPD_PID" 2>/dev/null; then
      tail -5 "$dir/lighttpd-error.log" >&2
      return 1
    fi
    if ! port_is_free "$port"; then return 0; fi
    sleep 0.1
  done
  echo "lighttpd did not start on port $port" >&2
  return 1
}

# stop_lighttpd: stops the server that start_lighttpd started.
stop_lighttpd() {
  if [ -n "${LIGHTTPD_PID:-}" ]; then
    kill "$LIGHTTPD_PID" 2>/dev/null || true
    wait "$LIGHTTPD_PID" 2>/dev/null || true
    LIGHTTPD_PID=
  fi
}

# cgi_body FILE: the body of a CGI response held in FILE (after the blank line).
cgi_body() {
  perl -0777 -ne 'my $p = index($_, "\r\n\r\n"); print substr($_, $p < 0 ? length($_) : $p + 4)' "$1"
}

# write_test_tree ROOT SRC DAY: the serving tests' tree under ROOT: the
# colour table of SRC (unless one is there; it stays, other tests may read
# it meanwhile) and a raw day file of network M for DAY (YYYYMMDD) with 200
# strikes at noon. Prints the raw file's path. A colour table it makes is
# dated a while ago: Last-Modified is sent once a whole second lies between
# the newest input and the answer, so a fresh one would make two answers of
# the same second differ.
write_test_tree() {
  local root=$1 src=$2 day=$3 col raw
  col=$root/DATA/CONFIG/COL/qnv_lgtn_tarsk.col
  if [ ! -f "$col" ]; then
    mkdir -p "$(dirname "$col")"
    cp "$src/data/qnv_lgtn_tarsk.col" "$col.tree.$$"
    mv -f "$col.tree.$$" "$col"
    touch -d "2 minutes ago" "$col"
  fi
  raw=$root/DATA/INPUT/LGT/${day:0:4}/LGT_QNV_$day.asc
  mkdir -p "$(dirname "$raw")"
  awk -v d="${day:4:2}/${day:6:2}/${day:2:2}" 'BEGIN { for (i = 0; i < 200; i++)
    printf "%s 12:%02d:%02d.500 %.4f %.4f -15.0 0 0.0 0.0 0.0 0 0.0 7 G\n", d, i % 60, i % 60,
           37 + (i % 17) * 0.05, 126.5 + (i % 23) * 0.04 }' >"$raw"
  echo "$raw"
}
