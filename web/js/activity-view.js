// The activity panel of the page: the counts line beside the "as of" line,
// the histogram under the map (histogram-view.js), the age of the newest
// strike, and the nearest activity from the browser's location or a point
// picked on the map (point-view.js).
//
// watchActivity(hooks) with hooks:
//   cgi            the numbers program's URL
//   stage          the map's element (the point's mark goes into it)
//   picture()      the <img> on screen
//   goTime(stamp)  moves the window to a time (a bar's)
//   following()    true in follow-now mode
//   touch          true on a touch screen (the words say tap)
// returns {request(state), numbersOf(state, signal), present(numbers), pick(p),
// cancelPick()}. request(state) is called
// with every view the page asks a picture for, at the same moment: the
// numbers come on their own request, neither waits for the other, and the
// answer of a query no longer wanted is dropped. After each picture the
// page's "lgtmap:view" event tells which view is on screen (for the mark).
// An animation fetches each frame's numbers with numbersOf and shows them
// with present (null: none for that frame) as the frame comes on screen.
import * as A from './activity.js';
import { buildQuery } from './query.js';
import { noteAnswer, serverNowMs } from './time.js';
import { periodOf } from './periods.js';
import { requestInit } from './loader.js';
import { el } from './dom.js';
import { histogramView } from './histogram-view.js';
import { pointView } from './point-view.js';

const AGE_MS = 20_000; // the newest strike's age is written again this often

// The numbers of a stat query; a refusal rejects with its status and the
// program's line.
async function fetchNumbers(cgi, sq, s, signal) {
  const res = await fetch(`${cgi}?${sq}`, requestInit(s, signal));
  noteAnswer(res.headers);
  if (!res.ok) {
    // The program's own answers are one line of text; a server's error page is not said.
    const plain = (res.headers.get('content-type') || '').startsWith('text/plain');
    const line = plain ? (await res.text()).trim().split('\n')[0] : '';
    throw Object.assign(new Error(`${res.status} ${res.statusText}${line ? `: ${line}` : ''}`), { status: res.status, line });
  }
  return res.json();
}

export function watchActivity(hooks) {
  const counts = document.getElementById('counts');
  const histogram = histogramView({ goTime: hooks.goTime, touch: hooks.touch });
  const points = pointView({ stage: hooks.stage, picture: hooks.picture, touch: hooks.touch, changed: () => state && request(state) });
  const panel = el('section', { id: 'activity', className: 'activity', 'aria-label': 'activity in view' },
    ...histogram.parts, ...points.parts);
  document.getElementById('below-map').append(panel);

  let seq = 0;
  let abort = null;
  let wanted = null; // the numbers' query asked for or shown
  let last = null; // {answer, query, statQuery, state, live} on the panel (live: asked following now)
  let state = null; // the view last asked for

  function request(s) {
    state = s;
    const query = buildQuery(s);
    const sq = A.statQuery(query, points.point());
    if (sq === wanted) return;
    wanted = sq;
    abort?.abort();
    const my = ++seq;
    const ctl = (abort = new AbortController());
    panel.setAttribute('aria-busy', 'true');
    panel.classList.add('stale');
    fetchNumbers(hooks.cgi, sq, s, ctl.signal).then(
      (answer) => {
        if (my !== seq) return;
        last = { answer, query, statQuery: sq, state: s, live: hooks.following() };
        show();
      },
      (err) => {
        if (my !== seq || ctl.signal.aborted) return;
        wanted = null;
        if (err.status === 400 && points.point()) {
          points.refused(err.line);
          request(s);
          return;
        }
        failed(err.message);
      },
    );
  }

  function failed(text) {
    last = null;
    panel.removeAttribute('aria-busy');
    panel.classList.remove('stale');
    panel.dataset.query = '';
    counts.textContent = `activity numbers unavailable (${text})`;
    counts.classList.add('failed');
    histogram.clear();
  }

  function show() {
    const { answer: a, query, statQuery: sq, state: s } = last;
    panel.removeAttribute('aria-busy');
    panel.classList.remove('stale');
    panel.dataset.query = query;
    panel.dataset.statQuery = sq;
    counts.classList.remove('failed');
    writeCounts();
    histogram.draw(a, s);
    points.write(last);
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

  async function numbersOf(s, signal) {
    const query = buildQuery(s);
    const sq = A.statQuery(query, points.point());
    return { answer: await fetchNumbers(hooks.cgi, sq, s, signal), query, statQuery: sq, state: s };
  }

  function present(numbers) {
    ++seq;
    abort?.abort();
    wanted = null; // the view's own numbers are asked for again after
    if (!numbers) {
      failed('none for this frame');
      return;
    }
    last = numbers;
    show();
  }

  document.addEventListener('lgtmap:view', (e) => points.shown(e.detail.state));

  let resizeTimer = null;
  window.addEventListener('resize', () => {
    clearTimeout(resizeTimer);
    resizeTimer = setTimeout(histogram.redraw, 200);
  });
  setInterval(() => last && hooks.following() && writeCounts(), AGE_MS);

  return { request, numbersOf, present, pick: points.pick, cancelPick: points.cancelPick };
}
