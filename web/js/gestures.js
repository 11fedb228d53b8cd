// Pointer, touch and wheel input on the map, turned into what the user
// meant: a click, a drag, a box, a pinch, a tap, a double tap, a wheel notch.
// While a drag, box or pinch is under way the picture shows where it goes
// (moved, scaled, or a box drawn over it); cancel() drops it (Escape).
//
// watchGestures(stage, hooks) with hooks:
//   picture()          the <img> on screen (it is replaced as pictures load)
//   band               the element drawn as the box
//   accepts(p)         true when a press at picture pixel p may start
//   boxMode()          true when a drag (mouse or one finger) draws a box
//   boxShape(p0, p1)   the box as it will be sent: [x1, y1, x2, y2] pixels
//   click(p, shift)    drag(p0, p1) -> moved   box(p0, p1)
//   pinch(p, dir) -> zoomed (dir 1 spread, -1 closed)   wheel(p, dir)
//   tap(x, y)  doubleTap(p)  hover(x, y)  leave()   (x, y client pixels)

const MOVE_THRESHOLD = 4; // screen pixels before a press becomes a drag
const MIN_BOX = 3; // picture pixels a box needs across or down
const WHEEL_NOTCH = 100; // wheel delta of one notch
const PINCH_STEP = 1.25; // finger spread that zooms one step in (its inverse: out)
const DOUBLE_TAP_MS = 450;
const DOUBLE_TAP_PX = 30;

// Fractional picture pixel under a client position (pixel centres at whole
// numbers), through whatever CSS scaling applies; null without a picture.
export function pixelAt(img, clientX, clientY, r = img.getBoundingClientRect()) {
  if (!img.naturalWidth || r.width === 0 || r.height === 0) return null;
  return [((clientX - r.left) * img.naturalWidth) / r.width - 0.5, ((clientY - r.top) * img.naturalHeight) / r.height - 0.5];
}

function wholePixelAt(img, clientX, clientY, r) {
  const f = pixelAt(img, clientX, clientY, r);
  return f && [Math.round(f[0]), Math.round(f[1])];
}

