// The page's navigation, zone-aware times, the readout's projection and the
// readable link: pure modules, tested in node.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import * as Q from '../js/query.js';
import * as N from '../js/nav.js';
import * as T from '../js/time.js';
import * as G from '../js/geo.js';
import * as L from '../js/legend.js';
import { linkOf, stateOfLink, readLink } from '../js/link.js';

const HEAD = 'N&M&R&202607151800&60&N&150&80&600&640';

function base(disp = [600, 640], overrides = {}) {
  return { ...Q.defaultState('202607151800', disp), ...overrides };
}
const view = (s) => N.viewOf(s);
const steps = (s) => Q.buildQuery(s).split('&').slice(12).join('&');

test('plain clicks, zooms and pans send the step the user made', () => {
  let s = N.zoomIn(base(), 300, 320);
  assert.equal(Q.buildQuery(s), `${HEAD}&600&640&2&300-320`);
  s = N.pan(s, 40, -20);
  assert.equal(steps(s), '26&300-320&10040-9980');
  s = N.zoomOut(s, 10, 20);
  assert.equal(steps(s), '', 'zoom-out to the level of the whole map gives the whole map');
  assert.ok(N.isWhole(s));
});

test('zoom-out stops at the whole map, from any view', () => {
  assert.equal(N.zoomOut(base(), 300, 320), null);
  // A box at level 0: one zoom-out gives twice the extent, never level -1.
  let s = N.box(base(), 200, 200, 260, 264);
  for (let i = 0; i < 8 && s; i++) {
    const v = view(s);
    assert.ok(v.depth >= 0 && v.sx <= 600 && v.sy <= 640 && v.ox >= 0 && v.oy >= 0, JSON.stringify(v));
    const next = N.zoomOut(s, 5, 5);
    if (!next) break;
    s = next;
  }
  assert.ok(N.isWhole(s));
  // Four odd halvings and back: the extents come back to the map's.
  let deep = base();
  for (let i = 0; i < 5; i++) deep = N.zoomIn(deep, 300, 320);
  assert.deepEqual([view(deep).sx, view(deep).sy, view(deep).depth], [18, 20, 5]);
  const back = N.zoomOut(N.zoomOut(deep, 9, 10), 9, 10);
  assert.deepEqual([view(back).sx, view(back).sy, view(back).depth], [75, 80, 3]);
});

test('a box keeps the picture proportions, widened about its centre', () => {
  const cases = [
    // [disp, box corners, drawn box]
    [[600, 640], [100, 200, 500, 300], [100, 37, 500, 463]],
    [[600, 640], [300, 100, 330, 500], [128, 100, 503, 500]],
    [[600, 640], [0, 0, 400, 100], [0, 0, 400, 427]],
    [[450, 480], [440, 470, 300, 440], [300, 331, 440, 480]],
  ];
  for (const [disp, corners, drawn] of cases) {
    assert.deepEqual(N.boxShape(base(disp), ...corners), drawn, `${disp} ${corners}`);
    const v = Q.replayView(N.box(base(disp), ...corners));
    assert.ok(Math.abs(v.scaleX / v.scaleY - 1) < 0.01, `scales ${v.scaleX} ${v.scaleY}`);
  }
  assert.equal(steps(N.box(base(), 100, 200, 500, 300)), '4&100-37-500-463');
});

test('consecutive pans and drags merge into one step', () => {
  const z = N.zoomIn(base(), 300, 320);
  let s = z;
  for (let i = 0; i < 30; i++) s = N.pan(s, i % 2 ? 40 : -20, 10);
  assert.equal(s.steps.length, 2);
  assert.equal(s.steps[1].arg, '10300-10300');
  const d = N.drag(N.drag(z, 100, 100, 130, 110), 50, 50, 60, 70);
  assert.equal(steps(d), '23&300-320&100-100-140-130');
  assert.deepEqual([view(d).ox, view(d).oy], [130, 145]);
  // Something else between: a new step.
  assert.equal(N.pan(N.zoomIn(N.pan(z, 40, 0), 10, 10), 40, 0).steps.length, 4);
  // A pan against the edge of the map is no step at all.
  assert.equal(N.pan(base(), 40, 0).steps.length, 0);
});

