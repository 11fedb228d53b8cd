import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import * as q from '../js/query.js';
// The page's other pure modules: their tests run with these ones.
import './nav.test.mjs';
import './activity.test.mjs';
import './periods.test.mjs';
import './alert.test.mjs';

const HEAD = 'N&M&R&201207151430&60&N&150&80&600&640&600&640';

function base(overrides = {}) {
  return {
    comp: 'N',
    net: 'M',
    period: 'R',
    time: '201207151430',
    intv: 60,
    kind: 'N',
    base: [150, 80, 600, 640],
    disp: [600, 640],
    steps: [],
    show: 'density',
    min: 0,
    ...overrides,
  };
}

// Applies UI actions in order: [name, ...numbers].
function apply(s, actions) {
  for (const [name, ...n] of actions) s = q[name](s, ...n);
  return s;
}

test('a view without steps has the twelve base slots and no separator after them', () => {
  assert.equal(q.buildQuery(base()), HEAD);
  assert.equal(
    q.buildQuery(base({ comp: 'L', net: 'P', period: 'D', intv: 3, kind: 'P' })),
    'L&P&D&201207150000&3&P&150&80&600&640&600&640',
  );
});

// The programs' table of queries and their canonical form: whatever of it
// the page can hold, it sends in that form.
test('the page sends queries in the programs\' canonical form', () => {
  const known = (list, v) => list.some(([k]) => k === v);
  const realMinute = (t) => {
    const [y, mo, d, h, mi] = [t.slice(0, 4), t.slice(4, 6), t.slice(6, 8), t.slice(8, 10), t.slice(10, 12)].map(Number);
    return mo >= 1 && mo <= 12 && d >= 1 && d <= new Date(Date.UTC(y, mo, 0)).getUTCDate() && h <= 23 && mi <= 59;
  };
  const table = readFileSync(new URL('../../tests/data/canonical.tsv', import.meta.url), 'utf8');
  let checked = 0;
  for (const line of table.split('\n')) {
    if (line === '' || line.startsWith('#')) continue;
    const [query, canonical] = line.split('\t');
    const s = q.parseQuery(query);
    if (!s || !known(q.COMPOSITIONS, s.comp) || !known(q.NETWORKS, s.net) || !known(q.PERIODS, s.period)) continue;
    if (!known(q.KINDS, s.kind) || !realMinute(s.time)) continue;
    assert.equal(q.buildQuery(s), canonical, query);
    checked += 1;
  }
  assert.ok(checked >= 15, `${checked} rows checked`);
  // Steps the replay ignores are not sent; each step sends all its numbers.
  const s = { ...base(), steps: [{ code: '2', arg: '300-320' }, { code: '0', arg: '' }, { code: '3', arg: '1-2' }] };
  assert.equal(q.buildQuery(s), `${HEAD}&23&300-320&1-2-0-0`);
});

// The navigation table the program's tests read too: slots 6 to 11 | steps
// | corner, extent, zoom level | what the case shows.
export function navigationCases() {
  const file = fileURLToPath(new URL('../../tests/request/navigation_cases.txt', import.meta.url));
  return readFileSync(file, 'utf8')
    .split('\n')
    .filter((line) => line.trim() && !line.startsWith('#'))
    .map((line) => {
      const [slots, steps, view, what] = line.split('|').map((f) => f.trim());
      const [orgX, orgY, sizeX, sizeY, depth] = view.split(/\s+/).map(Number);
      return { slots, steps, what, view: { orgX, orgY, sizeX, sizeY, depth } };
    });
}

test('the page replays the navigation table as the program does', () => {
  const cases = navigationCases();
  assert.ok(cases.length >= 20);
  for (const c of cases) {
    const s = q.parseQuery(`N&M&R&201207151430&60&N&${c.slots}${c.steps ? `&${c.steps}` : ''}`);
    assert.ok(s, c.what);
    const v = q.replayView(s);
    assert.deepEqual({ orgX: v.orgX, orgY: v.orgY, sizeX: v.sizeX, sizeY: v.sizeY, depth: v.depth }, c.view, c.what);
    assert.deepEqual([v.scaleX, v.scaleY], [v.sizeX / s.disp[0], v.sizeY / s.disp[1]], c.what);
  }
});

test('navigation actions give the exact query', () => {
  const cases = [
    [[['zoomIn', 300, 320]], '2&300-320'],
    [[['zoomIn', 300, 320], ['shift', 40, -20]], '26&300-320&10040-9980'],
    [[['zoomIn', 590, 10]], '2&590-10'],
    [[['zoomOut', 300, 320], ['drag', 0, 0, 10, 10]], '53&300-320&0-0-10-10'],
    [[['zoomIn', 300, 320], ['boxZoom', 110, 220, 10, 20]], '24&300-320&110-220-10-20'],
    [[['boxZoom', 10, 20, 10, 220]], '4&10-20-10-220'],
    [[['zoomIn', 300, 320], ['drag', 5, 5, 0, 0]], '23&300-320&5-5-0-0'],
  ];
  for (const [actions, steps] of cases) assert.equal(q.buildQuery(apply(base(), actions)), `${HEAD}&${steps}`, steps);
});

