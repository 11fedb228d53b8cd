// The state of one view and the positional query the program reads.
// Pure functions only: the page and node's tests both import this module.
//
// A view state is a plain object:
//   comp   composition flag: "N" everything, "L" land only, "S" sea only, "T" six-fold window
//   net    network: "M" or "P"
//   period period kind: "R" real-time, "D" day, "M" month, "Y" year
//   time   date-time, 12 digits YYYYMMDDHHMM
//   intv   minutes (R) or number of earlier periods (D, M, Y)
//   kind   picture kind: "N" standard, "P" popup
//   base   base window [slot 6, slot 7, slot 8, slot 9]
//   disp   map-area size [width, height]
//   steps  navigation history, oldest first: [{code: "2", arg: "300-320"}, ...]

import { LETTERS, periodOf } from './periods.js';

export const MAX_STEPS = 20;
// The map lines' margin: slots 6 and 7 hold the view's corner plus these,
// so the whole map's base window is [150, 80, 600, 640].
export const MARGIN_X = 150;
export const MARGIN_Y = 80;
export const MAP_EXTENT = [600, 640];
// The picture around its map area: the legend strip to the right, one row below.
export const LEGEND_STRIP = 46;
export const BOTTOM_ROW = 1;
// Characters of one step's argument text the program takes.
export const MAX_ARG = 19;
export const MAX_DISP = 1441;
export const PAN_SHIFT = 40;

// Step codes.
export const ZOOM_IN = '2';
export const DRAG = '3';
export const BOX = '4';
export const ZOOM_OUT = '5';
export const SHIFT = '6';

// Words for the slots' letters, in the page's controls.
export const COMPOSITIONS = [
  ['N', 'land and sea'],
  ['L', 'land only'],
  ['S', 'sea only'],
  ['T', 'land and sea, window × 6'],
];
export const NETWORKS = [
  ['M', 'sensor network M'],
  ['P', 'sensor network P'],
];
export const PERIODS = LETTERS.map((k) => [k, periodOf(k).choice]);
export const KINDS = [
  ['N', 'classes'],
  ['P', 'classes and units'],
];

// Interval a period kind starts with: an hour of strikes, or the one period alone.
export function defaultInterval(period) {
  return periodOf(period).interval.initial;
}

export function baseWindow(width, height) {
  return [MARGIN_X, MARGIN_Y, width, height];
}

// The whole map at a picture size, real-time, the hour up to a time.
export function defaultState(time, disp = [600, 640]) {
  return {
    comp: 'N',
    net: 'M',
    period: 'R',
    time,
    intv: defaultInterval('R'),
    kind: 'N',
    base: baseWindow(...MAP_EXTENT),
    disp: [...disp],
    steps: [],
    show: 'density',
    min: 0,
  };
}

// What the picture draws of the lightning (the named field show; strikes
// and both for real time only) and the count threshold (min).
export const SHOWS = [
  ['density', 'density'],
  ['strikes', 'strikes by age'],
  ['both', 'both'],
];
export const MAX_MIN = 1000000;

// How many numbers a step of a code reads; 0 for a code the replay ignores.
export function stepNumbers(code) {
  if (code === ZOOM_IN || code === ZOOM_OUT || code === SHIFT) return 2;
  if (code === DRAG || code === BOX) return 4;
  return 0;
}

// A number of a step argument as the program reads it.
const stepNumber = (t) => sat(Number.parseInt(t ?? '', 10) || 0);

// The date-time no finer than the period's reader: a day at 00:00, a month
// on its first day, a year alone on its first day.
function queryTime(s) {
  if (s.period === 'D') return `${s.time.slice(0, 8)}0000`;
  if (s.period === 'M') return `${s.time.slice(0, 6)}010000`;
  if (s.period === 'Y' && s.intv <= 0) return `${s.time.slice(0, 4)}01010000`;
  return s.time;
}

