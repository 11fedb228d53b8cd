// The density classes and the strikes' age steps: what each legend colour
// means, and where the picture draws its legend boxes, so that the page
// learns the colours from the picture itself and can name the class of any
// pixel. Pure functions.
import { periodOf } from './periods.js';
import { LEGEND_STRIP, BOTTOM_ROW } from './query.js';

export const LEVELS = 9;
export const TITLE = 'Lightning density';
export const UNIT = 'strikes per km²';

// Classes from the highest down: {level, text}.
export function classes(period) {
  // Lower bounds of the classes 1 to 8 (class 0 is anything above 0), in
  // the unit of the legend: the period kind's table.
  const t = periodOf(period).classes;
  const out = [];
  for (let k = LEVELS - 1; k >= 1; k--) out.push({ level: k, text: `≥ ${t[k - 1]}` });
  out.push({ level: 0, text: `under ${t[0]}` });
  return out;
}

// The age steps of the strikes layer, newest first: a strike's age is the
// window's last minute less its own.
export const AGE_TITLE = 'Strikes by age';
export const AGE_UNIT = 'minutes before the window\u2019s end';
export const AGE_STEPS = ['under 5', '5 to 10', '10 to 20', '20 to 40', '40 to 60', '60 or more'];

const FONT_W = 6; // the picture's small font
const FONT_H = 13;

// One pixel inside each age step's box of the picture's key, for a map
// area of w × h and show 'strikes' (the key fills the legend strip) or
// 'both' (a panel in the map's lower left corner, left out when the map is
// too small for it): [[x, y]], or [] when the picture has no key.
export function ageSamples(show, w, h) {
  const n = AGE_STEPS.length;
  if (show === 'strikes') {
    const top = FONT_H + 6;
    const dy = Math.min(Math.max(Math.trunc((h - top) / n), 6), 40);
    const box = Math.min(dy - 2, 10);
    return AGE_STEPS.map((_, k) => [w + 6, top + k * dy + Math.trunc(box / 2)]);
  }
  const panel = agePanel(show, w, h);
  return panel ? AGE_STEPS.map((_, k) => [panel.x + 6, panel.y + 3 + (FONT_H + 1) * (k + 1) + 6]) : [];
}

// The rectangle of the age key over the map in 'both' pictures, or null.
function agePanel(show, w, h) {
  if (show !== 'both') return null;
  const pw = 4 + 8 + 3 + 5 * FONT_W + 4;
  const ph = 4 + (FONT_H + 1) * (AGE_STEPS.length + 1) + 2;
  if (w < pw + 4 || h < ph + 4) return null;
  return { x: 2, y: h - ph - 2, w: pw, h: ph };
}

const f32 = Math.fround;

// One pixel inside each level's box of the legend strip, for a map area of
// w × h: {level: [x, y]}, only for boxes that lie inside the picture.
export function legendSamples(kind, w, h) {
  const out = {};
  if (kind === 'P') {
    const dy = f32((h - 20) / (LEVELS + 0.5));
    for (let i = 0; i < LEVELS; i++) {
      const y0 = Math.trunc(f32(20 + f32(i * dy)));
      const y1 = Math.trunc(f32(20 + f32((i + 1) * dy)));
      const y = Math.trunc((y0 + y1) / 2);
      if (y1 - y0 >= 2 && y < h) out[LEVELS - 1 - i] = [w + 6, y];
    }
  } else {
    const dy = f32((h + 42) / (LEVELS + 0.5));
    for (let i = 0; i < LEVELS; i++) {
      const y0 = Math.trunc(f32(i * dy)) + 1;
      const y1 = Math.min(Math.trunc(f32((i + 1) * dy)) - 1, h - 1);
      if (y1 >= y0) out[LEVELS - 1 - i] = [w + 5, Math.trunc((y0 + y1) / 2)];
    }
  }
  return out;
}

const rgb = (d, w, x, y) => {
  const i = (y * w + x) * 4;
  return (d[i] << 16) | (d[i + 1] << 8) | d[i + 2];
};

const hex = (c) => `#${c.toString(16).padStart(6, '0')}`;

// What the picture says about itself, from its RGBA pixels (width W plus
// the legend strip, height H plus the bottom row) and what it shows
// (density, strikes or both): the colour of each level found in its
// legend and of each age step in its key, the background colour, and
// whether any map pixel (outside the key) has one of those colours.
export function readPicture(data, width, height, kind, show = 'density') {
  const w = width - LEGEND_STRIP;
  const h = height - BOTTOM_ROW;
  const background = rgb(data, width, width - 2, height - 2);
  const colors = new Map(); // rgb -> level
  if (show !== 'strikes') {
    for (const [level, [x, y]] of Object.entries(legendSamples(kind, w, h))) {
      const c = rgb(data, width, x, y);
      if (!colors.has(c)) colors.set(c, Number(level));
    }
  }
  colors.delete(background);
  const ages = new Map(); // rgb -> age step
  if (show !== 'density') {
    ageSamples(show, w, h).forEach(([x, y], k) => {
      const c = rgb(data, width, x, y);
      if (c !== background && !ages.has(c)) ages.set(c, k);
    });
  }
  const panel = agePanel(show, w, h);
  const inPanel = (x, y) => panel && x <= panel.x + panel.w && y >= panel.y;
  let strikes = false;
  for (let y = 1; y < h && !strikes; y++)
    for (let x = 1; x < w; x++) {
      const c = rgb(data, width, x, y);
      if ((colors.has(c) || ages.has(c)) && !inPanel(x, y)) {
        strikes = true;
        break;
      }
    }
  const levelColors = {};
  for (const [c, level] of colors) levelColors[level] = hex(c);
  const ageColors = [];
  for (const [c, k] of ages) ageColors[k] = hex(c);
  return { colors, ages, background, strikes, levelColors, ageColors };
}

// The class of one map pixel: a level, {age} (a strike's mark, its age
// step), 'none' (background), or 'mark' (map lines, names, frame).
export function pixelClass(info, data, width, x, y) {
  const c = rgb(data, width, x, y);
  if (info.ages?.has(c)) return { age: info.ages.get(c) };
  if (info.colors.has(c)) return info.colors.get(c);
  return c === info.background ? 'none' : 'mark';
}
