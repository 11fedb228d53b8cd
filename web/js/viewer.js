// The viewer page: controls, pointer and key navigation, picture loading,
// the page URL as the whole state, auto-refresh and the loop player.
import * as Q from './query.js';

const $ = (id) => document.getElementById(id);
const cgi = document.querySelector('meta[name="lgtmap-cgi"]')?.content || '/cgi-bin/lgtmap.cgi';

const AUTO_MS = 60_000;
const LOOP_MS = 600;
const MOVE_THRESHOLD = 4; // screen pixels before a press becomes a drag
const MIN_BOX = 3; // picture pixels a box needs across and down

let state = null; // the view the controls and the URL show
let shown = null; // the view of the picture on screen
let picture = $('picture');
let loadSeq = 0;
let loadAbort = null;
let autoTimer = null;
let loop = null; // {frames: [{time, url}], index, timer, abort}

// ---- URL ----

function stateFromUrl() {
  const params = new URLSearchParams(location.search);
  return { view: Q.parseQuery(params.get('q')) || Q.defaultState(), auto: params.get('auto') === '1' };
}

function urlOf(s) {
  const params = new URLSearchParams();
  params.set('q', Q.buildQuery(s));
  if ($('auto').checked && s.period === 'R') params.set('auto', '1');
  return `${location.pathname}?${params}`;
}

// Moves to a new view: history entry (or replacement), controls, picture.
function go(next, { replace = false } = {}) {
  if (next === state) return;
  stopLoop();
  state = next;
  const url = urlOf(state);
  if (replace) history.replaceState(null, '', url);
  else history.pushState(null, '', url);
  render();
}

