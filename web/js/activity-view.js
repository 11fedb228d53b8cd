// The activity panel of the page: the counts line beside the "as of" line,
// the histogram under the map (its bars move the window), the age of the
// newest strike, and the nearest activity from the browser's location or a
// point picked on the map, marked on the map.
//
// watchActivity(hooks) with hooks:
//   cgi            the numbers program's URL
//   stage          the map's element (the point's mark goes into it)
//   picture()      the <img> on screen
//   goTime(stamp)  moves the window to a time (a bar's)
//   following()    true in follow-now mode
// returns {request(state), pick(p), cancelPick()}. request(state) is called
// with every view the page asks a picture for, at the same moment: the
// numbers come on their own request, neither waits for the other, and the
// answer of a query no longer wanted is dropped. After each picture the
// page's "lgtmap:view" event tells which view is on screen (for the mark).
import * as A from './activity.js';
import { buildQuery } from './query.js';
import { lonLatOfPixel, pixelOfLonLat, lonLatText } from './geo.js';
import { noteAnswer, serverNowMs } from './time.js';
import { periodOf } from './periods.js';

const BAR_PX = 4; // narrowest bar with its gap
const AGE_MS = 20_000; // the newest strike's age is written again this often

// An element with properties (aria-* and role as attributes) and children.
function el(tag, props = {}, ...children) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(props)) {
    if (k.startsWith('aria-') || k === 'role') e.setAttribute(k, v);
    else e[k] = v;
  }
  e.append(...children);
  return e;
}

