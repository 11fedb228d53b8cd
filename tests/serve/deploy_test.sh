#!/usr/bin/env bash
# Serves the picture program and the viewer page through one web server with
# the shipped files of deploy/, installed as an operator installs them
# (cmake --install into a staging folder), on a loopback port. The server
# starts as root and runs its workers as www-data, as Debian runs them; its
# main configuration is a copy of what Debian's stock one sets that matters
# here, so that nothing on this machine's own configuration counts.
#
# Apache is running before its file and modules are enabled, as on a
# machine that serves other sites, and then gets the reload or restart the
# file's steps name.
#
# Checks: a real-time, a day and a year picture, a bad request, the
# redirect of a query not in canonical form, the viewer page and its
# files: status, content type, cache headers, bodies equal to the
# program's own output; the same for the
# activity numbers (a real-time and a day answer, a bad request); the map
# service's capabilities (naming the server's address), a map, a bad
# request and the web map page with its Leaflet; the
# program's standard error in the server's log, without the per-request
# lines; TZ, LGT_TIME_LIMIT and LGT_DIAGNOSTICS reaching the programs, run
# as www-data, two requests at once; the page loading its picture in
# Chromium (when installed); the server's CGI timeout above the program's
# own limit; and the server gone at the end.
#
# usage: deploy_test.sh lighttpd|apache|nginx CGI DATA_ROOT SOURCE_DIR BUILD_DIR WORK_DIR CGI_DIR SHARE_DIR STAT_CGI
#          WMS_CGI
#   CGI_DIR, SHARE_DIR: where the build installs the CGI and share/lgtmap;
#   CGI, STAT_CGI and WMS_CGI: the picture, numbers and map service
#   programs built for DATA_ROOT.
set -euo pipefail
server=$1 cgi=$(realpath "$2") root=$3 src=$(realpath "$4") build=$5 work=$6 cgidir=$7 sharedir=$8
stat=$(realpath "$9") wms=$(realpath "${10}")
. "$src/scripts/serve-lib.sh"
user=www-data

fail=0 passed=0
check() {  # check NAME CONDITION-RESULT
  if [ "$2" = 0 ]; then passed=$((passed + 1)); else echo "FAIL: $server: $1" >&2; fail=$((fail + 1)); fi
}
yes_if() { if "$@"; then echo 0; else echo 1; fi; }
all_of() { eval "$1"; }  # all_of 'CONDITION && CONDITION': one condition for yes_if
lacks() { ! grep -qi "$1" "$2"; }  # lacks PATTERN FILE

rm -rf "$work"
mkdir -p "$work"
chmod 755 "$work"
created=()
# cleanup: the servers (start_group's groups), then the files made outside $work.
cleanup() {
  local f
  stop_groups
  for f in ${created[@]+"${created[@]}"}; do rm -f "$f"; rmdir "$(dirname "$f")" 2>/dev/null || true; done
}
trap cleanup EXIT

# wait_for_port PORT: until a server listens on PORT (10 s at most).
wait_for_port() {
  for _ in $(seq 100); do port_is_free "$1" || return 0; sleep 0.1; done
  return 1
}

# start LIMIT CMD...: a server in a process group of its own (start_group),
# its output in $work/server.out.
start() { start_group "$1" "$work/server.out" "${@:2}"; }

# The files the web server reads must be readable by its user.
if [ "$(id -u)" != 0 ]; then echo "SKIP: needs root (the server drops to $user)"; exit 77; fi
if ! runuser -u "$user" -- test -x "$work"; then
  echo "SKIP: $user cannot reach $work; build in a folder all users may enter"; exit 77
fi

# The tests' tree: a colour table (unless one is there; it stays, other tests
# may read it meanwhile) and one raw day file of a date of this server's own.
case $server in lighttpd) day=20310316 ;; apache) day=20310317 ;; nginx) day=20310318 ;; *) exit 2 ;; esac
col=$root/DATA/CONFIG/COL/qnv_lgtn_tarsk.col
raw=$(write_test_tree "$root" "$src" "$day")
created+=("$raw")
check "$user reads the tests' tree" "$(yes_if runuser -u "$user" -- test -r "$raw" -a -r "$col")"

