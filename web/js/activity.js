// The activity numbers of a view (the answer of lgtstat.cgi to the picture's
// query) as the page shows them: the counts line, the histogram's bars and
// the time each bar stands for, the age of the newest strike, and the
// nearest activity from a point in km and compass words. Pure functions:
// the page and node's tests import this module.
import { addMinutes, isStamp } from './time.js';
import { gridOf } from './geo.js';
import { periodOf } from './periods.js';

// How far outside the density grid (1440 × 1440 cells) the program takes a point.
const GRID_CELLS = 1440;
const POINT_MARGIN = 720;

// Whether the program measures from this point (the grid position of the
// point within POINT_MARGIN cells of the grid); else it answers 400.
export function pointInReach(lat, lon) {
  if (!(Math.abs(lat) <= 90 && Math.abs(lon) <= 180)) return false;
  const [x, y] = gridOf(lon, lat);
  const inside = (v) => v >= -POINT_MARGIN && v <= GRID_CELLS + POINT_MARGIN;
  return inside(x) && inside(y);
}

// The numbers' query: the picture's positional query, then the point as
// named fields (four decimals, about 10 m), then the picture's count
// threshold; the picture's show is not the numbers' field.
export function statQuery(pictureQuery, point = null) {
  const slots = pictureQuery.split('&');
  const fields = [];
  while (slots.length > 12 && /^[a-z]+=/.test(slots[slots.length - 1])) fields.unshift(slots.pop());
  const min = fields.find((f) => f.startsWith('min='));
  const deg = (v) => (Math.round(v * 1e4) / 1e4).toFixed(4).replace(/\.?0+$/, '').replace(/^-0$/, '0');
  let q = slots.join('&');
  if (point) q += `&lat=${deg(point.lat)}&lon=${deg(point.lon)}`;
  if (min) q += `&${min}`;
  return q;
}

const fmt = new Intl.NumberFormat('en-US');
export const count = (n) => fmt.format(n);

// Stamp (YYYYMMDDhhmm) of an answer's minute "2026-07-15T17:50+09:00", or
// of a period "2026-07-13", "2026-07", "2026"; null for anything else.
export function stampOfAnswer(text) {
  let m;
  if (typeof text !== 'string') return null;
  if ((m = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2})/.exec(text))) return m.slice(1).join('');
  if ((m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text))) return `${m[1]}${m[2]}${m[3]}0000`;
  if ((m = /^(\d{4})-(\d{2})$/.exec(text))) return `${m[1]}${m[2]}010000`;
  if ((m = /^(\d{4})$/.exec(text))) return `${m[1]}01010000`;
  return null;
}

// The counts line: all strikes of the window or the periods added, and
// those in view: "33,807 strikes in the window · 1,103 in view". The
// numbers of a land-only or sea-only view count what its picture paints.
export function countsText(a, comp = 'N') {
  const n = a.periods?.length ?? 0;
  const { nouns } = periodOf(a.period);
  const span = !nouns ? 'the window' : n > 1 ? `the ${n} ${nouns[1]}` : `the ${nouns[0]}`;
  const where = comp === 'L' ? ' over land' : comp === 'S' ? ' over sea' : '';
  return `${count(a.total)} ${a.total === 1 ? 'strike' : 'strikes'} in ${span} · ${count(a.in_view)} in view${where}`;
}

// Minutes a real-time bar may cover: one bar per minute while they fit,
// else bins that start on the clock's round minutes.
const MINUTE_BINS = [1, 2, 5, 10, 15, 30, 60, 120, 180, 360, 720, 1440];

// The histogram's bars of an answer, at most maxBars of them:
// {unit, bars: [{sum, first, last, time, label, file}]}. Real time: bins of
// `unit` minutes on the clock (the first and last may be partial), each
// bar's time its last minute; days, months, years: one bar per period, its
// time that period's start, as the page's queries give it.
export function barLayout(a, maxBars) {
  if (periodOf(a.period).realTime) {
    const start = stampOfAnswer(a.window?.start);
    const minutes = a.minutes ?? [];
    if (!start || !minutes.length) return { unit: 1, bars: [] };
    const max = Math.max(Math.trunc(maxBars), 1);
    const dayMinute = Number(start.slice(8, 10)) * 60 + Number(start.slice(10, 12));
    const binsOf = (u) => Math.floor((dayMinute + minutes.length - 1) / u) - Math.floor(dayMinute / u) + 1;
    const unit = MINUTE_BINS.find((u) => binsOf(u) <= max) ?? MINUTE_BINS[MINUTE_BINS.length - 1];
    const bars = [];
    for (let i = 0; i < minutes.length; ) {
      const last = Math.min(i + unit - ((dayMinute + i) % unit) - 1, minutes.length - 1);
      let sum = 0;
      for (let k = i; k <= last; k++) sum += minutes[k];
      bars.push({ sum, first: addMinutes(start, i), last: addMinutes(start, last), time: addMinutes(start, last) });
      i = last + 1;
    }
    return { unit, bars };
  }
  const bars = (a.periods ?? []).map((p) => {
    const time = stampOfAnswer(p.period);
    return { sum: p.count, first: time, last: time, time, label: p.period, file: p.file };
  });
  return { unit: 1, bars: bars.filter((b) => isStamp(b.time)) };
}

