#!/usr/bin/env bash
# The Debian package in a fresh Debian 12 root, as an operator uses it:
# apt install ./lgtmap_*.deb, the lighttpd file enabled and lighttpd
# restarted, a demo tree made by lgt_demo_data and accumulated by the
# package's system user, a picture and its numbers fetched, lgt_check
# passing as the web server's user, the same answers from the FastCGI
# program with its lighttpd file enabled instead; then apt purge, after
# which no file of the package is left. The root is made by debootstrap from the Debian
# mirror apt is configured with (kept as a tarball for the next run);
# lighttpd serves in a network namespace of the test's own.
# usage: package_test.sh SOURCE_DIR PACKAGE_DIR   (PACKAGE_DIR holds the .deb)
# Exit 77: skipped (not root, no debootstrap, no mirror, no root made).
set -euo pipefail
src=$1 pkgdir=$(realpath "$2")
arch=$(dpkg --print-architecture)
skip() { echo "SKIP: package test: $*"; exit 77; }
[ "$(id -u)" = 0 ] || skip "needs root (debootstrap, chroot, namespaces)"
for c in debootstrap unshare chroot ip curl; do
  command -v "$c" >/dev/null || skip "$c is missing (scripts/deps.sh package)"
done
deb=$(ls "$pkgdir"/lgtmap_*_"$arch".deb 2>/dev/null | head -1 || true)
[ -n "$deb" ] || { echo "package_test.sh: no lgtmap_*_$arch.deb in $pkgdir (./run package)" >&2; exit 1; }

# The mirror and suites of Debian 12 as apt has them: one-line sources and
# deb822 stanzas whose suite is bookworm (security and updates too).
sources=$(
  { cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
      awk '$1 == "deb" { for (i = 2; i <= NF; i++) if ($i !~ /^\[/ && $i !~ /\]$/) break
                          if ($(i + 1) ~ /^bookworm/) print "deb " $i " " $(i + 1) " main" }'
    for f in /etc/apt/sources.list.d/*.sources; do
      [ -f "$f" ] || continue
      awk 'BEGIN { RS = "" } /(^|\n)Types:[^\n]*deb([ \n]|$)/ {
             uri = ""; n = 0
             if (match($0, /URIs:[^\n]*/)) { split(substr($0, RSTART + 5, RLENGTH - 5), u, " "); uri = u[1] }
             if (match($0, /Suites:[^\n]*/)) n = split(substr($0, RSTART + 7, RLENGTH - 7), s, " ")
             for (i = 1; i <= n; i++) if (uri != "" && s[i] ~ /^bookworm/) print "deb " uri " " s[i] " main" }' "$f"
    done
  } | sort -u)
mirror=$(awk '$3 == "bookworm" { print $2; exit }' <<<"$sources")
[ -n "$mirror" ] || skip "apt has no Debian 12 (bookworm) mirror configured"

work=$pkgdir/test
cache=$pkgdir/bookworm-minbase.tar
root=$work/root
rm -rf "$work"
mkdir -p "$work"
if [ ! -s "$cache" ]; then
  echo "== debootstrap bookworm from $mirror (once; kept as $cache)"
  if ! debootstrap --variant=minbase bookworm "$work/boot" "$mirror" >"$work/debootstrap.log" 2>&1; then
    tail -5 "$work/debootstrap.log" >&2
    rm -rf "$work/boot"
    skip "debootstrap could not make a root (log: $work/debootstrap.log)"
  fi
  tar -C "$work/boot" -cf "$cache.tmp" . && mv "$cache.tmp" "$cache"
  rm -rf "$work/boot"
fi
mkdir -p "$root"
tar -C "$root" -xf "$cache"

mounted=()
cleanup() {
  local m
  for m in ${mounted[@]+"${mounted[@]}"}; do umount -l "$m" 2>/dev/null || true; done
}
trap cleanup EXIT
mount -t proc proc "$root/proc" && mounted+=("$root/proc")
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@"; }

fail=0 passed=0
check() {  # check NAME CONDITION-RESULT
  if [ "$2" = 0 ]; then passed=$((passed + 1)); else echo "FAIL: package: $1" >&2; fail=$((fail + 1)); fi
}
yes_if() { if "$@" >/dev/null 2>&1; then echo 0; else echo 1; fi; }

# No service starts while packages are installed (lighttpd would take port
# 80 of this machine); the test starts lighttpd itself, in its namespace.
printf '%s\n' "$sources" >"$root/etc/apt/sources.list"
cp /etc/resolv.conf "$root/etc/resolv.conf"
printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod 755 "$root/usr/sbin/policy-rc.d"
cp "$deb" "$root/tmp/"
name=$(basename "$deb")
apt_get() { in_root env DEBIAN_FRONTEND=noninteractive apt-get -y -q "$@" >>"$work/apt.log" 2>&1; }

