// Times of the data: its time zone, "now" by the server's clock, the
// date-time stamps of queries (YYYYMMDDhhmm, wall-clock time of the data's
// zone), stepping by windows and periods, and the words for what a view shows.
// Pure functions except the clock, which the page feeds with responses.
import { periodOf } from './periods.js';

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

// Takes the clock and the zone from an answer of the server. The clock is
// Date plus Age (a cache's copy was made Age seconds before it answered;
// whole seconds, so the middle of the second is the best guess). A copy
// held by the browser's own cache carries an old Date, so an answer only
// moves the clock forward, except a fresh one (`fresh`, asked past every
// cache), which sets it.
export function noteAnswer(headers, receivedMs = Date.now(), fresh = false) {
  const date = Date.parse(headers.get('date') ?? '');
  if (Number.isFinite(date)) {
    const age = Number.parseInt(headers.get('age') ?? '', 10);
    const offset = date + (age > 0 ? age * 1000 : 0) + 500 - receivedMs;
    clock.offsetMs = fresh || !clock.synced ? offset : Math.max(clock.offsetMs, offset);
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
// A period starts at the start of its largest stepped unit: a day at its
// midnight, a month on its first day, a year on 1 January.
export function periodStart(stamp, period) {
  const { minutes, months } = periodOf(period).step;
  if (months >= 12) return `${stamp.slice(0, 4)}01010000`;
  if (months) return `${stamp.slice(0, 6)}010000`;
  if (minutes) return `${stamp.slice(0, 8)}0000`;
  return stamp;
}

// The stamp n periods later (n < 0: earlier) by a kind's fixed step; a
// real-time window's step is its own length (stepTime).
export function addPeriods(stamp, period, n) {
  const { minutes, months } = periodOf(period).step;
  if (months) return addMonths(stamp, n * months);
  return addMinutes(stamp, n * minutes);
}

// Minutes of a real-time window (the six-fold composition reads six intervals).
export function windowMinutes(s) {
  return (s.comp === 'T' ? 6 : 1) * s.intv;
}

// The time one window (real-time) or one period (day, month, year) later
// (dir 1) or earlier (dir -1).
export function stepTime(s, dir) {
  const { minutes, months } = periodOf(s.period).step;
  if (!minutes && !months) return addMinutes(s.time, dir * Math.max(windowMinutes(s), 1));
  return addPeriods(s.time, s.period, dir);
}

// Times of n animation frames that end at a view's time, oldest first,
// `spacing` apart: minutes in real time, periods for days, months and
// years; only those the program reads.
export function frameTimes(s, n, spacing) {
  const { step } = periodOf(s.period);
  const out = [];
  for (let k = n - 1; k >= 0; k--)
    out.push(step.minutes || step.months ? addPeriods(s.time, s.period, -k * spacing) : addMinutes(s.time, -spacing * k));
  return out.filter(inRange);
}

// The earliest and latest stamps the program reads.
export const FIRST_STAMP = '190001010000';
export const LAST_STAMP = '209912312359';
export function inRange(stamp) {
  return isStamp(stamp) && stamp >= FIRST_STAMP && stamp <= LAST_STAMP;
}

// ---- pickers: one kind of field per period kind ----

export function pickerOf(period) {
  return periodOf(period).picker;
}

export function pickerValue(stamp, period) {
  if (!isStamp(stamp)) return '';
  const f = `${stamp.slice(0, 4)}-${stamp.slice(4, 6)}`;
  const { type } = pickerOf(period);
  if (type === 'number') return stamp.slice(0, 4);
  if (type === 'month') return f;
  if (type === 'date') return `${f}-${stamp.slice(6, 8)}`;
  return `${f}-${stamp.slice(6, 8)}T${stamp.slice(8, 10)}:${stamp.slice(10, 12)}`;
}

// A stamp in the user's own format (the browser's language), as far as the
// period kind's picker goes: "Jul 15, 2026, 6:00 PM", "July 2026".
const LOCAL_FORMATS = {
  minute: { dateStyle: 'medium', timeStyle: 'short' },
  day: { dateStyle: 'medium' },
  month: { year: 'numeric', month: 'long' },
  year: { year: 'numeric' },
};
export function localText(stamp, period, locale = undefined) {
  const date = new Date(utcOf(stamp));
  const format = LOCAL_FORMATS[periodOf(period).label] ?? LOCAL_FORMATS.minute;
  return new Intl.DateTimeFormat(locale, { timeZone: 'UTC', ...format }).format(date);
}

// What a picker takes, in words: "a date from Jan 1, 1900 to Dec 31, 2099".
export function pickerRangeText(period, locale = undefined) {
  return `a date from ${localText(FIRST_STAMP, period, locale)} to ${localText(LAST_STAMP, period, locale)}`;
}

// The stamp of a picker's value, or null when it is not a date of 1900 to 2099.
export function stampOfPicker(value, period) {
  const v = String(value).trim();
  let m;
  let stamp = null;
  const { type } = pickerOf(period);
  if (type === 'number' && (m = /^(\d{4})$/.exec(v))) stamp = `${m[1]}01010000`;
  else if (type === 'month' && (m = /^(\d{4})-(\d{2})$/.exec(v))) stamp = `${m[1]}${m[2]}010000`;
  else if (type === 'date' && (m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(v))) stamp = `${m[1]}${m[2]}${m[3]}0000`;
  else if ((m = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2})/.exec(v))) stamp = m.slice(1).join('');
  if (!stamp || !inRange(stamp)) return null;
  const f = fields(stamp);
  if (f.mo < 1 || f.mo > 12 || f.d < 1 || f.d > daysInMonth(f.y, f.mo) || f.h > 23 || f.mi > 59) return null;
  return stamp;
}

