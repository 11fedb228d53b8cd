// The web map page: the map service's density layers over its map lines in
// a standard web map (Leaflet, EPSG:3857), with a time control over the
// layer's TIME dimension and the cell's count on a click. Everything comes
// from the service's capabilities: the layers, their times and legends.
import * as L from '../node_modules/leaflet/dist/leaflet-src.esm.js';
import { parseExtent, positions, indexOf } from './wms-time.js';

const service = document.querySelector('meta[name="lgtwms-cgi"]').content;
const $ = (id) => document.getElementById(id);
const WMS = 'http://www.opengis.net/wms';

// The density layers of the capabilities: name, title, time extent and
// default, legend address.
function layersOf(xml) {
  const doc = new DOMParser().parseFromString(xml, 'application/xml');
  const out = [];
  for (const el of doc.getElementsByTagNameNS(WMS, 'Layer')) {
    const name = el.getElementsByTagNameNS(WMS, 'Name')[0];
    if (!name || name.parentNode !== el) continue;
    const dims = [...el.getElementsByTagNameNS(WMS, 'Dimension')];
    const time = dims.find((d) => d.getAttribute('name') === 'time');
    if (!time) continue;
    const legend = el.getElementsByTagNameNS(WMS, 'LegendURL')[0];
    const link = legend?.getElementsByTagNameNS(WMS, 'OnlineResource')[0];
    out.push({
      name: name.textContent,
      title: el.getElementsByTagNameNS(WMS, 'Title')[0].textContent,
      extent: parseExtent(time.textContent),
      fallback: time.getAttribute('default'),
      window: dims.some((d) => d.getAttribute('name') === 'window'),
      legend: link?.getAttributeNS('http://www.w3.org/1999/xlink', 'href') ?? '',
    });
  }
  return out;
}

const map = L.map('map', { center: [36.5, 127.5], zoom: 6, minZoom: 4, maxZoom: 11 });
const wmsOptions = { format: 'image/png', transparent: true, version: '1.3.0', styles: '', tileSize: 256 };
L.tileLayer.wms(service, { ...wmsOptions, layers: 'maplines' }).addTo(map);
let density = null;
let layers = [];
let current = null;
let times = [];

function setStatus(text) {
  $('status').textContent = text;
}

function showTime() {
  const time = times[Number($('time').value)] ?? '';
  $('time-label').value = current?.window ? `60 minutes to ${time}` : time;
  document.body.dataset.time = time;
  const params = { layers: current.name, TIME: time, ...(current.window ? { DIM_WINDOW: 60 } : {}) };
  if (!density) {
    density = L.tileLayer.wms(service, { ...wmsOptions, ...params }).addTo(map);
    density.on('loading', () => setStatus('loading…'));
    density.on('load', () => {
      setStatus('');
      document.body.dataset.loaded = `${current.name} ${document.body.dataset.time}`;
    });
  } else {
    density.setParams(params);
  }
}

// The page's address may name a layer and a time: ?layer=M_realtime&time=2026-07-15T09:00Z.
const asked = new URLSearchParams(location.search);

function chooseLayer(name) {
  current = layers.find((l) => l.name === name) ?? layers[0];
  const time = asked.get('time');
  times = positions(current.extent, 60, time);
  const slider = $('time');
  slider.max = String(Math.max(0, times.length - 1));
  slider.value = String(indexOf(times, time && times.includes(time) ? time : current.fallback));
  $('legend').src = current.legend;
  showTime();
}

function step(by) {
  const slider = $('time');
  slider.value = String(Math.min(Number(slider.max), Math.max(0, Number(slider.value) + by)));
  showTime();
}

// The strikes of the cell under a click, through GetFeatureInfo.
async function cellInfo(e) {
  const size = map.getSize();
  const b = map.getBounds();
  const sw = L.CRS.EPSG3857.project(b.getSouthWest());
  const ne = L.CRS.EPSG3857.project(b.getNorthEast());
  const p = map.latLngToContainerPoint(e.latlng).round();
  const time = times[Number($('time').value)] ?? '';
  const q = new URLSearchParams({
    SERVICE: 'WMS', VERSION: '1.3.0', REQUEST: 'GetFeatureInfo', LAYERS: current.name, QUERY_LAYERS: current.name,
    STYLES: '', CRS: 'EPSG:3857', BBOX: [sw.x, sw.y, ne.x, ne.y].join(','), WIDTH: size.x, HEIGHT: size.y,
    I: p.x, J: p.y, INFO_FORMAT: 'application/json', TIME: time, ...(current.window ? { DIM_WINDOW: 60 } : {}),
  });
  const answer = await (await fetch(`${service}?${q}`)).json();
  const f = answer.features[0]?.properties;
  $('info').textContent = f ? `${f.strikes} strikes\ncell ${f.column}, ${f.row}\n${f.time}` : 'outside the grid';
}

async function start() {
  setStatus('reading the capabilities…');
  const answer = await fetch(`${service}?SERVICE=WMS&REQUEST=GetCapabilities&VERSION=1.3.0`);
  layers = layersOf(await answer.text());
  for (const l of layers) $('layer').add(new Option(l.title, l.name));
  const wanted = asked.get('layer');
  if (wanted && layers.some((l) => l.name === wanted)) $('layer').value = wanted;
  $('layer').addEventListener('change', () => chooseLayer($('layer').value));
  $('time').addEventListener('input', showTime);
  $('earlier').addEventListener('click', () => step(-1));
  $('later').addEventListener('click', () => step(1));
  map.on('click', cellInfo);
  chooseLayer($('layer').value);
}

start().catch((err) => setStatus(`map service: ${err.message}`));
