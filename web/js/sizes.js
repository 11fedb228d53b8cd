// The picture-size menu: the sizes that show the whole map, and "fit to
// window", the largest that fits, which stays chosen and follows the
// window's size (after a resize settles).
//
// sizeMenu({chosen, resized}) with chosen(w, h) called when the user picks a
// size and resized(w, h) when the window's size changes while fitting
// (else resized() without a size: the menu's fit entry changed). Returns
// {sync(disp), fit()}: sync shows a view's size, fit() chooses the fit and
// gives its size (the first view).
import * as N from './nav.js';

const $ = (id) => document.getElementById(id);

// Room the page keeps around a fitted picture: the gap before the legend
// beside it (wide windows), the controls' row under it, the smallest room.
const LEGEND_GAP = 16;
const BELOW_MAP = 90;
const MIN_ROOM = 200;
// Windows narrower than this stack the map over the controls and scroll.
const NARROW = 700;
const SIDE_LEGEND = '(min-width: 900px)';
const RESIZE_MS = 200;

// The largest picture of the map's proportions that fits beside the controls.
function fitDisp() {
  const row = document.querySelector('.map-row');
  const legendW = matchMedia(SIDE_LEGEND).matches ? $('legend').offsetWidth + LEGEND_GAP : 0;
  const width = Math.max(row.clientWidth - legendW, MIN_ROOM);
  const top = $('stage').getBoundingClientRect().top + window.scrollY;
  const narrow = window.innerWidth < NARROW;
  const height = narrow ? Infinity : Math.max(window.innerHeight - top - BELOW_MAP, MIN_ROOM);
  return N.fitSize(width, height);
}

export function sizeMenu({ chosen, resized }) {
  const sel = $('size');
  let fitting = false; // "fit to window" chosen
  let fitted = [0, 0]; // the size that fits the window now

  function fill() {
    sel.replaceChildren();
    const [fw, fh] = (fitted = fitDisp());
    sel.add(new Option(`fit to window (${fw} × ${fh})`, 'fit'));
    for (const [w, h] of N.SIZES) if (w !== fw || h !== fh) sel.add(new Option(`${w} × ${h}`, `${w}x${h}`));
  }

  function sync([w, h]) {
    // The size that fits is the fit entry, not a second entry of its own.
    if (w === fitted[0] && h === fitted[1]) fitting = true;
    const value = `${w}x${h}`;
    if (!fitting && ![...sel.options].some((o) => o.value === value)) sel.add(new Option(`${w} × ${h}`, value));
    sel.value = fitting ? 'fit' : value;
  }

  sel.addEventListener('change', (e) => {
    fitting = e.target.value === 'fit';
    chosen(...(fitting ? fitDisp() : e.target.value.split('x').map(Number)));
  });

  let timer = null;
  window.addEventListener('resize', () => {
    clearTimeout(timer);
    timer = setTimeout(() => {
      fill();
      explain();
      if (fitting) resized(...fitted);
      else resized();
    }, RESIZE_MS);
  });

  // A screen of more than one pixel per CSS pixel enlarges the picture;
  // the note says why the page does not ask a larger one.
  function explain() {
    const ratio = Math.round(window.devicePixelRatio * 10) / 10;
    const note = $('size-note');
    note.hidden = !(ratio > 1);
    note.textContent = `This screen packs ${ratio} dots into each pixel, so the picture is enlarged and looks soft: ` +
      `one with ${ratio} times the pixels would draw its station names and legend ${ratio} times smaller.`;
  }

  fill();
  explain();
  return {
    sync,
    fit: () => {
      fitting = true;
      return fitted;
    },
  };
}
