import { test } from 'node:test';
import assert from 'node:assert/strict';
import * as A from '../js/activity.js';
import { lonLatOf } from '../js/geo.js';
import { addMinutes } from '../js/time.js';

// A real-time answer of n minutes from a start, minute i holding f(i) strikes.
function minutes(start, n, f = (i) => i + 1) {
  return { period: 'R', window: { start, end: '' }, minutes: Array.from({ length: n }, (_, i) => f(i)) };
}
const sum = (xs) => xs.reduce((a, b) => a + b, 0);

test('real-time bars: one per minute while they fit, else bins on the clock, each bar at its last minute', () => {
  const cases = [
    // start, minutes, most bars, unit, bars, first bar [first, last], last bar [first, last]
    ['2026-07-15T17:00+09:00', 61, 200, 1, 61, ['202607151700', '202607151700'], ['202607151800', '202607151800']],
    ['2026-07-15T17:00+09:00', 61, 20, 5, 13, ['202607151700', '202607151704'], ['202607151800', '202607151800']],
    ['2026-07-15T17:53+09:00', 11, 5, 5, 3, ['202607151753', '202607151754'], ['202607151800', '202607151803']],
    // across midnight and a month's end
    ['2026-07-31T23:58+09:00', 5, 2, 5, 2, ['202607312358', '202607312359'], ['202608010000', '202608010002']],
    // fourteen days of minutes in 150 bars: three-hour bins
    ['2026-07-01T00:00+09:00', 20161, 150, 180, 113, ['202607010000', '202607010259'], ['202607150000', '202607150000']],
    ['2026-07-15T18:00+09:00', 1, 1, 1, 1, ['202607151800', '202607151800'], ['202607151800', '202607151800']],
  ];
  for (const [start, n, most, unit, count, first, lastBar] of cases) {
    const a = minutes(start, n);
    const { unit: u, bars } = A.barLayout(a, most);
    const what = `${start} ${n} in ${most}`;
    assert.equal(u, unit, what);
    assert.equal(bars.length, count, what);
    assert.deepEqual([bars[0].first, bars[0].last], first, what);
    assert.deepEqual([bars.at(-1).first, bars.at(-1).last], lastBar, what);
    assert.ok(bars.every((b) => b.time === b.last), what);
    assert.equal(sum(bars.map((b) => b.sum)), sum(a.minutes), `${what}: every minute in one bar`);
    // Bars follow each other without a gap.
    for (let i = 1; i < bars.length; i++) assert.equal(bars[i].first, addMinutes(bars[i - 1].last, 1), what);
  }
  assert.deepEqual(A.barLayout(minutes('2026-07-15T17:00+09:00', 0), 10).bars, []);
  assert.deepEqual(A.barLayout({ period: 'R', window: null }, 10).bars, []);
});

test('period bars: one per period added, at the time the page asks that period for, with the file state', () => {
  const answer = (period, periods) => ({ period, periods: periods.map(([p, count, file = 'complete']) => ({ period: p, count, file })) });
  const d = A.barLayout(answer('D', [['2026-07-13', 5], ['2026-07-14', 0, 'missing'], ['2026-07-15', 7]]), 2);
  assert.deepEqual(d.bars.map((b) => [b.time, b.sum, b.file]), [
    ['202607130000', 5, 'complete'], ['202607140000', 0, 'missing'], ['202607150000', 7, 'complete'],
  ]);
  assert.equal(A.barText(d.bars[1], 'D'), '14 Jul 2026 · 0 strikes (no file)');
  assert.equal(A.barText(d.bars[2], 'D'), '15 Jul 2026 · 7 strikes');
  assert.deepEqual(A.barLayout(answer('M', [['2026-06', 1], ['2026-07', 2]]), 10).bars.map((b) => b.time), ['202606010000', '202607010000']);
  // A year series 365 days back may name a year twice: both bars go there.
  assert.deepEqual(A.barLayout(answer('Y', [['2024', 1], ['2024', 2], ['2025', 3]]), 10).bars.map((b) => b.time),
    ['202401010000', '202401010000', '202501010000']);
  const bin = { first: '202607151740', last: '202607151749', time: '202607151749', sum: 5120 };
  assert.equal(A.barText(bin, 'R'), '17:40 to 17:49 · 5,120 strikes');
  assert.equal(A.barText(bin, 'R', true), '15 Jul 17:40 to 15 Jul 17:49 · 5,120 strikes');
  // A window over midnight names the days of its minutes.
  assert.equal(A.spansDays(A.barLayout(minutes('2026-07-31T23:58+09:00', 5), 10).bars), true);
  assert.equal(A.spansDays(A.barLayout(minutes('2026-07-15T17:00+09:00', 61), 100).bars), false);
});

test('bar heights: the tallest fills the histogram, any strike shows, none is flat', () => {
  assert.deepEqual(A.barHeights([{ sum: 761 }, { sum: 1 }, { sum: 0 }, { sum: 380 }], 100), [100, 1, 0, 50]);
  assert.deepEqual(A.barHeights([{ sum: 0 }, { sum: 0 }], 100), [0, 0]);
  assert.deepEqual(A.barHeights([], 100), []);
});

