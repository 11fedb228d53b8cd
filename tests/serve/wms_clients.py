"""The map service through clients nobody here wrote: OWSLib reads the
capabilities and fetches maps and cell values, GDAL's WMS driver fetches an
EPSG:4326 raster of a demo day. The strikes come from the demo tree's raw
day files, projected onto the grid with PROJ (pyproj) as the program
projects them.

usage: wms_clients.py BASE_URL DEMO_ROOT WORK_DIR
Prints 'N passed, N failed'; exits 1 on any failure.
"""
import json
import math
import os
import subprocess
import sys
from collections import Counter

from osgeo import gdal
from owslib.wms import WebMapService
from pyproj import Transformer

base, root, work = sys.argv[1:4]
url = base + "/cgi-bin/lgtwms.cgi"
DAY = "2026-07-15"
RAW = os.path.join(root, "DATA/INPUT/LGT/2026/LGT_QNV_20260715.asc")
passed = failed = 0


def check(name, ok, detail=""):
    global passed, failed
    if ok:
        passed += 1
    else:
        failed += 1
        print("FAIL: %s %s" % (name, detail), file=sys.stderr)


# The grid: 2 km cells, the reference point at cell (350, 440) of the
# Lambert conformal plane that the capabilities name LGT:GRID.
wms = WebMapService(url + "?", version="1.3.0")
grid_def = wms.identification.abstract.split(" is ", 1)[1]
to_grid = Transformer.from_crs("OGC:CRS84", grid_def, always_xy=True)


def cell_of(lon, lat):
    x, y = to_grid.transform(lon, lat)
    return x / 2000.0 + 350.0, y / 2000.0 + 440.0


# The demo day's strikes of network M: position and local minute.
strikes = []
with open(RAW) as f:
    for line in f:
        p = line.split()
        strikes.append((float(p[3]), float(p[2]), p[1][:5]))
day_cells = Counter()
for lon, lat, _ in strikes:
    c, r = cell_of(lon, lat)
    day_cells[(math.floor(c), math.floor(r))] += 1

# --- OWSLib: capabilities -------------------------------------------------
names = list(wms.contents)
for want in ("M_realtime", "M_day", "M_month", "M_year", "P_realtime", "P_day", "maplines"):
    check("layer %s listed" % want, want in names, names)
day = wms["M_day"]
for crs in ("EPSG:4326", "EPSG:3857", "EPSG:5179", "LGT:GRID", "CRS:84"):
    check("CRS %s offered" % crs, crs in day.crsOptions, day.crsOptions)
check("day layer's time positions list the demo day", DAY in (day.timepositions or []), day.timepositions)
check("day layer's default time is the latest day", day.defaulttimeposition == DAY, day.defaulttimeposition)
west, south, east, north = day.boundingBoxWGS84
check("geographic box holds the peninsula", west < 124 and east > 131 and south < 33 and north > 39,
      day.boundingBoxWGS84)
rt = wms["M_realtime"]
check("real-time extent is a PT1M interval", rt.timepositions and rt.timepositions[0].endswith("/PT1M"),
      rt.timepositions)
check("styles from the colour table, with legends",
      set(day.styles) == {"density", "land", "sea"} and all("legend" in s for s in day.styles.values()), day.styles)
legend = wms.getServiceXML() and day.styles["density"]["legend"]
check("legend URL answers a PNG", subprocess.run(["curl", "-sf", legend], capture_output=True).stdout[:4] == b"\x89PNG")

# --- OWSLib: maps and cell values -------------------------------------------
img = wms.getmap(layers=["M_day"], styles=[""], srs="EPSG:3857", bbox=(13.3e6, 3.6e6, 14.9e6, 5.4e6),
                 size=(256, 256), format="image/png", transparent=True, time=DAY)
png = img.read()
check("GetMap in EPSG:3857 gives a PNG", png[:8] == b"\x89PNG\r\n\x1a\n", png[:200])
wms11 = WebMapService(url + "?", version="1.1.1")
check("1.1.1 lists the same layers", sorted(wms11.contents) == sorted(names))
img = wms11.getmap(layers=["P_month"], styles=[""], srs="EPSG:4326", bbox=(120, 30, 134, 44), size=(200, 200),
                   format="image/png")
check("1.1.1 GetMap gives a PNG", img.read()[:4] == b"\x89PNG")

# Real-time window: the picture keeps the strikes stamped from the start
# minute to the end minute, local time (the demo's zone, UTC+9).
END_UTC, END_LOCAL, WINDOW = "2026-07-15T09:00Z", "18:00", 60
start_local = "17:00"
rt_cells = Counter()
for lon, lat, minute in strikes:
    if start_local <= minute <= END_LOCAL:
        c, r = cell_of(lon, lat)
        rt_cells[(math.floor(c), math.floor(r))] += 1


def away_from_edges(lon, lat):
    c, r = cell_of(lon, lat)
    return min(c % 1, 1 - c % 1, r % 1, 1 - r % 1) > 0.02


