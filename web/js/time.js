// Times of the data: its time zone, "now" by the server's clock, the
// date-time stamps of queries (YYYYMMDDhhmm, wall-clock time of the data's
// zone), stepping by windows and periods, and the words for what a view shows.
// Pure functions except the clock, which the page feeds with responses.

// ---- the server's clock and the data's zone ----

// The header the web server adds to every answer with the data's zone.
export const ZONE_HEADER = 'x-lgtmap-time-zone';

const clock = { offsetMs: 0, zone: 'UTC', synced: false };

export function isZone(name) {
  if (typeof name !== 'string' || !name) return false;
  try {
    new Intl.DateTimeFormat('en', { timeZone: name });
    return true;
  } catch {
    return false;
  }
}

// Takes the clock (Date header, whole seconds: the middle of the second is
// the best guess) and the zone from an answer of the server.
export function noteAnswer(headers, receivedMs = Date.now()) {
  const date = Date.parse(headers.get('date') ?? '');
  if (Number.isFinite(date)) {
    clock.offsetMs = date + 500 - receivedMs;
    clock.synced = true;
  }
  const zone = headers.get(ZONE_HEADER);
  if (isZone(zone)) clock.zone = zone;
}

export function serverNowMs() {
  return Date.now() + clock.offsetMs;
}
export function dataZone() {
  return clock.zone;
}
export function clockSynced() {
  return clock.synced;
}

// ---- stamps ----

const formatters = new Map();
function partsFormatter(zone) {
  if (!formatters.has(zone))
    formatters.set(
      zone,
      new Intl.DateTimeFormat('en-US', {
        timeZone: zone,
        hourCycle: 'h23',
        year: 'numeric',
        month: '2-digit',
        day: '2-digit',
        hour: '2-digit',
        minute: '2-digit',
        second: '2-digit',
      }),
    );
  return formatters.get(zone);
}

function wall(ms, zone) {
  const o = {};
  for (const p of partsFormatter(zone).formatToParts(new Date(ms))) o[p.type] = p.value;
  return o;
}

const pad = (n, w = 2) => String(n).padStart(w, '0');

// Stamp of the minute of a moment in a zone.
export function stampAt(ms, zone) {
  const o = wall(ms, zone);
  return `${pad(o.year, 4)}${o.month}${o.day}${o.hour === '24' ? '00' : o.hour}${o.minute}`;
}

// Offset of a zone from UTC at a moment, in minutes.
export function zoneOffset(ms, zone) {
  const o = wall(ms, zone);
  const asUtc = Date.UTC(+o.year, +o.month - 1, +o.day, +o.hour % 24, +o.minute, +o.second);
  return Math.round((asUtc - Math.floor(ms / 1000) * 1000) / 60000);
}

// "Asia/Seoul (UTC+9)".
export function zoneText(zone, ms) {
  const off = zoneOffset(ms, zone);
  const sign = off < 0 ? '−' : '+';
  const a = Math.abs(off);
  const h = Math.floor(a / 60);
  const m = a % 60;
  return `${zone} (UTC${off ? `${sign}${h}${m ? `:${pad(m)}` : ''}` : ''})`;
}

function fields(stamp) {
  const n = (a, b) => Number(stamp.slice(a, b));
  return { y: n(0, 4), mo: n(4, 6), d: n(6, 8), h: n(8, 10), mi: n(10, 12) };
}

// Wall-clock arithmetic on stamps (calendar rules, no zone).
function stampOfUtc(ms) {
  const d = new Date(ms);
  return (
    pad(d.getUTCFullYear(), 4) +
    pad(d.getUTCMonth() + 1) +
    pad(d.getUTCDate()) +
    pad(d.getUTCHours()) +
    pad(d.getUTCMinutes())
  );
}
function utcOf(stamp) {
  const f = fields(stamp);
  const d = new Date(Date.UTC(2000, f.mo - 1, f.d, f.h, f.mi));
  d.setUTCFullYear(f.y);
  return d.getTime();
}