window.addEventListener('popstate', () => {
  stopLoop();
  const { view, auto } = stateFromUrl();
  state = view;
  setAuto(auto && view.period === 'R', false);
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
fillSelect(
  'size',
  Q.SIZES.map(([w, h]) => [`${w}x${h}`, `${w} × ${h}`]),
);

const INTERVAL_LABELS = {
  R: 'Interval (minutes)',
  D: 'Earlier days added',
  M: 'Earlier months added',
  Y: 'Earlier years added',
};

function ensureOption(sel, value, text) {
  if (![...sel.options].some((o) => o.value === value)) sel.add(new Option(text, value));
}

function syncControls() {
  $('net').value = state.net;
  ensureOption($('net'), state.net, state.net);
  $('period').value = state.period;
  ensureOption($('period'), state.period, state.period);
  ensureOption($('comp'), state.comp, state.comp);
  $('comp').value = state.comp;
  ensureOption($('kind'), state.kind, state.kind);
  $('kind').value = state.kind;
  const size = `${state.disp[0]}x${state.disp[1]}`;
  ensureOption($('size'), size, `${state.disp[0]} × ${state.disp[1]}`);
  $('size').value = size;
  if (document.activeElement !== $('time')) $('time').value = Q.inputOfStamp(state.time);
  if (document.activeElement !== $('intv')) $('intv').value = String(state.intv);
  $('intv-label').textContent = INTERVAL_LABELS[state.period] || 'Interval';
  $('realtime').disabled = state.period !== 'R';
  $('undo').disabled = $('full-undo').disabled = state.steps.length === 0;
  $('reset').disabled = $('full-reset').disabled = state.steps.length === 0;
  $('full').hidden = !Q.isFull(state);
  $('query').value = Q.buildQuery(state);
  const v = Q.replayView(state);
  $('status').textContent =
    `zoom level ${v.depth} · window (${v.orgX}, ${v.orgY}) ${v.sizeX} × ${v.sizeY}` +
    ` · ${state.steps.length} of ${Q.MAX_STEPS} steps`;
}

function render() {
  syncControls();
  showPicture(state);
}

$('net').addEventListener('change', (e) => go({ ...state, net: e.target.value }));
$('comp').addEventListener('change', (e) => go({ ...state, comp: e.target.value }));
$('kind').addEventListener('change', (e) => go({ ...state, kind: e.target.value }));
$('period').addEventListener('change', (e) => {
  if (e.target.value !== 'R') setAuto(false, false);
  go(Q.withPeriod(state, e.target.value));
});
$('size').addEventListener('change', (e) => {
  const [w, h] = e.target.value.split('x').map(Number);
  go(Q.withSize(state, w, h));
});
$('time').addEventListener('change', (e) => {
  const stamp = Q.stampOfInput(e.target.value);
  if (!stamp) return;
  setAuto(false, false);
  go({ ...state, time: stamp });
});
$('now').addEventListener('click', () => go({ ...state, time: Q.stampOf(new Date()) }));
$('intv').addEventListener('change', (e) => {
  const v = e.target.value.trim();
  if (!/^\d+$/.test(v)) {
    e.target.value = String(state.intv);
    return;
  }
  go({ ...state, intv: Number(v) });
});
for (const id of ['undo', 'full-undo']) $(id).addEventListener('click', () => go(Q.undo(state)));
for (const id of ['reset', 'full-reset']) $(id).addEventListener('click', () => go(Q.reset(state)));
$('query').addEventListener('focus', (e) => e.target.select());

// ---- picture loading ----

function setLoading(on) {
  $('loading').hidden = !on;
  $('stage').setAttribute('aria-busy', on ? 'true' : 'false');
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

// Fetches one picture; resolves to a decoded Image whose src is a blob URL.
// A 400 or 500 answer rejects with the program's one-line text.
async function fetchPicture(s, signal) {
  const query = Q.buildQuery(s);
  const res = await fetch(`${cgi}?${query}`, { signal, cache: s.period === 'R' ? 'no-store' : 'default' });
  if (!res.ok) {
    const body = (await res.text()).trim().split('\n')[0];
    throw new Error(`${res.status} ${res.statusText}: ${body || '(no message)'}`);
  }
  const type = res.headers.get('content-type') || '';
  if (!type.startsWith('image/png')) throw new Error(`unexpected answer: ${type || 'no content type'}`);
  const url = URL.createObjectURL(await res.blob());
  const img = new Image();
  img.src = url;
  try {
    await img.decode();
  } catch {
    URL.revokeObjectURL(url);
    throw new Error('the answer is not a picture');
  }
  img.dataset.query = query;
  return img;
}

// Shows the picture of a view. The picture on screen stays until the new one
// is decoded, then the two elements swap; a newer request wins over older ones.
async function showPicture(s) {
  const query = Q.buildQuery(s);
  if (shown && Q.buildQuery(shown) === query && picture.dataset.query === query && !loop) {
    cancelLoad();
    clearError();
    return;
  }
  cancelLoad();
  const seq = loadSeq;
  const abort = (loadAbort = new AbortController());
  setLoading(true);
  try {
    const img = await fetchPicture(s, abort.signal);
    if (seq !== loadSeq) {
      URL.revokeObjectURL(img.src);
      return;
    }
    swapPicture(img);
    shown = s;
    clearError();
  } catch (err) {
    if (abort.signal.aborted || seq !== loadSeq) return;
    picture.style.transform = '';
    showError(err.message);
  } finally {
    if (seq === loadSeq) setLoading(false);
  }
}

// Drops the answer of any request still under way.
function cancelLoad() {
  ++loadSeq;
  loadAbort?.abort();
  loadAbort = null;
  setLoading(false);
}

function swapPicture(img) {
  img.id = 'picture';
  img.alt = picture.alt;
  img.draggable = false;
  const old = picture;
  old.replaceWith(img);
  picture = img;
  if (old.src.startsWith('blob:') && !isLoopUrl(old.src)) URL.revokeObjectURL(old.src);
}

// ---- pointer navigation ----

const stage = $('stage');
let press = null; // {id, cx, cy, px, py, moved}

function boxMode() {
  return document.querySelector('input[name="mode"]:checked').value === 'box';
}
for (const r of document.querySelectorAll('input[name="mode"]'))
  r.addEventListener('change', () => stage.classList.toggle('box', boxMode()));

// The view that new steps extend: the one on screen, so that the pixel
// numbers mean what the user saw. Pending changes that keep the geometry
// (network, period, time, ...) are kept.
function actionBase() {
  if (!shown) return state;
  const geom = (s) => JSON.stringify([s.base, s.disp, s.steps]);
  return geom(shown) === geom(state) ? state : { ...state, base: shown.base, disp: shown.disp, steps: shown.steps };
}

// Picture pixel under a pointer event, from the picture as displayed (CSS may
// scale it). A drag measures against the place the picture had at the press.
function pixelOf(e, r = picture.getBoundingClientRect()) {
  if (!picture.naturalWidth || r.width === 0 || r.height === 0) return null;
  const x = Math.floor(((e.clientX - r.left) * picture.naturalWidth) / r.width);
  const y = Math.floor(((e.clientY - r.top) * picture.naturalHeight) / r.height);
  return [x, y];
}

function inMap(s, [x, y]) {
  return x >= 0 && y >= 0 && x < s.disp[0] && y < s.disp[1];
}

// Adds a step to the view on screen; false when the history is full.
function act(fn) {
  const base = actionBase();
  if (Q.isFull(base)) {
    $('full').hidden = false;
    return false;
  }
  go(fn(base));
  return true;
}

stage.addEventListener('pointerdown', (e) => {
  if (e.button !== 0 || !shown) return;
  const p = pixelOf(e);
  if (!p || !inMap(actionBase(), p)) return;
  e.preventDefault();
  if (Q.isFull(actionBase())) {
    $('full').hidden = false;
    return;
  }
  stage.focus({ preventScroll: true });
  stage.setPointerCapture(e.pointerId);
  press = { id: e.pointerId, cx: e.clientX, cy: e.clientY, rect: picture.getBoundingClientRect(), p, moved: false, shift: e.shiftKey };
});

stage.addEventListener('pointermove', (e) => {
  if (!press || e.pointerId !== press.id) return;
  const dx = e.clientX - press.cx;
  const dy = e.clientY - press.cy;
  if (!press.moved && Math.hypot(dx, dy) < MOVE_THRESHOLD) return;
  press.moved = true;
  if (boxMode()) {
    const sr = stage.getBoundingClientRect();
    const band = $('band');
    band.hidden = false;
    band.style.left = `${Math.min(e.clientX, press.cx) - sr.left - stage.clientLeft}px`;
    band.style.top = `${Math.min(e.clientY, press.cy) - sr.top - stage.clientTop}px`;
    band.style.width = `${Math.abs(dx)}px`;
    band.style.height = `${Math.abs(dy)}px`;
  } else {
    stage.classList.add('dragging');
    picture.style.transform = `translate(${dx}px, ${dy}px)`;
  }
});

function endPress(e, cancelled) {
  if (!press || e.pointerId !== press.id) return;
  const { p: p0, rect, moved, shift } = press;
  press = null;
  $('band').hidden = true;
  stage.classList.remove('dragging');
  if (cancelled) {
    picture.style.transform = '';
    return;
  }
  const p1 = pixelOf(e, rect) || p0;
  if (!moved) {
    act((s) => (shift || e.shiftKey ? Q.zoomOut(s, ...p0) : Q.zoomIn(s, ...p0)));
  } else if (boxMode()) {
    const [a, b] = [Q.clampPixel(actionBase(), ...p0), Q.clampPixel(actionBase(), ...p1)];
    if (Math.abs(a[0] - b[0]) < MIN_BOX || Math.abs(a[1] - b[1]) < MIN_BOX) return;
    act((s) => Q.boxZoom(s, ...p0, ...p1));
  } else {
    // The moved picture stays where it was dropped until the new one arrives.
    if (!act((s) => Q.drag(s, ...p0, ...p1))) picture.style.transform = '';
  }
}

stage.addEventListener('pointerup', (e) => endPress(e, false));
stage.addEventListener('pointercancel', (e) => endPress(e, true));

stage.addEventListener('contextmenu', (e) => {
  e.preventDefault();
  if (!shown) return;
  const p = pixelOf(e);
  if (p && inMap(actionBase(), p)) act((s) => Q.zoomOut(s, ...p));
});

document.addEventListener('keydown', (e) => {
  if (e.target instanceof HTMLInputElement || e.target instanceof HTMLSelectElement) return;
  if (e.altKey || e.ctrlKey || e.metaKey) return;
  const d = Q.arrowShift(e.key, e.shiftKey ? Q.PAN_SHIFT * 4 : Q.PAN_SHIFT);
  if (!d || !shown) return;
  e.preventDefault();
  act((s) => Q.shift(s, ...d));
});

// ---- auto-refresh ----

function setAuto(on, apply = true) {
  $('auto').checked = on;
  clearInterval(autoTimer);
  autoTimer = null;
  if (!on) {
    if (apply && state) history.replaceState(null, '', urlOf(state));
    return;
  }
  autoTimer = setInterval(followNow, AUTO_MS);
  if (apply) {
    followNow();
    history.replaceState(null, '', urlOf(state)); // the URL keeps the toggle even when the minute is the same
  }
}

function followNow() {
  if (!state || state.period !== 'R' || loop) return;
  const stamp = Q.stampOf(new Date());
  if (stamp === state.time) return;
  go({ ...state, time: stamp }, { replace: true });
}

$('auto').addEventListener('change', (e) => setAuto(e.target.checked));

// ---- loop player ----

function isLoopUrl(url) {
  return !!loop && loop.frames.some((f) => f.img.src === url);
}

function stopLoop() {
  if (!loop) return;
  const { frames, timer, abort } = loop;
  clearInterval(timer);
  abort.abort();
  loop = null;
  $('loop').textContent = 'play loop';
  $('loop').classList.remove('active');
  $('frame-label').hidden = true;
  $('query').value = Q.buildQuery(state);
  for (const f of frames) if (f.img !== picture) URL.revokeObjectURL(f.img.src);
}

async function startLoop() {
  const n = Math.min(Math.max(Number($('loop-frames').value) || 12, 2), 48);
  const step = Math.min(Math.max(Number($('loop-step').value) || 10, 1), 1440);
  const abort = new AbortController();
  loop = { frames: [], index: 0, timer: null, abort };
  $('loop').textContent = 'stop loop';
  $('loop').classList.add('active');
  const label = $('frame-label');
  label.hidden = false;
  const list = Q.loopQueries(state, n, step);
  cancelLoad();
  setLoading(true);
  try {
    // Preload every frame before the animation starts, in parallel.
    let done = 0;
    label.textContent = `loading frames 0 / ${n}`;
    const frames = await Promise.all(
      list.map(async ({ time }) => {
        const img = await fetchPicture({ ...state, time }, abort.signal);
        label.textContent = `loading frames ${++done} / ${n}`;
        return { time, img };
      }),
    );
    if (abort.signal.aborted) return;
    loop.frames = frames;
  } catch (err) {
    if (abort.signal.aborted) return;
    setLoading(false);
    stopLoop();
    showError(`loop: ${err.message}`);
    return;
  }
  setLoading(false);
  const showFrame = () => {
    const f = loop.frames[loop.index];
    const img = f.img;
    const old = picture;
    img.id = 'picture';
    img.draggable = false;
    img.alt = old.alt;
    old.replaceWith(img);
    picture = img;
    label.textContent = `${Q.inputOfStamp(f.time).replace('T', ' ')}  (${loop.index + 1} / ${loop.frames.length})`;
    $('query').value = img.dataset.query; // the query of the frame on screen
    loop.index = (loop.index + 1) % loop.frames.length;
  };
  showFrame();
  loop.timer = setInterval(showFrame, LOOP_MS);
}

$('loop').addEventListener('click', () => {
  if (loop) {
    stopLoop();
    shown = null;
    showPicture(state);
  } else {
    startLoop();
  }
});

// ---- start ----

{
  const { view, auto } = stateFromUrl();
  state = view;
  history.replaceState(null, '', urlOf(state));
  render();
  if (auto && state.period === 'R') setAuto(true);
}