def info_at(layer, lon, lat, time, window=None):
    d = 0.0005
    extra = "&DIM_WINDOW=%d" % window if window is not None else ""
    q = ("%s?SERVICE=WMS&VERSION=1.3.0&REQUEST=GetFeatureInfo&LAYERS=%s&QUERY_LAYERS=%s&STYLES=&CRS=EPSG:4326"
         "&BBOX=%.6f,%.6f,%.6f,%.6f&WIDTH=3&HEIGHT=3&I=1&J=1&INFO_FORMAT=application/json&TIME=%s%s"
         % (url, layer, layer, lat - 1.5 * d, lon - 1.5 * d, lat + 1.5 * d, lon + 1.5 * d, time, extra))
    out = subprocess.run(["curl", "-sf", q], capture_output=True, text=True).stdout
    return json.loads(out)["features"][0]["properties"]


picked = [s for s in strikes if start_local <= s[2] <= END_LOCAL and away_from_edges(s[0], s[1])][:6]
picked += [s for s in strikes if away_from_edges(s[0], s[1])][::20000][:6]
for lon, lat, minute in picked:
    c, r = cell_of(lon, lat)
    cell = (math.floor(c), math.floor(r))
    p = info_at("M_day", lon, lat, DAY)
    check("day count at %.4f %.4f" % (lon, lat), (p["column"], p["row"], p["strikes"]) == cell + (day_cells[cell],),
          (p, cell, day_cells[cell]))
    p = info_at("M_realtime", lon, lat, END_UTC, WINDOW)
    check("real-time count at %.4f %.4f" % (lon, lat), p["strikes"] == rt_cells[cell], (p, rt_cells[cell]))

# --- GDAL's WMS driver: an EPSG:4326 raster of the demo day -------------------
# WMS 1.3.0 gives an EPSG:4326 box latitude first; GDAL is told so.
W, S, E, N, SIZE = 124.0, 33.0, 131.0, 40.0, 700  # 0.01 degree pixels, about half a cell
service = os.path.join(work, "day.xml")
with open(service, "w") as f:
    f.write("""<GDAL_WMS>
  <Service name="WMS"><Version>1.3.0</Version><ServerUrl>%s?TIME=%s&amp;</ServerUrl>
    <CRS>EPSG:4326</CRS><ImageFormat>image/png</ImageFormat><Layers>M_day</Layers><Styles></Styles>
    <BBoxOrder>yxYX</BBoxOrder></Service>
  <DataWindow><UpperLeftX>%g</UpperLeftX><UpperLeftY>%g</UpperLeftY><LowerRightX>%g</LowerRightX>
    <LowerRightY>%g</LowerRightY><SizeX>%d</SizeX><SizeY>%d</SizeY></DataWindow>
  <BandsCount>3</BandsCount><BlockSizeX>350</BlockSizeX><BlockSizeY>350</BlockSizeY>
  <Cache/><ZeroBlockHttpCodes>204</ZeroBlockHttpCodes>
</GDAL_WMS>
""" % (url, DAY, W, N, E, S, SIZE, SIZE))
os.environ["GDAL_DEFAULT_WMS_CACHE_PATH"] = os.path.join(work, "gdalwmscache")
tif = os.path.join(work, "day.tif")
run = subprocess.run(["gdal_translate", "-q", "-of", "GTiff", service, tif], capture_output=True, text=True)
check("gdal_translate fetches the day", run.returncode == 0, run.stderr)
ds = gdal.Open(tif)
bands = [ds.GetRasterBand(k + 1).ReadAsArray() for k in range(3)]


def coloured(px, py):
    return not all(int(b[py][px]) == 255 for b in bands)


def pixel_of(lon, lat):
    return int((lon - W) / (E - W) * SIZE), int((N - lat) / (N - S) * SIZE)


# Each strike's own place is coloured within one grid cell (two pixels).
inside = [s for s in strikes if W + 0.1 < s[0] < E - 0.1 and S + 0.1 < s[1] < N - 0.1][::3000]
misses = []
for lon, lat, _ in inside:
    px, py = pixel_of(lon, lat)
    if not any(coloured(px + dx, py + dy) for dx in range(-2, 3) for dy in range(-2, 3)):
        misses.append((lon, lat))
check("strikes coloured where they fell (%d of them)" % len(inside), len(inside) > 20 and not misses, misses[:5])

# Far from every strike (no strike within three cells) the raster is empty.
far_checked = far_bad = 0
for py in range(5, SIZE - 5, 23):
    for px in range(5, SIZE - 5, 23):
        lon, lat = W + (px + 0.5) / SIZE * (E - W), N - (py + 0.5) / SIZE * (N - S)
        c, r = cell_of(lon, lat)
        c, r = math.floor(c), math.floor(r)
        if any(day_cells[(c + dc, r + dr)] for dc in range(-3, 4) for dr in range(-3, 4)):
            continue
        far_checked += 1
        far_bad += coloured(px, py)
check("empty far from strikes (%d points)" % far_checked, far_checked > 100 and far_bad == 0, far_bad)

run = subprocess.run(["gdalinfo", "WMS:" + url + "?"], capture_output=True, text=True)
check("gdalinfo lists the layers as subdatasets", "LAYERS=M_day" in run.stdout, run.stdout[:500] + run.stderr)

print("wms clients: %d passed, %d failed" % (passed, failed))
sys.exit(1 if failed else 0)