export function isStamp(stamp) {
  return typeof stamp === 'string' && /^\d{12}$/.test(stamp);
}

export function addMinutes(stamp, minutes) {
  return stampOfUtc(utcOf(stamp) + minutes * 60000);
}

function daysInMonth(y, mo) {
  return new Date(Date.UTC(y, mo, 0)).getUTCDate();
}

// Months forward or back; the day is kept within the month.
export function addMonths(stamp, months) {
  const f = fields(stamp);
  const total = f.y * 12 + (f.mo - 1) + months;
  const y = Math.floor(total / 12);
  const mo = (total % 12) + 1;
  const d = Math.min(f.d, daysInMonth(y, mo));
  return `${pad(y, 4)}${pad(mo)}${pad(d)}${stamp.slice(8)}`;
}

// The stamp a period kind starts its period at (a day at 00:00, ...).
export function periodStart(stamp, period) {
  if (period === 'D') return `${stamp.slice(0, 8)}0000`;
  if (period === 'M') return `${stamp.slice(0, 6)}010000`;
  if (period === 'Y') return `${stamp.slice(0, 4)}01010000`;
  return stamp;
}

// Minutes of a real-time window (the six-fold composition reads six intervals).
export function windowMinutes(s) {
  return (s.comp === 'T' ? 6 : 1) * s.intv;
}

// The time one window (real-time) or one period (day, month, year) later
// (dir 1) or earlier (dir -1).
export function stepTime(s, dir) {
  if (s.period === 'D') return addMinutes(s.time, dir * 1440);
  if (s.period === 'M') return addMonths(s.time, dir);
  if (s.period === 'Y') return addMonths(s.time, dir * 12);
  return addMinutes(s.time, dir * Math.max(windowMinutes(s), 1));
}

// The earliest and latest stamps the program reads.
export const FIRST_STAMP = '190001010000';
export const LAST_STAMP = '209912312359';
export function inRange(stamp) {
  return isStamp(stamp) && stamp >= FIRST_STAMP && stamp <= LAST_STAMP;
}

// ---- pickers: one kind of field per period kind ----

export const PICKERS = {
  R: { type: 'datetime-local', min: '1900-01-01T00:00', max: '2099-12-31T23:59', step: '60' },
  D: { type: 'date', min: '1900-01-01', max: '2099-12-31', step: '1' },
  M: { type: 'month', min: '1900-01', max: '2099-12', step: '1' },
  Y: { type: 'number', min: '1900', max: '2099', step: '1' },
};

export function pickerValue(stamp, period) {
  if (!isStamp(stamp)) return '';
  const f = `${stamp.slice(0, 4)}-${stamp.slice(4, 6)}`;
  if (period === 'Y') return stamp.slice(0, 4);
  if (period === 'M') return f;
  if (period === 'D') return `${f}-${stamp.slice(6, 8)}`;
  return `${f}-${stamp.slice(6, 8)}T${stamp.slice(8, 10)}:${stamp.slice(10, 12)}`;
}

// The stamp of a picker's value, or null when it is not a date of 1900 to 2099.
export function stampOfPicker(value, period) {
  const v = String(value).trim();
  let m;
  let stamp = null;
  if (period === 'Y' && (m = /^(\d{4})$/.exec(v))) stamp = `${m[1]}01010000`;
  else if (period === 'M' && (m = /^(\d{4})-(\d{2})$/.exec(v))) stamp = `${m[1]}${m[2]}010000`;
  else if (period === 'D' && (m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(v))) stamp = `${m[1]}${m[2]}${m[3]}0000`;
  else if ((m = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2})/.exec(v))) stamp = m.slice(1).join('');
  if (!stamp || !inRange(stamp)) return null;
  const f = fields(stamp);
  if (f.mo < 1 || f.mo > 12 || f.d < 1 || f.d > daysInMonth(f.y, f.mo) || f.h > 23 || f.mi > 59) return null;
  return stamp;
}