# Installed as an operator would, into a staging folder; the test's program
# (compiled for the tests' tree) takes the installed program's place.
dest=$work/dest
DESTDIR=$dest cmake --install "$build" >"$work/install.log"
for f in "$cgidir/lgtmap.cgi" "$cgidir/lgtstat.cgi" "$cgidir/lgtwms.cgi" /bin/lgt_accumulate /bin/lgt_check \
         "$sharedir/web/index.html" "$sharedir/web/map.html" "$sharedir/deploy/nginx/lgtmap"; do
  line=$(grep -m1 -- "$f\$" "$build/install_manifest.txt" || true)
  check "installed: $f" "$(yes_if all_of '[ -n "$line" ] && [ -s "$dest$line" ]')"
done
install -m 755 "$cgi" "$dest$cgidir/lgtmap.cgi"
install -m 755 "$stat" "$dest$cgidir/lgtstat.cgi"
install -m 755 "$wms" "$dest$cgidir/lgtwms.cgi"
deploy=$dest$sharedir/deploy
# stage FILE OUT: a deploy file with the installed paths moved under the staging folder.
stage() {
  sed -e "s|$sharedir|$dest$sharedir|g" -e "s|$cgidir|$dest$cgidir|g" "$1" >"$2"
}

port=$(free_port $((20000 + RANDOM % 20000)))
base=http://127.0.0.1:$port
page=/lgtmap/
# Logs in a folder of the server's user, as Debian's /var/log/<server>.
log=$work/log
mkdir -p "$work/conf-enabled" "$work/htdocs" "$work/run" "$log"
chown "$user" "$log"
echo '<p>default site</p>' >"$work/htdocs/index.html"

case $server in
lighttpd)
  stage "$deploy/lighttpd/50-lgtmap.conf" "$work/conf-enabled/50-lgtmap.conf"
  sed -i "s|/var/log/lighttpd/breakage.log|$log/breakage.log|" "$work/conf-enabled/50-lgtmap.conf"
  mkdir -p "$work/uploads" && chown "$user" "$work/uploads"
  conf=$work/lighttpd.conf
  cat >"$conf" <<EOF
server.modules = ("mod_indexfile", "mod_access", "mod_alias", "mod_redirect")
server.document-root = "$work/htdocs"
server.upload-dirs = ("$work/uploads")
server.errorlog = "$log/error.log"
server.pid-file = "$work/run/lighttpd.pid"
server.username = "$user"
server.groupname = "$user"
server.bind = "127.0.0.1"
server.port = $port
server.http-parseopts = (
  "header-strict" => "enable", "host-strict" => "enable", "host-normalize" => "enable",
  "url-normalize-unreserved" => "enable", "url-normalize-required" => "enable",
  "url-ctrls-reject" => "enable", "url-path-2f-decode" => "enable", "url-path-dotseg-remove" => "enable",
)
index-file.names = ("index.php", "index.html")
url.access-deny = ("~", ".inc")
static-file.exclude-extensions = (".php", ".pl", ".fcgi")
include_shell "/usr/share/lighttpd/create-mime.conf.pl"
server.modules += ("mod_accesslog")
accesslog.filename = "$log/access.log"
include "$work/conf-enabled/*.conf"
server.modules += ("mod_dirlisting", "mod_staticfile")
EOF
  errlog=$log/breakage.log
  lighttpd -tt -f "$conf" >"$work/conftest.log" 2>&1 || cat "$work/conftest.log" >&2
  check "lighttpd accepts the file beside Debian's settings" "$(yes_if lighttpd -tt -f "$conf")"
  # mod_cgi has no limit on processes: the connection limit is the bound.
  check "the file bounds the server's connections, and so its programs" \
    "$(yes_if grep -Eq '^server\.max-connections = [1-9][0-9]*$' "$work/conf-enabled/50-lgtmap.conf")"
  start 240 lighttpd -D -f "$conf"
  limit_conf=$work/conf-enabled/50-lgtmap.conf
  timeout_s=$(sed -n 's/.*"read-timeout" *=> *\([0-9]*\).*/\1/p' "$limit_conf")
  ;;
