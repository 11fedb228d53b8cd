// The viewer page in headless Chromium against a web server that runs the
// picture program. LGT_BASE_URL names a running server (the demo's); without
// it the tests start their own on a loopback port (lighttpd when installed,
// LGT_SERVER=node for the small node one). LGT_CGI is the program the shown
// pictures are compared with.
import { test, before, after, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { startLighttpd, startServer, runCgi } from './server.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const webRoot = path.resolve(here, '..');
const program = path.resolve(process.env.LGT_CGI ?? path.join(webRoot, '..', 'build', 'demo', 'lgtmap.cgi'));
const cgiPath = process.env.LGT_CGI_PATH ?? '/cgi-bin/lgtmap.cgi';

const HEAD = 'N&M&R&202607151800&60&N&150&80&600&640&600&640';
const WAIT_MS = 30_000;

let server = null;
let baseUrl = process.env.LGT_BASE_URL?.replace(/\/$/, '');
let pagePath = process.env.LGT_PAGE_PATH ?? '/';
let browser;
let context;
let page;

function chromiumPath() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  try {
    return execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim();
  } catch {
    throw new Error('chromium is not on PATH');
  }
}

function onPath(name) {
  try {
    execFileSync('sh', ['-c', `command -v ${name}`], { stdio: 'ignore' });
    return true;
  } catch {
    return false;
  }
}

before(async () => {
  if (!baseUrl) {
    assert.ok(existsSync(program), `picture program missing: ${program}`);
    const kind = process.env.LGT_SERVER ?? (onPath('lighttpd') ? 'lighttpd' : 'node');
    server = await (kind === 'lighttpd' ? startLighttpd : startServer)({ webRoot, program, cgiPath });
    baseUrl = server.url;
    console.log(`serving with ${kind} at ${baseUrl}`);
  }
  browser = await chromium.launch({
    executablePath: chromiumPath(),
    headless: true,
    timeout: WAIT_MS,
    args: [
      '--disable-gpu',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--no-first-run',
      '--disable-dev-shm-usage',
    ],
  });
});

after(async () => {
  await browser?.close();
  await server?.close();
});

beforeEach(async () => {
  context = await browser.newContext({ viewport: { width: 1100, height: 900 }, timezoneId: 'UTC' });
  page = await context.newPage();
  page.setDefaultTimeout(WAIT_MS);
});

afterEach(async () => {
  await context?.close();
});

const pageUrl = (query) => `${baseUrl}${pagePath}?q=${encodeURIComponent(query)}`;

async function open(query) {
  await page.goto(pageUrl(query));
  await waitPicture(query);
}

// Waits until the picture on screen is the loaded answer to the query.
async function waitPicture(query) {
  await page.waitForFunction(
    (q) => {
      const img = document.getElementById('picture');
      return img.dataset.query === q && img.complete && img.naturalWidth > 0 && document.getElementById('loading').hidden;
    },
    query,
    { timeout: WAIT_MS },
  );
  assert.equal(await page.inputValue('#query'), query);
  assert.equal(new URL(page.url()).searchParams.get('q'), query);
}

// Client position of a picture pixel, through whatever CSS scaling applies.
async function at(px, py) {
  const [x, y, w, h, nw, nh] = await page.$eval('#picture', (img) => {
    const r = img.getBoundingClientRect();
    return [r.x, r.y, r.width, r.height, img.naturalWidth, img.naturalHeight];
  });
  return [x + ((px + 0.5) * w) / nw, y + ((py + 0.5) * h) / nh];
}

async function clickPixel(px, py, options = {}) {
  const [x, y] = await at(px, py);
  await page.mouse.click(x, y, options);
}

async function dragPixels([x1, y1], [x2, y2]) {
  const [ax, ay] = await at(x1, y1);
  const [bx, by] = await at(x2, y2);
  await page.mouse.move(ax, ay);
  await page.mouse.down();
  await page.mouse.move(ax + (bx - ax) / 2, ay + (by - ay) / 2, { steps: 4 });
  await page.mouse.move(bx, by, { steps: 4 });
  await page.mouse.up();
}

