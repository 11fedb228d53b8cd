#!/usr/bin/env bash
# Installs the Debian packages the project needs, those missing only.
#
#   scripts/deps.sh              what building and running it needs
#   scripts/deps.sh GROUP...     those groups: build run test browser fuzz package
#
# build    compiler, CMake, libgd, zlib, libdeflate, PROJ, libfcgi (their -dev packages)
# run      time zones, and the fonts lgt_demo_data copies into a demo tree
# test     GoogleTest, Google Benchmark, the web servers, caches and tools
#          the tests serve through, and the map service's clients (OWSLib, GDAL)
# browser  Chromium, for the tests of the viewer page
# fuzz     clang with libFuzzer
# package  debhelper, help2man, lintian and debootstrap for ./run package
#
# ./run sources this file for deps_of and install_missing.

deps_of() {
  local g
  for g in "$@"; do
    case $g in
      build) echo build-essential cmake pkg-config libgd-dev zlib1g-dev libdeflate-dev libproj-dev libfcgi-dev ;;
      run) echo tzdata fonts-nanum fonts-liberation ;;
      test) echo libgtest-dev libbenchmark-dev lighttpd apache2 nginx fcgiwrap spawn-fcgi curl python3-owslib gdal-bin varnish iproute2 ;;
      browser) echo chromium ;;
      fuzz) echo clang libclang-rt-14-dev ;;
      package) echo debhelper help2man lintian fakeroot debootstrap ;;
      *) echo "deps.sh: unknown group '$g' (build run test browser fuzz package)" >&2; return 2 ;;
    esac
  done
}

install_missing() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  ((${#missing[@]})) || return 0
  echo "installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -qq
  # The web servers' packages would start their services on port 80: the
  # tests run their own servers, so nothing is started while installing.
  local policy=/usr/sbin/policy-rc.d made=
  if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\nexit 101\n' | $sudo tee "$policy" >/dev/null && $sudo chmod 755 "$policy" && made=1
  fi
  local status=0
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null || status=$?
  [ -z "$made" ] || $sudo rm -f "$policy"
  return $status
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -euo pipefail
  (($#)) || set -- build run
  pkgs=$(deps_of "$@")
  # shellcheck disable=SC2086
  install_missing $pkgs
fi
