// The viewer page: controls, navigation by pointer, touch and wheel
// (gestures.js) and by keys, picture loading, the "as of" line, the legend
// and the readout, the page address as the whole state, follow-now and the
// animation player.
//
// After every picture it shows, the page sends a "lgtmap:view" event on
// document with {state, query, picture, info}: panels under the map
// (#below-map) and a counts line beside the "as of" line listen to it.
import * as Q from './query.js';
import * as N from './nav.js';
import * as T from './time.js';
import * as G from './geo.js';
import * as L from './legend.js';
import { periodOf } from './periods.js';
import { linkOf, stateOfLink, readLink } from './link.js';
import { pixelAt, watchGestures } from './gestures.js';
import { watchActivity } from './activity-view.js';
import { layerControls } from './layers-controls.js';
import { pictureLoader, fetchPicture } from './loader.js';
import { playerOf } from './player.js';
import { timeBar } from './timebar.js';
import { sizeMenu } from './sizes.js';

const $ = (id) => document.getElementById(id);
const cgi = document.querySelector('meta[name="lgtmap-cgi"]')?.content || '/cgi-bin/lgtmap.cgi';
const statCgi = document.querySelector('meta[name="lgtstat-cgi"]')?.content || cgi.replace(/lgtmap\.cgi$/, 'lgtstat.cgi');

// Follow-now asks for the new minute this long after it starts by the data's
// clock, so that the minute's strikes have come in.
const FOLLOW_DELAY_MS = 2_000;
const UNDO_DEPTH = 50;

let state = null; // the view the controls and the address show
let shown = null; // the view of the picture on screen
let picture = $('picture');
let pixels = null; // {data, width, height, info} of the picture on screen
let autoTimer = null;
let lastUpdate = null; // server time of the last follow-now picture
const undoStack = []; // earlier geometries: {base, disp, steps}
const touch = matchMedia('(pointer: coarse)').matches || navigator.maxTouchPoints > 0;

// ---- address ----

function following() {
  return $('auto').checked && !!state && periodOf(state.period).realTime;
}

function urlOf(s) {
  return `${location.pathname}${linkOf(s, { follow: following() })}`;
}

// Moves to a new view: history entry (or replacement), controls, picture.
function go(next, { replace = false } = {}) {
  if (next === state) return;
  player.stop();
  // A field refused before is given the new view's value.
  if (state && next.time !== state.time) fieldError('time', '');
  if (state && (next.intv !== state.intv || next.period !== state.period)) fieldError('intv', '');
  state = next;
  const url = urlOf(state);
  if (replace) history.replaceState(null, '', url);
  else history.pushState(null, '', url);
  render();
}

const geom = (s) => ({ base: s.base, disp: s.disp, steps: s.steps });
const sameGeom = (a, b) => JSON.stringify(geom(a)) === JSON.stringify(geom(b));

window.addEventListener('popstate', () => {
  const link = stateOfLink(location.search);
  if (!link) return;
  player.stop();
  state = link.state;
  setAuto(link.follow && periodOf(state.period).realTime, false);
  render();
});

// ---- controls ----

function fillSelect(id, options) {
  const sel = $(id);
  for (const [value, text] of options) sel.add(new Option(text, value));
}

fillSelect('net', Q.NETWORKS);
fillSelect('period', Q.PERIODS);
fillSelect('comp', Q.COMPOSITIONS);
fillSelect('kind', Q.KINDS);
const layers = layerControls({ fieldset: $('kind').closest('fieldset'), go: (change) => go({ ...state, ...change }) });

function ensureOption(sel, value, text) {
  if (![...sel.options].some((o) => o.value === value)) sel.add(new Option(text, value));
}

function nowStamp(period = state?.period ?? 'R') {
  return T.periodStart(T.stampAt(T.serverNowMs(), T.dataZone()), period);
}

