// The time bar over the map: one window or period earlier and later (never
// past now), now, and the slider over the last 24 hours, 60 days, 36 months
// or 30 years; a time further back moves the slider's reach with it.
//
// timeBar({view, now, goTime}) with view() the view shown, now(period) the
// stamp of now by the server's clock for a period kind (the current minute,
// or the period under way) and goTime(stamp) the move to a time. Returns
// {sync(), earlier(), later(), toNow()}: sync() after every view change.
import * as T from './time.js';
import { periodOf } from './periods.js';

const $ = (id) => document.getElementById(id);

export function timeBar({ view, now, goTime }) {
  // The slider reaches back over n steps from its end: now, or, when the
  // time shown lies further back, a time after it that puts it in the middle.
  let sliderEnd = null;

  // The latest time a view may show: now, within the program's range.
  const latest = (period) => {
    const stamp = now(period);
    return stamp < T.LAST_STAMP ? stamp : T.LAST_STAMP;
  };

  // Time of a slider position: 0 is the end, -k is k steps back (real-time:
  // of the slider's minutes, from the last round step).
  function sliderTime(period, k, end = sliderEnd ?? latest(period)) {
    const { slider } = periodOf(period);
    if (!slider.minutes) return T.addPeriods(end, period, k);
    const m = slider.minutes;
    const round = T.addMinutes(end, -(Number(end.slice(10, 12)) % m));
    return k === 0 ? end : T.addMinutes(round, m * k);
  }

  function sliderPosition(s) {
    const span = periodOf(s.period).slider;
    for (let k = 0; k > -span.n; k--) if (sliderTime(s.period, k) <= s.time) return k;
    return -(span.n - 1);
  }

  // The slider's end for the view, and the words for its reach.
  function placeSlider(s) {
    const { slider } = periodOf(s.period);
    const reaches = (end) => s.time <= end && s.time >= sliderTime(s.period, -(slider.n - 1), end);
    const stamp = latest(s.period);
    if (reaches(stamp)) {
      sliderEnd = stamp;
      return slider.words;
    }
    if (!sliderEnd || !reaches(sliderEnd)) {
      const half = Math.floor(slider.n / 2);
      const after = slider.minutes ? T.addMinutes(s.time, half * slider.minutes) : T.addPeriods(s.time, s.period, half);
      sliderEnd = after < stamp ? after : stamp;
    }
    const words = `${slider.span} to ${T.periodText(sliderEnd, s.period)}`;
    return reaches(sliderEnd) ? words : `${words}; the time shown lies after now`;
  }

  function sync() {
    const s = view();
    const row = periodOf(s.period);
    const step = row.unit;
    const earlierBtn = $('earlier');
    const laterBtn = $('later');
    earlierBtn.title = `one ${step} earlier ( [ )`;
    earlierBtn.textContent = `◀ ${step} earlier`;
    earlierBtn.disabled = T.stepTime(s, -1) < T.FIRST_STAMP;
    // Nothing later than now: the button stops there and says so.
    const atNow = s.time >= latest(s.period);
    laterBtn.disabled = atNow;
    laterBtn.textContent = atNow ? `latest ${step}` : `${step} later ▶`;
    laterBtn.title = atNow ? `no ${step} later: this is the latest, up to now` : `one ${step} later ( ] )`;
    const slider = $('slider');
    const reach = placeSlider(s);
    slider.min = String(-(row.slider.n - 1));
    slider.setAttribute('aria-label', `time over ${reach}`);
    if (document.activeElement !== slider) slider.value = String(sliderPosition(s));
    $('slider-label').textContent = reach;
  }

  const earlier = () => goTime(T.stepTime(view(), -1));
  // One step later, but not past now.
  function later() {
    const s = view();
    const next = T.stepTime(s, 1);
    const cap = latest(s.period);
    if (s.time < cap) goTime(next < cap ? next : cap);
  }
  const toNow = () => goTime(now(view().period));

  $('earlier').addEventListener('click', earlier);
  $('later').addEventListener('click', later);
  $('now').addEventListener('click', toNow);
  $('slider').addEventListener('input', (e) => {
    const period = view().period;
    $('slider-label').textContent = T.periodText(sliderTime(period, Number(e.target.value)), period);
  });
  $('slider').addEventListener('change', (e) => goTime(sliderTime(view().period, Number(e.target.value))));

  return { sync, earlier, later, toNow };
}