apache)
  mods=/usr/lib/apache2/modules
  conf=$work/apache2.conf
  mkdir -p "$work/mods-enabled"
  {
    echo "ServerRoot $work"
    echo "ServerName 127.0.0.1"
    echo "Listen 127.0.0.1:$port"
    echo "PidFile $work/run/apache2.pid"
    echo "DefaultRuntimeDir $work/run"
    echo "Mutex file:$work/run default"
    echo "Timeout 300"
    echo "User $user"
    echo "Group $user"
    echo "ErrorLog $log/error.log"
    echo "LogLevel warn"
    # Debian's default modules; those the file asks for are enabled below,
    # on the running server.
    for m in mpm_event access_compat alias authz_core authz_host authn_core dir env mime setenvif; do
      echo "LoadModule ${m}_module $mods/mod_$m.so"
    done
    echo "IncludeOptional $work/mods-enabled/*.load"
    echo "TypesConfig /etc/mime.types"
    echo "DirectoryIndex index.html"
    printf '<IfModule mod_cgid.c>\n  ScriptSock %s\n</IfModule>\n' "$work/run/cgisock"
    cat <<EOF
<Directory />
  Options FollowSymLinks
  AllowOverride None
  Require all denied
</Directory>
<Directory /usr/share>
  AllowOverride None
  Require all granted
</Directory>
<Directory /var/www/>
  Options Indexes FollowSymLinks
  AllowOverride None
  Require all granted
</Directory>
DocumentRoot $work/htdocs
LogFormat "%h %l %u %t \"%r\" %>s %O" common
CustomLog $log/access.log common
IncludeOptional $work/conf-enabled/*.conf
EOF
    # Debian's serve-cgi-bin.conf, enabled by default.
    echo "ScriptAlias /cgi-bin/ /usr/lib/cgi-bin/"
  } >"$conf"
  errlog=$log/error.log
  # Debian's Apache as it runs before the file is enabled; then the file's
  # own steps on the running server: a2enmod cgid headers, a2enconf lgtmap,
  # and the reload or restart they name.
  start 240 apache2 -f "$conf" -DFOREGROUND
  wait_for_port "$port" || true
  for m in cgid headers; do echo "LoadModule ${m}_module $mods/mod_$m.so" >"$work/mods-enabled/$m.load"; done
  stage "$deploy/apache2/lgtmap.conf" "$work/conf-enabled/lgtmap.conf"
  apache2 -t -f "$conf" >"$work/conftest.log" 2>&1 || cat "$work/conftest.log" >&2
  check "Apache accepts the file beside Debian's settings" "$(yes_if apache2 -t -f "$conf")"
  action=$(sed -n 's/^#.*systemctl \(reload\|restart\) apache2.*/\1/p' "$deploy/apache2/lgtmap.conf" | head -1)
  check "the file's steps end with '${action:-?}' of apache2" "$(yes_if [ -n "$action" ])"
  if [ "$action" = reload ]; then
    apache2 -f "$conf" -k graceful  # what systemctl reload apache2 does
  else
    stop_group "${pgids[-1]}"       # systemctl restart apache2: stop, then start
    for _ in $(seq 100); do port_is_free "$port" && break; sleep 0.1; done
    start 240 apache2 -f "$conf" -DFOREGROUND
  fi
  limit_conf=$work/conf-enabled/lgtmap.conf
  timeout_s=$(sed -n 's/^ *CGIDScriptTimeout *\([0-9]*\).*/\1/p' "$limit_conf")
  ;;
nginx)
  page=/
  mkdir -p "$work/sites-enabled" "$work/tmp"
  stage "$deploy/nginx/lgtmap" "$work/sites-enabled/lgtmap"
  sed -i -e "s|^\( *\)listen 8080;|\1listen 127.0.0.1:$port;|" -e '/listen \[::\]:8080;/d' \
         -e "s|unix:/run/fcgiwrap.socket|unix:$work/run/fcgiwrap.socket|" "$work/sites-enabled/lgtmap"
  # Debian's default site, on a port of its own here.
  other=$(free_port $((port + 1)))
  cat >"$work/sites-enabled/default" <<EOF
