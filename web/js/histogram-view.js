// The histogram under the map: the strikes in view per minute (real time)
// or per period, one bar each; a click on a bar, or Enter on the one chosen
// with the arrow keys, moves the view's time there.
//
// histogramView({goTime, touch}) (touch: the words say tap) returns {parts, draw(answer, state), clear(),
// redraw()}: parts are the elements the panel places.
import * as A from './activity.js';
import { periodOf } from './periods.js';
import { el } from './dom.js';

const BAR_PX = 4; // narrowest bar with its gap

function unitWords(period, unit) {
  const row = periodOf(period);
  if (!row.realTime || unit === 1) return row.histogramUnit;
  return unit % 60 === 0 ? (unit === 60 ? 'hour' : `${unit / 60} hours`) : `${unit} minutes`;
}

export function histogramView({ goTime, touch = false }) {
  const press = touch ? 'Tap' : 'Click';
  const title = el('h2', { id: 'hist-title' });
  const peak = el('span', { id: 'hist-peak', className: 'hist-peak' });
  const hist = el('div', { id: 'histogram', className: 'histogram', tabIndex: 0, role: 'group' });
  const axis = el('div', { id: 'hist-axis', className: 'hist-axis' });
  const note = el('p', { id: 'hist-note', className: 'hist-note', 'aria-live': 'polite' });

  let bars = [];
  let selected = -1;
  let withDay = false; // the bars' minutes lie on several days
  let drawn = null; // {answer, state}

  function draw(a, s) {
    drawn = { answer: a, state: s };
    const width = hist.clientWidth || 300;
    const layout = A.barLayout(a, Math.floor(width / BAR_PX));
    bars = layout.bars;
    selected = -1;
    const period = a.period;
    const row = periodOf(period);
    withDay = row.realTime && A.spansDays(bars);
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
    const perBar = !row.realTime && bars.length <= 7;
    axis.classList.toggle('per-bar', perBar);
    if (perBar) {
      axis.append(...bars.map((b) => el('span', { textContent: A.periodWords(b.time, period).replace(/ \d{4}$/, row.label === 'day' ? '' : '$&') })));
    } else if (bars.length) {
      const words = (t) => A.periodWords(t, period, withDay);
      const ends = [words(bars[0].first)];
      if (bars.length > 2) ends.push(words(bars[Math.floor((bars.length - 1) / 2)].first));
      if (bars.length > 1) ends.push(words(bars[bars.length - 1].last));
      axis.append(...ends.map((t) => el('span', { textContent: t })));
    }
    note.textContent = bars.length
      ? row.realTime
        ? `${press} a bar to end the window there.`
        : `${press} a bar to show the total up to that ${row.histogramUnit}.`
      : '';
    hist.classList.toggle('minutes', periodOf(s.period).realTime);
  }

  function clear() {
    drawn = null;
    bars = [];
    hist.replaceChildren();
    axis.replaceChildren();
    title.textContent = peak.textContent = note.textContent = '';
  }

  const barAt = (target) => {
    const b = target.closest?.('.bar');
    return b ? Number(b.dataset.index) : -1;
  };

  hist.addEventListener('click', (e) => {
    const i = barAt(e.target);
    if (i >= 0) goTime(bars[i].time);
  });
  hist.addEventListener('pointermove', (e) => {
    const i = barAt(e.target);
    if (i >= 0 && drawn) note.textContent = A.barText(bars[i], drawn.answer.period, withDay);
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
      note.textContent = A.barText(bars[selected], drawn.answer.period, withDay);
    } else if (e.key === 'Enter' && selected >= 0) {
      e.preventDefault();
      e.stopPropagation();
      goTime(bars[selected].time);
    }
  });

  return {
    parts: [el('div', { className: 'hist-head' }, title, peak), hist, axis, note],
    draw,
    clear,
    redraw: () => drawn && draw(drawn.answer, drawn.state),
  };
}