// ---- the interval ----

// What the interval counts, and its range in the program.
export const INTERVALS = {
  R: { label: 'Minutes in the window', max: 20160, unit: 'minutes' },
  D: { label: 'Earlier days added', max: 100, unit: 'days' },
  M: { label: 'Earlier months added', max: 100, unit: 'months' },
  Y: { label: 'Earlier years added', max: 100, unit: 'years' },
};

// The interval of a field's text, or the reason it is not one.
export function checkInterval(text, period, comp) {
  const range = INTERVALS[period] ?? INTERVALS.R;
  const max = period === 'R' && comp === 'T' ? Math.floor(range.max / 6) : range.max;
  const t = String(text).trim();
  if (!/^\d+$/.test(t)) return { error: `a whole number from 0 to ${max}` };
  const n = Number(t);
  if (n > max) return { error: `at most ${max} ${range.unit}${comp === 'T' && period === 'R' ? ' (six windows)' : ''}` };
  return { value: n };
}

// ---- words ----

const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
const MONTHS_LONG = ['January', 'February', 'March', 'April', 'May', 'June', 'July', 'August', 'September',
  'October', 'November', 'December'];

export function dayText(stamp) {
  const f = fields(stamp);
  return `${f.d} ${MONTHS[f.mo - 1]} ${f.y}`;
}
export function clockText(stamp) {
  return `${stamp.slice(8, 10)}:${stamp.slice(10, 12)}`;
}
export function minuteText(stamp) {
  return `${dayText(stamp)} ${clockText(stamp)}`;
}
function monthText(stamp) {
  const f = fields(stamp);
  return `${MONTHS_LONG[f.mo - 1]} ${f.y}`;
}

// Start and end of what a view shows, as words: the real-time window to the
// second, the days, months or years added up.
export function spanText(s) {
  const t = s.time;
  if (s.period === 'R') {
    const first = addMinutes(t, -windowMinutes(s));
    if (first.slice(0, 8) === t.slice(0, 8)) return `${dayText(t)} ${clockText(first)}:00 to ${clockText(t)}:59`;
    return `${minuteText(first)}:00 to ${minuteText(t)}:59`;
  }
  const n = Math.max(s.intv, 0);
  if (s.period === 'D') {
    const first = addMinutes(t, -1440 * n);
    return n ? `${dayText(first)} to ${dayText(t)} (${n + 1} days)` : `${dayText(t)}`;
  }
  if (s.period === 'M') {
    const first = addMonths(t, -n);
    return n ? `${monthText(first)} to ${monthText(t)} (${n + 1} months)` : monthText(t);
  }
  if (s.period === 'Y') {
    const y = Number(t.slice(0, 4));
    return n ? `${firstYear(t, n)} to ${y} (${n + 1} years)` : `${y}`;
  }
  return minuteText(t);
}

// A year is stepped back as 365 days: the first year added, by that rule.
function firstYear(stamp, n) {
  return Number(addMinutes(stamp, -365 * 1440 * n).slice(0, 4));
}

export const PERIOD_WORDS = { R: 'Strikes', D: 'Day total', M: 'Month total', Y: 'Year total' };

// File-name form of what a view shows: "2026-07-15_1800_60min".
export function fileStamp(s) {
  const t = s.time;
  const day = `${t.slice(0, 4)}-${t.slice(4, 6)}-${t.slice(6, 8)}`;
  if (s.period === 'R') return `${day}_${t.slice(8, 12)}_${windowMinutes(s)}min`;
  if (s.period === 'D') return s.intv ? `${day}_${s.intv + 1}days` : day;
  if (s.period === 'M') return `${t.slice(0, 4)}-${t.slice(4, 6)}${s.intv ? `_${s.intv + 1}months` : ''}`;
  return `${t.slice(0, 4)}${s.intv ? `_${s.intv + 1}years` : ''}`;
}
