// What the page's navigation means, over the program's step arithmetic.
// Pure functions: the page and node's tests import this module.
//
// The program replays steps (query.js replayView) and clamps click zooms and
// pans against a domain as large as the map area in view units. The page
// wants more: the whole map (the base window) at any picture size, zoom-out
// that stops there, boxes that keep the picture's proportions and pans that
// do not spend a step each. So every action first says which view it wants
// (a target: corner, extent, zoom level), then looks for steps that give it:
// the plain step the user made (or a pan merged into the pan before it), and
// when that misses the target, or the history is full, a short replacement
// history that gives the same view: one zoom-in per zoom level, then one box.
import * as Q from './query.js';

// The whole map: the base window, in view units.
export function domainOf(s) {
  return { ox: s.base[0] - Q.MARGIN_X, oy: s.base[1] - Q.MARGIN_Y, sx: s.base[2], sy: s.base[3] };
}

// The view as a target: corner, extent and zoom level.
export function viewOf(s) {
  const v = Q.replayView(s);
  return { ox: v.orgX, oy: v.orgY, sx: v.sizeX, sy: v.sizeY, depth: v.depth };
}

export function wholeView(s) {
  const d = domainOf(s);
  return { ox: d.ox, oy: d.oy, sx: d.sx, sy: d.sy, depth: 0 };
}

// True when the view shows the whole map (or more).
export function isWhole(s) {
  const v = viewOf(s);
  const d = domainOf(s);
  return v.ox <= d.ox && v.oy <= d.oy && v.ox + v.sx >= d.ox + d.sx && v.oy + v.sy >= d.oy + d.sy;
}

// Zoom level from which the program draws station names, and national
// borders; thicker coastlines come at levels 2 and 3 on pictures wider than 400.
export const NAMES_LEVEL = 1;
export const BORDERS_LEVEL = 3;
// The program stops halving a window this narrow.
const MIN_ZOOM_WIDTH = 9;
// Deeper levels draw nothing new; a history from elsewhere is rebuilt at most this deep.
const MAX_DEPTH = 8;

const round = (v) => Math.round(v);

// A target kept inside the whole map; one as large as the map is the whole map.
function inside(s, t) {
  const d = domainOf(s);
  if (t.sx >= d.sx || t.sy >= d.sy) return wholeView(s);
  const ox = Math.min(Math.max(t.ox, d.ox), d.ox + d.sx - t.sx);
  const oy = Math.min(Math.max(t.oy, d.oy), d.oy + d.sy - t.sy);
  return { ...t, ox, oy };
}

// Same zoom level and extent; the corner within tol view units.
function sameView(a, b, tol) {
  return a.depth === b.depth && a.sx === b.sx && a.sy === b.sy && Math.abs(a.ox - b.ox) <= tol && Math.abs(a.oy - b.oy) <= tol;
}

// Rounding of the program's arithmetic leaves up to one view unit per pixel
// of slack when the picture is smaller than the map.
function tolerance(s, t) {
  return Math.max(1, Math.ceil(t.sx / s.disp[0]));
}

// Extent after k halvings from the whole map, as the program halves.
function halvedExtent(s, k) {
  let [sx, sy] = [s.base[2], s.base[3]];
  for (let i = 0; i < k && sx > MIN_ZOOM_WIDTH; i++) [sx, sy] = [Math.trunc(sx / 2), Math.trunc(sy / 2)];
  return [sx, sy];
}