test('answer times and periods as stamps', () => {
  const cases = [
    ['2026-07-15T17:50+09:00', '202607151750'],
    ['2026-03-08T02:59-05:00', '202603080259'],
    ['2026-07-13', '202607130000'],
    ['2026-07', '202607010000'],
    ['2026', '202601010000'],
    [null, null],
    ['15 Jul 2026', null],
  ];
  for (const [text, stamp] of cases) assert.equal(A.stampOfAnswer(text), stamp, String(text));
});

test('the counts line names what was added up', () => {
  const cases = [
    [{ period: 'R', total: 33807, in_view: 1103 }, '33,807 strikes in the window · 1,103 in view'],
    [{ period: 'R', total: 1, in_view: 0 }, '1 strike in the window · 0 in view'],
    [{ period: 'D', total: 291447, in_view: 88063, periods: [{}, {}, {}] }, '291,447 strikes in the 3 days · 88,063 in view'],
    [{ period: 'M', total: 5, in_view: 5, periods: [{}] }, '5 strikes in the month · 5 in view'],
    [{ period: 'Y', total: 0, in_view: 0, periods: [] }, '0 strikes in the year · 0 in view'],
  ];
  for (const [a, text] of cases) assert.equal(A.countsText(a), text);
  assert.equal(A.countsText(cases[0][0], 'L'), '33,807 strikes in the window · 1,103 in view over land');
  assert.equal(A.countsText(cases[0][0], 'S'), '33,807 strikes in the window · 1,103 in view over sea');
  assert.equal(A.countsText(cases[0][0], 'T'), '33,807 strikes in the window · 1,103 in view');
});

test('the newest strike\u2019s age counts whole minutes of the server\u2019s clock', () => {
  const now = Date.parse('2026-07-15T09:05:10Z'); // 18:05:10 in Seoul
  const cases = [
    ['2026-07-15T18:05+09:00', 'newest strike this minute'],
    ['2026-07-15T18:04+09:00', 'newest strike 1 min ago'],
    ['2026-07-15T18:00+09:00', 'newest strike 5 min ago'],
    ['2026-07-15T15:30+09:00', 'newest strike 2 h ago'],
    ['2026-07-12T18:00+09:00', 'newest strike 3 days ago'],
    // a feed ahead of the server's clock
    ['2026-07-15T18:09+09:00', 'newest strike this minute'],
    [null, null],
  ];
  for (const [newest, text] of cases) assert.equal(A.newestText(newest, now), text, String(newest));
});

test('nearest activity in km and compass words', () => {
  const cases = [
    [{ km: 137, bearing: 324, compass: 'NW' }, 'R', 'nearest activity 137 km northwest (324°)'],
    [{ km: 11, bearing: 29, compass: 'NNE' }, 'D', 'nearest activity 11 km north-northeast (29°)'],
    [{ km: 1250, bearing: 180, compass: 'S' }, 'R', 'nearest activity 1,250 km south (180°)'],
    [{ km: 1, bearing: 247, compass: 'WSW' }, 'R', 'activity right here (within 1 km)'],
    [null, 'R', 'no activity anywhere on the map in this window'],
    [null, 'Y', 'no activity anywhere on the map in this period'],
    [undefined, 'R', null],
  ];
  for (const [n, period, text] of cases) assert.equal(A.nearestText(n, period), text);
  const points = ['N', 'NNE', 'NE', 'ENE', 'E', 'ESE', 'SE', 'SSE', 'S', 'SSW', 'SW', 'WSW', 'W', 'WNW', 'NW', 'NNW'];
  const words = points.map(A.compassWords);
  assert.equal(new Set(words).size, 16);
  assert.deepEqual([words[3], words[10], words[15]], ['east-northeast', 'southwest', 'north-northwest']);
});

test('the point as named fields after the picture\u2019s query, and the points the program measures from', () => {
  const q = 'N&M&R&202607151800&10&N&150&80&600&640&600&640';
  assert.equal(A.statQuery(q), q);
  assert.equal(A.statQuery(q, { lat: 35.54, lon: 129.31 }), `${q}&lat=35.54&lon=129.31`);
  assert.equal(A.statQuery(q, { lat: 37.566535, lon: 126.9779692 }), `${q}&lat=37.5665&lon=126.978`);
  assert.equal(A.statQuery(q, { lat: -0.00001, lon: 1e-7 }), `${q}&lat=0&lon=0`);
  assert.equal(A.statQuery(q, { lat: -33.9, lon: -70 }), `${q}&lat=-33.9&lon=-70`);
  // The program takes points up to 720 cells outside the 1440-cell grid
  // (grid x -715 is taken, -725 refused; the same at the other edges).
  const cases = [
    [350, 440, true], [-715, 440, true], [-725, 440, false], [2155, 440, true], [2165, 440, false],
    [350, -715, true], [350, -725, false], [350, 2155, true], [350, 2165, false],
  ];
  for (const [x, y, ok] of cases) {
    const [lon, lat] = lonLatOf(x, y);
    assert.equal(A.pointInReach(lat, lon), ok, `grid ${x}, ${y}`);
  }
  assert.equal(A.pointInReach(51.5, -0.1), false);
  assert.equal(A.pointInReach(91, 126), false);
});
