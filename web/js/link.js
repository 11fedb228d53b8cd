// The page's address as a readable link that holds the whole view:
//   ?net=M&period=realtime&time=2026-07-15T18:00&minutes=60&size=600x640&steps=2:300-320,6:10040-9980
// Older links with the query in one field (?q=N%26M%26R...) still open.
import * as Q from './query.js';
import { pickerValue, stampOfPicker } from './time.js';
import { periodOf, letterOfLink } from './periods.js';

const AREA_NAMES = { N: 'all', L: 'land', S: 'sea', T: 'all' };
const DEFAULT_BASE = Q.baseWindow(...Q.MAP_EXTENT);

// Characters a query value may carry as they are.
const plain = (v) => String(v).replace(/[^A-Za-z0-9:,.\-_~x]/g, (c) => encodeURIComponent(c));

// Link text (from "?") of a state, with follow-now when asked.
export function linkOf(s, { follow = false } = {}) {
  const row = periodOf(s.period);
  const parts = [['net', s.net], ['period', row.link ?? s.period]];
  parts.push(['time', row.link ? pickerValue(s.time, s.period) : s.time]);
  // Days, months and years count the whole span: the period and the ones added.
  parts.push([row.count, s.intv + row.countOffset]);
  if (AREA_NAMES[s.comp]) {
    if (s.comp !== 'N') parts.push(['area', AREA_NAMES[s.comp]]);
    if (s.comp === 'T') parts.push(['window', '6x']);
  } else {
    parts.push(['comp', s.comp]);
  }
  if (s.kind === 'P') parts.push(['legend', 'units']);
  else if (s.kind !== 'N') parts.push(['kind', s.kind]);
  parts.push(['size', `${s.disp[0]}x${s.disp[1]}`]);
  if (s.base.join(',') !== DEFAULT_BASE.join(',')) parts.push(['base', s.base.join(',')]);
  if (s.steps.length) parts.push(['steps', s.steps.map((st) => `${st.code}:${st.arg}`).join(',')]);
  if (s.show && s.show !== 'density' && row.realTime) parts.push(['show', s.show]);
  if (s.min > 1) parts.push(['min', s.min]);
  if (follow) parts.push(['follow', '1']);
  return `?${parts.map(([k, v]) => `${k}=${plain(v)}`).join('&')}`;
}

const num = (t, lo, hi) => (/^\d+$/.test(t ?? '') && +t >= lo && +t <= hi ? +t : null);

// What a link holds: {state, follow}, or {refused: [name, value]} naming
// the first part the page cannot read, or {} when it holds no view.
export function readLink(search) {
  const p = new URLSearchParams(search);
  const refused = (name) => ({ refused: [name, p.get(name) ?? ''] });
  if (p.has('q')) {
    const s = Q.parseQuery(p.get('q'));
    return s ? { state: s, follow: p.get('auto') === '1' } : refused('q');
  }
  if (!p.has('time')) return [...p.keys()].length ? refused([...p.keys()][0]) : {};
  const period = letterOfLink(p.get('period'));
  if (!period) return refused('period');
  const row = periodOf(period);
  const time = stampOfPicker(p.get('time'), period);
  if (!time) return refused('time');
  const count = num(p.get(row.count), row.countOffset, 1e6);
  if (count === null) return refused(row.count);
  const net = p.get('net') ?? 'M';
  if (!/^[A-Z]{1,3}$/.test(net)) return refused('net');
  let comp = p.get('comp') ?? { all: 'N', land: 'L', sea: 'S' }[p.get('area') ?? 'all'];
  if (!comp || !/^[A-Z]$/.test(comp)) return refused(p.has('comp') ? 'comp' : 'area');
  if (comp === 'N' && p.get('window') === '6x') comp = 'T';
  const kind = p.get('kind') ?? (p.get('legend') === 'units' ? 'P' : 'N');
  if (!/^[A-Z]$/.test(kind)) return refused('kind');
  const size = /^(\d+)x(\d+)$/.exec(p.get('size') ?? '600x640');
  if (!size) return refused('size');
  const disp = [num(size[1], 1, Q.MAX_DISP), num(size[2], 1, Q.MAX_DISP)];
  if (disp.includes(null)) return refused('size');
  const base = p.has('base') ? p.get('base').split(',').map((t) => num(t, 0, 1e7)) : DEFAULT_BASE;
  if (base.length !== 4 || base.includes(null)) return refused('base');
  const steps = [];
  const stepText = p.get('steps');
  if (stepText) {
    for (const item of stepText.split(',')) {
      const m = /^([0-9]):([0-9-]{0,19})$/.exec(item);
      if (!m) return refused('steps');
      steps.push({ code: m[1], arg: m[2] });
    }
    if (steps.length > Q.MAX_STEPS) return refused('steps');
  }
  const show = p.get('show') ?? 'density';
  if (!Q.SHOWS.some(([k]) => k === show)) return refused('show');
  const min = p.has('min') ? num(p.get('min'), 0, Q.MAX_MIN) : 0;
  if (min === null) return refused('min');
  const intv = count - row.countOffset;
  return {
    state: { comp, net, period, time, intv, kind, base, disp, steps, show: row.realTime ? show : 'density', min: min > 1 ? min : 0 },
    follow: p.get('follow') === '1',
  };
}

// {state, follow} of a link's search text, or null when it holds no view.
export function stateOfLink(search) {
  const link = readLink(search);
  return link.state ? link : null;
}
