// The animation player: frames of the view at earlier times, all loaded
// before it starts, then shown in turn; pause, step, scrub, speed, close.
// It owns the animation's controls (#loop, #player and its buttons).
//
// playerOf(hooks) with hooks:
//   view()             the view the frames are of
//   load(s, signal)    a frame of a view: {img, ...} (a decoded <img> and
//                      whatever else comes with the frame)
//   show(frame, s)     puts a frame on screen ({time, img, ...}; s its view)
//   onScreen()         the <img> on screen (kept when the player stops)
//   starting()         the page stops following now and loading its picture
//   stopped()          the player is gone (the page's own controls again)
//   closed()           the user closed it: the view's own picture again
//   busy(text), failed(text)
// returns {start(), stop(), close(), toggle(), playing(), active(), owns(url)}.
import * as T from './time.js';
import { periodOf } from './periods.js';

const $ = (id) => document.getElementById(id);
const MAX_FRAMES = 48;

export function playerOf(hooks) {
  let loop = null; // {frames: [{time, img}], index, timer, abort, playing}
  const spacings = {}; // the frames' spacing chosen for each period kind
  let kind = null; // the period kind the spacing field is of

  const owns = (url) => !!loop && loop.frames.some((f) => f.img.src === url);

  function stop() {
    if (!loop) return;
    const { frames, timer, abort } = loop;
    clearTimeout(timer);
    abort.abort();
    loop = null;
    $('loop').textContent = 'play';
    $('loop').classList.remove('active');
    $('frame-label').hidden = true;
    $('player').hidden = true;
    const kept = hooks.onScreen();
    for (const f of frames) if (f.img !== kept) URL.revokeObjectURL(f.img.src);
    hooks.stopped();
  }

  function showFrame(index) {
    const n = loop.frames.length;
    loop.index = ((index % n) + n) % n;
    const f = loop.frames[loop.index];
    hooks.show(f, { ...loop.view, time: f.time });
    $('frame-label').textContent = `${T.periodText(f.time, loop.view.period)}  (${loop.index + 1} / ${n})`;
    $('p-scrub').value = String(loop.index);
  }

  function schedule() {
    clearTimeout(loop.timer);
    if (!loop.playing) return;
    loop.timer = setTimeout(() => {
      showFrame(loop.index + 1);
      schedule();
    }, Number($('p-speed').value));
  }

  function toggle() {
    if (!loop || !loop.frames.length) return;
    loop.playing = !loop.playing;
    $('p-play').textContent = loop.playing ? 'pause' : 'play';
    schedule();
  }

  async function start() {
    const n = Math.min(Math.max(Number($('loop-frames').value) || 12, 2), MAX_FRAMES);
    const view = hooks.view();
    const { frames } = periodOf(view.period);
    const step = Math.min(Math.max(Number($('loop-step').value) || frames.spacing, 1), frames.max);
    const abort = new AbortController();
    hooks.starting();
    loop = { frames: [], index: 0, timer: null, abort, playing: true, view };
    $('loop').textContent = 'stop';
    $('loop').classList.add('active');
    const label = $('frame-label');
    label.hidden = false;
    const times = T.frameTimes(view, n, step);
    try {
      // Every frame is loaded before the animation starts, in parallel.
      let done = 0;
      label.textContent = `loading frames 0 / ${times.length}`;
      hooks.busy(`loading ${times.length} frames…`);
      const frames = await Promise.all(
        times.map(async (time) => {
          const frame = await hooks.load({ ...view, time }, abort.signal);
          label.textContent = `loading frames ${++done} / ${times.length}`;
          return { ...frame, time };
        }),
      );
      if (abort.signal.aborted) return;
      loop.frames = frames;
    } catch (err) {
      if (abort.signal.aborted) return;
      hooks.busy('');
      stop();
      hooks.failed(`animation: ${err.message}`);
      return;
    }
    hooks.busy('');
    $('player').hidden = false;
    $('p-scrub').max = String(loop.frames.length - 1);
    $('p-play').textContent = 'pause';
    showFrame(0);
    schedule();
  }

  function close() {
    stop();
    hooks.closed();
  }

  // A frame chosen by hand pauses the animation.
  function stepTo(index) {
    if (!loop?.frames.length) return;
    if (loop.playing) toggle();
    showFrame(index);
  }

  $('loop').addEventListener('click', () => (loop ? close() : start()));
  $('p-play').addEventListener('click', toggle);
  $('p-prev').addEventListener('click', () => loop && stepTo(loop.index - 1));
  $('p-next').addEventListener('click', () => loop && stepTo(loop.index + 1));
  $('p-scrub').addEventListener('input', (e) => stepTo(Number(e.target.value)));
  $('p-speed').addEventListener('change', () => loop && schedule());
  $('p-close').addEventListener('click', close);

  // The spacing field of a view's period kind: each kind keeps its own.
  function syncKind(period) {
    if (period === kind) return;
    const field = $('loop-step');
    if (kind !== null) spacings[kind] = field.value;
    kind = period;
    const row = periodOf(period);
    field.max = String(row.frames.max);
    field.value = spacings[period] ?? String(row.frames.spacing);
    $('loop-unit').textContent = row.frameUnit;
  }

  return {
    start,
    syncKind,
    stop,
    close,
    toggle,
    owns,
    active: () => !!loop,
    playing: () => !!loop?.playing,
    // The time of the frame on screen, or null.
    frameTime: () => loop?.frames[loop.index]?.time ?? null,
  };
}
