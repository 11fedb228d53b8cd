// The picture's lightning layers and count threshold: "Lightning as"
// (density, strikes by age, or both; real time only) and "Fewest strikes
// in a cell" (the named fields show and min of the query).
//
// layerControls({fieldset, go}) adds them to the fieldset and returns
// {sync(state)}; go(change) is called with the state's new fields.
import { SHOWS, MAX_MIN } from './query.js';
import { periodOf } from './periods.js';
import { el } from './dom.js';

export function layerControls({ fieldset, go }) {
  const show = el('select', { id: 'show' }, ...SHOWS.map(([v, t]) => new Option(t, v)));
  const note = el('span', { id: 'show-note', className: 'field-note', hidden: true,
    textContent: 'strikes by age: real time only' });
  const min = el('input', { id: 'min', type: 'number', min: '0', max: String(MAX_MIN), step: '1', inputMode: 'numeric' });
  fieldset.append(
    el('label', {}, 'Lightning as ', show), note,
    el('label', {}, 'Fewest strikes in a cell ', min),
  );
  show.addEventListener('change', () => go({ show: show.value }));
  min.addEventListener('change', () => {
    const v = Math.trunc(Number(min.value));
    if (!Number.isFinite(v) || v < 0 || v > MAX_MIN) return;
    go({ min: v > 1 ? v : 0 });
  });

  function sync(s) {
    const realTime = periodOf(s.period).realTime;
    show.value = realTime ? s.show ?? 'density' : 'density';
    show.disabled = !realTime;
    note.hidden = realTime;
    if (document.activeElement !== min) min.value = s.min > 1 ? String(s.min) : '';
    min.placeholder = 'any';
  }
  return { sync };
}
