#!/usr/bin/env bash
# cmake --install --prefix P: every file lands under P (the CGI programs in
# P/lib/cgi-bin unless the build names an absolute CGI folder), the tools
# with lgt_demo_data in P/bin, and the installed deploy files name P's
# folders, not the default install's; the accumulator's files name the
# system user lgtmap.
# usage: install_test.sh BUILD_DIR WORK_DIR CGIDIR_SETTING
set -euo pipefail
build=$1 work=$2 setting=$3
rm -rf "$work"
mkdir -p "$work"
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log"
case $setting in /*) cgidir=$setting ;; *) cgidir=$prefix/$setting ;; esac

fail=0
bad() { echo "FAIL: $*" >&2; fail=1; }
while read -r f; do
  case $f in "$prefix"/* | "$cgidir"/*) ;; *) bad "installed outside the prefix: $f" ;; esac
done <"$build/install_manifest.txt"
for f in "$cgidir/lgtmap.cgi" "$cgidir/lgtstat.cgi" "$cgidir/lgtwms.cgi" "$prefix/bin/lgt_accumulate" \
         "$prefix/bin/lgt_check" "$prefix/bin/lgt_demo_data"; do
  [ -x "$f" ] || bad "not installed: $f"
done
# The map service and the FastCGI program find the stand-ins for PROJ's
# network and GeoTIFF libraries beside the CGI folder, when the build makes
# them.
if [ -d "$build/proj-standins" ] && [ "$cgidir" = "$prefix/$setting" ]; then
  for program in "$cgidir/lgtwms.cgi" "$prefix/bin/lgtmap.fcgi"; do
    for lib in libcurl libtiff; do
      loaded=$(ldd "$program" | awk -v l="$lib" 'index($1, l) == 1 { print $3 }')
      [ -n "$loaded" ] && [ "$(dirname "$(realpath "$loaded")")" = "$(dirname "$cgidir")/lgtmap" ] ||
        bad "the installed $(basename "$program") loads $lib from '${loaded:-nowhere}', not the stand-in in $(dirname "$cgidir")/lgtmap"
    done
  done
fi
deploy=$prefix/share/lgtmap/deploy
grep -q "\"$cgidir/lgtmap.cgi\"" "$deploy/lighttpd/50-lgtmap.conf" || bad "lighttpd file does not name $cgidir"
grep -q "\"$prefix/share/lgtmap/web/\"" "$deploy/lighttpd/50-lgtmap.conf" || bad "lighttpd file does not name the page"
grep -q "^ExecStart=$prefix/bin/lgt_accumulate " "$deploy/accumulate/systemd/lgt-accumulate.service" ||
  bad "the service does not name $prefix/bin"
# The accumulator's schedule runs as the system user lgtmap, in every file.
acc=$deploy/accumulate
[ "$(sed -n 's/^User=//p' "$acc/systemd/lgt-accumulate.service")" = lgtmap ] || bad "the service's User= is not lgtmap"
[ "$(awk '/^[*0-9]/ { print $6 }' "$acc/cron.d/lgt-accumulate")" = lgtmap ] || bad "the cron line's user is not lgtmap"
grep -q '^[[:space:]]*create 0640 lgtmap adm$' "$acc/logrotate.d/lgt-accumulate" || bad "logrotate creates the log for another user"
if [ "$cgidir" != /usr/lib/cgi-bin ] && grep -rq '/usr/lib/cgi-bin\|/usr/local/' "$deploy"; then
  bad "deploy files still name the default install: $(grep -rl '/usr/lib/cgi-bin\|/usr/local/' "$deploy" | tr '\n' ' ')"
fi
rm -rf "$work"
[ $fail = 0 ] && echo "install under $prefix: ok"