server {
  listen 127.0.0.1:$other default_server;
  root $work/htdocs;
  index index.html index.htm index.nginx-debian.html;
  server_name _;
  location / { try_files \$uri \$uri/ =404; }
}
EOF
  # Debian's fastcgi_params.
  cat >"$work/fastcgi_params" <<'EOF'
fastcgi_param QUERY_STRING $query_string;
fastcgi_param REQUEST_METHOD $request_method;
fastcgi_param CONTENT_TYPE $content_type;
fastcgi_param CONTENT_LENGTH $content_length;
fastcgi_param SCRIPT_NAME $fastcgi_script_name;
fastcgi_param REQUEST_URI $request_uri;
fastcgi_param DOCUMENT_URI $document_uri;
fastcgi_param DOCUMENT_ROOT $document_root;
fastcgi_param SERVER_PROTOCOL $server_protocol;
fastcgi_param REQUEST_SCHEME $scheme;
fastcgi_param HTTPS $https if_not_empty;
fastcgi_param GATEWAY_INTERFACE CGI/1.1;
fastcgi_param SERVER_SOFTWARE nginx/$nginx_version;
fastcgi_param REMOTE_ADDR $remote_addr;
fastcgi_param REMOTE_PORT $remote_port;
fastcgi_param SERVER_ADDR $server_addr;
fastcgi_param SERVER_PORT $server_port;
fastcgi_param SERVER_NAME $server_name;
fastcgi_param REDIRECT_STATUS 200;
EOF
  conf=$work/nginx.conf
  cat >"$conf" <<EOF