function syncPicker() {
  const p = T.pickerOf(state.period);
  const input = $('time');
  if (input.type !== p.type) {
    input.type = p.type;
    input.value = '';
  }
  Object.assign(input, { min: p.min, max: p.max, step: p.step });
  if (document.activeElement !== input && !input.getAttribute('aria-invalid'))
    input.value = T.pickerValue(state.time, state.period);
  $('time-label').textContent = periodOf(state.period).timeLabel;
}

function syncControls() {
  ensureOption($('net'), state.net, `sensor network ${state.net}`);
  $('net').value = state.net;
  ensureOption($('period'), state.period, state.period);
  $('period').value = state.period;
  ensureOption($('comp'), state.comp, `composition ${state.comp}`);
  $('comp').value = state.comp;
  ensureOption($('kind'), state.kind, `kind ${state.kind}`);
  $('kind').value = state.kind;
  layers.sync(state);
  sizes.sync(state.disp);
  syncPicker();
  if (document.activeElement !== $('intv') && !$('intv').getAttribute('aria-invalid')) $('intv').value = String(state.intv);
  const row = periodOf(state.period);
  $('intv-label').textContent = row.interval.label;
  $('follow-box').hidden = !row.realTime;
  $('auto').disabled = !row.realTime;
  times.sync();
  player.syncKind(state.period);
  $('undo').disabled = undoStack.length === 0 && state.steps.length === 0;
  $('zoom-in').disabled = !N.zoomIn(state, state.disp[0] / 2, state.disp[1] / 2);
  $('zoom-out').disabled = $('whole').disabled = N.isWhole(state);
  syncDetails();
  syncStatus();
  syncAsOf();
}

// The picture and its numbers are asked for at once.
function render() {
  syncControls();
  showPicture(state);
  activity.request(state);
}

function netText(s) {
  return `sensor network ${s.net}`;
}

function zoneText() {
  return T.zoneText(T.dataZone(), T.serverNowMs());
}

// The "as of" line: what the picture shows, in the data's zone.
function syncAsOf() {
  const s = player.active() ? { ...state, time: player.frameTime() ?? state.time } : state;
  const parts = [`${periodOf(s.period).totalWords} ${T.spanText(s)}`, netText(s)];
  if (s.comp === 'L') parts.push('over land');
  if (s.comp === 'S') parts.push('over sea');
  parts.push(`times in ${zoneText()}`);
  if (following() && lastUpdate) parts.push(`updated ${T.clockText(lastUpdate)}`);
  $('asof').textContent = parts.join(' · ');
}

// The as-of block never shrinks at one window width: a shorter text after
// a longer one leaves the map where it was.
const asofRow = document.querySelector('.asof-row');
let asofWidth = 0;
new ResizeObserver(() => {
  if (window.innerWidth !== asofWidth) {
    asofWidth = window.innerWidth;
    asofRow.style.minHeight = '';
  }
  const h = asofRow.offsetHeight;
  if (h > parseFloat(asofRow.style.minHeight || '0')) asofRow.style.minHeight = `${h}px`;
}).observe(asofRow);

function viewWords(s) {
  const v = Q.replayView(s);
  return N.isWhole(s) ? 'whole map' : `zoom level ${v.depth}`;
}

function syncStatus() {
  const v = Q.replayView(state);
  const el = $('status');
  el.replaceChildren();
  let text = N.isWhole(state) ? `Whole map (zoom level ${v.depth}).` : `Zoom level ${v.depth}.`;
  if (v.depth < N.NAMES_LEVEL)
    text += ` Station names appear from zoom level ${N.NAMES_LEVEL}${N.isWhole(state) ? '' : ' (a box zoom keeps the level)'}.`;
  else if (v.depth < N.BORDERS_LEVEL) text += ` Borders appear from zoom level ${N.BORDERS_LEVEL}.`;
  el.append(text);
  if (v.depth < N.BORDERS_LEVEL && N.zoomIn(state, state.disp[0] / 2, state.disp[1] / 2)) {
    const b = document.createElement('button');
    b.type = 'button';
    b.id = 'deeper';
    b.textContent = v.depth < N.NAMES_LEVEL ? 'zoom in to show names' : 'zoom in one level';
    b.addEventListener('click', () => zoomCentre(1));
    el.append(' ', b);
  }
}

