// Range rings around the point the nearest activity is measured from
// (10, 20, 50 and 100 km), the strikes within each, and the nearby-strike
// alert: a browser notification, and a sound when asked, for a strike
// newer than any seen within the radius the user picked, checked with each
// new set of numbers (every minute when following now).
//
// ringsView({stage}) returns {parts, place(onScreen, img, point),
// write(point, answer, live)}: only live answers (following now) alert.
import { ALERT_RADII, nearbyAlert } from './alert.js';
import { count, periodWords, stampOfAnswer } from './activity.js';
import { pixelOfLonLat } from './geo.js';
import { el } from './dom.js';

const KM_PER_DEGREE = 111.195; // along a meridian, on the projection's sphere
const LABEL_ROOM = 14; // CSS pixels between two rings' labels

export function ringsView({ stage }) {
  const rings = ALERT_RADII.map((km) =>
    el('div', { className: 'range-ring', hidden: true, 'aria-hidden': 'true', title: `${km} km` }, el('span', { textContent: `${km} km` })),
  );
  stage.append(...rings);
  const line = el('span', { id: 'within', className: 'within-text', role: 'status' });
  const radius = el('select', { id: 'alert-radius', 'aria-label': 'alert radius' },
    ...ALERT_RADII.map((km) => new Option(`${km} km`, String(km))));
  radius.value = '20';
  const on = el('input', { type: 'checkbox', id: 'alert-on' });
  const sound = el('input', { type: 'checkbox', id: 'alert-sound' });
  const status = el('span', { id: 'alert-status', className: 'alert-status', role: 'status' });
  const box = el('p', { className: 'alert-box', hidden: true },
    el('label', {}, on, ' alert me of new strikes within '), radius, ' ',
    el('label', {}, sound, ' with a sound'), ' ', status);

  const alert = nearbyAlert();
  let point = null;

  function arm() {
    alert.set(on.checked && point ? Number(radius.value) : null);
    status.classList.remove('fired');
    status.textContent = on.checked ? (point ? `on: strikes newer than now within ${radius.value} km, while following now` : '') : 'alert off';
  }
  on.addEventListener('change', () => {
    arm();
    // Without leave to notify, the status line is the alert.
    if (on.checked && 'Notification' in window && Notification.permission === 'default')
      Promise.resolve(Notification.requestPermission()).catch(() => {});
  });
  radius.addEventListener('change', arm);

  function beep() {
    try {
      const ctx = new AudioContext();
      const osc = ctx.createOscillator();
      osc.frequency.value = 880;
      osc.connect(ctx.destination);
      osc.start();
      osc.stop(ctx.currentTime + 0.25);
    } catch {
      // No sound in this browser.
    }
  }

  function fire(a) {
    const when = stampOfAnswer(a.newest);
    const text = `Lightning within ${a.km} km${when ? `, ${periodWords(when, 'R')}` : ''}`;
    status.textContent = `${text} (alerted)`;
    status.classList.add('fired');
    document.dispatchEvent(new CustomEvent('lgtmap:alert', { detail: a }));
    if ('Notification' in window && Notification.permission === 'granted') {
      try {
        new Notification('Lightning nearby', { body: text, tag: 'lgtmap-nearby' });
      } catch {
        // Some browsers give notifications only from a service worker.
      }
    } else if (on.checked) {
      status.textContent = `${text} (notifications are not allowed: this line is the alert)`;
    }
    if (sound.checked) beep();
  }

  function write(p, answer, live = false) {
    const moved = p?.lat !== point?.lat || p?.lon !== point?.lon;
    point = p;
    box.hidden = !p;
    if (moved) arm();
    const within = p && Array.isArray(answer?.within) ? answer.within : null;
    line.textContent = within ? `Within ${within.map((w) => `${w.km} km: ${count(w.count)}`).join(' · ')}` : '';
    if (within && answer.period === 'R') {
      const a = alert.check(answer, { live });
      if (a) fire(a);
    }
  }

  // The rings on the picture on screen, as circles of the pixel distance of
  // their radius north of the point (the projection keeps shapes).
  function place(onScreen, img, p) {
    const ok = p && onScreen && img?.naturalWidth;
    const [px, py] = ok ? pixelOfLonLat(onScreen, p.lon, p.lat) : [0, 0];
    // CSS pixels per picture pixel; a label sits on its ring's top, clear
    // of the point and of the label of the ring inside it.
    const scale = ok ? img.getBoundingClientRect().width / img.naturalWidth || 1 : 1;
    let labelled = 0; // radius of the last labelled ring, CSS pixels
    ALERT_RADII.forEach((km, k) => {
      const ring = rings[k];
      if (!ok) {
        ring.hidden = true;
        return;
      }
      const [, ny] = pixelOfLonLat(onScreen, p.lon, p.lat + km / KM_PER_DEGREE);
      const r = Math.abs(py - ny);
      ring.hidden = r < 3;
      const label = r * scale >= 16 && (r * scale - labelled >= LABEL_ROOM);
      ring.firstChild.hidden = !label;
      if (label) labelled = r * scale;
      ring.style.left = `${((px + 0.5 - r) / img.naturalWidth) * 100}%`;
      ring.style.top = `${((py + 0.5 - r) / img.naturalHeight) * 100}%`;
      ring.style.width = `${((2 * r) / img.naturalWidth) * 100}%`;
      ring.style.height = `${((2 * r) / img.naturalHeight) * 100}%`;
    });
  }

  return { parts: [el('p', { className: 'within' }, line), box], place, write };
}