user $user;
worker_processes 2;
pid $work/run/nginx.pid;
error_log $log/error.log;
events { worker_connections 64; }
http {
  sendfile on;
  types {
    text/html html; text/css css; application/javascript js mjs; image/png png;
    application/json json; image/svg+xml svg;
  }
  default_type application/octet-stream;
  access_log $log/access.log;
  client_body_temp_path $work/tmp/body;
  fastcgi_temp_path $work/tmp/fastcgi;
  proxy_temp_path $work/tmp/proxy;
  uwsgi_temp_path $work/tmp/uwsgi;
  scgi_temp_path $work/tmp/scgi;
  gzip on;
  include $work/sites-enabled/*;
}
EOF
  errlog=$log/error.log
  # fcgiwrap as its systemd unit runs it (User=www-data), with the drop-in's
  # command line, on a socket of the test's own instead of the unit's.
  read -r -a fcgi < <(sed -n 's/^ExecStart=\(..*\)$/\1/p' "$deploy/nginx/fcgiwrap.service.d/lgtmap.conf")
  check "the drop-in names fcgiwrap with several workers" \
        "$(yes_if all_of '[ "${fcgi[0]:-}" = /usr/sbin/fcgiwrap ] && printf "%s\n" "${fcgi[@]}" | grep -x -- -c >/dev/null')"
  chown "$user" "$work/run"
  start 240 runuser -u "$user" -- "${fcgi[@]}" -s "unix:$work/run/fcgiwrap.socket"
  nginx -t -p "$work" -c "$conf" >"$work/conftest.log" 2>&1 || cat "$work/conftest.log" >&2
  check "nginx accepts the site beside Debian's default" "$(yes_if nginx -t -p "$work" -c "$conf")"
  start 240 nginx -p "$work" -c "$conf" -g 'daemon off;'
  limit_conf=$work/sites-enabled/lgtmap
  timeout_s=$(sed -n 's/^ *fastcgi_read_timeout *\([0-9]*\)s;.*/\1/p' "$limit_conf")
  ;;
esac

limit_s=$(grep -o 'LGT_TIME_LIMIT"\? *\(=> *"\)\?[0-9]*' "$limit_conf" | grep -o '[0-9]*$' | head -1)
check "CGI timeout ${timeout_s:-?} s above the program's limit ${limit_s:-?} s" \
      "$(yes_if all_of '[ -n "$limit_s" ] && [ -n "$timeout_s" ] && [ "$timeout_s" -gt "$limit_s" ]')"

up=1
wait_for_port "$port" && up=0
check "$server answers on $port" $up
if [ $up != 0 ]; then tail -20 "$work/server.out" "$log/error.log" 2>/dev/null >&2; exit 1; fi
[ "$server" != nginx ] || for _ in $(seq 50); do [ -S "$work/run/fcgiwrap.socket" ] && break; sleep 0.1; done

# The page and its files, from the staging folder's copy.
web=$dest$sharedir/web
check "the page is installed without its tests and development packages" \
      "$(yes_if all_of '[ -f "$web/index.html" ] && [ ! -e "$web/test" ] && [ ! -e "$web/package.json" ] && [ ! -e "$web/node_modules/playwright-core" ]')"
files=(index.html css/viewer.css js/viewer.js js/query.js map.html js/wms-map.js)
# The web map page's Leaflet, where npm has installed it in the source tree.
leaflet=node_modules/leaflet/dist/leaflet-src.esm.js
if [ -f "$src/web/$leaflet" ]; then files+=("$leaflet"); else echo "note: no $leaflet in the source tree (npm ci in web/)"; fi
for f in "${files[@]}"; do
  url=$base$page$f
  [ "$f" = index.html ] && url=$base$page
  code=$(curl -s --max-time 20 -D "$work/h" -o "$work/b" -w '%{http_code}' "$url" || echo 000)
  check "GET $url: $code" "$(yes_if [ "$code" = 200 ])"
  check "$f as installed" "$(yes_if cmp -s "$web/$f" "$work/b")"
  case $f in
    *.html) type='text/html' ;;
    *.css) type='text/css' ;;
    *.js) type='(text|application)/javascript' ;;
  esac
  check "$f type $(grep -i '^content-type:' "$work/h" | tr -d '\r')" \
        "$(yes_if grep -Eqi "^content-type: $type" "$work/h")"  check "$f names the data's zone" "$(yes_if grep -qi '^x-lgtmap-time-zone: Asia/Seoul' "$work/h")"
done

if [ "$page" != / ]; then
  location=$(curl -s --max-time 20 -o /dev/null -w '%{http_code} %{redirect_url}' "$base${page%/}" || true)
  check "GET ${page%/}: '$location'" "$(yes_if [ "$location" = "301 $base$page" ])"
fi

# header_field NAME FILE: the value of a header line (max-age numbers as N,
# since a lifetime counts down from second to second).
header_field() {
  grep -ai "^$1:" "$2" | tr -d '\r' | sed 's/^[^:]*: *//; s/max-age=[0-9]*/max-age=N/' || true
}

# served_like_program PROGRAM SCRIPT QUERY STEM LABEL STATUS: PROGRAM's own
# answer to QUERY ($work/STEM.direct, its body STEM.direct-body) and the
# server's answer at /cgi-bin/SCRIPT (STEM.headers, STEM.body): the status
# is STATUS, the body and the cache policy are the program's.
served_like_program() {
  local program=$1 script=$2 q=$3 stem=$work/$4 label=$5 status=$6 code want cache
  TZ=Asia/Seoul LGT_TIME_LIMIT=20 QUERY_STRING=$q "$program" >"$stem.direct" 2>/dev/null || true
  cgi_body "$stem.direct" >"$stem.direct-body"
  code=$(curl -s --max-time 30 -D "$stem.headers" -o "$stem.body" -w '%{http_code}' \
              "$base/cgi-bin/$script?$q" || echo 000)
  check "status of $label: $code, want $status" "$(yes_if [ "$code" = "$status" ])"
  check "body of $label equals the program's" "$(yes_if cmp -s "$stem.direct-body" "$stem.body")"
  want=$(header_field cache-control "$stem.direct")
  cache=$(header_field cache-control "$stem.headers")
  check "cache of $label: '${cache:-none}', the program's '$want'" "$(yes_if all_of '[ -n "$want" ] && [ "$cache" = "$want" ]')"
}