const STEP_TEXT = {
  [Q.ZOOM_IN]: (a) => `zoom in about pixel ${a[0]}, ${a[1]}`,
  [Q.ZOOM_OUT]: (a) => `zoom out about pixel ${a[0]}, ${a[1]}`,
  [Q.DRAG]: (a) => `drag from ${a[0]}, ${a[1]} to ${a[2]}, ${a[3]}`,
  [Q.BOX]: (a) => `box from ${a[0]}, ${a[1]} to ${a[2]}, ${a[3]}`,
  [Q.SHIFT]: (a) => `move by ${a[0] - 10000}, ${a[1] - 10000}`,
};

function syncDetails() {
  const v = Q.replayView(state);
  $('view-details').textContent =
    `Window corner (${v.orgX}, ${v.orgY}), ${v.sizeX} × ${v.sizeY} map units, zoom level ${v.depth}; ` +
    `${state.steps.length} of ${Q.MAX_STEPS} steps.`;
  $('step-list').replaceChildren(
    ...state.steps.map((st) => {
      const li = document.createElement('li');
      const a = st.arg.split('-').map((n) => Number.parseInt(n, 10) || 0);
      li.textContent = (STEP_TEXT[st.code] ?? (() => `step ${st.code} (does nothing)`))(a);
      return li;
    }),
  );
  if (!player.active()) $('query').value = Q.buildQuery(state);
}

function fieldError(id, text) {
  const input = $(id);
  $(`${id}-error`).textContent = text;
  if (text) input.setAttribute('aria-invalid', 'true');
  else input.removeAttribute('aria-invalid');
}

$('net').addEventListener('change', (e) => go({ ...state, net: e.target.value }));
$('comp').addEventListener('change', (e) => go({ ...state, comp: e.target.value }));
$('kind').addEventListener('change', (e) => go({ ...state, kind: e.target.value }));
$('period').addEventListener('change', (e) => {
  const period = e.target.value;
  const realTime = periodOf(period).realTime;
  if (!realTime) setAuto(false, false);
  let next = Q.withPeriod(state, period);
  if (realTime) {
    // A day, month or year becomes its last hour, or the hour up to now.
    const end = T.addMinutes(T.stepTime({ ...state, intv: 0 }, 1), -1);
    const now = nowStamp('R');
    next = { ...next, time: end < now ? end : now };
  } else {
    next = { ...next, time: T.periodStart(state.time, period) };
  }
  fieldError('intv', '');
  fieldError('time', '');
  go(next);
});
const sizes = sizeMenu({
  chosen: (w, h) => {
    const next = N.withSize(state, w, h);
    if (next !== state) {
      pushUndo();
      go(next);
    } else {
      syncControls();
    }
  },
  // Fitting, the picture follows the window without a history entry of its own.
  resized: (...fit) => {
    if (!state) return;
    const next = fit.length ? N.withSize(state, ...fit) : state;
    if (next !== state) go(next, { replace: true });
    else syncControls();
  },
});
$('time').addEventListener('change', (e) => {
  const stamp = T.stampOfPicker(e.target.value, state.period);
  if (!stamp) {
    fieldError('time', T.pickerRangeText(state.period));
    return;
  }
  fieldError('time', '');
  setAuto(false, false);
  go({ ...state, time: stamp });
});
$('intv').addEventListener('change', (e) => {
  const r = T.checkInterval(e.target.value, state.period, state.comp);
  if (r.error) {
    fieldError('intv', `Not changed: ${r.error}.`);
    return;
  }
  fieldError('intv', '');
  go({ ...state, intv: r.value });
});
$('intv').addEventListener('keydown', (e) => {
  if (e.key === 'Enter') e.target.dispatchEvent(new Event('change'));
});

function goTime(time) {
  if (!T.inRange(time)) return;
  setAuto(false, false);
  go({ ...state, time });
}
const times = timeBar({ view: () => state, now: nowStamp, goTime });

// ---- picture loading ----