export function watchActivity(hooks) {
  const counts = document.getElementById('counts');
  const panel = el('section', { id: 'activity', className: 'activity', 'aria-label': 'activity in view' });
  const title = el('h2', { id: 'hist-title' });
  const peak = el('span', { id: 'hist-peak', className: 'hist-peak' });
  const hist = el('div', { id: 'histogram', className: 'histogram', tabIndex: 0, role: 'group' });
  const axis = el('div', { id: 'hist-axis', className: 'hist-axis' });
  const note = el('p', { id: 'hist-note', className: 'hist-note', 'aria-live': 'polite' });
  const nearMe = el('button', { type: 'button', id: 'near-me', textContent: 'activity near me' });
  const pickBtn = el('button', { type: 'button', id: 'pick-point', textContent: 'pick a point on the map' });
  const clearBtn = el('button', { type: 'button', id: 'clear-point', textContent: 'clear', hidden: true });
  const near = el('span', { id: 'near', className: 'near-text', role: 'status' });
  panel.append(el('div', { className: 'hist-head' }, title, peak), hist, axis, note,
    el('p', { className: 'near' }, nearMe, ' ', pickBtn, ' ', clearBtn, ' ', near));
  document.getElementById('below-map').append(panel);
  const mark = el('div', { id: 'point-mark', className: 'point-mark', hidden: true, 'aria-hidden': 'true' });
  hooks.stage.append(mark);

  let seq = 0;
  let abort = null;
  let wanted = null; // the numbers' query asked for or shown
  let last = null; // {answer, query, state} on the panel
  let bars = [];
  let state = null; // the view last asked for
  let onScreen = null; // the view of the picture on screen
  let point = null; // {lat, lon, from}
  let picking = false;
  let selected = -1;
  let withDay = false; // the bars' minutes lie on several days

  function request(s) {
    state = s;
    const query = buildQuery(s);
    const sq = A.statQuery(query, point);
    if (sq === wanted) return;
    wanted = sq;
    abort?.abort();
    const my = ++seq;
    const ctl = (abort = new AbortController());
    panel.setAttribute('aria-busy', 'true');
    panel.classList.add('stale');
    fetchNumbers(sq, s, ctl.signal).then(
      (answer) => {
        if (my !== seq) return;
        last = { answer, query, statQuery: sq, state: s };
        show();
      },
      (err) => {
        if (my !== seq || ctl.signal.aborted) return;
        wanted = null;
        if (err.status === 400 && point) {
          // The program refuses the point: the numbers without it.
          near.textContent = `That point is not measured from: ${err.line}`;
          setPoint(null, false);
          request(s);
          return;
        }
        failed(err.message);
      },
    );
  }

  async function fetchNumbers(sq, s, signal) {
    const res = await fetch(`${hooks.cgi}?${sq}`, { signal, cache: periodOf(s.period).realTime ? 'no-store' : 'default' });
    noteAnswer(res.headers);
    if (!res.ok) {
      // The program's own answers are one line of text; a server's error page is not said.
      const plain = (res.headers.get('content-type') || '').startsWith('text/plain');
      const line = plain ? (await res.text()).trim().split('\n')[0] : '';
      throw Object.assign(new Error(`${res.status} ${res.statusText}${line ? `: ${line}` : ''}`), { status: res.status, line });
    }
    return res.json();
  }

  function failed(text) {
    last = null;
    panel.removeAttribute('aria-busy');
    panel.classList.remove('stale');
    panel.dataset.query = '';
    counts.textContent = `activity numbers unavailable (${text})`;
    counts.classList.add('failed');
    hist.replaceChildren();
    axis.replaceChildren();
    title.textContent = peak.textContent = note.textContent = '';
  }

  // ---- drawing ----

  function show() {
    const { answer: a, query, statQuery: sq, state: s } = last;
    panel.removeAttribute('aria-busy');
    panel.classList.remove('stale');
    panel.dataset.query = query;
    panel.dataset.statQuery = sq;
    counts.classList.remove('failed');
    writeCounts();
    drawHistogram(a, s);
    writeNear();
  }

  function writeCounts() {
    if (!last) return;
    const a = last.answer;
    const parts = [A.countsText(a, last.state.comp)];
    if (periodOf(a.period).realTime) {
      const age = hooks.following() ? A.newestText(a.newest, serverNowMs()) : null;
      const at = A.stampOfAnswer(a.newest);
      if (age) parts.push(age);
      else if (at) parts.push(`newest strike ${A.periodWords(at, 'R')}`);
    }
    counts.textContent = parts.join(' · ');
  }

  function unitWords(period, unit) {
    if (!periodOf(period).realTime || unit === 1) return periodOf(period).histogramUnit;
    return unit % 60 === 0 ? (unit === 60 ? 'hour' : `${unit / 60} hours`) : `${unit} minutes`;
  }

  function drawHistogram(a, s) {
    const width = hist.clientWidth || 300;
    const layout = A.barLayout(a, Math.floor(width / BAR_PX));
    bars = layout.bars;
    selected = -1;
    const period = a.period;
    const realTime = periodOf(period).realTime;
    withDay = realTime && A.spansDays(bars);
    title.textContent = `Strikes per ${unitWords(period, layout.unit)} in view`;
    const heights = A.barHeights(bars, 100);
    const top = Math.max(0, ...bars.map((b) => b.sum));
    peak.textContent = bars.length ? `peak ${A.count(top)}` : '';
    hist.setAttribute('aria-label', `${title.textContent}: ${bars.length} bars; arrow keys choose one, Enter moves the window there`);
    hist.replaceChildren(
      ...bars.map((b, i) => {
        const fill = el('span', { className: 'fill' });
        fill.style.height = `${heights[i]}%`;
        const bar = el('span', { className: `bar${b.file && b.file !== 'complete' ? ' fault' : ''}`, title: A.barText(b, period, withDay) }, fill);
        bar.dataset.index = String(i);
        bar.dataset.time = b.time;
        bar.dataset.count = String(b.sum);
        return bar;
      }),
    );
    axis.replaceChildren();
    // A few periods: each bar named under it; else the ends and the middle.
    const perBar = !realTime && bars.length <= 7;
    axis.classList.toggle('per-bar', perBar);
    if (perBar) {
      axis.append(...bars.map((b) => el('span', { textContent: A.periodWords(b.time, period).replace(/ \d{4}$/, periodOf(period).label === 'day' ? '' : '$&') })));
    } else if (bars.length) {
      const words = (t) => A.periodWords(t, period, withDay);
      const ends = [words(bars[0].first)];
      if (bars.length > 2) ends.push(words(bars[Math.floor((bars.length - 1) / 2)].first));
      if (bars.length > 1) ends.push(words(bars[bars.length - 1].last));
      axis.append(...ends.map((t) => el('span', { textContent: t })));
    }
    note.textContent = bars.length
      ? realTime
        ? 'Click a bar to end the window there.'
        : `Click a bar to show the total up to that ${periodOf(period).histogramUnit}.`
      : '';
    hist.classList.toggle('minutes', periodOf(s.period).realTime);
  }

  function barAt(target) {
    const b = target.closest?.('.bar');
    return b ? Number(b.dataset.index) : -1;
  }

  hist.addEventListener('click', (e) => {
    const i = barAt(e.target);
    if (i >= 0) hooks.goTime(bars[i].time);
  });
  hist.addEventListener('pointermove', (e) => {
    const i = barAt(e.target);
    if (i >= 0 && last) note.textContent = A.barText(bars[i], last.answer.period, withDay);
  });
  hist.addEventListener('keydown', (e) => {
    if (!bars.length) return;
    const moves = { ArrowLeft: -1, ArrowRight: 1, Home: -Infinity, End: Infinity };
    if (e.key in moves) {
      e.preventDefault();
      e.stopPropagation(); // not a pan of the map
      const start = selected < 0 ? bars.length : selected;
      selected = Math.min(Math.max(start + moves[e.key], 0), bars.length - 1);
      for (const b of hist.children) b.classList.toggle('selected', Number(b.dataset.index) === selected);
      note.textContent = A.barText(bars[selected], last.answer.period, withDay);
    } else if (e.key === 'Enter' && selected >= 0) {
      e.preventDefault();
      e.stopPropagation();
      hooks.goTime(bars[selected].time);
    }
  });

  // ---- the point ----

  function writeNear() {
    clearBtn.hidden = !point;
    if (picking) {
      near.textContent = 'Click or tap the map to measure from that point (Escape cancels).';
      return;
    }
    if (!point) return;
    const from = `From ${point.from} (${lonLatText([point.lon, point.lat])})`;
    if (!last || last.statQuery !== A.statQuery(last.query, point)) {
      near.textContent = `${from}: measuring…`;
      return;
    }
    near.textContent = `${from}: ${A.nearestText(last.answer.nearest, last.answer.period)}`;
  }

  function placeMark() {
    const img = hooks.picture();
    if (!point || !onScreen || !img?.naturalWidth) {
      mark.hidden = true;
      return;
    }
    const [px, py] = pixelOfLonLat(onScreen, point.lon, point.lat);
    const inMap = px >= 0 && py >= 0 && px < onScreen.disp[0] && py < onScreen.disp[1];
    mark.hidden = !inMap;
    mark.style.left = `${((px + 0.5) / img.naturalWidth) * 100}%`;
    mark.style.top = `${((py + 0.5) / img.naturalHeight) * 100}%`;
  }

  function setPoint(p, ask = true) {
    point = p;
    placeMark();
    writeNear();
    if (ask && state) request(state);
  }

  function usePoint(lat, lon, from) {
    if (!A.pointInReach(lat, lon)) {
      near.textContent = `${from[0].toUpperCase()}${from.slice(1)} (${lonLatText([lon, lat])}) lies too far from the map to measure.`;
      setPoint(null, true);
      return;
    }
    setPoint({ lat, lon, from });
  }

  function locate() {
    if (!navigator.geolocation) {
      near.textContent = 'This browser gives no location.';
      return;
    }
    near.textContent = 'Asking the browser for your location…';
    navigator.geolocation.getCurrentPosition(
      (pos) => usePoint(pos.coords.latitude, pos.coords.longitude, 'your location'),
      (err) => {
        near.textContent =
          err.code === err.PERMISSION_DENIED
            ? `No location: ${window.isSecureContext ? 'the browser was not allowed to give it' : 'the browser gives it only to pages served over https'}.`
            : 'No location: the browser could not find it.';
      },
      { maximumAge: 300_000, timeout: 20_000 },
    );
  }
  nearMe.addEventListener('click', locate);
  // A location allowed before is used at once.
  navigator.permissions?.query({ name: 'geolocation' }).then((p) => p.state === 'granted' && locate(), () => {});

  function setPicking(on) {
    picking = on;
    pickBtn.setAttribute('aria-pressed', String(on));
    hooks.stage.classList.toggle('picking', on);
    if (!on && !point) near.textContent = '';
    writeNear();
  }
  pickBtn.addEventListener('click', () => {
    setPicking(!picking);
    // On a phone the button is below the map: the map comes back into view.
    if (picking) hooks.stage.scrollIntoView({ block: 'nearest' });
  });
  clearBtn.addEventListener('click', () => {
    near.textContent = '';
    setPoint(null);
  });

  // A click or tap at picture pixel p while picking: the point there.
  function pick(p) {
    if (!picking || !p || !onScreen) return false;
    setPicking(false);
    const [lon, lat] = lonLatOfPixel(onScreen, p[0], p[1]);
    usePoint(lat, lon, 'the picked point');
    return true;
  }

  function cancelPick() {
    if (!picking) return false;
    setPicking(false);
    return true;
  }

  document.addEventListener('lgtmap:view', (e) => {
    onScreen = e.detail.state;
    placeMark();
  });

  let resizeTimer = null;
  window.addEventListener('resize', () => {
    clearTimeout(resizeTimer);
    resizeTimer = setTimeout(() => last && drawHistogram(last.answer, last.state), 200);
  });
  setInterval(() => last && hooks.following() && writeCounts(), AGE_MS);

  return { request, pick, cancelPick };
}