test('a click zooms in about the clicked pixel and the new picture loads', async () => {
  await open(HEAD);
  const first = await page.$eval('#picture', (img) => [img.naturalWidth, img.naturalHeight]);
  assert.deepEqual(first, [646, 641]);
  await clickPixel(300, 320);
  await waitPicture(`${HEAD}&2&300-320`);
  assert.match(await page.textContent('#status'), /zoom level 1 · window \(150, 160\) 300 × 320 · 1 of 20 steps/);
});

test('a picture scaled by CSS still gives the pixels of the picture', async () => {
  await open(HEAD);
  await page.addStyleTag({ content: '#picture { width: 450px !important; }' });
  await clickPixel(100, 200);
  await waitPicture(`${HEAD}&2&100-200`);
});

test('shift-click and right-click zoom out', async () => {
  await open(HEAD);
  await page.keyboard.down('Shift');
  await clickPixel(300, 320);
  await page.keyboard.up('Shift');
  await waitPicture(`${HEAD}&5&300-320`);
  await clickPixel(10, 20, { button: 'right' });
  await waitPicture(`${HEAD}&55&300-320&10-20`);
});

test('a drag pans, a box drag in box mode zooms to the box', async () => {
  await open(HEAD);
  await dragPixels([100, 100], [160, 130]);
  await waitPicture(`${HEAD}&3&100-100-160-130`);
  await page.check('input[name="mode"][value="box"]');
  await dragPixels([250, 300], [50, 60]);
  await waitPicture(`${HEAD}&34&100-100-160-130&250-300-50-60`);
});

test('arrow keys pan by the fixed shift', async () => {
  await open(HEAD);
  await page.focus('#stage');
  await page.keyboard.press('ArrowRight');
  await waitPicture(`${HEAD}&6&9960-10000`);
  await page.keyboard.press('ArrowUp');
  await waitPicture(`${HEAD}&66&9960-10000&10000-10040`);
});

test('undo drops the last step, reset empties the history, back and forward walk the steps', async () => {
  await open(`${HEAD}&2&300-320`);
  await clickPixel(10, 20);
  const two = `${HEAD}&22&300-320&10-20`;
  await waitPicture(two);
  await page.click('#undo');
  await waitPicture(`${HEAD}&2&300-320`);
  await page.click('#reset');
  await waitPicture(HEAD);
  assert.ok(await page.isDisabled('#undo'));
  await page.goBack();
  await waitPicture(`${HEAD}&2&300-320`);
  await page.goBack();
  await waitPicture(two);
  await page.goForward();
  await waitPicture(`${HEAD}&2&300-320`);
});

test('period, network, composition, legend and size controls change their slots', async () => {
  await open(`${HEAD}&2&300-320`);
  await page.selectOption('#period', 'D');
  await waitPicture('N&M&D&202607151800&0&N&150&80&600&640&600&640&2&300-320');
  assert.equal(await page.textContent('#intv-label'), 'Earlier days added');
  assert.ok(await page.isDisabled('#auto'));
  await page.selectOption('#net', 'P');
  await waitPicture('N&P&D&202607151800&0&N&150&80&600&640&600&640&2&300-320');
  await page.selectOption('#comp', 'L');
  await page.selectOption('#kind', 'P');
  await waitPicture('L&P&D&202607151800&0&P&150&80&600&640&600&640&2&300-320');
  await page.fill('#intv', '2');
  await page.press('#intv', 'Enter');
  await page.fill('#time', '2026-07-14T09:05');
  await page.press('#time', 'Tab');
  await waitPicture('L&P&D&202607140905&2&P&150&80&600&640&600&640&2&300-320');
  await page.selectOption('#size', '400x427');
  await waitPicture('L&P&D&202607140905&2&P&150&80&400&427&400&427');
  assert.deepEqual(await page.$eval('#picture', (img) => [img.naturalWidth, img.naturalHeight]), [446, 428]);
});