function setLoading(text) {
  $('loading').textContent = text || '';
  $('stage').setAttribute('aria-busy', text ? 'true' : 'false');
}

function showError(text) {
  $('error').textContent = text;
  $('error').hidden = false;
  $('stage').classList.add('failed');
}

function clearError() {
  $('error').hidden = true;
  $('error').textContent = '';
  $('stage').classList.remove('failed');
}

const loader = pictureLoader({ cgi, busy: setLoading });
const cancelLoad = () => loader.cancel();

// Shows the picture of a view. The picture on screen stays until the new one
// is decoded, then the two elements swap; a newer request wins over older ones.
async function showPicture(s) {
  const query = Q.buildQuery(s);
  if (shown && Q.buildQuery(shown) === query && picture.dataset.query === query && !player.active()) {
    cancelLoad();
    clearError();
    return;
  }
  try {
    const img = await loader.load(s);
    if (!img) return;
    swapPicture(img, s);
    shown = s;
    if (following()) lastUpdate = T.stampAt(T.serverNowMs(), T.dataZone());
    clearError();
    pictureShown(s, img);
  } catch (err) {
    picture.style.transform = '';
    showError(err.message);
  }
}

function altText(s) {
  const what = { density: 'Lightning density map', strikes: 'Lightning strikes by age', both: 'Lightning density and strikes by age' }[showOf(s)];
  return `${what}: ${periodOf(s.period).totalWords} ${T.spanText(s)}, ${netText(s)}, ${viewWords(s)}`;
}

function swapPicture(img, s) {
  img.id = 'picture';
  img.alt = altText(s);
  img.draggable = false;
  const old = picture;
  old.replaceWith(img);
  picture = img;
  if (old.src.startsWith('blob:') && !player.owns(old.src)) URL.revokeObjectURL(old.src);
}

// Reads the picture's pixels: its legend's colours, the class under the
// pointer, and whether the map holds any strike.
function readPixels(img, s) {
  const canvas = document.createElement('canvas');
  canvas.width = img.naturalWidth;
  canvas.height = img.naturalHeight;
  const ctx = canvas.getContext('2d', { willReadFrequently: true });
  ctx.drawImage(img, 0, 0);
  const { data } = ctx.getImageData(0, 0, canvas.width, canvas.height);
  const info = L.readPicture(data, canvas.width, canvas.height, s.kind, showOf(s));
  return { data, width: canvas.width, height: canvas.height, info };
}

function pictureShown(s, img) {
  pixels = readPixels(img, s);
  // The pointer now lies over another place of the new view.
  if (pointer) readout(...pointer);
  else $('readout').innerHTML = '&nbsp;';
  $('empty').hidden = pixels.info.strikes;
  syncLegend(s);
  syncAsOf();
  const download = $('download');
  download.href = img.src;
  download.download = fileName(s);
  document.dispatchEvent(new CustomEvent('lgtmap:view', { detail: { state: s, query: img.dataset.query, picture: img, info: pixels.info } }));
}

function fileName(s) {
  const v = Q.replayView(s);
  const area = { L: '_land', S: '_sea', T: '_x6' }[s.comp] ?? '';
  const zoom = N.isWhole(s) ? '' : `_zoom${v.depth}`;
  const kind = periodOf(s.period).fileKind;
  return `lightning_${s.net}_${kind}_${T.fileStamp(s)}${area}${zoom}.png`;
}

const SCALE_WORDS = { 2: 'doubled', 3: 'tripled' };

// What the picture draws of the lightning: density, strikes or both.
const showOf = (s) => (periodOf(s.period).realTime ? s.show ?? 'density' : 'density');

const swatchItem = (colour, text) => {
  const li = document.createElement('li');
  const sw = document.createElement('span');
  sw.className = 'swatch';
  if (colour) sw.style.background = colour;
  li.append(sw, ` ${text}`);
  return li;
};