// The query text in the programs' canonical form (they redirect any other
// text to it): slots 0 to 11, then the codes of the steps the replay
// performs and their argument texts, each with all its numbers where they
// fit.
export function buildQuery(s) {
  const comp = s.comp === 'T' && s.period !== 'R' ? 'N' : s.comp;
  const slots = [comp, s.net, s.period, queryTime(s), String(s.intv), s.kind, ...s.base, ...s.disp].map(String);
  const steps = s.steps.filter((st) => stepNumbers(st.code) > 0);
  if (steps.length > 0) {
    slots.push(steps.map((st) => st.code).join(''));
    for (const st of steps) {
      const a = st.arg.split('-');
      const full = Array.from({ length: stepNumbers(st.code) }, (_, i) => stepNumber(a[i])).join('-');
      // Written out longer than a slot holds: as the step has it.
      slots.push(full.length > MAX_ARG ? st.arg : full);
    }
  }
  // Named fields in the order of their names, none at its default.
  if (s.min > 1) slots.push(`min=${s.min}`);
  if (s.show && s.show !== 'density' && s.period === 'R') slots.push(`show=${s.show}`);
  return slots.join('&');
}

const isInt = (t) => /^\d+$/.test(t);

// View state of a query text, or null when the text is not one this page
// builds (so a hand-edited URL falls back to the defaults).
export function parseQuery(text) {
  if (typeof text !== 'string') return null;
  const slots = text.split('&');
  // The named fields: the run of name=value slots at the end.
  const fields = {};
  while (slots.length > 12 && /^[a-z]+=/.test(slots[slots.length - 1])) {
    const [name, value] = slots.pop().split(/=(.*)/s);
    if (name in fields) return null;
    fields[name] = value;
  }
  let show = 'density';
  let min = 0;
  for (const [name, value] of Object.entries(fields)) {
    if (name === 'min' && /^\d{1,7}$/.test(value) && Number(value) <= MAX_MIN) min = Number(value);
    else if (name === 'show' && SHOWS.some(([k]) => k === value)) show = value;
    else return null;
  }
  if (slots.length < 12) return null;
  const [comp, net, period, time, intv, kind] = slots;
  const nums = slots.slice(6, 12);
  if (!/^[A-Z]$/.test(comp) || !/^[A-Z]{1,3}$/.test(net) || !/^[A-Z]$/.test(period)) return null;
  if (!/^\d{12}$/.test(time) || !isInt(intv) || !/^[A-Z]$/.test(kind)) return null;
  if (!nums.every(isInt)) return null;
  const steps = [];
  if (slots.length > 12) {
    const codes = slots[12];
    if (codes.length > MAX_STEPS || slots.length > 13 + codes.length) return null;
    for (let i = 0; i < codes.length; i++) {
      const arg = slots[13 + i] ?? '';
      if (!/^[0-9]$/.test(codes[i]) || !/^[0-9-]*$/.test(arg)) return null;
      steps.push({ code: codes[i], arg });
    }
  }
  const n = nums.map(Number);
  return {
    comp,
    net,
    period,
    time,
    intv: Number(intv),
    kind,
    base: n.slice(0, 4),
    disp: n.slice(4, 6),
    steps,
    show: period === 'R' ? show : 'density',
    min: min > 1 ? min : 0,
  };
}

export function isFull(s) {
  return s.steps.length >= MAX_STEPS;
}

// The state with one more step; the same state when the history is full.
export function addStep(s, code, numbers) {
  if (isFull(s)) return s;
  const arg = numbers.map((v) => String(v)).join('-');
  return { ...s, steps: [...s.steps, { code, arg }] };
}

// A pixel of the map area as an integer inside it (numbers carry no sign).
export function clampPixel(s, x, y) {
  const cx = Math.min(Math.max(Math.trunc(x), 0), s.disp[0] - 1);
  const cy = Math.min(Math.max(Math.trunc(y), 0), s.disp[1] - 1);
  return [cx, cy];
}

export function zoomIn(s, x, y) {
  return addStep(s, ZOOM_IN, clampPixel(s, x, y));
}

export function zoomOut(s, x, y) {
  return addStep(s, ZOOM_OUT, clampPixel(s, x, y));
}

export function drag(s, x1, y1, x2, y2) {
  return addStep(s, DRAG, [...clampPixel(s, x1, y1), ...clampPixel(s, x2, y2)]);
}

export function boxZoom(s, x1, y1, x2, y2) {
  return addStep(s, BOX, [...clampPixel(s, x1, y1), ...clampPixel(s, x2, y2)]);
}