// A short history that gives the target from the base window: one zoom-in
// per level about the corner (which keeps the corner at the map's), then a
// box from there to the target, with the pixel numbers that round closest.
// Deep in a small picture those numbers can outgrow what the program takes
// of a step (Q.MAX_ARG characters). Then boxes go there in short moves: one
// widens the window by a whole factor until the target lies in it, one
// takes a window a little larger than the target, counted in the wide
// window's coarse pixels, and the last one the target in that window's fine ones.
export function canonical(s, t) {
  let c = { ...s, steps: [] };
  t = { ...t, depth: Math.min(Math.max(t.depth, 0), MAX_DEPTH) };
  for (let k = 0; k < t.depth; k++) c = Q.addStep(c, Q.ZOOM_IN, [0, 0]);
  if (sameView(viewOf(c), t, 0)) return c;
  const last = boxTo(c, t);
  if (last.arg.length <= Q.MAX_ARG) return withStep(c, last);
  const v = Q.replayView(c);
  const factor = (org, size, to, extent) => Math.max(1, Math.ceil((to + extent - org) / size));
  const wide = Q.addStep(c, Q.BOX, [0, 0, factor(v.orgX, v.sizeX, t.ox, t.sx) * s.disp[0], factor(v.orgY, v.sizeY, t.oy, t.sy) * s.disp[1]]);
  const w = Q.replayView(wide);
  const [px, py] = [Math.ceil(w.scaleX) + 1, Math.ceil(w.scaleY) + 1];
  const near = { ox: Math.max(t.ox - px, w.orgX), oy: Math.max(t.oy - py, w.orgY), sx: t.sx + 2 * px, sy: t.sy + 2 * py };
  const close = withStep(wide, boxTo(wide, near));
  return withStep(close, boxTo(close, t));
}

const withStep = (c, st) => ({ ...c, steps: [...c.steps, st] });

// The box step from a view to a target, with the pixel numbers that round
// closest to the target's corner and extent.
function boxTo(c, t) {
  const v = Q.replayView(c);
  const axis = (org, scale, to, size) => {
    const start = (to - org) / scale;
    let best = null;
    for (const a of [Math.floor(start), Math.ceil(start)]) {
      if (a < 0) continue;
      const z = Math.trunc(org + a * scale + 0.5);
      const w0 = size / scale;
      for (const w of [Math.floor(w0), Math.ceil(w0), Math.floor(w0) - 1, Math.ceil(w0) + 1]) {
        if (w < 1) continue;
        const ext = Math.trunc(z + (a + w) * scale - (z + a * scale) + 0.5);
        const err = Math.abs(z - to) + Math.abs(ext - size);
        if (!best || err < best.err) best = { a, b: a + w, err };
      }
    }
    return best ?? { a: 0, b: Math.max(1, round(size / scale)) };
  };
  const x = axis(v.orgX, v.scaleX, t.ox, t.sx);
  const y = axis(v.orgY, v.scaleY, t.oy, t.sy);
  return step(Q.BOX, [x.a, y.a, x.b, y.b]);
}

// The first candidate history that gives the target, else the short one.
function reach(s, t, candidates) {
  if (t.depth === 0 && sameView(t, wholeView(s), 0)) return { ...s, steps: [] };
  const tol = tolerance(s, t);
  for (const steps of candidates) {
    if (!steps || steps.length > Q.MAX_STEPS || steps.some((st) => st.arg.length > Q.MAX_ARG)) continue;
    const c = { ...s, steps };
    if (sameView(viewOf(c), t, tol)) return c;
  }
  return canonical(s, t);
}

const step = (code, numbers) => ({ code, arg: numbers.map(String).join('-') });

// Zoom in by two. centre: the clicked point becomes the centre (a click);
// keep: the point stays under the pointer (wheel, pinch). Null when the view
// is as deep as the program zooms.
export function zoomIn(s, x, y, { keep = false } = {}) {
  const v = Q.replayView(s);
  if (v.sizeX <= MIN_ZOOM_WIDTH || v.depth >= MAX_DEPTH) return null;
  const [w, h] = s.disp;
  const sx = Math.trunc(v.sizeX / 2);
  const sy = Math.trunc(v.sizeY / 2);
  const px = keep ? x / 2 + w / 4 : x;
  const py = keep ? y / 2 + h / 4 : y;
  const t = inside(s, {
    ox: Math.trunc(v.orgX + px * v.scaleX - v.sizeX / 4 + 0.5),
    oy: Math.trunc(v.orgY + py * v.scaleY - v.sizeY / 4 + 0.5),
    sx,
    sy,
    depth: v.depth + 1,
  });
  const [cx, cy] = Q.clampPixel(s, round(px), round(py));
  return reach(s, t, [[...s.steps, step(Q.ZOOM_IN, [cx, cy])]]);
}