test('a rejected query shows the program\u2019s one-line message and keeps the picture', async () => {
  await open(HEAD);
  await page.fill('#intv', '200000');
  await page.press('#intv', 'Enter');
  await page.waitForSelector('#error:not([hidden])');
  const bad = 'N&M&R&202607151800&200000&N&150&80&600&640&600&640';
  const res = await fetch(`${baseUrl}${cgiPath}?${bad}`);
  assert.equal(res.status, 400);
  const line = (await res.text()).trim();
  assert.equal(await page.textContent('#error'), `400 Bad Request: ${line}`);
  assert.equal(await page.$eval('#picture', (img) => img.dataset.query), HEAD);
  assert.ok(await page.isHidden('#loading'));
  await page.fill('#intv', '30');
  await page.press('#intv', 'Enter');
  await waitPicture('N&M&R&202607151800&30&N&150&80&600&640&600&640');
  assert.ok(await page.isHidden('#error'));
});

test('a reload restores the whole state', async () => {
  await open(HEAD);
  await page.selectOption('#net', 'P');
  await waitPicture('N&P&R&202607151800&60&N&150&80&600&640&600&640');
  await clickPixel(200, 200);
  const q = 'N&P&R&202607151800&60&N&150&80&600&640&600&640&2&200-200';
  await waitPicture(q);
  await page.reload();
  await waitPicture(q);
  assert.equal(await page.inputValue('#net'), 'P');
  assert.equal(await page.inputValue('#time'), '2026-07-15T18:00');
});

test('at 20 steps the page says so and offers undo and reset', async () => {
  const steps = Array.from({ length: 20 }, (_, i) => `${i + 1}-${i + 1}`);
  const full = `${HEAD}&${'2'.repeat(20)}&${steps.join('&')}`;
  await open(full);
  assert.ok(await page.isVisible('#full'));
  await clickPixel(300, 320);
  await page.keyboard.press('ArrowLeft');
  await page.waitForTimeout(200); // nothing may start: give a wrong request the chance to show
  assert.equal(await page.$eval('#picture', (img) => img.dataset.query), full);
  assert.equal(await page.inputValue('#query'), full);
  await page.click('#full-undo');
  await waitPicture(`${HEAD}&${'2'.repeat(19)}&${steps.slice(0, 19).join('&')}`);
  assert.ok(await page.isHidden('#full'));
  await page.click('#reset');
  await waitPicture(HEAD);
});

test('the picture shown is byte for byte what the program draws for the query shown', async () => {
  await open(`${HEAD}&24&300-320&110-220-10-20`);
  const shown = await page.evaluate(async () => {
    const img = document.getElementById('picture');
    const buf = await (await fetch(img.src)).arrayBuffer();
    return { query: img.dataset.query, bytes: Array.from(new Uint8Array(buf)) };
  });
  const direct = await runCgi(program, shown.query);
  assert.equal(direct.status, 200);
  assert.ok(Buffer.from(shown.bytes).equals(direct.body));
});

test('the loop plays the last windows from preloaded pictures', async () => {
  await open(HEAD);
  await page.fill('#loop-frames', '3');
  await page.fill('#loop-step', '10');
  await page.click('#loop');
  const frames = ['202607151740', '202607151750', '202607151800'].map((t) => HEAD.replace('202607151800', t));
  const seen = new Set();
  const deadline = Date.now() + WAIT_MS;
  while (seen.size < 3 && Date.now() < deadline) {
    const [q, field] = await page.evaluate(() => {
      const img = document.getElementById('picture');
      return [img.complete && img.naturalWidth ? img.dataset.query : '', document.getElementById('query').value];
    });
    if (q) {
      seen.add(q);
      assert.equal(field, q);
    }
    await page.waitForTimeout(100);
  }
  assert.deepEqual([...seen].sort(), frames);
  assert.match(await page.textContent('#frame-label'), /^2026-07-15 1[78]:[0-9]0 {2}\([1-3] \/ 3\)$/);
  await page.click('#loop');
  await waitPicture(HEAD);
  assert.ok(await page.isHidden('#frame-label'));
});

