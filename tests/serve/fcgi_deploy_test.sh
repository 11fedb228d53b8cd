#!/usr/bin/env bash
# Serves the FastCGI program through one web server with the files of
# deploy/ for it, on a loopback port, over the tests' tree: nginx and Apache
# connect to a socket spawn-fcgi made (as the systemd socket unit would),
# lighttpd starts the program itself. The program runs as www-data.
#
# Checks, each against the CGI program's own answer to the same request: a
# real-time picture, its numbers, a day picture, a bad request, the
# redirect of a query not in canonical form, a 304 to the ETag of an
# earlier answer, the health answer, the map service's map, cell value and
# refusal: status, the program's headers, body; and the program's standard
# error in the log the file names.
#
# usage: fcgi_deploy_test.sh lighttpd|apache|nginx FCGI CGI STAT_CGI DATA_ROOT SOURCE_DIR WORK_DIR WMS_CGI
set -euo pipefail
server=$1 fcgi=$(realpath "$2") cgi=$(realpath "$3") stat=$(realpath "$4") root=$5 src=$(realpath "$6") work=$(realpath -m "$7")
wms=$(realpath "$8")
. "$src/scripts/serve-lib.sh"
user=www-data

fail=0 passed=0
check() {  # check NAME CONDITION-RESULT
  if [ "$2" = 0 ]; then passed=$((passed + 1)); else echo "FAIL: $server: $1" >&2; fail=$((fail + 1)); fi
}
yes_if() { if "$@"; then echo 0; else echo 1; fi; }

if [ "$(id -u)" != 0 ]; then echo "SKIP: needs root (the program runs as $user)"; exit 77; fi
for tool in spawn-fcgi curl; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

rm -rf "$work"
mkdir -p "$work/run" "$work/log" "$work/htdocs"
chmod 755 "$work"
chown "$user" "$work/run" "$work/log"
if ! runuser -u "$user" -- test -x "$work"; then
  echo "SKIP: $user cannot reach $work; build in a folder all users may enter"; exit 77
fi
pgids=()
created=()
cleanup() {
  local g f
  for g in ${pgids[@]+"${pgids[@]}"}; do kill -TERM -- "-$g" 2>/dev/null || true; done
  for g in ${pgids[@]+"${pgids[@]}"}; do
    for _ in $(seq 50); do kill -0 -- "-$g" 2>/dev/null || break; sleep 0.1; done
    kill -KILL -- "-$g" 2>/dev/null || true
  done
  for f in ${created[@]+"${created[@]}"}; do rm -f "$f"; done
}
trap cleanup EXIT
start() {  # start LIMIT CMD...: in a process group of its own, ended at exit
  local limit=$1; shift
  setsid timeout "$limit" "$@" </dev/null >>"$work/server.out" 2>&1 &
  pgids+=($!)
}
wait_for_port() {
  for _ in $(seq 100); do port_is_free "$1" || return 0; sleep 0.1; done
  return 1
}

# The tests' tree: a colour table (unless one is there) and one raw day file
# of a date of this server's own, long past, so that the answers' lifetimes
# do not count seconds.
case $server in lighttpd) day=20230316 ;; apache) day=20230317 ;; nginx) day=20230318 ;; *) exit 2 ;; esac
col=$root/DATA/CONFIG/COL/qnv_lgtn_tarsk.col
raw=$(write_test_tree "$root" "$src" "$day")
created+=("$raw")
# Written a while ago: Last-Modified is sent once a whole second lies between
# the newest input and the answer, which would differ between two answers
# in the file's first second.
touch -d "2 minutes ago" "$raw"

port=$(free_port $((20000 + RANDOM % 20000)))
base=http://127.0.0.1:$port
sock=$work/run/fcgi.sock
# stage FILE OUT: a deploy file with the program, its socket, the port and
# the logs in the test's places.
stage() {
  sed -e "s|/usr/local/bin/lgtmap.fcgi|$fcgi|g" -e "s|/run/lgtmap/fcgi.sock|$sock|g" \
      -e "s|/run/lighttpd/lgtmap-fcgi.socket|$sock|g" -e "s|listen 8080;|listen 127.0.0.1:$port;|" \
      -e "/listen \[::\]:8080;/d" -e "s|/usr/local/share/lgtmap/web|$src/web|g" "$1" >"$2"
}
# The settings the files give the program, for the reference runs of the CGI.
env_of_file=(TZ=Asia/Seoul LGT_TIME_LIMIT=20 LGT_DIAGNOSTICS=0 LGT_FEED_DELAY=120 LGT_ACCUMULATE_EVERY=300)
spawn() {  # the program on its socket, as the systemd units start it
  local args
  args=$(sed -n 's|^ExecStart=/usr/local/bin/lgtmap.fcgi ||p' "$src/deploy/fastcgi/lgtmap-fcgi.service")
  # shellcheck disable=SC2086
  start 200 env "${env_of_file[@]}" spawn-fcgi -n -s "$sock" -M 0660 -u "$user" -g "$user" -U "$user" -G "$user" \
    -- "$fcgi" $args
  for _ in $(seq 100); do [ -S "$sock" ] && break; sleep 0.1; done
}