export function watchGestures(stage, hooks) {
  let press = null; // {id, cx, cy, rect, p, moved, shift, kind}
  const fingers = new Map(); // pointerId -> {x, y}
  let pinch = null; // {d0, cx, cy, rect, ratio}
  let lastTap = null; // {t, x, y, p}: a tap a second one may follow
  let wheelSum = 0;
  const img = () => hooks.picture();

  function clearPreview() {
    hooks.band.hidden = true;
    stage.classList.remove('dragging');
    img().style.transform = '';
    img().style.transformOrigin = '';
  }

  function drawBand(p0, p1, r) {
    const sr = stage.getBoundingClientRect();
    const k = r.width / img().naturalWidth;
    const [a, b, c, d] = hooks.boxShape(p0, p1);
    const band = hooks.band;
    band.hidden = false;
    band.style.left = `${r.left - sr.left - stage.clientLeft + (a + 0.5) * k}px`;
    band.style.top = `${r.top - sr.top - stage.clientTop + (b + 0.5) * k}px`;
    band.style.width = `${(c - a) * k}px`;
    band.style.height = `${(d - b) * k}px`;
  }

  stage.addEventListener('pointerdown', (e) => {
    if (e.target.closest('button')) return;
    if (e.pointerType === 'mouse' && e.button !== 0) return;
    const p = wholePixelAt(img(), e.clientX, e.clientY);
    if (!p || !hooks.accepts(p)) return;
    e.preventDefault();
    stage.focus({ preventScroll: true });
    if (e.pointerType === 'touch') {
      fingers.set(e.pointerId, { x: e.clientX, y: e.clientY });
      if (fingers.size === 2) {
        // A second finger: the drag becomes a pinch.
        press = null;
        clearPreview();
        const [a, b] = [...fingers.values()];
        pinch = { d0: Math.hypot(a.x - b.x, a.y - b.y), rect: img().getBoundingClientRect(), ratio: 1, cx: (a.x + b.x) / 2, cy: (a.y + b.y) / 2 };
        return;
      }
      if (fingers.size > 2) return;
    }
    stage.setPointerCapture(e.pointerId);
    press = { id: e.pointerId, cx: e.clientX, cy: e.clientY, rect: img().getBoundingClientRect(), p, moved: false, shift: e.shiftKey, kind: e.pointerType };
  });

  stage.addEventListener('pointermove', (e) => {
    if (fingers.has(e.pointerId)) fingers.set(e.pointerId, { x: e.clientX, y: e.clientY });
    if (pinch && fingers.size === 2) {
      const [a, b] = [...fingers.values()];
      pinch.ratio = Math.hypot(a.x - b.x, a.y - b.y) / Math.max(pinch.d0, 1);
      pinch.cx = (a.x + b.x) / 2;
      pinch.cy = (a.y + b.y) / 2;
      img().style.transformOrigin = `${pinch.cx - pinch.rect.left}px ${pinch.cy - pinch.rect.top}px`;
      img().style.transform = `scale(${pinch.ratio})`;
      return;
    }
    if (!press || e.pointerId !== press.id) {
      if (!press && e.pointerType !== 'touch') hooks.hover(e.clientX, e.clientY);
      return;
    }
    const dx = e.clientX - press.cx;
    const dy = e.clientY - press.cy;
    if (!press.moved && Math.hypot(dx, dy) < MOVE_THRESHOLD) return;
    press.moved = true;
    if (hooks.boxMode()) {
      drawBand(press.p, wholePixelAt(img(), e.clientX, e.clientY, press.rect), press.rect);
    } else {
      stage.classList.add('dragging');
      img().style.transform = `translate(${dx}px, ${dy}px)`;
    }
  });

  function endPinch() {
    const { ratio, cx, cy, rect } = pinch;
    pinch = null;
    const p = wholePixelAt(img(), cx, cy, rect);
    const dir = ratio >= PINCH_STEP ? 1 : ratio <= 1 / PINCH_STEP ? -1 : 0;
    if (!p || !dir || !hooks.pinch(p, dir)) clearPreview();
  }

  function tapped(e, p) {
    hooks.tap(e.clientX, e.clientY);
    const now = performance.now();
    if (lastTap && now - lastTap.t < DOUBLE_TAP_MS && Math.hypot(e.clientX - lastTap.x, e.clientY - lastTap.y) < DOUBLE_TAP_PX) {
      const { p: first } = lastTap;
      lastTap = null;
      hooks.doubleTap(first);
    } else {
      lastTap = { t: now, x: e.clientX, y: e.clientY, p };
    }
  }

  function endPress(e, cancelled) {
    if (fingers.has(e.pointerId)) {
      fingers.delete(e.pointerId);
      if (pinch) {
        if (cancelled) cancel();
        else endPinch();
        return;
      }
    }
    if (!press || e.pointerId !== press.id) return;
    const { p: p0, rect, moved, shift, kind } = press;
    press = null;
    hooks.band.hidden = true;
    stage.classList.remove('dragging');
    if (cancelled) {
      img().style.transform = '';
      return;
    }
    const p1 = wholePixelAt(img(), e.clientX, e.clientY, rect) || p0;
    if (!moved) {
      if (kind === 'touch') tapped(e, p0);
      else hooks.click(p0, shift || e.shiftKey);
    } else if (hooks.boxMode()) {
      if (Math.abs(p0[0] - p1[0]) >= MIN_BOX || Math.abs(p0[1] - p1[1]) >= MIN_BOX) hooks.box(p0, p1);
    } else if (!hooks.drag(p0, p1)) {
      img().style.transform = ''; // else the moved picture stays until the new one arrives
    }
  }

  stage.addEventListener('pointerup', (e) => endPress(e, false));
  stage.addEventListener('pointercancel', (e) => endPress(e, true));
  stage.addEventListener('pointerleave', (e) => {
    if (!press && e.pointerType !== 'touch') hooks.leave();
  });

  // One step per notch of the wheel (a trackpad's small deltas add up).
  stage.addEventListener(
    'wheel',
    (e) => {
      const p = wholePixelAt(img(), e.clientX, e.clientY);
      if (!p || !hooks.accepts(p)) return;
      e.preventDefault();
      wheelSum += e.deltaY * (e.deltaMode === 1 ? 40 : e.deltaMode === 2 ? 400 : 1);
      while (Math.abs(wheelSum) >= WHEEL_NOTCH) {
        const dir = wheelSum < 0 ? 1 : -1;
        wheelSum += dir * WHEEL_NOTCH;
        hooks.wheel(p, dir);
      }
    },
    { passive: false },
  );

  // Drops a drag, box or pinch under way; false when there was none.
  function cancel() {
    const busy = !!(press || pinch);
    if (press) {
      try {
        stage.releasePointerCapture(press.id);
      } catch {}
    }
    press = null;
    pinch = null;
    fingers.clear();
    clearPreview();
    return busy;
  }

  return { cancel };
}
