// The nearby-strike alert: says once when the numbers show a strike newer
// than any seen before within the radius the user picked. The first numbers
// after it is switched on (or its radius changed) only note what is there:
// strikes already seen never alert. Pure: the caller feeds it each minute's
// numbers and gets back whether to alert.
//
// nearbyAlert() returns {set(radiusKm | null), radius(), check(answer, {live})};
// check takes the numbers program's answer (its "within" list) and returns
// null or {km, count, newest} of the radius when a new strike lies in it.
// An answer that is not live (not the minute's update of a view following
// now: a window stepped to, an animation's frame) never alerts, but what
// it shows counts as seen.
import { stampOfAnswer } from './activity.js';

export const ALERT_RADII = [10, 20, 50, 100];

export function nearbyAlert() {
  let radius = null; // km, or null: off
  let seen = undefined; // the newest stamp seen within the radius; undefined: not yet looked

  function set(km) {
    radius = ALERT_RADII.includes(km) ? km : null;
    seen = undefined;
  }

  function check(answer, { live = true } = {}) {
    if (radius === null || !Array.isArray(answer?.within)) return null;
    const ring = answer.within.find((w) => w.km === radius);
    if (!ring) return null;
    const newest = stampOfAnswer(ring.newest);
    if (seen === undefined) {
      seen = newest;
      return null;
    }
    if (newest && (!seen || newest > seen)) {
      seen = newest;
      return live ? { km: radius, count: ring.count, newest: ring.newest } : null;
    }
    return null;
  }

  return { set, radius: () => radius, check };
}