case $server in
nginx)
  stage "$src/deploy/nginx/lgtmap-fcgi" "$work/site"
  cp /etc/nginx/fastcgi_params "$work/fastcgi_params"
  cat >"$work/nginx.conf" <<EOF
user $user;
worker_processes 2;
pid $work/run/nginx.pid;
error_log $work/log/error.log;
events { worker_connections 256; }
http {
  include /etc/nginx/mime.types;
  access_log $work/log/access.log;
  client_body_temp_path $work/run/body;
  fastcgi_temp_path $work/run/fastcgi;
  proxy_temp_path $work/run/proxy;
  uwsgi_temp_path $work/run/uwsgi;
  scgi_temp_path $work/run/scgi;
  include $work/site;
}
EOF
  spawn
  start 200 nginx -p "$work" -c "$work/nginx.conf" -g 'daemon off;'
  ;;
lighttpd)
  stage "$src/deploy/lighttpd/50-lgtmap-fcgi.conf" "$work/50-lgtmap-fcgi.conf"
  sed -i "s|/var/log/lighttpd/breakage.log|$work/log/breakage.log|" "$work/50-lgtmap-fcgi.conf"
  mkdir -p "$work/uploads" && chown "$user" "$work/uploads"
  cat >"$work/lighttpd.conf" <<EOF
server.modules = ("mod_indexfile", "mod_access", "mod_alias", "mod_redirect")
server.document-root = "$work/htdocs"
server.upload-dirs = ("$work/uploads")
server.errorlog = "$work/log/error.log"
server.pid-file = "$work/run/lighttpd.pid"
server.username = "$user"
server.groupname = "$user"
server.bind = "127.0.0.1"
server.port = $port
include_shell "/usr/share/lighttpd/create-mime.conf.pl"
include "$work/50-lgtmap-fcgi.conf"
server.modules += ("mod_staticfile")
EOF
  check "lighttpd accepts the file" "$(yes_if lighttpd -tt -f "$work/lighttpd.conf")"
  start 200 lighttpd -D -f "$work/lighttpd.conf"
  ;;
apache)
  stage "$src/deploy/apache2/lgtmap-fcgi.conf" "$work/lgtmap-fcgi.conf"
  mods=/usr/lib/apache2/modules
  {
    echo "ServerRoot $work"
    echo "ServerName 127.0.0.1"
    echo "Listen 127.0.0.1:$port"
    echo "PidFile $work/run/apache2.pid"
    echo "DefaultRuntimeDir $work/run"
    echo "Mutex file:$work/run default"
    echo "User $user"
    echo "Group $user"
    echo "ErrorLog $work/log/error.log"
    echo "LogLevel warn"
    for m in mpm_event authz_core authz_host alias dir env mime setenvif headers proxy proxy_fcgi; do
      echo "LoadModule ${m}_module $mods/mod_$m.so"
    done
    echo "TypesConfig /etc/mime.types"
    echo "DocumentRoot $work/htdocs"
    echo "Include $work/lgtmap-fcgi.conf"
  } >"$work/apache2.conf"
  spawn
  check "Apache accepts the file" "$(yes_if apache2 -t -f "$work/apache2.conf")"
  start 200 apache2 -X -f "$work/apache2.conf"
  ;;
esac
check "$server listens" "$(yes_if wait_for_port "$port")"

