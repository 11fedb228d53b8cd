// The period kinds of the program's slot 2: real-time (R), day (D), month
// (M), year (Y). One row per kind holds everything the page decides from
// the letter: its words, its link names, its interval's range, how far one
// period steps, its legend's classes and its slider's reach. Every page
// module asks periodOf(letter); a letter the page does not know (a query
// from elsewhere) gets a row that steps like a real-time window and says
// nothing it cannot know. Pure: the page and node's tests import it.

// Lower bounds of the density classes 1 to 8 in the legend's unit: the
// program's fixed tables (real-time pictures use the day's).
const DAY_CLASSES = [1, 2, 3, 4, 6, 10, 15, 20];
const LONG_CLASSES = [1, 2, 3, 4, 6, 10, 20, 40];

// The earliest and latest years the program reads.
const YEARS = ['1900', '2099'];

const ROWS = [
  {
    letter: 'R',
    known: true,
    realTime: true,
    choice: 'last minutes (real-time)', // the period menu
    link: 'realtime', // ?period= of the readable link
    count: 'minutes', // ?minutes= of the link: the interval as it is
    countOffset: 0,
    unit: 'window', // "one window earlier"
    timeLabel: 'Up to',
    totalWords: 'Strikes', // the as-of line and the alt text
    fileKind: 'realtime',
    legendPer: 'in the window',
    frameUnit: 'minutes', // the animation's spacing: its unit, first value and cap
    frames: { spacing: 10, max: 1440 },
    nouns: null, // the counts line says "the window"
    histogramUnit: 'minute',
    // The program's interval: minutes of the window.
    interval: { label: 'Minutes in the window', max: 20160, unit: 'minutes', initial: 60 },
    picker: { type: 'datetime-local', min: `${YEARS[0]}-01-01T00:00`, max: `${YEARS[1]}-12-31T23:59`, step: '60' },
    // The time slider reaches back 144 steps of 10 minutes.
    slider: { n: 144, minutes: 10, words: 'the last 24 hours', span: '24 hours' },
    label: 'minute', // the words of one period's stamp
    step: { minutes: 0, months: 0 }, // one window: the interval's minutes
    added: { minutes: 0, months: 0 }, // the interval is minutes, not periods
    popupScale: 1, // the popup legend's values are the colour table's times this
    classes: DAY_CLASSES,
  },
  {
    letter: 'D',
    known: true,
    realTime: false,
    choice: 'day total',
    link: 'day',
    count: 'days', // the link counts the whole span: the day and the ones added
    countOffset: 1,
    unit: 'day',
    timeLabel: 'Day',
    totalWords: 'Day total',
    fileKind: 'day',
    legendPer: 'per day',
    frameUnit: 'days',
    frames: { spacing: 1, max: 100 },
    nouns: ['day', 'days'],
    histogramUnit: 'day',
    interval: { label: 'Earlier days added', max: 100, unit: 'days', initial: 0 },
    picker: { type: 'date', min: `${YEARS[0]}-01-01`, max: `${YEARS[1]}-12-31`, step: '1' },
    slider: { n: 60, words: 'the last 60 days', span: '60 days' },
    label: 'day',
    step: { minutes: 1440, months: 0 },
    added: { minutes: 1440, months: 0 }, // each earlier period added, as the program steps back
    popupScale: 1,
    classes: DAY_CLASSES,
  },
  {
    letter: 'M',
    known: true,
    realTime: false,
    choice: 'month total',
    link: 'month',
    count: 'months',
    countOffset: 1,
    unit: 'month',
    timeLabel: 'Month',
    totalWords: 'Month total',
    fileKind: 'month',
    legendPer: 'per month',
    frameUnit: 'months',
    frames: { spacing: 1, max: 100 },
    nouns: ['month', 'months'],
    histogramUnit: 'month',
    interval: { label: 'Earlier months added', max: 100, unit: 'months', initial: 0 },
    picker: { type: 'month', min: `${YEARS[0]}-01`, max: `${YEARS[1]}-12`, step: '1' },
    slider: { n: 36, words: 'the last 36 months', span: '36 months' },
    label: 'month',
    step: { minutes: 0, months: 1 },
    added: { minutes: 0, months: 1 },
    popupScale: 2,
    classes: LONG_CLASSES,
  },
  {
    letter: 'Y',
    known: true,
    realTime: false,
    choice: 'year total',
    link: 'year',
    count: 'years',
    countOffset: 1,
    unit: 'year',
    timeLabel: 'Year',
    totalWords: 'Year total',
    fileKind: 'year',
    legendPer: 'per year',
    frameUnit: 'years',
    frames: { spacing: 1, max: 100 },
    nouns: ['year', 'years'],
    histogramUnit: 'year',
    interval: { label: 'Earlier years added', max: 100, unit: 'years', initial: 0 },
    picker: { type: 'number', min: YEARS[0], max: YEARS[1], step: '1' },
    slider: { n: 30, words: 'the last 30 years', span: '30 years' },
    label: 'year',
    step: { minutes: 0, months: 12 },
    added: { minutes: 365 * 1440, months: 0 }, // a year back is 365 days
    popupScale: 3,
    classes: LONG_CLASSES,
  },
];

export const PERIOD_KINDS = Object.freeze(Object.fromEntries(ROWS.map((r) => [r.letter, Object.freeze(r)])));
export const LETTERS = ROWS.map((r) => r.letter);

// A letter the page does not know: stepped as a real-time window, named by
// its letter, with neutral words.
function unknownRow(letter) {
  const r = PERIOD_KINDS.R;
  return {
    ...r,
    letter,
    realTime: false,
    known: false,
    choice: letter,
    link: null,
    count: 'interval',
    unit: 'window',
    timeLabel: 'Time',
    fileKind: letter,
    label: 'minute',
    legendPer: '',
    histogramUnit: 'period',
  };
}

const unknown = new Map();

// The row of a period letter (never null).
export function periodOf(letter) {
  const row = PERIOD_KINDS[letter];
  if (row) return row;
  if (!unknown.has(letter)) unknown.set(letter, Object.freeze(unknownRow(letter)));
  return unknown.get(letter);
}

export function isKnown(letter) {
  return Object.hasOwn(PERIOD_KINDS, letter);
}

// The letter of a link's ?period= name, or undefined.
export function letterOfLink(name) {
  return ROWS.find((r) => r.link === name)?.letter;
}
