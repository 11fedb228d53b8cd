// The nearby-strike alert against a feeder of minute-by-minute answers on a
// fake clock: it fires once for a new strike inside the radius, never for
// one outside it or one already seen.
import test from 'node:test';
import assert from 'node:assert/strict';
import { nearbyAlert } from '../js/alert.js';

// The numbers program's answer at minute m of a fake clock, with the
// strikes fed so far: [{minute, km}].
function answerAt(strikes, m) {
  const minute = (k) => `2026-07-15T18:${String(k).padStart(2, '0')}+09:00`;
  const within = [10, 20, 50, 100].map((km) => {
    const inside = strikes.filter((s) => s.minute <= m && s.km <= km);
    const newest = inside.length ? Math.max(...inside.map((s) => s.minute)) : null;
    return { km, count: inside.length, newest: newest === null ? null : minute(newest) };
  });
  return { period: 'R', within };
}

test('the alert fires once for a new strike inside the radius', () => {
  const fed = [{ minute: 0, km: 8 }]; // there before the alert is on: seen
  const alert = nearbyAlert();
  alert.set(20);
  const fired = [];
  for (let m = 0; m <= 10; m++) {
    if (m === 3) fed.push({ minute: 3, km: 45 }); // outside 20 km
    if (m === 5) fed.push({ minute: 5, km: 15 }); // inside: alerts at minute 5
    if (m === 8) fed.push({ minute: 7, km: 30 }, { minute: 8, km: 60 }); // outside again
    const a = alert.check(answerAt(fed, m));
    if (a) fired.push([m, a.km, a.count]);
  }
  assert.deepEqual(fired, [[5, 20, 2]]);
});

test('switching off, or changing the radius, forgets nothing it should not', () => {
  const fed = [{ minute: 1, km: 5 }];
  const alert = nearbyAlert();
  alert.set(10);
  assert.equal(alert.check(answerAt(fed, 1)), null); // seen when switched on
  alert.set(null);
  fed.push({ minute: 2, km: 5 });
  assert.equal(alert.check(answerAt(fed, 2)), null); // off: never
  alert.set(10);
  assert.equal(alert.check(answerAt(fed, 2)), null); // on again: what is there is seen
  assert.equal(alert.check(answerAt(fed, 3)), null); // nothing new
  fed.push({ minute: 4, km: 9 });
  assert.ok(alert.check(answerAt(fed, 4)));
  assert.equal(alert.check(answerAt(fed, 4)), null); // the same answer again: seen
  // An empty radius at first, then a strike: it alerts.
  const quiet = nearbyAlert();
  quiet.set(50);
  assert.equal(quiet.check(answerAt([], 0)), null);
  assert.ok(quiet.check(answerAt([{ minute: 1, km: 49 }], 1)));
  // Answers without the counts (no point, grids) never alert.
  assert.equal(quiet.check({ period: 'D' }), null);
});

test('an answer that is not live never alerts, and what it shows is seen', () => {
  const fed = [{ minute: 1, km: 5 }];
  const alert = nearbyAlert();
  alert.set(10);
  assert.equal(alert.check(answerAt(fed, 1)), null);
  fed.push({ minute: 3, km: 4 });
  assert.equal(alert.check(answerAt(fed, 3), { live: false }), null); // a window stepped to
  assert.equal(alert.check(answerAt(fed, 4)), null); // live again: 3 was shown
  assert.equal(alert.check(answerAt(fed, 2), { live: false }), null); // an older frame
  fed.push({ minute: 5, km: 9 });
  assert.deepEqual(alert.check(answerAt(fed, 5)), { km: 10, count: 3, newest: '2026-07-15T18:05+09:00' });
});