# ask PROGRAM QUERY [CURL ARGS...]: the answer through the server into
# $work/http.{head,body}, and the CGI's own answer to the same request into
# $work/cgi.{head,body}.
ask() {
  local program=$1 query=$2; shift 2
  local inm="" a
  : >"$work/http.body"  # curl writes no file for an answer without a body
  curl -s -g -D "$work/http.head" -o "$work/http.body" "$@" "$base/cgi-bin/$program?$query" || true
  for a in "$@"; do case $a in If-None-Match:*) inm=${a#If-None-Match: } ;; esac; done
  local exe=$cgi
  [ "$program" = lgtstat.cgi ] && exe=$stat
  [ "$program" = lgtwms.cgi ] && exe=$wms
  env -i "${env_of_file[@]}" QUERY_STRING="$query" SCRIPT_NAME="/cgi-bin/$program" GATEWAY_INTERFACE=CGI/1.1 \
    REQUEST_METHOD=GET ${inm:+HTTP_IF_NONE_MATCH="$inm"} "$exe" >"$work/cgi.out" 2>/dev/null || true
  python3 - "$work/cgi.out" "$work/cgi" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
head, _, body = data.partition(b"\r\n\r\n")
open(sys.argv[2] + ".head", "wb").write(head + b"\r\n")
open(sys.argv[2] + ".body", "wb").write(body)
PY
}
# header FILE NAME: the value of one header line.
header() { grep -i "^$2:" "$1" | head -n1 | sed -e 's/^[^:]*: *//' -e 's/\r$//' || true; }
# same NAME STATUS: the server's answer is the CGI's: the status, the
# program's headers and the body.
same() {
  local name=$1 want=$2 got cgi_status h loc
  got=$(head -n1 "$work/http.head" | awk '{print $2}')
  cgi_status=$(header "$work/cgi.head" Status | awk '{print $1}')
  check "$name: status $want (got $got, the CGI ${cgi_status:-200})" \
    "$(yes_if test "$got" = "$want" -a "${cgi_status:-200}" = "$want")"
  for h in Content-type Cache-Control ETag Last-Modified; do
    check "$name: $h as the CGI's" "$(yes_if [ "$(header "$work/http.head" "$h")" = "$(header "$work/cgi.head" "$h")" ])"
  done
  loc=$(header "$work/cgi.head" Location)
  if [ -n "$loc" ]; then
    case $(header "$work/http.head" Location) in *"$loc") check "$name: Location" 0 ;; *) check "$name: Location" 1 ;; esac
  fi
  check "$name: body as the CGI's" "$(yes_if cmp -s "$work/http.body" "$work/cgi.body")"
  if ((fail > 0)); then  # kept for a look
    for f in http.head http.body cgi.head cgi.body; do cp "$work/$f" "$work/failed.${name// /-}.$f"; done
  fi
}

rt="N&M&R&${day}1300&60&N&150&80&600&640&600&640"
ask lgtmap.cgi "$rt"
same "real-time picture" 200
check "real-time picture: a PNG" "$(yes_if grep -q PNG <(head -c4 "$work/http.body"))"
etag=$(header "$work/http.head" ETag)
ask lgtmap.cgi "$rt" -H "If-None-Match: $etag"
same "conditional request" 304
ask lgtstat.cgi "$rt"
same "real-time numbers" 200
check "numbers: 200 strikes" "$(yes_if grep -q '"total":200' "$work/http.body")"
ask lgtmap.cgi "N&M&D&${day}0000&0&N&150&80&600&640&600&640"
same "day picture" 200
ask lgtmap.cgi "N&M&R&${day}1300&060&N&150&80&600&640&600&640"
same "redirect" 301
ask lgtmap.cgi "N&M&R&${day}1300"
same "bad request" 400
ask lgtstat.cgi "N&M&R"
same "bad numbers request" 400
ask lgtmap.cgi health
health=$(header "$work/cgi.head" Status | awk '{print $1}')
same "health" "${health:-200}"
wms_rt="SERVICE=WMS&VERSION=1.3.0&LAYERS=M_realtime&STYLES=&CRS=EPSG:4326&BBOX=33,124,40,131&WIDTH=200&HEIGHT=200&TIME=${day:0:4}-${day:4:2}-${day:6:2}T04:00Z"
ask lgtwms.cgi "$wms_rt&REQUEST=GetMap&FORMAT=image/png"
same "map service map" 200
ask lgtwms.cgi "$wms_rt&REQUEST=GetFeatureInfo&QUERY_LAYERS=M_realtime&I=100&J=100&INFO_FORMAT=application/json"
same "map service cell value" 200
ask lgtwms.cgi "SERVICE=WMS&REQUEST=GetMap&LAYERS=M_day"
same "map service refusal" 400

# The program's standard error: a refused request's line.
case $server in lighttpd) errlog=$work/log/breakage.log ;; *) errlog=$work/server.out ;; esac
for _ in $(seq 20); do grep -q "slots, at least 12 needed" "$errlog" 2>/dev/null && break; sleep 0.1; done
check "the program's standard error reaches $errlog" "$(yes_if grep -q "slots, at least 12 needed" "$errlog")"

echo "$server: $passed checks passed, $fail failed"
if ((fail > 0)); then
  echo "--- server output" >&2; tail -n 30 "$work/server.out" >&2 || true
  echo "--- error log" >&2; tail -n 30 "$work/log/error.log" >&2 || true
  exit 1
fi