// Heights of the bars in whole pixels of a histogram `height` high: the
// tallest fills it, every bar above 0 shows at least one pixel.
export function barHeights(bars, height) {
  const top = Math.max(0, ...bars.map((b) => b.sum));
  return bars.map((b) => (b.sum > 0 ? Math.max(1, Math.round((b.sum / top) * height)) : 0));
}

// Words for a bar: "17:42 · 586 strikes", "17:40 to 17:49 · 5,120 strikes",
// "13 Jul 2026 · 21,002 strikes (no file)"; minutes of a window longer
// than a day with their day ("14 Jul 18:00").
const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
export function periodWords(stamp, period, withDay = false) {
  const y = stamp.slice(0, 4);
  const mo = MONTHS[Number(stamp.slice(4, 6)) - 1];
  const { label } = periodOf(period);
  if (label === 'day') return `${Number(stamp.slice(6, 8))} ${mo} ${y}`;
  if (label === 'month') return `${mo} ${y}`;
  if (label === 'year') return y;
  const clock = `${stamp.slice(8, 10)}:${stamp.slice(10, 12)}`;
  return withDay ? `${Number(stamp.slice(6, 8))} ${mo} ${clock}` : clock;
}

// Whether the bars' minutes lie on more than one day.
export function spansDays(bars) {
  return bars.length > 0 && bars[0].first.slice(0, 8) !== bars[bars.length - 1].last.slice(0, 8);
}
const FILE_WORDS = { missing: 'no file', unreadable: 'file unreadable', 'cut short': 'file cut short', damaged: 'file damaged',
  'longer than a grid': 'file too long' };
export function barText(bar, period, withDay = false) {
  const words = (t) => periodWords(t, period, withDay);
  const when = bar.first === bar.last ? words(bar.time) : `${words(bar.first)} to ${words(bar.last)}`;
  const note = bar.file && FILE_WORDS[bar.file] ? ` (${FILE_WORDS[bar.file]})` : '';
  return `${when} · ${count(bar.sum)} ${bar.sum === 1 ? 'strike' : 'strikes'}${note}`;
}

// "newest strike 3 min ago" by the server's clock; null without a strike.
export function newestText(newest, nowMs) {
  if (!newest) return null;
  const ms = Date.parse(newest);
  if (!Number.isFinite(ms)) return null;
  // The newest strike's minute against the current minute.
  const ago = Math.floor(nowMs / 60000) - Math.floor(ms / 60000);
  if (ago <= 0) return 'newest strike this minute';
  if (ago < 120) return `newest strike ${ago} min ago`;
  if (ago < 48 * 60) return `newest strike ${Math.floor(ago / 60)} h ago`;
  return `newest strike ${Math.floor(ago / 1440)} days ago`;
}

// The program's compass points in words.
const COMPASS = {
  N: 'north', NNE: 'north-northeast', NE: 'northeast', ENE: 'east-northeast',
  E: 'east', ESE: 'east-southeast', SE: 'southeast', SSE: 'south-southeast',
  S: 'south', SSW: 'south-southwest', SW: 'southwest', WSW: 'west-southwest',
  W: 'west', WNW: 'west-northwest', NW: 'northwest', NNW: 'north-northwest',
};
export function compassWords(point) {
  return COMPASS[point] ?? point;
}

// "nearest activity 11 km north-northeast (29°)"; within a cell's reach of
// the point it is "at" the point.
export function nearestText(nearest, period = 'R') {
  if (nearest === undefined) return null;
  if (nearest === null) return `no activity anywhere on the map in this ${periodOf(period).realTime ? 'window' : 'period'}`;
  if (nearest.km <= 1) return 'activity right here (within 1 km)';
  return `nearest activity ${count(nearest.km)} km ${compassWords(nearest.compass)} (${nearest.bearing}°)`;
}
