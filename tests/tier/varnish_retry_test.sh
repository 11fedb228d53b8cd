#!/usr/bin/env bash
# The shipped Varnish file when backends fail mid-answer: three scripted
# backends (varnishtest) each send the headers of an answer and hang up
# halfway through its body on their first request, and answer whole on their
# second. A client must get the whole answer, from the fourth try: Varnish
# does not stream a miss to the client before its body is in, so a fetch
# that fails halfway is retried on the next host instead of reaching the
# client cut short; the copy is kept, so the next request is a hit. The
# backends' addresses are the scripted servers', and their health probes are
# left out (the servers answer only what they are scripted to).
#
#   varnish_retry_test.sh SOURCE_DIR WORK_DIR
set -euo pipefail
src=$1 work=$2
command -v varnishtest >/dev/null || { echo "SKIP: varnishtest is not installed (scripts/deps.sh test)"; exit 77; }
rm -rf "$work"
mkdir -p "$work"

vcl=$(sed -e '/^probe lgtmap_health {/,/^}/d' -e '/\.probe = /d' -e 's/"10\.0\.0\.1\([123]\)"/"${s\1_addr}"/' -e 's/\.port = "80"/.port = "${sPORT_port}"/' \
          "$src/deploy/varnish/lgtmap.vcl" |
        awk '/^backend lgt[123] /{ n = substr($2, 4, 1) } { gsub(/sPORT/, "s" n); print }' |
        sed -e '/^vcl 4.1;$/d')
grep -q 's1_port' <<<"$vcl" || { echo "FAIL: the backends of deploy/varnish/lgtmap.vcl were not found" >&2; exit 1; }
picture=$(printf '%0200d' 0)
{
  echo 'varnishtest "lgtmap.vcl: answers cut short by dying hosts are fetched again, whole"'
  for k in 1 2 3; do
    cat <<VTC
server s$k {
	rxreq
	txresp -nolen -hdr "Content-Type: image/png" -hdr "Content-Length: 200" -hdr "Cache-Control: public, max-age=60"
	send "cut short"
	accept
	rxreq
	txresp -hdr "Content-Type: image/png" -hdr "Cache-Control: public, max-age=60" -body "$picture"
} -start
VTC
  done
  echo 'varnish v1 -arg "-p first_byte_timeout=5 -p between_bytes_timeout=2" -vcl {'
  echo "$vcl"
  echo '} -start'
  cat <<VTC
client c1 {
	txreq -url "/cgi-bin/lgtmap.cgi?a"
	rxresp
	expect resp.status == 200
	expect resp.bodylen == 200
	expect resp.http.X-Cache == "MISS"
} -run
VTC
  cat <<VTC
# The copy is kept: the next request is a hit.
client c2 {
	txreq -url "/cgi-bin/lgtmap.cgi?a"
	rxresp
	expect resp.status == 200
	expect resp.bodylen == 200
	expect resp.http.X-Cache == "HIT"
} -run
VTC
} >"$work/retry.vtc"
varnishtest -t 60 "$work/retry.vtc" >"$work/retry.log" 2>&1 || {
  grep -E '^(-|\*) ' "$work/retry.log" | tail -20 >&2
  echo "FAIL: an answer cut short by a dying host reached the client (log: $work/retry.log)" >&2
  exit 1
}
echo "varnish retry: 1 passed, 0 failed"