// The page's legend is that of what the picture shows: the density's
// classes, the age steps of the strikes, or both.
function syncLegend(s) {
  const show = showOf(s);
  for (const id of ['legend-title', 'legend-unit', 'legend-classes']) $(id).hidden = show === 'strikes';
  $('age-legend').hidden = show === 'density';
  $('age-unit').textContent = L.AGE_UNIT;
  const ages = pixels?.info.ageColors ?? [];
  $('age-steps').replaceChildren(
    ...L.AGE_STEPS.map((text, k) => Object.assign(swatchItem(ages[k], text), { title: `strikes ${text} minutes old` })),
  );
  // The legend with units on the picture writes the colour table's values,
  // doubled for months and tripled for years, not the classes painted.
  const note = $('legend-note');
  const row = periodOf(s.period);
  note.hidden = !(s.kind === 'P' && row.popupScale > 1) || show === 'strikes';
  note.textContent = `The picture's own legend prints the colour table's values ${SCALE_WORDS[row.popupScale] ?? `times ${row.popupScale}`}; the classes painted are these.`;
  $('legend-unit').textContent = `${L.UNIT}, ${row.legendPer}`.replace(/, $/, '');
  const colours = pixels?.info.levelColors ?? {};
  $('legend-classes').replaceChildren(
    ...L.classes(s.period).map(({ level, text }) => {
      const li = swatchItem(colours[level], text);
      li.dataset.level = String(level);
      return li;
    }),
  );
}

// ---- the readout under the pointer ----

let pointer = null; // client position of the mouse over the map, or null

function readout(clientX, clientY) {
  const s = shown;
  const f = pixelAt(picture, clientX, clientY);
  const el = $('readout');
  if (!s || !f || f[0] < -0.5 || f[1] < -0.5 || f[0] >= s.disp[0] - 0.5 || f[1] >= s.disp[1] - 0.5) {
    el.innerHTML = '&nbsp;';
    return;
  }
  const pos = G.lonLatText(G.lonLatOfPixel(s, f[0], f[1]));
  let what = '';
  if (pixels) {
    const c = L.pixelClass(pixels.info, pixels.data, pixels.width, Math.round(f[0]), Math.round(f[1]));
    const names = Object.fromEntries(L.classes(s.period).map((k) => [k.level, k.text]));
    if (c.age !== undefined) what = `strikes ${L.AGE_STEPS[c.age]} minutes old`;
    else what = c === 'none' ? 'no strikes' : c === 'mark' ? 'map line or name' : `density ${names[c]} ${L.UNIT}`;
  }
  el.textContent = `${pos} · ${what}`;
}

// ---- navigation ----

const stage = $('stage');

function boxMode() {
  return document.querySelector('input[name="mode"]:checked').value === 'box';
}
for (const r of document.querySelectorAll('input[name="mode"]'))
  r.addEventListener('change', () => stage.classList.toggle('box', boxMode()));

// The view that pointer steps extend: the one on screen, so that the pixel
// numbers mean what the user saw. Pending changes that keep the geometry
// (network, period, time, ...) are kept.
function actionBase() {
  if (!shown) return state;
  return sameGeom(shown, state) ? state : { ...state, base: shown.base, disp: shown.disp, steps: shown.steps };
}

function pushUndo() {
  undoStack.push(geom(state));
  if (undoStack.length > UNDO_DEPTH) undoStack.shift();
}

// Moves to the view an action gives (null or the same: nothing to do).
// While the animation plays, the action is on the frame on screen: the
// new view has its time.
function navigate(next) {
  if (!next || sameGeom(next, state)) return false;
  const frame = player.frameTime();
  pushUndo();
  if (frame) setAuto(false, false);
  go(frame ? { ...next, time: frame } : next);
  return true;
}

function zoomCentre(dir) {
  const [w, h] = state.disp;
  navigate(dir > 0 ? N.zoomIn(state, w / 2, h / 2) : N.zoomOut(state, w / 2, h / 2));
}

$('zoom-in').addEventListener('click', () => zoomCentre(1));
$('zoom-out').addEventListener('click', () => zoomCentre(-1));
$('whole').addEventListener('click', () => navigate({ ...state, steps: [] }));
$('undo').addEventListener('click', () => {
  const g = undoStack.pop();
  go(g ? { ...state, ...g } : Q.undo(state));
});