echo "== apt: lighttpd and what the package depends on"
apt_get update || { tail -5 "$work/apt.log" >&2; skip "apt-get update failed in the root (log: $work/apt.log)"; }
apt_get install lighttpd fonts-nanum fonts-liberation tzdata
apt_get satisfy "$(dpkg-deb -f "$deb" Depends)"
# What is there before the package: every path, for the purge's check.
snapshot() {
  (cd "$root" && find . -xdev \( -path ./proc -o -path ./tmp -o -path ./DATA -o -path ./home/radar \
    -o -path ./run -o -path ./var/cache -o -path ./var/lib/apt -o -path ./var/log \) -prune -o -print | sort)
}
snapshot >"$work/before.txt"

echo "== apt install ./$name"
apt_get install "/tmp/$name"
check "apt install ./$name" "$(yes_if in_root dpkg-query -W -f='${Status}' lgtmap)"
in_root dpkg -L lgtmap >"$work/files.txt"
for f in /usr/lib/cgi-bin/lgtmap.cgi /usr/lib/cgi-bin/lgtstat.cgi /usr/lib/cgi-bin/lgtwms.cgi /usr/bin/lgt_accumulate \
         /usr/bin/lgt_check /usr/bin/lgt_demo_data /usr/share/lgtmap/web/index.html /usr/share/lgtmap/web/map.html \
         /usr/share/lgtmap/web/node_modules/leaflet/dist/leaflet-src.esm.js /usr/share/lgtmap/outlines.txt \
         /etc/lighttpd/conf-available/50-lgtmap.conf /lib/systemd/system/lgt-accumulate.timer \
         /etc/logrotate.d/lgt-accumulate /usr/bin/lgtmap.fcgi /etc/lighttpd/conf-available/50-lgtmap-fcgi.conf \
         /etc/apache2/conf-available/lgtmap-fcgi.conf /etc/nginx/sites-available/lgtmap-fcgi \
         /lib/systemd/system/lgtmap-fcgi.socket /lib/systemd/system/lgtmap-fcgi.service; do
  check "the package holds $f" "$(yes_if grep -qx "$f" "$work/files.txt")"
done
check "the system user lgtmap" "$(yes_if in_root id -u lgtmap)"
version=$(in_root /usr/lib/cgi-bin/lgtmap.cgi --version | tr '\n' ' ')
check "lgtmap.cgi --version: $version" "$(yes_if grep -q '^lgtmap.cgi (lgtmap) .* compiled-in data root: (none' <<<"$version")"
check "the timer is not enabled" "$(yes_if [ ! -e "$root/etc/systemd/system/timers.target.wants/lgt-accumulate.timer" ])"
check "the FastCGI socket is not enabled" \
      "$(yes_if [ ! -e "$root/etc/systemd/system/sockets.target.wants/lgtmap-fcgi.socket" ])"
check "the FastCGI files name the installed program" \
      "$(yes_if grep -q /usr/bin/lgtmap.fcgi "$root/lib/systemd/system/lgtmap-fcgi.service" \
         "$root/etc/lighttpd/conf-available/50-lgtmap-fcgi.conf")"

echo "== a demo tree, accumulated as lgtmap"
today=$(TZ=Asia/Seoul date +%Y%m%d)
in_root lgt_demo_data generate --root / --date "$today" --days 1 >"$work/demo.log" 2>&1
check "lgt_demo_data generate" $?
mkdir -p "$root/DATA/OUTPUT/BIN/DSTR"
in_root chown -R lgtmap: /DATA/OUTPUT/BIN/DSTR
acc=0
in_root runuser -u lgtmap -- env TZ=Asia/Seoul lgt_accumulate --root / --recent --feed-age 0 || acc=$?
check "lgt_accumulate as lgtmap: exit $acc" "$(yes_if [ $acc = 0 ])"
in_root env TZ=Asia/Seoul lgt_check --as-user www-data >"$work/check.log" 2>&1
check "lgt_check as www-data ($(grep -c . "$work/check.log") lines)" $?

