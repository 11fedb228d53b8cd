// The density classes: what each legend colour means, and where the picture
// draws its legend boxes, so that the page learns the colours from the
// picture itself and can name the class of any pixel. Pure functions.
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

// What the picture says about itself, from its RGBA pixels (width W plus
// the legend strip, height H plus the bottom row): the colour of each level found in its legend, the
// background colour, and whether any map pixel has a level's colour.
export function readPicture(data, width, height, kind) {
  const w = width - LEGEND_STRIP;
  const h = height - BOTTOM_ROW;
  const colors = new Map(); // rgb -> level
  const samples = legendSamples(kind, w, h);
  for (const [level, [x, y]] of Object.entries(samples)) {
    const c = rgb(data, width, x, y);
    if (!colors.has(c)) colors.set(c, Number(level));
  }
  const background = rgb(data, width, width - 2, height - 2);
  colors.delete(background);
  let strikes = false;
  for (let y = 1; y < h && !strikes; y++)
    for (let x = 1; x < w; x++)
      if (colors.has(rgb(data, width, x, y))) {
        strikes = true;
        break;
      }
  const levelColors = {};
  for (const [c, level] of colors) levelColors[level] = `#${c.toString(16).padStart(6, '0')}`;
  return { colors, background, strikes, levelColors };
}

// The class of one map pixel: a level, 'none' (background), or 'mark' (map
// lines, names, frame).
export function pixelClass(info, data, width, x, y) {
  const c = rgb(data, width, x, y);
  if (info.colors.has(c)) return info.colors.get(c);
  return c === info.background ? 'none' : 'mark';
}
