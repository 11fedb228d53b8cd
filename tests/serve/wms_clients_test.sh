#!/usr/bin/env bash
# The map service of the demo build behind lighttpd on the loopback
# interface, over the demo tree, read by OWSLib and GDAL
# (tests/serve/wms_clients.py).
# usage: wms_clients_test.sh WMS_CGI DEMO_ROOT SOURCE_DIR WORK_DIR
set -euo pipefail
wms=$(realpath "$1") root=$(realpath "$2") src=$(realpath "$3") work=$4
. "$src/scripts/serve-lib.sh"
rm -rf "$work"
mkdir -p "$work"
trap stop_lighttpd EXIT
port=$(free_port $((20000 + RANDOM % 20000)))
# The picture program's place is taken by the map service; only it is called.
write_lighttpd_conf "$work" "$port" "$src/web" "$wms" "" "" "$wms"
start_lighttpd "$work" "$port" 300
TZ=$(data_zone) timeout 240 /usr/bin/python3 "$src/tests/serve/wms_clients.py" "http://127.0.0.1:$port" "$root" "$work"