echo "== lighttpd with the file enabled"
in_root lighttpd-enable-mod lgtmap >>"$work/apt.log" 2>&1
check "lighttpd-enable-mod lgtmap" $?
hm=$(TZ=Asia/Seoul date +%H%M)
head='150&80&600&640&600&640'
pic="N&M&R&$today$hm&1440&N&$head"
stat="N&M&D&${today}0000&0&N&$head&lat=37.5&lon=127"
map="SERVICE=WMS&VERSION=1.3.0&REQUEST=GetMap&LAYERS=M_realtime&STYLES=&CRS=EPSG:3857&BBOX=13.3e6,3.6e6,14.9e6,5.4e6&WIDTH=256&HEIGHT=256&FORMAT=image/png"
# In a network namespace of its own (port 80 there); its lighttpd ends with it.
unshare --net --pid --fork --mount sh -c '
  root=$1 work=$2 pic=$3 stat=$4 map=$5
  ip link set lo up
  mount -t proc proc "$root/proc"
  chroot "$root" /etc/init.d/lighttpd restart >"$work/lighttpd.log" 2>&1
  for i in $(seq 50); do curl -s -o /dev/null http://127.0.0.1/ && break; sleep 0.1; done
  curl -s --max-time 30 -o "$work/picture" -w "%{http_code} %{content_type}\n" "http://127.0.0.1/cgi-bin/lgtmap.cgi?$pic"
  curl -s --max-time 30 -o "$work/numbers" -w "%{http_code} %{content_type}\n" "http://127.0.0.1/cgi-bin/lgtstat.cgi?$stat"
  curl -s --max-time 30 -o /dev/null -w "%{http_code}\n" http://127.0.0.1/lgtmap/
  curl -s --max-time 30 -o "$work/map" -w "%{http_code} %{content_type}\n" "http://127.0.0.1/cgi-bin/lgtwms.cgi?$map"
  curl -s --max-time 30 -o /dev/null -w "%{http_code}\n" http://127.0.0.1/lgtmap/map.html
  chroot "$root" /etc/init.d/lighttpd stop >>"$work/lighttpd.log" 2>&1
  # The same requests answered by the FastCGI program, which lighttpd starts.
  chroot "$root" lighttpd-disable-mod lgtmap >>"$work/lighttpd.log" 2>&1
  chroot "$root" lighttpd-enable-mod lgtmap-fcgi >>"$work/lighttpd.log" 2>&1
  chroot "$root" /etc/init.d/lighttpd start >>"$work/lighttpd.log" 2>&1
  for i in $(seq 50); do curl -s -o /dev/null http://127.0.0.1/lgtmap/ && break; sleep 0.1; done
  curl -s --max-time 30 -o "$work/picture-fcgi" -w "%{http_code} %{content_type}\n" "http://127.0.0.1/cgi-bin/lgtmap.cgi?$pic"
  curl -s --max-time 30 -o "$work/numbers-fcgi" -w "%{http_code} %{content_type}\n" "http://127.0.0.1/cgi-bin/lgtstat.cgi?$stat"
  chroot "$root" /etc/init.d/lighttpd stop >>"$work/lighttpd.log" 2>&1
  chroot "$root" lighttpd-disable-mod lgtmap-fcgi >>"$work/lighttpd.log" 2>&1
' sh "$root" "$work" "$pic" "$stat" "$map" >"$work/answers" 2>&1 || true
mapfile -t answers <"$work/answers"
check "picture: ${answers[0]:-none}" "$(yes_if [ "${answers[0]:-}" = "200 image/png" ])"
check "picture is a PNG" "$(yes_if [ "$(head -c 8 "$work/picture" 2>/dev/null | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ])"
check "numbers: ${answers[1]:-none}" "$(yes_if [ "${answers[1]:-}" = "200 application/json" ])"
check "numbers count strikes: $(head -c 120 "$work/numbers" 2>/dev/null)" \
      "$(yes_if grep -q '^{"network":"M","period":"D",.*"total":[1-9]' "$work/numbers")"
check "the page: ${answers[2]:-none}" "$(yes_if [ "${answers[2]:-}" = 200 ])"
check "FastCGI picture: ${answers[5]:-none}, the CGI's bytes" \
      "$(yes_if cmp "$work/picture" "$work/picture-fcgi")"
check "FastCGI numbers: ${answers[6]:-none}, the CGI's bytes" "$(yes_if cmp "$work/numbers" "$work/numbers-fcgi")"
check "map service: ${answers[3]:-none}" "$(yes_if [ "${answers[3]:-}" = "200 image/png" ])"
check "the web map page: ${answers[4]:-none}" "$(yes_if [ "${answers[4]:-}" = 200 ])"

echo "== apt purge lgtmap"
apt_get purge lgtmap
check "apt purge lgtmap" "$(yes_if [ -z "$(in_root dpkg-query -W -f='${Status}' lgtmap 2>/dev/null || true)" ])"
snapshot >"$work/after.txt"
# Paths that are new since before the install, but for adduser's backups.
comm -13 "$work/before.txt" "$work/after.txt" | grep -Ev '^\./etc/(passwd|group|shadow|gshadow)-$' >"$work/left.txt" || true
(cd "$root" && find . -xdev \( -path ./proc -o -path ./DATA -o -path ./home/radar -o -path ./tmp \) -prune -o \
   \( -name '*lgtmap*' -o -name 'lgt_*' -o -name 'lgt-*' \) -print) >>"$work/left.txt"
# And every file the package held (its folders may be shared).
while read -r f; do
  if [ -e "$root$f" ] && [ ! -d "$root$f" ]; then echo ".$f"; fi
done <"$work/files.txt" >>"$work/left.txt"
check "nothing of the package left after purge: $(sort -u "$work/left.txt" | head -5 | tr '\n' ' ')" \
      "$(yes_if [ ! -s "$work/left.txt" ])"

cleanup
mounted=()
echo "package: $passed passed, $fail failed"
if [ $fail = 0 ]; then rm -rf "$work"; fi
[ $fail = 0 ]
