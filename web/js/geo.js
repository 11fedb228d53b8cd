// Latitude and longitude of the picture's pixels: the Lambert conformal
// projection of the density grid (2 km cells, standard parallels 30° and
// 60° N, 126° E 38° N at grid point 350, 440) both ways, and the placement of
// grid points in the view that the station names use. Pure functions.
import { replayView, MARGIN_X, MARGIN_Y } from './query.js';

const PI = Math.PI;
const DEGRAD = PI / 180;
const GRID = {
  re: Math.fround(Math.fround(6371.00877) / 2), // earth radius in grid units, formed in single precision
  slat1: 30,
  slat2: 60,
  olon: 126,
  olat: 38,
  xo: 350,
  yo: 440,
};

const cone = (() => {
  const p1 = GRID.slat1 * DEGRAD;
  const p2 = GRID.slat2 * DEGRAD;
  const sn = Math.log(Math.cos(p1) / Math.cos(p2)) / Math.log(Math.tan(PI * 0.25 + p2 * 0.5) / Math.tan(PI * 0.25 + p1 * 0.5));
  const sf = (Math.tan(PI * 0.25 + p1 * 0.5) ** sn * Math.cos(p1)) / sn;
  const ro = (GRID.re * sf) / Math.tan(PI * 0.25 + GRID.olat * DEGRAD * 0.5) ** sn;
  return { sn, sf, ro };
})();

// Grid coordinates (x east, y north) of a position.
export function gridOf(lon, lat) {
  const { sn, sf, ro } = cone;
  const ra = (GRID.re * sf) / Math.tan(PI * 0.25 + lat * DEGRAD * 0.5) ** sn;
  let theta = lon * DEGRAD - GRID.olon * DEGRAD;
  if (theta > PI) theta -= 2 * PI;
  if (theta < -PI) theta += 2 * PI;
  theta *= sn;
  return [ra * Math.sin(theta) + GRID.xo, ro - ra * Math.cos(theta) + GRID.yo];
}

// Position of grid coordinates: [lon, lat] in degrees.
export function lonLatOf(x, y) {
  const { sn, sf, ro } = cone;
  const xn = x - GRID.xo;
  const yn = ro - (y - GRID.yo);
  let ra = Math.hypot(xn, yn);
  if (sn < 0) ra = -ra;
  const lat = (2 * Math.atan(((GRID.re * sf) / ra) ** (1 / sn)) - PI * 0.5) / DEGRAD;
  const theta = xn === 0 && yn === 0 ? 0 : Math.atan2(xn, yn);
  return [theta / sn / DEGRAD + GRID.olon, lat];
}

// Grid point of a view point: the station names' placement (x plus the
// margin across, 640 − y up: the grid's rows count up from GRID_TOP).
const GRID_TOP = 720;
export function gridOfViewPoint(vx, vy) {
  return [vx + MARGIN_X, GRID_TOP - MARGIN_Y - vy];
}
export function viewPointOfGrid(x, y) {
  return [x - MARGIN_X, GRID_TOP - MARGIN_Y - y];
}

// Position under a fractional picture pixel of a view (pixel centres at
// whole numbers, as the station marks are placed).
export function lonLatOfPixel(s, px, py) {
  const v = replayView(s);
  return lonLatOf(...gridOfViewPoint(v.orgX + px * v.scaleX, v.orgY + py * v.scaleY));
}

// Picture pixel of a position in a view, as the program places a station mark.
export function pixelOfLonLat(s, lon, lat) {
  const v = replayView(s);
  const [x, y] = gridOf(lon, lat);
  return [Math.trunc((x - v.orgX - MARGIN_X) / v.scaleX + 0.5), Math.trunc((GRID_TOP - y - v.orgY - MARGIN_Y) / v.scaleY + 0.5)];
}

// "37.566° N, 126.978° E".
export function lonLatText([lon, lat]) {
  const ns = lat >= 0 ? 'N' : 'S';
  const ew = lon >= 0 ? 'E' : 'W';
  return `${Math.abs(lat).toFixed(3)}° ${ns}, ${Math.abs(lon).toFixed(3)}° ${ew}`;
}