# Pictures and a bad request: status, type, bytes, and the program's own
# cache policy and validators passed through; a revalidation gets a 304.
head='150&80&600&640&600&640'
queries=("N&M&R&${day}1230&60&N&$head" "N&M&D&${day}0000&0&N&$head"
         "N&M&Y&${day:0:4}01010000&0&N&$head" "N&M&R&${day}12&60&N&$head")
want_status=(200 200 200 400)
for k in "${!queries[@]}"; do
  q=${queries[$k]}
  served_like_program "$cgi" lgtmap.cgi "$q" "picture.$k" "$q" "${want_status[$k]}"
  check "$q names the data's zone" "$(yes_if grep -qi '^x-lgtmap-time-zone: Asia/Seoul' "$work/picture.$k.headers")"
  if [ "${want_status[$k]}" = 200 ]; then
    etag=$(header_field etag "$work/picture.$k.direct")
    check "ETag of $q: '$(header_field etag "$work/picture.$k.headers")', the program's '$etag'" \
          "$(yes_if all_of '[ -n "$etag" ] && [ "$(header_field etag "$work/picture.$k.headers")" = "$etag" ]')"
    code=$(curl -s --max-time 30 -o /dev/null -w '%{http_code}' -H "If-None-Match: $etag" \
                "$base/cgi-bin/lgtmap.cgi?$q" || echo 000)
    check "revalidation of $q: $code, want 304" "$(yes_if [ "$code" = 304 ])"
    check "type of $q" "$(yes_if grep -qi '^content-type: image/png' "$work/picture.$k.headers")"
    check "PNG of $q" "$(yes_if [ "$(head -c 8 "$work/picture.$k.body" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ])"
  else
    check "type of $q" "$(yes_if grep -qi '^content-type: text/plain' "$work/picture.$k.headers")"
    check "no Expires on $q" "$(yes_if lacks '^expires:' "$work/picture.$k.headers")"
  fi
done

# A query not in canonical form: the program's redirect passes through.
q="N&M&RX&${day}1230&60&N&$head&"
redirect=$(curl -s --max-time 30 -o /dev/null -w '%{http_code} %{redirect_url}' "$base/cgi-bin/lgtmap.cgi?$q" || true)
check "redirect of $q: '$redirect'" \
      "$(yes_if [ "$redirect" = "301 $base/cgi-bin/lgtmap.cgi?N&M&R&${day}1230&60&N&$head" ])"

# The activity numbers of the same queries (with a point), and a bad one:
# the program's cache policy, JSON bodies equal to the program's own.
stat_queries=("N&M&R&${day}1230&60&N&$head&lat=37.4&lon=127" "N&M&D&${day}0000&0&N&$head"
              "N&M&R&${day}1230&60&N&$head&lat=37.4")
want_status=(200 200 400)
for k in "${!stat_queries[@]}"; do
  q=${stat_queries[$k]}
  served_like_program "$stat" lgtstat.cgi "$q" "numbers.$k" "numbers $q" "${want_status[$k]}"
  check "numbers $q name the data's zone" "$(yes_if grep -qi '^x-lgtmap-time-zone: Asia/Seoul' "$work/numbers.$k.headers")"
  if [ "${want_status[$k]}" = 200 ]; then
    check "type of numbers $q" "$(yes_if grep -qi '^content-type: application/json' "$work/numbers.$k.headers")"
    check "numbers of $q: JSON" "$(yes_if grep -q '^{"network":"M","period":"[RD]",.*}$' "$work/numbers.$k.body")"
  else
    check "type of numbers $q" "$(yes_if grep -qi '^content-type: text/plain' "$work/numbers.$k.headers")"
    check "no Expires on numbers $q" "$(yes_if lacks '^expires:' "$work/numbers.$k.headers")"
  fi