// ---- the interval ----

// The interval of a field's text, or the reason it is not one. The
// six-fold composition reads six real-time windows of the interval.
export function checkInterval(text, period, comp) {
  const row = periodOf(period);
  const range = row.interval;
  const six = row.realTime && comp === 'T';
  const max = six ? Math.floor(range.max / 6) : range.max;
  const t = String(text).trim();
  if (!/^\d+$/.test(t)) return { error: `a whole number from 0 to ${max}` };
  const n = Number(t);
  if (n > max) return { error: `at most ${max} ${range.unit}${six ? ' (six windows)' : ''}` };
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

// Words of one period's stamp, by a kind's label format.
const LABEL_TEXT = {
  minute: minuteText,
  day: dayText,
  month: monthText,
  year: (stamp) => String(fields(stamp).y),
};

// A period's stamp in words: "15 Jul 2026 18:00", "15 Jul 2026", "July
// 2026", "2026".
export function periodText(stamp, period) {
  return (LABEL_TEXT[periodOf(period).label] ?? minuteText)(stamp);
}

// The first period of a view with intv earlier periods added, as the
// program steps back for them (a year as 365 days).
function firstAdded(s, n) {
  const { minutes, months } = periodOf(s.period).added;
  return months ? addMonths(s.time, -n * months) : addMinutes(s.time, -n * minutes);
}

// Start and end of what a view shows, as words: the real-time window to the
// second, the days, months or years added up.
export function spanText(s) {
  const t = s.time;
  const row = periodOf(s.period);
  if (row.realTime) {
    const first = addMinutes(t, -windowMinutes(s));
    if (first.slice(0, 8) === t.slice(0, 8)) return `${dayText(t)} ${clockText(first)}:00 to ${clockText(t)}:59`;
    return `${minuteText(first)}:00 to ${minuteText(t)}:59`;
  }
  if (!row.known) return minuteText(t);
  const n = Math.max(s.intv, 0);
  const text = (stamp) => periodText(stamp, s.period);
  return n ? `${text(firstAdded(s, n))} to ${text(t)} (${n + 1} ${row.nouns[1]})` : text(t);
}

// File-name form of what a view shows: "2026-07-15_1800_60min".
export function fileStamp(s) {
  const t = s.time;
  const day = `${t.slice(0, 4)}-${t.slice(4, 6)}-${t.slice(6, 8)}`;
  const { label } = periodOf(s.period);
  if (label === 'minute') return `${day}_${t.slice(8, 12)}_${windowMinutes(s)}min`;
  if (label === 'day') return s.intv ? `${day}_${s.intv + 1}days` : day;
  if (label === 'month') return `${t.slice(0, 4)}-${t.slice(4, 6)}${s.intv ? `_${s.intv + 1}months` : ''}`;
  return `${t.slice(0, 4)}${s.intv ? `_${s.intv + 1}years` : ''}`;
}