function inMap(s, [x, y]) {
  return x >= 0 && y >= 0 && x < s.disp[0] && y < s.disp[1];
}

// Clicks and drags count on the picture on screen; wheel notches on the view
// already asked for, so that a quick turn of several notches zooms several levels.
const gestures = watchGestures(stage, {
  picture: () => picture,
  band: $('band'),
  accepts: (p) => !!shown && inMap(actionBase(), p),
  boxMode,
  boxShape: (p0, p1) => N.boxShape(actionBase(), ...p0, ...p1),
  click: (p, shift) => activity.pick(p) || navigate(shift ? N.zoomOut(actionBase(), ...p) : N.zoomIn(actionBase(), ...p)),
  drag: (p0, p1) => navigate(N.drag(actionBase(), ...p0, ...p1)),
  box: (p0, p1) => {
    const base = actionBase();
    navigate(N.box(base, ...Q.clampPixel(base, ...p0), ...Q.clampPixel(base, ...p1)));
  },
  pinch: (p, dir) => {
    const base = actionBase();
    const [x, y] = Q.clampPixel(base, ...p);
    return navigate(dir > 0 ? N.zoomIn(base, x, y, { keep: true }) : N.zoomOut(base, x, y, { keep: true }));
  },
  wheel: (p, dir) => {
    const [x, y] = Q.clampPixel(state, ...p);
    navigate(dir > 0 ? N.zoomIn(state, x, y, { keep: true }) : N.zoomOut(state, x, y, { keep: true }));
  },
  tap: (x, y) => activity.pick(pixelAt(picture, x, y)) || readout(x, y),
  doubleTap: (p) => navigate(N.zoomIn(actionBase(), ...p)),
  hover: (x, y) => {
    pointer = [x, y];
    readout(x, y);
  },
  leave: () => {
    pointer = null;
    $('readout').innerHTML = '&nbsp;';
  },
});

const activity = watchActivity({ cgi: statCgi, stage, picture: () => picture, goTime, following, touch });

document.addEventListener('keydown', (e) => {
  if (e.key === 'Escape' && (gestures.cancel() || activity.cancelPick())) {
    e.preventDefault();
    return;
  }
  const t = e.target;
  if (t instanceof HTMLInputElement || t instanceof HTMLSelectElement || t instanceof HTMLTextAreaElement) return;
  if (e.altKey || e.ctrlKey || e.metaKey) return;
  if (!state) return;
  const d = Q.arrowShift(e.key, e.shiftKey ? Q.PAN_SHIFT * 4 : Q.PAN_SHIFT);
  if (d) {
    if (t instanceof HTMLButtonElement && t.closest('.player')) return;
    e.preventDefault();
    navigate(N.pan(state, ...d));
    return;
  }
  const keys = {
    '+': () => zoomCentre(1),
    '=': () => zoomCentre(1),
    '-': () => zoomCentre(-1),
    _: () => zoomCentre(-1),
    0: () => navigate({ ...state, steps: [] }),
    '[': times.earlier,
    ']': times.later,
    n: times.toNow,
    u: () => $('undo').click(),
    f: () => toggleFullscreen(),
  };
  if (keys[e.key]) {
    e.preventDefault();
    keys[e.key]();
  } else if (e.key === ' ' && player.active() && !(t instanceof HTMLButtonElement)) {
    e.preventDefault();
    player.toggle();
  }
});

// ---- download, link, fullscreen ----

$('download').addEventListener('click', (e) => {
  if (!picture.src.startsWith('blob:')) e.preventDefault();
});

$('copy-link').addEventListener('click', async () => {
  const link = location.href;
  try {
    await navigator.clipboard.writeText(link);
    $('copied').textContent = 'link copied';
  } catch {
    $('copied').textContent = link;
  }
  setTimeout(() => ($('copied').textContent = ''), 4000);
});

function toggleFullscreen() {
  if (document.fullscreenElement) document.exitFullscreen?.();
  else $('viewer').requestFullscreen?.().catch(() => {});
}
$('fullscreen').addEventListener('click', toggleFullscreen);
$('fullscreen').hidden = !document.fullscreenEnabled;