done

# The map service: capabilities naming this server's address, a map with
# the program's own bytes and cache policy (and a revalidation), a bad
# request's exception report with its 400.
wms_base="SERVICE=WMS&VERSION=1.3.0"
code=$(curl -s --max-time 30 -D "$work/wms-caps-headers" -o "$work/wms-caps" -w '%{http_code}' \
            "$base/cgi-bin/lgtwms.cgi?$wms_base&REQUEST=GetCapabilities" || echo 000)
check "map service capabilities: $code" "$(yes_if [ "$code" = 200 ])"
check "capabilities type" "$(yes_if grep -qi '^content-type: text/xml' "$work/wms-caps-headers")"
check "capabilities name the service at $base/cgi-bin/lgtwms.cgi" \
      "$(yes_if grep -qF "xlink:href=\"$base/cgi-bin/lgtwms.cgi?" "$work/wms-caps")"
wms_queries=("$wms_base&REQUEST=GetMap&LAYERS=M_realtime,maplines&STYLES=&CRS=EPSG:4326&BBOX=33,124,40,131&WIDTH=200&HEIGHT=200&FORMAT=image/png&TIME=${day:0:4}-${day:4:2}-${day:6:2}T03:30Z"
             "$wms_base&REQUEST=GetMap&LAYERS=M_realtime&STYLES=&CRS=EPSG:3857&BBOX=13.3e6,3.6e6,14.9e6,5.4e6&WIDTH=256&HEIGHT=256&FORMAT=image/png&TRANSPARENT=TRUE&TIME=${day:0:4}-${day:4:2}-${day:6:2}T03:30Z"
             "$wms_base&REQUEST=GetMap&LAYERS=M_realtime&STYLES=&CRS=EPSG:9999&BBOX=0,0,1,1&WIDTH=20&HEIGHT=20&FORMAT=image/png")
want_status=(200 200 400)
for k in "${!wms_queries[@]}"; do
  q=${wms_queries[$k]}
  served_like_program "$wms" lgtwms.cgi "$q" "map.$k" "map $k" "${want_status[$k]}"
  if [ "${want_status[$k]}" = 200 ]; then
    check "type of map $k" "$(yes_if grep -qi '^content-type: image/png' "$work/map.$k.headers")"
    etag=$(header_field etag "$work/map.$k.direct")
    code=$(curl -s --max-time 30 -o /dev/null -w '%{http_code}' -H "If-None-Match: $etag" \
                "$base/cgi-bin/lgtwms.cgi?$q" || echo 000)
    check "revalidation of map $k: $code, want 304" "$(yes_if all_of '[ -n "$etag" ] && [ "$code" = 304 ]')"
  else
    check "type of map $k" "$(yes_if grep -qi '^content-type: text/xml' "$work/map.$k.headers")"
  fi
done

# The program's standard error reaches the server's log: a refused
# request's line, and no per-request lines (the files set LGT_DIAGNOSTICS=0).
refused=$(head -n1 "$work/picture.3.body")
for _ in $(seq 20); do grep -qF -- "$refused" "$errlog" 2>/dev/null && break; sleep 0.1; done
check "the program's standard error in $(basename "$errlog"): '$refused'" \
      "$(yes_if all_of '[ -n "$refused" ] && grep -qF -- "$refused" "$errlog"')"
check "no per-request lines in $(basename "$errlog")" "$(yes_if lacks 'nDispX' "$errlog")"