test('a full history is rebuilt short, to the same view', () => {
  let s = base();
  for (let i = 0; i < 20; i++) s = { ...s, steps: [...s.steps, { code: '2', arg: '300-320' }] };
  const out = N.zoomOut(s, 300, 320);
  assert.ok(out.steps.length < 20);
  const [a, b] = [Q.replayView(out), Q.replayView(N.zoomOut(N.compact(s), 300, 320))];
  assert.deepEqual([a.orgX, a.orgY, a.sizeX, a.sizeY], [b.orgX, b.orgY, b.sizeX, b.sizeY]);
  assert.ok(N.isFull?.(out) !== true);
});

test('every picture size shows the whole map, and views carry over between sizes', () => {
  for (const [w, h] of N.SIZES) {
    const s = N.withSize(N.zoomIn(base(), 480, 100), w, h);
    assert.deepEqual(s.base, [150, 80, 600, 640]);
    const v = view(s);
    const want = view(N.zoomIn(base(), 480, 100));
    assert.ok(Math.abs(v.ox - want.ox) <= 2 && Math.abs(v.oy - want.oy) <= 2 && v.depth === want.depth, `${w}: ${JSON.stringify(v)}`);
  }
  // At a small size, a zoom near the far edge still reaches it (the program
  // alone would clamp it against the picture's own size).
  const small = N.zoomIn(base([300, 320]), 290, 310);
  assert.deepEqual([view(small).ox, view(small).oy, view(small).sx, view(small).depth], [300, 320, 300, 1]);
  // Fitted sizes come in steps of 150 × 160, shared by windows of about one
  // size; phone widths in steps of 30 × 32.
  assert.deepEqual(N.fitSize(780, 720), [600, 640]);
  assert.deepEqual(N.fitSize(740, 700), [600, 640]);
  assert.deepEqual(N.fitSize(390, 10000), [330, 352]);
  assert.deepEqual(N.fitSize(344, 10000), [270, 288]);
  assert.deepEqual(N.fitSize(330, 10000), [270, 288]);
  assert.deepEqual(N.fitSize(300, 10000), [240, 256]);
  assert.deepEqual(N.fitSize(560, 10000), [450, 480]);
  assert.deepEqual(N.fitSize(100, 100), [150, 160]);
  assert.deepEqual(N.fitSize(5000, 5000), [1350, 1440]);
});

test('wheel and pinch zooms keep the point under the pointer', () => {
  const s = N.zoomIn(N.zoomIn(base(), 300, 320), 300, 320);
  const at = N.pointOfPixel(s, 100, 200);
  // The corner is a whole view unit: the point may move by one unit's pixels.
  for (const next of [N.zoomIn(s, 100, 200, { keep: true }), N.zoomOut(s, 100, 200, { keep: true })]) {
    const [px, py] = N.pixelOfPoint(next, ...at);
    const unit = 1 / Q.replayView(next).scaleX;
    assert.ok(Math.abs(px - 100) <= unit && Math.abs(py - 200) <= unit, `${px} ${py}`);
    assert.notEqual(Q.replayView(next).depth, Q.replayView(s).depth);
  }
});

