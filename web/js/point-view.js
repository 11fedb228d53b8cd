// The point the nearest activity is measured from: the browser's location
// ("activity near me") or a point picked on the map, its mark on the map and
// the line that says how far the nearest strikes are.
//
// pointView({stage, picture, changed, touch}) with stage the map's element (the
// mark goes into it), picture() the <img> on screen and changed(point) called
// when the point changes (null: none). Returns {parts, point(), pick(p),
// cancelPick(), write(numbers), refused(line), shown(state)}: write says
// the nearest activity of the numbers on the panel ({answer, statQuery,
// query} or null), shown places the mark on the view on screen.
import * as A from './activity.js';
import { lonLatOfPixel, pixelOfLonLat, lonLatText } from './geo.js';
import { el } from './dom.js';
import { ringsView } from './rings-view.js';

export function pointView({ stage, picture, changed, touch = false }) {
  const nearMe = el('button', { type: 'button', id: 'near-me', textContent: 'activity near me' });
  const pickBtn = el('button', { type: 'button', id: 'pick-point', textContent: 'pick a point on the map' });
  const clearBtn = el('button', { type: 'button', id: 'clear-point', textContent: 'clear', hidden: true });
  const near = el('span', { id: 'near', className: 'near-text', role: 'status' });
  const mark = el('div', { id: 'point-mark', className: 'point-mark', hidden: true, 'aria-hidden': 'true' });
  stage.append(mark);
  const rings = ringsView({ stage });

  let point = null; // {lat, lon, from}
  let picking = false;
  let onScreen = null; // the view of the picture on screen
  let numbers = null; // the numbers on the panel

  function write(last = numbers) {
    numbers = last;
    clearBtn.hidden = !point;
    if (picking) {
      near.textContent = touch
        ? 'Tap the map to measure from that point (tap the button again to stop).'
        : 'Click the map to measure from that point (Escape cancels).';
      return;
    }
    if (!point) {
      rings.write(null, null);
      return;
    }
    const from = `From ${point.from} (${lonLatText([point.lon, point.lat])})`;
    if (!numbers || numbers.statQuery !== A.statQuery(numbers.query, point)) {
      near.textContent = `${from}: measuring…`;
      return;
    }
    near.textContent = `${from}: ${A.nearestText(numbers.answer.nearest, numbers.answer.period)}`;
    rings.write(point, numbers.answer, numbers.live);
  }

  function placeMark() {
    const img = picture();
    rings.place(onScreen, img, point);
    if (!point || !onScreen || !img?.naturalWidth) {
      mark.hidden = true;
      return;
    }
    const [px, py] = pixelOfLonLat(onScreen, point.lon, point.lat);
    const inMap = px >= 0 && py >= 0 && px < onScreen.disp[0] && py < onScreen.disp[1];
    mark.hidden = !inMap;
    mark.style.left = `${((px + 0.5) / img.naturalWidth) * 100}%`;
    mark.style.top = `${((py + 0.5) / img.naturalHeight) * 100}%`;
  }

  function setPoint(p, ask = true) {
    point = p;
    placeMark();
    write();
    if (ask) changed(point);
  }

  function usePoint(lat, lon, from) {
    if (!A.pointInReach(lat, lon)) {
      near.textContent = `${from[0].toUpperCase()}${from.slice(1)} (${lonLatText([lon, lat])}) lies too far from the map to measure.`;
      setPoint(null, true);
      return;
    }
    setPoint({ lat, lon, from });
  }

  function locate() {
    if (!navigator.geolocation) {
      near.textContent = 'This browser gives no location.';
      return;
    }
    near.textContent = 'Asking the browser for your location…';
    navigator.geolocation.getCurrentPosition(
      (pos) => usePoint(pos.coords.latitude, pos.coords.longitude, 'your location'),
      (err) => {
        near.textContent =
          err.code === err.PERMISSION_DENIED
            ? `No location: ${window.isSecureContext ? 'the browser was not allowed to give it' : 'the browser gives it only to pages served over https'}.`
            : 'No location: the browser could not find it.';
      },
      { maximumAge: 300_000, timeout: 20_000 },
    );
  }
  nearMe.addEventListener('click', locate);
  // A location allowed before is used at once.
  navigator.permissions?.query({ name: 'geolocation' }).then((p) => p.state === 'granted' && locate(), () => {});

  function setPicking(on) {
    picking = on;
    pickBtn.setAttribute('aria-pressed', String(on));
    stage.classList.toggle('picking', on);
    if (!on && !point) near.textContent = '';
    write();
  }
  pickBtn.addEventListener('click', () => {
    setPicking(!picking);
    // On a phone the button is below the map: the map comes back into view.
    if (picking) stage.scrollIntoView({ block: 'nearest' });
  });
  clearBtn.addEventListener('click', () => {
    near.textContent = '';
    setPoint(null);
  });

  // A click or tap at picture pixel p while picking: the point there.
  function pick(p) {
    if (!picking || !p || !onScreen) return false;
    setPicking(false);
    const [lon, lat] = lonLatOfPixel(onScreen, p[0], p[1]);
    usePoint(lat, lon, 'the picked point');
    return true;
  }

  function cancelPick() {
    if (!picking) return false;
    setPicking(false);
    return true;
  }

  // The program refused the point: the numbers go on without it.
  function refused(line) {
    near.textContent = `That point is not measured from: ${line}`;
    setPoint(null, false);
  }

  return {
    parts: [el('p', { className: 'near' }, nearMe, ' ', pickBtn, ' ', clearBtn, ' ', near), ...rings.parts],
    point: () => point,
    pick,
    cancelPick,
    write,
    refused,
    shown: (s) => {
      onScreen = s;
      placeMark();
    },
  };
}
