// The period kinds' table and the modules that ask it: one row per kind
// gives the same answers in the link, the times, the words and the legend.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import * as P from '../js/periods.js';
import * as Q from '../js/query.js';
import * as T from '../js/time.js';
import * as L from '../js/legend.js';
import * as A from '../js/activity.js';
import { linkOf, stateOfLink } from '../js/link.js';

test('each period kind: its link round-trips, it starts and steps its period, its words and legend', () => {
  const cases = [
    // letter, time, intv, link part, start of 20260715 17:42, span, file stamp, legend's top class
    ['R', '202607151800', 60, 'period=realtime&time=2026-07-15T18:00&minutes=60', '202607151742',
      '15 Jul 2026 17:00:00 to 18:00:59', '2026-07-15_1800_60min', '≥ 20'],
    ['D', '202607150000', 2, 'period=day&time=2026-07-15&days=3', '202607150000',
      '13 Jul 2026 to 15 Jul 2026 (3 days)', '2026-07-15_3days', '≥ 20'],
    ['M', '202607010000', 1, 'period=month&time=2026-07&months=2', '202607010000',
      'June 2026 to July 2026 (2 months)', '2026-07_2months', '≥ 40'],
    ['Y', '202601010000', 2, 'period=year&time=2026&years=3', '202601010000', '2024 to 2026 (3 years)', '2026_3years', '≥ 40'],
  ];
  for (const [k, time, intv, link, start, span, file, top] of cases) {
    const s = { ...Q.defaultState(time), period: k, intv };
    assert.ok(linkOf(s).includes(link), `${k}: ${linkOf(s)}`);
    assert.deepEqual(stateOfLink(linkOf(s)).state, s, k);
    assert.equal(T.periodStart('202607151742', k), start, k);
    assert.equal(T.stepTime({ ...s, time: T.stepTime(s, 1) }, -1), time, k);
    assert.equal(T.spanText(s), span, k);
    assert.equal(T.fileStamp(s), file, k);
    assert.equal(L.classes(k)[0].text, top, k);
    assert.equal(Q.withPeriod(Q.defaultState(time), k).intv, P.periodOf(k).interval.initial, k);
    assert.equal(T.pickerValue(time, k), link.split('&')[1].slice(5), k);
  }
  assert.deepEqual(Q.PERIODS.map((p) => p[0]), P.LETTERS);
  assert.deepEqual(P.LETTERS.map((k) => P.periodOf(k).popupScale), [1, 1, 2, 3]);
  assert.equal(A.countsText({ period: 'M', total: 3, in_view: 1, periods: [{}, {}] }), '3 strikes in the 2 months · 1 in view');
});

test('a period letter the page does not know steps as a window and keeps its letter in the link', () => {
  const s = { ...Q.defaultState('202607151800'), period: 'X', intv: 30 };
  assert.equal(P.isKnown('X'), false);
  assert.equal(P.periodOf('X'), P.periodOf('X'));
  assert.equal(T.stepTime(s, -1), '202607151730');
  assert.equal(T.spanText(s), '15 Jul 2026 18:00');
  assert.match(linkOf(s), /period=X&time=202607151800&interval=30&/);
  assert.equal(stateOfLink(linkOf(s)), null, 'a link of an unknown kind opens no view');
});