test('times: the zone from the server, stamps in it, steps by window and period', () => {
  const ms = Date.parse('2026-07-15T09:00:30Z');
  assert.equal(T.stampAt(ms, 'Asia/Seoul'), '202607151800');
  assert.equal(T.stampAt(ms, 'America/New_York'), '202607150500');
  assert.equal(T.zoneText('Asia/Seoul', ms), 'Asia/Seoul (UTC+9)');
  assert.equal(T.zoneText('UTC', ms), 'UTC (UTC)');
  const headers = new Map([['date', 'Wed, 15 Jul 2026 09:00:30 GMT'], [T.ZONE_HEADER, 'Asia/Seoul']]);
  T.noteAnswer({ get: (k) => headers.get(k) }, Date.parse('2001-01-01T00:00:00Z'));
  assert.equal(T.dataZone(), 'Asia/Seoul');
  const skew = T.serverNowMs() - Date.now() - (ms + 500 - Date.parse('2001-01-01T00:00:00Z'));
  assert.ok(Math.abs(skew) < 50);
  // A cache's copy: Date plus Age. An older copy (the browser's own cache)
  // does not set the clock back; an answer asked past every cache does.
  const at = (date, age, fresh = false) => {
    const h = new Map([['date', date], ...(age === undefined ? [] : [['age', String(age)]])]);
    T.noteAnswer({ get: (k) => h.get(k) }, ms, fresh);
    return T.serverNowMs() - Date.now() - 500;
  };
  const near = (got, want) => assert.ok(Math.abs(got - want) < 50, `${got} vs ${want}`);
  near(at('Wed, 15 Jul 2026 09:00:30 GMT', 63, true), 63000);
  near(at('Wed, 15 Jul 2026 09:00:00 GMT'), 63000);
  near(at('Wed, 15 Jul 2026 09:01:30 GMT', 40), 100000);
  near(at('Wed, 15 Jul 2026 09:00:30 GMT', undefined, true), 0);
  const cases = [
    [{ period: 'R', comp: 'N', intv: 60, time: '202607150030' }, '202607142330', '202607150130'],
    [{ period: 'R', comp: 'T', intv: 10, time: '202607150030' }, '202607142330', '202607150130'],
    [{ period: 'D', comp: 'N', intv: 2, time: '202603010000' }, '202602280000', '202603020000'],
    [{ period: 'M', comp: 'N', intv: 0, time: '202601310000' }, '202512310000', '202602280000'],
    [{ period: 'Y', comp: 'N', intv: 0, time: '202401010000' }, '202301010000', '202501010000'],
  ];
  for (const [s, earlier, later] of cases) {
    assert.equal(T.stepTime(s, -1), earlier, JSON.stringify(s));
    assert.equal(T.stepTime(s, 1), later, JSON.stringify(s));
  }
  assert.equal(T.spanText({ period: 'R', comp: 'N', intv: 60, time: '202607151800' }), '15 Jul 2026 17:00:00 to 18:00:59');
  assert.equal(T.spanText({ period: 'D', intv: 2, time: '202607150000' }), '13 Jul 2026 to 15 Jul 2026 (3 days)');
  assert.equal(T.spanText({ period: 'M', intv: 0, time: '202607010000' }), 'July 2026');
});

test('pickers give each period kind its field, within the program\u2019s range', () => {
  assert.equal(T.stampOfPicker('2026-07', 'M'), '202607010000');
  assert.equal(T.stampOfPicker('2026', 'Y'), '202601010000');
  assert.equal(T.stampOfPicker('2026-02-30', 'D'), null);
  assert.equal(T.stampOfPicker('1899-12-31', 'D'), null);
  assert.equal(T.stampOfPicker('2100', 'Y'), null);
  assert.equal(T.pickerValue('202607151800', 'R'), '2026-07-15T18:00');
  assert.deepEqual(T.checkInterval('-5', 'R', 'N'), { error: 'a whole number from 0 to 20160' });
  assert.deepEqual(T.checkInterval('30000', 'R', 'T'), { error: 'at most 3360 minutes (six windows)' });
  assert.deepEqual(T.checkInterval('12', 'D', 'N'), { value: 12 });
});

test('the readout inverts the projection the station names use', () => {
  const table = [
    [126.0, 38.0, 350.0, 440.0],
    [127.0, 37.5, 393.011, 413.176],
    [129.0, 35.0, 484.101, 279.442],
    [120.0, 30.0, 61.377, 12.459],
    [132.0, 43.0, 585.623, 718.423],
  ];
  for (const [lon, lat, x, y] of table) {
    const [gx, gy] = G.gridOf(lon, lat);
    assert.ok(Math.abs(gx - x) < 0.002 && Math.abs(gy - y) < 0.002, `${lon} ${lat}: ${gx} ${gy}`);
    const [lo, la] = G.lonLatOf(x, y);
    assert.ok(Math.abs(lo - lon) < 1e-4 && Math.abs(la - lat) < 1e-4, `${x} ${y}: ${lo} ${la}`);
  }
  const s = N.zoomIn(base(), 300, 320);
  const [px, py] = G.pixelOfLonLat(s, 129.0, 35.0);
  const [lon, lat] = G.lonLatOfPixel(s, px, py);
  assert.ok(Math.abs(lon - 129) < 0.02 && Math.abs(lat - 35) < 0.02);
});