test('a query text from elsewhere keeps its steps as written', () => {
  const s = q.parseQuery(`${HEAD}&23&300-320&5-5`);
  assert.deepEqual(s.steps, [{ code: '2', arg: '300-320' }, { code: '3', arg: '5-5' }]);
});

test('arrow keys move the view the way they point', () => {
  const cases = [
    ['ArrowLeft', '10040-10000'],
    ['ArrowRight', '9960-10000'],
    ['ArrowUp', '10000-10040'],
    ['ArrowDown', '10000-9960'],
  ];
  for (const [key, arg] of cases) {
    const s = q.shift(base(), ...q.arrowShift(key));
    assert.equal(q.buildQuery(s), `${HEAD}&6&${arg}`, key);
  }
  assert.equal(q.arrowShift('Enter'), null);
});

test('pixels are integers inside the map area', () => {
  assert.equal(q.buildQuery(q.zoomIn(base(), 12.9, 640.2)), `${HEAD}&2&12-639`);
  assert.equal(q.buildQuery(q.drag(base(), -5, 3, 700, 20)), `${HEAD}&3&0-3-599-20`);
});

test('at most 20 steps: a further step is refused, undo makes room again', () => {
  let s = base();
  for (let i = 0; i < 20; i++) s = q.zoomIn(s, i, i);
  assert.ok(q.isFull(s));
  const query = q.buildQuery(s);
  const slots = query.split('&');
  assert.equal(slots.length, 33);
  assert.equal(slots[12], '2'.repeat(20));
  assert.equal(slots[32], '19-19');
  assert.equal(q.zoomOut(s, 1, 1), s);
  assert.equal(q.shift(s, 40, 0), s);
  const undone = q.undo(s);
  assert.ok(!q.isFull(undone));
  assert.equal(q.buildQuery(undone), query.split('&').slice(0, 32).join('&').replace('2'.repeat(20), '2'.repeat(19)));
  assert.equal(q.buildQuery(q.drag(undone, 1, 2, 3, 4)).split('&').at(-1), '1-2-3-4');
});

test('undo drops the last step and reset empties the history', () => {
  const s = apply(base(), [['zoomIn', 300, 320], ['shift', 40, -20], ['boxZoom', 1, 2, 30, 40]]);
  assert.equal(q.buildQuery(q.undo(s)), `${HEAD}&26&300-320&10040-9980`);
  assert.equal(q.buildQuery(q.undo(q.undo(q.undo(s)))), HEAD);
  assert.equal(q.buildQuery(q.reset(s)), HEAD);
  const empty = base();
  assert.equal(q.undo(empty), empty);
  assert.equal(q.reset(empty), empty);
});

test('a built query parses back to the same state', () => {
  const states = [
    base(),
    apply(base({ comp: 'L', net: 'P', period: 'Y', intv: 2, kind: 'P' }), [['zoomIn', 1, 2], ['shift', -3, 4]]),
    base({ disp: [400, 427] }),
    apply(base({ show: 'both', min: 5 }), [['zoomIn', 1, 2]]),
    base({ show: 'strikes' }),
    base({ period: 'D', time: '201207150000', intv: 0, min: 12 }),
  ];
  for (const s of states) assert.deepEqual(q.parseQuery(q.buildQuery(s)), s);
  // Fields in the order of their names, none at its default; show only in real time.
  assert.equal(q.buildQuery(base({ show: 'both', min: 3 })), `${HEAD}&min=3&show=both`);
  assert.equal(q.buildQuery(base({ show: 'density', min: 1 })), HEAD);
  assert.equal(q.buildQuery(base({ period: 'D', show: 'strikes' })).includes('show'), false);
  for (const t of [`${HEAD}&zoom=2`, `${HEAD}&min=x`, `${HEAD}&show=dots`, `${HEAD}&min=2&min=3`])
    assert.equal(q.parseQuery(t), null, t);
});

test('texts the page does not build are refused', () => {
  const bad = [
    '',
    'N&M&R&201207151430&60&N&150&80&600&640&600',
    'N&M&R&20120715143&60&N&150&80&600&640&600&640',
    'N&M&R&201207151430&x&N&150&80&600&640&600&640',
    `${HEAD}&2`.replace('&2', '&2&1-1&2-2'),
    `${HEAD}&${'2'.repeat(21)}`,
    `${HEAD}&2&<b>`,
  ];
  for (const t of bad) assert.equal(q.parseQuery(t), null, t);
  assert.equal(q.parseQuery(null), null);
});

test('a new period kind takes its own interval', () => {
  assert.equal(q.withPeriod(base(), 'D').intv, 0);
  assert.equal(q.withPeriod(q.withPeriod(base(), 'M'), 'R').intv, 60);
  const same = base({ intv: 15 });
  assert.equal(q.withPeriod(same, 'R'), same);
});

