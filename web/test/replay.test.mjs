// The page's replay of navigation steps (query.js replayView) against the
// program's: thousands of random step lists, and random histories the
// page's own navigation builds, each replayed by both; the windows must be
// equal. LGT_REPLAY names the program that prints the program's windows
// (tests/replay/replay_windows.cpp); ./run test and ctest hand it over.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import * as Q from '../js/query.js';
import * as N from '../js/nav.js';

const here = path.dirname(fileURLToPath(import.meta.url));
const program = process.env.LGT_REPLAY ?? path.resolve(here, '../../build/test/tests/lgt_replay_windows');
const SEED = 20260715;
const LISTS = 4000;
const HISTORIES = 1000;

// A small seeded generator (mulberry32): the same lists on every run.
function generator(seed) {
  let a = seed >>> 0;
  const next = () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const int = (lo, hi) => lo + Math.floor(next() * (hi - lo + 1));
  const pick = (list) => list[int(0, list.length - 1)];
  return { next, int, pick };
}

const AREAS = [...N.SIZES, [330, 352], [630, 672], [1440, 1536].map((v) => Math.min(v, Q.MAX_DISP))];

function randomBase(r) {
  const u = r.next();
  if (u < 0.6) return [150, 80, 600, 640];
  if (u < 0.85) return [r.int(0, 400), r.int(0, 400), r.int(1, 2000), r.int(1, 2000)];
  return Array.from({ length: 4 }, () => r.int(0, 2147483647));
}

// One step's argument text: mostly pixels of the map area, sometimes far
// off, empty pieces, too few or too many; at most 19 characters as the
// program takes.
function randomArg(r, code, disp) {
  const want = code === '3' || code === '4' ? 4 : 2;
  const count = r.next() < 0.1 ? r.int(0, 5) : want;
  const piece = (i) => {
    const u = r.next();
    if (u < 0.05) return '';
    if (code === '6' && u < 0.8) return String(10000 + r.int(-2000, 2000));
    if (u < 0.85) return String(r.int(0, disp[i % 2] + 20));
    if (u < 0.95) return String(r.int(0, 99999));
    return String(r.int(0, 4294967295));
  };
  for (;;) {
    const text = Array.from({ length: count }, (_, i) => piece(i)).join('-');
    if (text.length <= 19) return text;
  }
}

function randomList(r) {
  const disp = r.next() < 0.5 ? r.pick(AREAS) : [r.int(1, Q.MAX_DISP), r.int(1, Q.MAX_DISP)];
  const s = { ...Q.defaultState('201207151430', disp), base: randomBase(r) };
  const n = r.int(0, Q.MAX_STEPS);
  for (let i = 0; i < n; i++) {
    const code = r.next() < 0.05 ? String(r.int(0, 9)) : r.pick(['2', '2', '5', '3', '4', '6', '6']);
    s.steps.push({ code, arg: randomArg(r, code, disp) });
  }
  return s;
}

// A history as the page builds it: clicks, wheel turns, pans, drags, boxes
// and size changes at random pixels.
function randomHistory(r) {
  let s = Q.defaultState('201207151430', r.pick(AREAS));
  const n = r.int(1, 30);
  for (let i = 0; i < n; i++) {
    const [w, h] = s.disp;
    const p = () => [r.int(0, w - 1), r.int(0, h - 1)];
    const keep = r.next() < 0.5;
    const u = r.next();
    let next;
    if (u < 0.3) next = N.zoomIn(s, ...p(), { keep });
    else if (u < 0.5) next = N.zoomOut(s, ...p(), { keep });
    else if (u < 0.7) next = N.pan(s, r.int(-200, 200), r.int(-200, 200));
    else if (u < 0.8) next = N.drag(s, ...p(), ...p());
    else if (u < 0.95) next = N.box(s, ...p(), ...p());
    else next = N.withSize(s, ...r.pick(AREAS));
    s = next ?? s;
  }
  return s;
}

// The program's windows of queries, one line each.
function programWindows(queries) {
  const out = execFileSync(program, { input: `${queries.join('\n')}\n`, encoding: 'utf8', stdio: ['pipe', 'pipe', 'ignore'], maxBuffer: 64 << 20 });
  return out.trimEnd().split('\n');
}

const pageWindow = (s) => {
  const v = Q.replayView(s);
  return `${v.orgX} ${v.orgY} ${v.sizeX} ${v.sizeY} ${v.depth}`;
};

function compare(states) {
  const queries = states.map(Q.buildQuery);
  // Each query is in canonical form (built again it is the same text) and
  // replays as its state.
  queries.forEach((q, i) => {
    const back = Q.parseQuery(q);
    assert.ok(back, q);
    assert.equal(Q.buildQuery(back), q);
    assert.equal(pageWindow(back), pageWindow(states[i]), q);
  });
  const got = programWindows(queries);
  assert.equal(got.length, queries.length);
  const differ = [];
  states.forEach((s, i) => {
    if (got[i] !== pageWindow(s)) differ.push(`${queries[i]}\n  program ${got[i]}\n  page    ${pageWindow(s)}`);
  });
  assert.equal(differ.length, 0, `${differ.length} of ${states.length} differ, the first:\n${differ.slice(0, 5).join('\n')}`);
}

test('random step lists: the page replays every one as the program does', { skip: !existsSync(program) && `no ${program}` }, () => {
  const r = generator(SEED);
  compare(Array.from({ length: LISTS }, () => randomList(r)));
});

test('random histories of the page\u2019s own navigation: the page replays them as the program does', { skip: !existsSync(program) && `no ${program}` }, () => {
  const r = generator(SEED + 1);
  compare(Array.from({ length: HISTORIES }, () => randomHistory(r)));
});