// Zoom out by two, never past the whole map; null when the whole map is shown.
export function zoomOut(s, x, y, { keep = false } = {}) {
  if (isWhole(s)) return null;
  const v = Q.replayView(s);
  const [w, h] = s.disp;
  const depth = Math.max(v.depth - 1, 0);
  // A window of k halvings goes back to the extent of k - 1, so that odd
  // extents do not drift away from the map's proportions.
  const [hx, hy] = halvedExtent(s, v.depth);
  const [sx, sy] =
    v.depth > 0 && hx === v.sizeX && hy === v.sizeY ? halvedExtent(s, v.depth - 1) : [v.sizeX * 2, v.sizeY * 2];
  const fx = keep ? x / w : 0.5;
  const fy = keep ? y / h : 0.5;
  const t = inside(s, {
    ox: round(v.orgX + x * v.scaleX - fx * sx),
    oy: round(v.orgY + y * v.scaleY - fy * sy),
    sx,
    sy,
    depth,
  });
  const [cx, cy] = keep ? Q.clampPixel(s, w - x, h - y) : Q.clampPixel(s, x, y);
  return reach(s, t, [[...s.steps, step(Q.ZOOM_OUT, [cx, cy])]]);
}

// Pan by a shift in pixels (the map moves with it). A pan right after a pan
// replaces it by one step of the summed shift; the same state when the view
// cannot move that way.
export function pan(s, dx, dy, preferred = null) {
  dx = Math.trunc(dx);
  dy = Math.trunc(dy);
  if (!dx && !dy) return s;
  const v = Q.replayView(s);
  const t = inside(s, {
    ox: Math.trunc(v.orgX - dx * v.scaleX + 0.5),
    oy: Math.trunc(v.orgY - dy * v.scaleY + 0.5),
    sx: v.sizeX,
    sy: v.sizeY,
    depth: v.depth,
  });
  const now = viewOf(s);
  if (t.ox === now.ox && t.oy === now.oy) return s;
  const shiftStep = (ddx, ddy) => step(Q.SHIFT, [10000 + ddx, 10000 + ddy]);
  const candidates = [];
  const last = s.steps.at(-1);
  if (preferred && !(last && (last.code === Q.SHIFT || last.code === Q.DRAG))) candidates.push([...s.steps, preferred]);
  if (last && (last.code === Q.SHIFT || last.code === Q.DRAG)) {
    const a = last.arg.split('-').map((n) => Number.parseInt(n, 10) || 0);
    const [pdx, pdy] = last.code === Q.SHIFT ? [a[0] - 10000, a[1] - 10000] : [a[2] - a[0], a[3] - a[1]];
    const [tdx, tdy] = [pdx + dx, pdy + dy];
    const head = s.steps.slice(0, -1);
    if (last.code === Q.DRAG && a[0] + tdx >= 0 && a[1] + tdy >= 0)
      candidates.push([...head, step(Q.DRAG, [a[0], a[1], a[0] + tdx, a[1] + tdy])]);
    candidates.push([...head, shiftStep(tdx, tdy)]);
  }
  candidates.push([...s.steps, shiftStep(dx, dy)]);
  return reach(s, t, candidates);
}

// A drag from one pixel to another: a pan, sent as a drag step when it does
// not merge into the pan before it.
export function drag(s, x1, y1, x2, y2) {
  const [a, b] = [Q.clampPixel(s, x1, y1), Q.clampPixel(s, x2, y2)];
  return pan(s, b[0] - a[0], b[1] - a[1], step(Q.DRAG, [...a, ...b]));
}

