#!/usr/bin/env bash
# Builds the Debian package build/package/lgtmap_VERSION_ARCH.deb from the
# working tree (committed or not) with debhelper, and runs lintian on it.
# The map outlines for lgt_demo_data are prepared first, and the web map
# page's Leaflet installed from the npm registry (Node.js).
# usage: scripts/package.sh
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out=$top/build/package

version=$(sed -n 's/^project(lgtmap VERSION \([0-9.]*\).*/\1/p' "$top/CMakeLists.txt")
changelog=$(dpkg-parsechangelog -l "$top/debian/changelog" -S Version)
if [ "$version" != "$changelog" ]; then
  echo "package.sh: CMakeLists.txt says $version, debian/changelog $changelog: add a changelog entry" >&2
  exit 1
fi
arch=$(dpkg --print-architecture)
deb=$out/lgtmap_${version}_$arch.deb

# The tree as git sees it, without build output and node packages.
src=$out/lgtmap-$version
rm -rf "$src" "$out"/lgtmap_"$version"_* "$out"/lgtmap-dbgsym_* "$out"/lgtmap_"$version".*
mkdir -p "$src"
(cd "$top" && git ls-files -co --exclude-standard -z | grep -zv '^build/' |
   xargs -0 tar -cf - --no-recursion) | tar -xf - -C "$src"
"$top/tools/mapdata/prepare.sh" "$src/tools/mapdata/outlines.txt"
# The pages' runtime packages only (Leaflet), which cmake --install copies.
(cd "$src/web" && npm ci --omit=dev --no-audit --no-fund --loglevel=error) >&2

echo "== dpkg-buildpackage (log: $out/build.log)"
(cd "$src" && dpkg-buildpackage -b -us -uc -j"$(nproc)") >"$out/build.log" 2>&1 ||
  { tail -40 "$out/build.log" >&2; exit 1; }
mv "$out/lgtmap_${version}_$arch.deb" "$deb" 2>/dev/null || true
[ -f "$deb" ] || { echo "package.sh: $deb was not made" >&2; exit 1; }

echo "== lintian"
lintian --fail-on error --info "$deb" "$out/lgtmap_${version}_$arch.changes"
echo "$deb"