# The page in Chromium loads a picture: the server's access log shows the
# program's 200 for the request the page made.
if command -v chromium >/dev/null; then
  : >"$work/access.log.before"
  cp "$log/access.log" "$work/access.log.before" 2>/dev/null || true
  q="N%26M%26D%26${day}0000%260%26N%26150%2680%26600%26640%26600%26640"
  sandbox=()
  [ "$(id -u)" != 0 ] || sandbox=(--no-sandbox)
  timeout 60 chromium --headless --disable-gpu --disable-quic --no-first-run --disable-background-networking \
    --disable-component-update --disable-sync "${sandbox[@]}" --user-data-dir="$work/chromium" \
    --virtual-time-budget=15000 --dump-dom "$base$page?q=$q" >"$work/dom.html" 2>"$work/chromium.log" || true
  got=1
  for _ in $(seq 50); do  # lighttpd writes its access log a moment later
    if { diff "$work/access.log.before" "$log/access.log" || true; } |
       grep -E '^>.*"GET /cgi-bin/lgtmap\.cgi\?[^ ]*&D&'"$day"'[^ ]* HTTP/1\.1" 200 ' >/dev/null; then got=0; break; fi
    sleep 0.1
  done
  check "the page asked for a picture and got it" $got
  check "the page's picture element in the page" "$(yes_if grep -q 'id="picture"' "$work/dom.html")"
else
  echo "note: chromium not installed; the page was not loaded in a browser"
fi

# The environment the server gives the program, and two requests at once:
# a stand-in program that reports what it sees and waits for a second copy.
meet=$work/meet
mkdir -p "$meet" && chown "$user" "$meet"
cat >"$dest$cgidir/lgtmap.cgi" <<EOF
#!/bin/sh
printf 'Content-type: text/plain\r\n\r\n'
printf 'TZ=%s LGT_TIME_LIMIT=%s LGT_DIAGNOSTICS=%s user=%s\n' "\$TZ" "\$LGT_TIME_LIMIT" "\$LGT_DIAGNOSTICS" "\$(id -un)"
case "\$QUERY_STRING" in
  meet*)
    : >"$meet/\$QUERY_STRING"
    i=0
    while [ \$i -lt 150 ]; do
      [ "\$(ls "$meet" | wc -l)" -ge 2 ] && { echo together; exit 0; }
      sleep 0.1; i=\$((i + 1))
    done
    echo alone ;;
esac
EOF
chmod 755 "$dest$cgidir/lgtmap.cgi"
cp "$dest$cgidir/lgtmap.cgi" "$dest$cgidir/lgtstat.cgi"
cp "$dest$cgidir/lgtmap.cgi" "$dest$cgidir/lgtwms.cgi"
for program in lgtmap lgtstat lgtwms; do
  env_seen=$(curl -s --max-time 30 "$base/cgi-bin/$program.cgi?env" || true)
  check "$program environment '$env_seen'" "$(yes_if [ "$env_seen" = "TZ=Asia/Seoul LGT_TIME_LIMIT=20 LGT_DIAGNOSTICS=0 user=$user" ])"
done
curl -s --max-time 30 -o "$work/meet1" "$base/cgi-bin/lgtmap.cgi?meet1" &
c1=$!
curl -s --max-time 30 -o "$work/meet2" "$base/cgi-bin/lgtmap.cgi?meet2" &
c2=$!
wait $c1 $c2 || true
check "two requests run at once" "$(yes_if [ "$(tail -n1 "$work/meet1")$(tail -n1 "$work/meet2")" = togethertogether ])"

# The server's processes run as www-data, its master as root.
users=$(for g in "${pgids[@]}"; do ps -o user= -s "$g" 2>/dev/null; done | sort -u | tr '\n' ' ')
check "server processes run as: $users" "$(yes_if grep -qw "$user" <<<"$users")"

cleanup
pgids_left=0
for g in "${pgids[@]}"; do kill -0 -- "-$g" 2>/dev/null && pgids_left=1; done
check "$server stopped" "$(yes_if all_of '[ $pgids_left = 0 ] && port_is_free "$port"')"
pgids=()
echo "serve $server: $passed passed, $fail failed"
[ $fail = 0 ]
