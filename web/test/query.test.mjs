import { test } from 'node:test';
import assert from 'node:assert/strict';
import * as q from '../js/query.js';
// The page's other pure modules: their tests run with these ones.
import './nav.test.mjs';
import './activity.test.mjs';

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
    'L&P&D&201207151430&3&P&150&80&600&640&600&640',
  );
});

test('navigation steps give the exact query and the replayed window', () => {
  const cases = [
    {
      name: 'click zooms in about the pixel',
      actions: [['zoomIn', 300, 320]],
      query: `${HEAD}&2&300-320`,
      view: { orgX: 150, orgY: 160, sizeX: 300, sizeY: 320, scaleX: 0.5, scaleY: 0.5, depth: 1 },
    },
    {
      name: 'arrow-key shift after the zoom',
      actions: [['zoomIn', 300, 320], ['shift', 40, -20]],
      query: `${HEAD}&26&300-320&10040-9980`,
      view: { orgX: 130, orgY: 170, depth: 1 },
    },
    {
      name: 'click near the far edge is clamped',
      actions: [['zoomIn', 590, 10]],
      query: `${HEAD}&2&590-10`,
      view: { orgX: 300, orgY: 0, sizeX: 300, sizeY: 320 },
    },
    {
      name: 'zoom out, then a drag from a window larger than the domain',
      actions: [['zoomOut', 300, 320], ['drag', 0, 0, 10, 10]],
      query: `${HEAD}&53&300-320&0-0-10-10`,
      view: { orgX: -600, orgY: -640, sizeX: 1200, sizeY: 1280, scaleX: 2, depth: -1 },
    },
    {
      name: 'box zoom with the corners given in reverse',
      actions: [['zoomIn', 300, 320], ['boxZoom', 110, 220, 10, 20]],
      query: `${HEAD}&24&300-320&110-220-10-20`,
      view: { orgX: 155, orgY: 170, sizeX: 50, sizeY: 100, scaleX: 50 / 600, scaleY: 100 / 640, depth: 1 },
    },
    {
      name: 'box without width',
      actions: [['boxZoom', 10, 20, 10, 220]],
      query: `${HEAD}&4&10-20-10-220`,
      view: { sizeX: 0, sizeY: 200, scaleX: 0 },
    },
    {
      name: 'drag after a zoom',
      actions: [['zoomIn', 300, 320], ['drag', 5, 5, 0, 0]],
      query: `${HEAD}&23&300-320&5-5-0-0`,
      view: { orgX: 153, orgY: 163 },
    },
  ];
  for (const c of cases) {
    const s = apply(base(), c.actions);
    assert.equal(q.buildQuery(s), c.query, c.name);
    const view = q.replayView(s);
    for (const [k, v] of Object.entries(c.view)) assert.equal(view[k], v, `${c.name}: ${k}`);
  }
});

test('zoom-in stops shrinking at a width of 9 or less but still counts', () => {
  const s = apply(base({ base: [150, 80, 20, 20] }), [['zoomIn', 300, 320], ['zoomIn', 300, 320], ['zoomIn', 300, 320]]);
  assert.deepEqual(q.replayView(s), { orgX: 8, orgY: 8, sizeX: 5, sizeY: 5, scaleX: 5 / 600, scaleY: 5 / 640, depth: 3 });
  const narrow = q.replayView(apply(base({ base: [150, 80, 9, 640] }), [['zoomIn', 300, 320]]));
  assert.deepEqual([narrow.orgX, narrow.sizeX, narrow.sizeY, narrow.depth], [0, 9, 640, 1]);
});

test('a query text from elsewhere replays missing pieces as 0 and ignored codes as nothing', () => {
  const s = q.parseQuery(`${HEAD}&23&300-320&5-5`);
  assert.deepEqual(s.steps, [{ code: '2', arg: '300-320' }, { code: '3', arg: '5-5' }]);
  assert.deepEqual([q.replayView(s).orgX, q.replayView(s).orgY], [153, 163]);
  const ignored = q.parseQuery(`${HEAD}&017&1-1&2-2&3-3`);
  assert.deepEqual(q.replayView(ignored), q.replayView(base()));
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
    apply(base({ comp: 'T', net: 'P', period: 'Y', intv: 2, kind: 'P' }), [['zoomIn', 1, 2], ['shift', -3, 4]]),
    base({ disp: [400, 427] }),
  ];
  for (const s of states) assert.deepEqual(q.parseQuery(q.buildQuery(s)), s);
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

