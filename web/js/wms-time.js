// The TIME dimension of the map service's layers, as its capabilities state
// it: a real-time layer's extent is an interval "start/end/PT1M", a grid
// layer's a list of periods "2026-07-13,2026-07-14". The web map's time
// control steps over the positions these give. Pure: the page and node's
// tests import it.

const MINUTE = 60_000;
// Most positions the control offers: the latest ones.
export const MAX_POSITIONS = 288;

// "2026-07-15T09:00Z" of a time in milliseconds.
export function isoMinute(ms) {
  return new Date(Math.floor(ms / MINUTE) * MINUTE).toISOString().slice(0, 16) + 'Z';
}

// The extent text as { interval: true, start, end, stepMinutes } (times in
// milliseconds) or { interval: false, values }.
export function parseExtent(text) {
  const t = (text ?? '').trim();
  const parts = t.split('/');
  if (parts.length === 3 && !t.includes(',')) {
    const m = /^PT(\d+)M$/.exec(parts[2]);
    const start = Date.parse(parts[0]);
    const end = Date.parse(parts[1]);
    if (m && Number.isFinite(start) && Number.isFinite(end) && end >= start)
      return { interval: true, start, end, stepMinutes: Number(m[1]) };
  }
  return { interval: false, values: t ? t.split(',').map((v) => v.trim()).filter(Boolean) : [] };
}

// The TIME values the control steps over, oldest first: a list as it
// stands, an interval every `everyMinutes` minutes back from its end (or
// from `endAt`, a time inside it); at most MAX_POSITIONS, the latest.
export function positions(extent, everyMinutes = 60, endAt = null) {
  if (!extent.interval) return extent.values.slice(-MAX_POSITIONS);
  const step = Math.max(1, Math.round(everyMinutes / extent.stepMinutes)) * extent.stepMinutes * MINUTE;
  const asked = endAt === null ? NaN : Date.parse(endAt);
  const end = Number.isFinite(asked) && asked >= extent.start && asked <= extent.end ? asked : extent.end;
  const out = [];
  for (let t = end; t >= extent.start && out.length < MAX_POSITIONS; t -= step) out.push(isoMinute(t));
  return out.reverse();
}

// The index of `value` among the positions, or of the latest one before it
// (the last when it lies after all, 0 when before all).
export function indexOf(list, value) {
  const k = list.indexOf(value);
  if (k >= 0) return k;
  let best = 0;
  for (let i = 0; i < list.length; i++) if (list[i] <= value) best = i;
  return best;
}