test('the link reads as words and holds the whole view', () => {
  const s = N.pan(N.zoomIn(base(), 300, 320), 40, -20);
  const link = linkOf(s, { follow: true });
  assert.equal(link, '?net=M&period=realtime&time=2026-07-15T18:00&minutes=60&size=600x640&steps=2:300-320,6:10040-9980&follow=1');
  assert.deepEqual(stateOfLink(link), { state: s, follow: true });
  const day = { ...s, period: 'D', time: '202607150000', intv: 2, comp: 'T', kind: 'P', steps: [] };
  assert.equal(linkOf(day), '?net=M&period=day&time=2026-07-15&days=3&area=all&window=6x&legend=units&size=600x640');
  assert.deepEqual(stateOfLink(linkOf(day)).state, day);
  assert.deepEqual(stateOfLink(`?q=${encodeURIComponent(`${HEAD}&600&640&2&1-2`)}&auto=1`).state.steps, [{ code: '2', arg: '1-2' }]);
  for (const bad of ['?time=2026-07-15T18:00&period=weekly&minutes=1', '?period=day&time=2026-13-01&days=1', '?period=day&time=2026-07-01&days=0', ''])
    assert.equal(stateOfLink(bad), null, bad);
});

test('legend classes and the legend boxes the page samples', () => {
  assert.deepEqual(L.classes('D').map((c) => c.text), ['≥ 20', '≥ 15', '≥ 10', '≥ 6', '≥ 4', '≥ 3', '≥ 2', '≥ 1', 'under 1']);
  assert.equal(L.classes('M')[0].text, '≥ 40');
  // Standard legend of a 600 × 640 map: nine boxes, the lowest from row 574 on.
  const std = L.legendSamples('N', 600, 640);
  assert.equal(Object.keys(std).length, 9);
  assert.deepEqual(std[8], [605, 35]);
  assert.ok(std[0][1] > 574 && std[0][1] <= 639);
  assert.equal(Object.keys(L.legendSamples('P', 300, 320)).length, 9);
});

test('deep in a small picture the short history reaches the target in steps the program takes', () => {
  for (const disp of [[300, 320], [330, 352], [450, 480]]) {
    const s = base(disp);
    let [sx, sy] = [600, 640];
    for (let k = 0; k < 8; k++) [sx, sy] = [Math.trunc(sx / 2), Math.trunc(sy / 2)];
    for (const t of [{ ox: 475, oy: 438 }, { ox: 597, oy: 637 }, { ox: 3, oy: 600 }]) {
      const c = N.canonical(s, { ...t, sx, sy, depth: 8 });
      assert.deepEqual(view(c), { ...t, sx, sy, depth: 8 }, `${disp}: ${steps(c)}`);
      for (const st of c.steps) assert.ok(st.arg.length <= Q.MAX_ARG, `${disp}: ${steps(c)}`);
    }
  }
});

test('a link the page cannot read names the part it refuses', () => {
  const cases = [
    ['?net=M&period=month&time=2026-13&months=1', ['time', '2026-13']],
    ['?net=M&period=week&time=2026-07-15&days=1', ['period', 'week']],
    ['?net=M&period=day&time=2026-07-15&days=0', ['days', '0']],
    ['?net=M&period=realtime&time=2026-07-15T18:00&minutes=60&size=0x640', ['size', '0x640']],
    ['?net=M&period=realtime&time=2026-07-15T18:00&minutes=60&steps=2:1-1,x', ['steps', '2:1-1,x']],
    ['?q=N%26M', ['q', 'N&M']],
    ['?zoom=3', ['zoom', '3']],
  ];
  for (const [search, refused] of cases) assert.deepEqual(readLink(search), { refused }, search);
  assert.deepEqual(readLink(''), {});
});
