#!/usr/bin/env bash
# Serves the CGI with lighttpd on the loopback interface and checks that
# every answer over HTTP is byte for byte what the CGI writes when run
# directly with the same QUERY_STRING, and that the status lines match.
# usage: serve_test.sh CGI DATA_ROOT SOURCE_DIR WORK_DIR
set -euo pipefail
cgi=$(realpath "$1") root=$2 src=$(realpath "$3") work=$4
. "$src/scripts/serve-lib.sh"

fail=0 passed=0
check() {  # check NAME CONDITION-RESULT
  if [ "$2" = 0 ]; then passed=$((passed + 1)); else echo "FAIL: $1" >&2; fail=$((fail + 1)); fi
}

rm -rf "$work"
mkdir -p "$work"
created=()
cleanup() {
  stop_lighttpd
  local f
  for f in ${created[@]+"${created[@]}"}; do rm -f "$f"; rmdir "$(dirname "$f")" 2>/dev/null || true; done
}
trap cleanup EXIT

# A small tree: the colour table (unless the tree has one; it stays, since
# other tests may use it meanwhile) and one raw day file of a date no other
# test uses.
col=$root/DATA/CONFIG/COL/qnv_lgtn_tarsk.col
if [ ! -f "$col" ]; then
  mkdir -p "$(dirname "$col")"
  cp "$src/data/qnv_lgtn_tarsk.col" "$col.serve.$$"
  mv -f "$col.serve.$$" "$col"
fi
raw=$root/DATA/INPUT/LGT/2031/LGT_QNV_20310314.asc
mkdir -p "$(dirname "$raw")"
awk 'BEGIN { for (i = 0; i < 200; i++)
  printf "03/14/31 12:%02d:%02d.500 %.4f %.4f -15.0 0 0.0 0.0 0.0 0 0.0 7 G\n", i % 60, i % 60,
         37 + (i % 17) * 0.05, 126.5 + (i % 23) * 0.04 }' >"$raw"
created+=("$raw")

port=$(free_port $((20000 + RANDOM % 20000)))
write_lighttpd_conf "$work" "$port" "$src/web" "$cgi"
started=1
for try in 1 2 3 4 5; do
  if start_lighttpd "$work" "$port" 90; then started=0; break; fi
  port=$(free_port $((port + 1 + RANDOM % 100)))
  write_lighttpd_conf "$work" "$port" "$src/web" "$cgi"
done
check "lighttpd starts" $started
[ $started = 0 ] || exit 1
base=http://127.0.0.1:$port

queries=(
  'N&M&R&203103141230&60&N&150&80&600&640&600&640'
  'N&M&R&203103141230&60&P&150&80&600&640&600&640&22&300-320&310-300'
  'T&M&R&203103141230&10&N&150&80&300&320&300&320&36&150-160-0-0&10040-9980'
  'N&P&D&203103140000&2&N&150&80&600&640&600&640'
  'N&M&R&2031031412&60&N&150&80&600&640&600&640'
  'N&M&R&203103141230&60&N&150&80&600&640&0&640'
)
want_status=(200 200 200 200 400 400)
for k in "${!queries[@]}"; do
  q=${queries[$k]}
  QUERY_STRING=$q "$cgi" >"$work/direct.$k" 2>/dev/null || true
  cgi_body "$work/direct.$k" >"$work/direct-body.$k"
  code=$(curl -s --max-time 20 -D "$work/headers.$k" -o "$work/http-body.$k" -w '%{http_code}' "$base/cgi-bin/lgtmap.cgi?$q" || echo 000)
  check "status of $q: $code, want ${want_status[$k]}" "$([ "$code" = "${want_status[$k]}" ]; echo $?)"
  check "body of $q equals the direct run" "$(cmp -s "$work/direct-body.$k" "$work/http-body.$k"; echo $?)"
  check "body of $q is not empty" "$([ -s "$work/http-body.$k" ]; echo $?)"
  if [ "${want_status[$k]}" = 200 ]; then
    check "content type of $q" "$(grep -qi '^Content-Type: image/png' "$work/headers.$k"; echo $?)"
    check "PNG signature of $q" "$(head -c 8 "$work/http-body.$k" | od -An -tx1 | tr -d ' \n' | grep -q '^89504e470d0a1a0a$'; echo $?)"
  fi
done

# Static files are served beside the CGI.
code=$(curl -s --max-time 20 -o "$work/static" -w '%{http_code}' "$base/samples.html" || echo 000)
check "static page status $code" "$([ "$code" = 200 ]; echo $?)"
check "static page bytes" "$(cmp -s "$src/web/samples.html" "$work/static"; echo $?)"

stop_lighttpd
check "lighttpd stopped" "$(port_is_free "$port"; echo $?)"
echo "serve: $passed passed, $fail failed"
[ $fail = 0 ]