test('auto-refresh within the minute shown keeps the picture and marks the URL', async () => {
  await page.clock.install({ time: new Date('2026-07-15T18:00:20Z') });
  await open(HEAD);
  await page.check('#auto');
  await page.waitForFunction(() => new URL(location.href).searchParams.get('auto') === '1');
  assert.equal(await page.inputValue('#query'), HEAD);
  await page.uncheck('#auto');
  await page.waitForFunction(() => !new URL(location.href).searchParams.has('auto'));
});

test('auto-refresh moves the time to now, and again every minute', async () => {
  await page.clock.install({ time: new Date('2026-03-04T05:06:30Z') });
  await open(HEAD);
  await page.check('#auto');
  await waitPicture('N&M&R&202603040506&60&N&150&80&600&640&600&640');
  assert.equal(new URL(page.url()).searchParams.get('auto'), '1');
  await page.clock.fastForward('01:00');
  await waitPicture('N&M&R&202603040507&60&N&150&80&600&640&600&640');
  await page.reload();
  await waitPicture('N&M&R&202603040507&60&N&150&80&600&640&600&640');
  assert.ok(await page.isChecked('#auto'));
});

// Holds the program's answers to chosen queries until released.
async function holdAnswers(queries) {
  const gates = new Map(
    queries.map((q) => {
      let release;
      const promise = new Promise((r) => (release = r));
      return [q, { promise, release }];
    }),
  );
  await page.route(
    (url) => url.pathname === cgiPath,
    async (route) => {
      const gate = gates.get(new URL(route.request().url()).search.slice(1));
      if (gate) await gate.promise;
      await route.continue().catch(() => {}); // an aborted request has no one to answer
    },
  );
  return (q) => gates.get(q).release();
}

test('while a picture loads the previous one stays and the indicator shows', async () => {
  await open(HEAD);
  const next = `${HEAD}&2&300-320`;
  const release = await holdAnswers([next]);
  await clickPixel(300, 320);
  await page.waitForSelector('#loading:not([hidden])');
  assert.equal(await page.inputValue('#query'), next);
  assert.equal(await page.$eval('#picture', (img) => img.dataset.query), HEAD);
  release(next);
  await waitPicture(next);
});

test('a click on a picture still on screen while another loads counts on the one seen', async () => {
  await open(HEAD);
  const first = `${HEAD}&2&300-320`;
  const second = `${HEAD}&2&100-50`;
  const release = await holdAnswers([first, second]);
  await clickPixel(300, 320);
  await page.waitForSelector('#loading:not([hidden])');
  await clickPixel(100, 50);
  assert.equal(await page.inputValue('#query'), second);
  release(second);
  await waitPicture(second);
  release(first);
  await page.waitForTimeout(300); // a late answer to the first query must not replace the picture
  assert.equal(await page.$eval('#picture', (img) => img.dataset.query), second);
  assert.ok(await page.isHidden('#loading'));
});

test('going back to the picture on screen drops the answer still under way', async () => {
  await open(HEAD);
  const next = `${HEAD}&2&300-320`;
  const release = await holdAnswers([next]);
  await clickPixel(300, 320);
  await page.waitForSelector('#loading:not([hidden])');
  await page.goBack();
  await page.waitForSelector('#loading', { state: 'hidden' });
  assert.equal(await page.inputValue('#query'), HEAD);
  release(next);
  await page.waitForTimeout(300); // the late answer must not replace the picture
  assert.equal(await page.$eval('#picture', (img) => img.dataset.query), HEAD);
});