// ---- follow now ----

function setAuto(on, apply = true) {
  $('auto').checked = on;
  clearTimeout(autoTimer);
  autoTimer = null;
  if (!on) {
    lastUpdate = null;
    if (apply && state) {
      history.replaceState(null, '', urlOf(state));
      syncAsOf();
    }
    return;
  }
  scheduleFollow();
  if (apply) {
    followNow();
    history.replaceState(null, '', urlOf(state)); // the address keeps the toggle even when the minute is the same
    syncAsOf();
  }
}

// The next follow-now update: just after the next minute of the server's clock.
function scheduleFollow() {
  clearTimeout(autoTimer);
  const ms = 60_000 - (T.serverNowMs() % 60_000) + FOLLOW_DELAY_MS;
  autoTimer = setTimeout(() => {
    followNow();
    scheduleFollow();
  }, ms);
}

function followNow() {
  if (!state || !periodOf(state.period).realTime || player.active()) return;
  const stamp = nowStamp('R');
  if (stamp === state.time) {
    lastUpdate = T.stampAt(T.serverNowMs(), T.dataZone());
    syncAsOf();
    return;
  }
  go({ ...state, time: stamp }, { replace: true });
}

$('auto').addEventListener('change', (e) => setAuto(e.target.checked));

// ---- animation ----

const player = playerOf({
  view: () => state,
  // A frame: its picture and its numbers (null when they fail: the frame still plays).
  load: async (s, signal) => {
    const [img, numbers] = await Promise.all([fetchPicture(cgi, s, signal), activity.numbersOf(s, signal).catch(() => null)]);
    return { img, numbers };
  },
  onScreen: () => picture,
  starting: () => {
    setAuto(false, false);
    cancelLoad();
  },
  show: (f, s) => {
    swapPicture(f.img, s);
    pixels = readPixels(f.img, s);
    $('empty').hidden = pixels.info.strikes;
    $('query').value = f.img.dataset.query; // the query of the frame on screen
    $('download').href = f.img.src;
    $('download').download = fileName(s);
    activity.present(f.numbers);
    syncAsOf();
  },
  stopped: () => ($('query').value = Q.buildQuery(state)),
  closed: () => {
    shown = null;
    showPicture(state);
    activity.request(state);
    syncAsOf();
  },
  busy: setLoading,
  failed: showError,
});

// ---- start ----

function hints() {
  $('hint').textContent = touch
    ? 'Drag to move the map, pinch or double-tap to zoom, tap for the position and density there.'
    : 'Click: zoom in there. Shift-click: zoom out. Wheel: zoom about the pointer. Drag: move the map ' +
      '(or a box, in box mode; Escape cancels). Keys: arrows move, + and − zoom, 0 whole map, [ and ] step the time, n now, u undo.';
}

// The server's clock and the data's zone, from a small answer of the server.
async function syncClock() {
  try {
    const res = await fetch(location.pathname, { method: 'HEAD', cache: 'no-store' });
    T.noteAnswer(res.headers, Date.now(), true);
  } catch {}
}

async function start() {
  hints();
  stage.classList.toggle('touch', touch);
  const read = readLink(location.search);
  const link = read.state ? read : null;
  if (link) {
    state = link.state;
    history.replaceState(null, '', urlOf(state));
    render();
    await syncClock();
    syncControls();
    if (link.follow && periodOf(state.period).realTime) setAuto(true);
    return;
  }
  // First view: the whole map, the last hour up to the server's now, followed.
  if (read.refused) {
    const [name, value] = read.refused;
    $('link-note').textContent =
      `This link's ${name} (“${value}”) could not be read, so the page shows the whole map, the last hour up to now, following now.`;
    $('link-note').hidden = false;
  }
  await syncClock();
  state = Q.defaultState(nowStamp('R'), sizes.fit());
  $('auto').checked = true;
  history.replaceState(null, '', urlOf(state));
  render();
  setAuto(true, false);
}

start();