// The box as drawn: its shorter side widened about its centre to the
// picture's proportions, kept inside the picture. Pixels, [x1, y1, x2, y2].
export function boxShape(s, x1, y1, x2, y2) {
  const [w, h] = s.disp;
  let bw = Math.abs(x2 - x1);
  let bh = Math.abs(y2 - y1);
  if (bw * h < bh * w) bw = (bh * w) / h;
  else bh = (bw * h) / w;
  if (bw >= w || bh >= h) return [0, 0, w, h];
  const cx = (x1 + x2) / 2;
  const cy = (y1 + y2) / 2;
  const left = Math.min(Math.max(cx - bw / 2, 0), w - bw);
  const top = Math.min(Math.max(cy - bh / 2, 0), h - bh);
  return [round(left), round(top), round(left + bw), round(top + bh)];
}

// Zoom to a box, at the zoom level of the view (a box does not change it).
export function box(s, x1, y1, x2, y2) {
  const [a, b, c, d] = boxShape(s, x1, y1, x2, y2);
  const v = Q.replayView(s);
  const sx = Math.max(Math.trunc((c - a) * v.scaleX + 0.5), MIN_ZOOM_WIDTH + 1);
  const sy = Math.max(Math.trunc((d - b) * v.scaleY + 0.5), 1);
  const t = inside(s, {
    ox: Math.trunc(v.orgX + a * v.scaleX + 0.5),
    oy: Math.trunc(v.orgY + b * v.scaleY + 0.5),
    sx,
    sy,
    depth: v.depth,
  });
  return reach(s, t, [[...s.steps, step(Q.BOX, [a, b, c, d])]]);
}

// The same view at another picture size (the base window stays the map).
export function withSize(s, width, height) {
  const w = Math.min(Math.max(Math.trunc(width), 1), Q.MAX_DISP);
  const h = Math.min(Math.max(Math.trunc(height), 1), Q.MAX_DISP);
  if (w === s.disp[0] && h === s.disp[1]) return s;
  const t = viewOf(s);
  const next = { ...s, disp: [w, h], steps: [] };
  return isWhole(s) ? next : reach(next, t, []);
}

// The same view with the history rebuilt short (a history from elsewhere
// that is full, or that reaches past the whole map).
export function compact(s) {
  if (isWhole(s)) return { ...s, steps: [] };
  const t = inside(s, viewOf(s));
  return reach(s, { ...t, depth: Math.max(t.depth, 0) }, []);
}

// Picture pixel of a view point, and back (fractional).
export function pixelOfPoint(s, vx, vy) {
  const v = Q.replayView(s);
  return [(vx - v.orgX) / v.scaleX, (vy - v.orgY) / v.scaleY];
}
export function pointOfPixel(s, px, py) {
  const v = Q.replayView(s);
  return [v.orgX + px * v.scaleX, v.orgY + py * v.scaleY];
}

// Picture sizes that show the whole map (15 × 16 like the map), and the
// largest such size that fits a space, the legend strip and frame included,
// in steps: every window of about the same size asks for the same picture,
// which a cache then holds once. Phone-sized spaces get steps of 30 × 32, so
// that a narrow phone is not sent down to a picture of a quarter its width;
// from 450 × 480 on the steps are 150 × 160.
export const SIZES = [
  [300, 320],
  [450, 480],
  [600, 640],
  [750, 800],
  [900, 960],
  [1200, 1280],
];
const FIT_MIN = 10;
const FIT_FINE_BELOW = 30;
const FIT_FINE_STEP = 2;
const FIT_STEP = 10;
export function fitSize(width, height) {
  const k = Math.floor(Math.min((width - Q.LEGEND_STRIP) / 15, (height - Q.BOTTOM_ROW) / 16, Q.MAX_DISP / 16));
  const step = k < FIT_FINE_BELOW ? FIT_FINE_STEP : FIT_STEP;
  const n = Math.max(Math.floor(k / step) * step, FIT_MIN);
  return [15 * n, 16 * n];
}