// Pan by a pixel shift; the map moves with the shift, as under a drag.
export function shift(s, dx, dy) {
  return addStep(s, SHIFT, [10000 + Math.trunc(dx), 10000 + Math.trunc(dy)]);
}

// Shift of an arrow key: the view moves the way the arrow points.
export function arrowShift(key, amount = PAN_SHIFT) {
  switch (key) {
    case 'ArrowLeft':
      return [amount, 0];
    case 'ArrowRight':
      return [-amount, 0];
    case 'ArrowUp':
      return [0, amount];
    case 'ArrowDown':
      return [0, -amount];
    default:
      return null;
  }
}

export function undo(s) {
  return s.steps.length ? { ...s, steps: s.steps.slice(0, -1) } : s;
}

export function reset(s) {
  return s.steps.length ? { ...s, steps: [] } : s;
}

// A new period kind, with that kind's interval.
export function withPeriod(s, period) {
  if (period === s.period) return s;
  return { ...s, period, intv: defaultInterval(period) };
}

// The view window after the steps, as the program replays them: corner and
// extent in view units, scale in view units per pixel, zoom level. The page
// shows it; the picture itself always comes from the program.
const sat = (v) => Math.min(Math.max(v, -2147483648), 2147483647);
const truncI32 = (v) => (Number.isNaN(v) ? 0 : sat(Math.trunc(v)));
const quarter = (n) => Math.fround(Math.fround(n) * -0.25);

export function replayView(s) {
  let [ox, oy, sx, sy] = [s.base[0] - MARGIN_X, s.base[1] - MARGIN_Y, s.base[2], s.base[3]];
  const [dx, dy] = s.disp;
  let depth = 0;
  const zoomClamp = (z, size, d) => Math.max(z + size > d ? d - size : z, 0);
  const panClamp = (z, size, d) => {
    const c = Math.max(z, 0);
    return c + size > d ? d - size : c;
  };
  for (const st of s.steps) {
    const fx = sx / dx;
    const fy = sy / dy;
    const a = st.arg.split('-').map((t) => sat(Number.parseInt(t, 10) || 0));
    const arg = (i) => a[i] ?? 0;
    switch (st.code) {
      case ZOOM_IN: {
        if (sx > 9) {
          const zx = truncI32(ox + arg(0) * fx + quarter(sx) + 0.5);
          const zy = truncI32(oy + arg(1) * fy + quarter(sy) + 0.5);
          sx = Math.trunc(sx / 2);
          sy = Math.trunc(sy / 2);
          ox = zoomClamp(zx, sx, dx);
          oy = zoomClamp(zy, sy, dy);
        }
        depth += 1;
        break;
      }
      case ZOOM_OUT: {
        const zx = truncI32(ox + arg(0) * fx - sx + 0.5);
        const zy = truncI32(oy + arg(1) * fy - sy + 0.5);
        sx = sat(sx * 2);
        sy = sat(sy * 2);
        ox = zoomClamp(zx, sx, dx);
        oy = zoomClamp(zy, sy, dy);
        depth -= 1;
        break;
      }
      case DRAG:
      case SHIFT: {
        const [x1, y1, x2, y2] = st.code === DRAG ? [arg(0), arg(1), arg(2), arg(3)] : [10000, 10000, arg(0), arg(1)];
        ox = panClamp(truncI32(ox - (x2 - x1) * fx + 0.5), sx, dx);
        oy = panClamp(truncI32(oy - (y2 - y1) * fy + 0.5), sy, dy);
        break;
      }
      case BOX: {
        const [x1, x2] = arg(0) > arg(2) ? [arg(2), arg(0)] : [arg(0), arg(2)];
        const [y1, y2] = arg(1) > arg(3) ? [arg(3), arg(1)] : [arg(1), arg(3)];
        const zx = truncI32(ox + x1 * fx + 0.5);
        const zy = truncI32(oy + y1 * fy + 0.5);
        sx = truncI32(zx + x2 * fx - (zx + x1 * fx) + 0.5);
        sy = truncI32(zy + y2 * fy - (zy + y1 * fy) + 0.5);
        ox = zx;
        oy = zy;
        break;
      }
      default:
        break;
    }
  }
  return { orgX: ox, orgY: oy, sizeX: sx, sizeY: sy, scaleX: sx / dx, scaleY: sy / dy, depth };
}
