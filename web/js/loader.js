// The program's answers: how the page asks for them, and the picture of a
// view fetched, checked and decoded, with one request on screen at a time
// (a newer one drops the answer of an older one).
import * as Q from './query.js';
import { noteAnswer } from './time.js';

// Options of a request for a view's picture or numbers. The programs say
// how long each answer holds (a real-time one until the end of its
// minute), so the browser's and every other cache may keep them.
export function requestInit(s, signal) {
  return { signal, cache: 'default' };
}

// Fetches one picture; resolves to a decoded Image whose src is a blob URL
// and whose dataset.query is the view's query. A 400 or 500 answer rejects
// with the program's one-line text.
export async function fetchPicture(cgi, s, signal) {
  const query = Q.buildQuery(s);
  const res = await fetch(`${cgi}?${query}`, requestInit(s, signal));
  noteAnswer(res.headers);
  if (!res.ok) {
    const body = (await res.text()).trim().split('\n')[0];
    throw new Error(`${res.status} ${res.statusText}: ${body || '(no message)'}`);
  }
  const type = res.headers.get('content-type') || '';
  if (!type.startsWith('image/png')) throw new Error(`unexpected answer: ${type || 'no content type'}`);
  const url = URL.createObjectURL(await res.blob());
  const img = new Image();
  img.src = url;
  try {
    await img.decode();
  } catch {
    URL.revokeObjectURL(url);
    throw new Error('the answer is not a picture');
  }
  img.dataset.query = query;
  return img;
}

// The loader of the picture on screen. busy(text) says what is loading
// ('' when nothing). load(s) resolves to the picture of the view, or to null
// when a newer load or a cancel came first; it rejects with the program's
// line.
export function pictureLoader({ cgi, busy }) {
  let seq = 0;
  let abort = null;

  function cancel() {
    ++seq;
    abort?.abort();
    abort = null;
    busy('');
  }

  async function load(s) {
    cancel();
    const my = seq;
    const ctl = (abort = new AbortController());
    busy('loading map…');
    try {
      const img = await fetchPicture(cgi, s, ctl.signal);
      if (my !== seq) {
        URL.revokeObjectURL(img.src);
        return null;
      }
      return img;
    } catch (err) {
      if (ctl.signal.aborted || my !== seq) return null;
      throw err;
    } finally {
      if (my === seq) {
        abort = null;
        busy('');
      }
    }
  }

  return { load, cancel };
}
