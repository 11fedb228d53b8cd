// Extracts the coastlines, national borders and land polygons of the map
// domain from Natural Earth's 1:10m countries (world-atlas TopoJSON) into a
// plain text file that lgt_demo_data projects onto the density grid.
//
// usage: node extract_outlines.mjs OUTPUT
//
// Output, one item per line, longitudes and latitudes in degrees:
//   box LON0 LAT0 LON1 LAT1     the clip box
//   line coast|border N         a polyline of N points, then N lines "LON LAT"
//   ring N                      a land ring of N points, then N lines "LON LAT"
// Rings of one polygon and its holes are listed alike: the land is where a
// point lies inside an odd number of rings.
import { readFileSync, writeFileSync, renameSync } from "node:fs";
import { createRequire } from "node:module";
import { mesh, feature } from "topojson-client";

// Generous box around the density grid, so that clipped edges stay off it.
const BOX = { lon0: 95, lat0: 15, lon1: 175, lat1: 70 };

const inBox = ([lon, lat]) =>
  lon >= BOX.lon0 && lon <= BOX.lon1 && lat >= BOX.lat0 && lat <= BOX.lat1;

// Splits a polyline into the runs that enter the box; each run keeps one point
// outside at either end so that it reaches the edge.
function clipLine(points) {
  const runs = [];
  let run = null;
  for (let i = 0; i < points.length; i++) {
    const inside = inBox(points[i]);
    if (inside) {
      if (!run) run = i > 0 ? [points[i - 1]] : [];
      run.push(points[i]);
    } else if (run) {
      run.push(points[i]);
      runs.push(run);
      run = null;
    }
  }
  if (run) runs.push(run);
  return runs.filter((r) => r.length >= 2);
}

// Sutherland-Hodgman clip of a closed ring against one half-plane.
function clipEdge(ring, inside, cross) {
  const out = [];
  for (let i = 0; i < ring.length; i++) {
    const cur = ring[i];
    const prev = ring[(i + ring.length - 1) % ring.length];
    const ci = inside(cur);
    const pi = inside(prev);
    if (ci) {
      if (!pi) out.push(cross(prev, cur));
      out.push(cur);
    } else if (pi) {
      out.push(cross(prev, cur));
    }
  }
  return out;
}

function atLon(a, b, lon) {
  const t = (lon - a[0]) / (b[0] - a[0]);
  return [lon, a[1] + t * (b[1] - a[1])];
}

function atLat(a, b, lat) {
  const t = (lat - a[1]) / (b[1] - a[1]);
  return [a[0] + t * (b[0] - a[0]), lat];
}

function clipRing(ring) {
  let r = ring.slice(0, -1);  // GeoJSON rings repeat the first point at the end
  r = clipEdge(r, (p) => p[0] >= BOX.lon0, (a, b) => atLon(a, b, BOX.lon0));
  r = clipEdge(r, (p) => p[0] <= BOX.lon1, (a, b) => atLon(a, b, BOX.lon1));
  r = clipEdge(r, (p) => p[1] >= BOX.lat0, (a, b) => atLat(a, b, BOX.lat0));
  r = clipEdge(r, (p) => p[1] <= BOX.lat1, (a, b) => atLat(a, b, BOX.lat1));
  return r;
}

const fmt = ([lon, lat]) => `${lon.toFixed(5)} ${lat.toFixed(5)}`;

function main() {
  const output = process.argv[2];
  if (!output) {
    console.error("usage: node extract_outlines.mjs OUTPUT");
    process.exit(2);
  }
  const require = createRequire(import.meta.url);
  const topo = JSON.parse(readFileSync(require.resolve("world-atlas/countries-10m.json"), "utf8"));
  const countries = topo.objects.countries;

  const out = [`box ${BOX.lon0} ${BOX.lat0} ${BOX.lon1} ${BOX.lat1}`];
  const counts = { coast: 0, border: 0, ring: 0, points: 0 };
  const emitLines = (kind, geometry) => {
    for (const line of geometry.coordinates) {
      for (const run of clipLine(line)) {
        out.push(`line ${kind} ${run.length}`);
        for (const p of run) out.push(fmt(p));
        counts[kind]++;
        counts.points += run.length;
      }
    }
  };
  // An arc used by one country only is coast; one shared by two is a border.
  emitLines("coast", mesh(topo, countries, (a, b) => a === b));
  emitLines("border", mesh(topo, countries, (a, b) => a !== b));

  const land = feature(topo, topo.objects.land);
  const geometries = land.type === "FeatureCollection" ? land.features.map((f) => f.geometry) : [land.geometry];
  for (const g of geometries) {
    const polygons = g.type === "MultiPolygon" ? g.coordinates : [g.coordinates];
    for (const polygon of polygons) {
      for (const ring of polygon) {
        const clipped = clipRing(ring);
        if (clipped.length < 3) continue;
        out.push(`ring ${clipped.length}`);
        for (const p of clipped) out.push(fmt(p));
        counts.ring++;
        counts.points += clipped.length;
      }
    }
  }

  const tmp = `${output}.tmp${process.pid}`;
  writeFileSync(tmp, out.join("\n") + "\n");
  renameSync(tmp, output);
  console.log(`${output}: ${counts.coast} coastlines, ${counts.border} borders, ` +
              `${counts.ring} land rings, ${counts.points} points`);
}

main();
