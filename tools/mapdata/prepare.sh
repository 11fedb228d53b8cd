#!/usr/bin/env bash
# Writes the outlines of the map domain (coastlines, borders, land rings) to
# OUTPUT, installing the Node packages first when they are missing.
# usage: tools/mapdata/prepare.sh OUTPUT
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=${1:?usage: prepare.sh OUTPUT}
command -v node >/dev/null && command -v npm >/dev/null || {
  echo "prepare.sh: node and npm are needed (Debian packages nodejs npm)" >&2; exit 1; }
if [ ! -d "$here/node_modules/world-atlas" ] || [ ! -d "$here/node_modules/topojson-client" ]; then
  (cd "$here" && npm ci --no-audit --no-fund --loglevel=error) >&2
fi
mkdir -p "$(dirname "$out")"
node "$here/extract_outlines.mjs" "$out"
