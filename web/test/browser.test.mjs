// The viewer page in headless Chromium against a web server that runs the
// picture program: on a desktop window, and on a phone-sized touch screen.
// LGT_BASE_URL names a running server (the demo's); without it the tests
// start their own on a loopback port (lighttpd when installed, LGT_SERVER=node
// for the small node one). LGT_CGI is the program the shown pictures are
// compared with (LGT_STAT_CGI its numbers program, beside it by default);
// LGT_DEMO_ROOT the data tree it reads (for station positions and strikes).
import { test, before, after, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { startLighttpd, startServer, runCgi } from './server.mjs';
import * as Q from '../js/query.js';
import * as G from '../js/geo.js';
import { stateOfLink } from '../js/link.js';
import * as A from '../js/activity.js';

const here = path.dirname(fileURLToPath(import.meta.url));
const webRoot = path.resolve(here, '..');
const program = path.resolve(process.env.LGT_CGI ?? path.join(webRoot, '..', 'build', 'demo', 'lgtmap.cgi'));
const demoRoot = path.resolve(process.env.LGT_DEMO_ROOT ?? path.join(path.dirname(program), 'root'));
const cgiPath = process.env.LGT_CGI_PATH ?? '/cgi-bin/lgtmap.cgi';
const statProgram = path.resolve(process.env.LGT_STAT_CGI ?? path.join(path.dirname(program), 'lgtstat.cgi'));
const statPath = process.env.LGT_STAT_PATH ?? '/cgi-bin/lgtstat.cgi';

const HEAD = 'N&M&R&202607151800&60&N&150&80&600&640&600&640';
const DAY = 'N&M&D&202607150000&2&N&150&80&600&640&600&640';
const WAIT_MS = 30_000;
const DESKTOP = { viewport: { width: 1280, height: 900 }, timezoneId: 'UTC' };
const PHONE = { viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true, deviceScaleFactor: 1, timezoneId: 'UTC' };

let server = null;
let baseUrl = process.env.LGT_BASE_URL?.replace(/\/$/, '');
let pagePath = process.env.LGT_PAGE_PATH ?? '/';
let serverZone = 'UTC';
let browser;
let context;
let page;

function onPath(name) {
  try {
    return execFileSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' }).trim();
  } catch {
    return '';
  }
}

before(async () => {
  if (!baseUrl) {
    assert.ok(existsSync(program), `picture program missing: ${program}`);
    const kind = process.env.LGT_SERVER ?? (onPath('lighttpd') ? 'lighttpd' : 'node');
    assert.ok(existsSync(statProgram), `numbers program missing: ${statProgram}`);
    server = await (kind === 'lighttpd' ? startLighttpd : startServer)({ webRoot, program, cgiPath, statProgram, statPath });
    baseUrl = server.url;
    console.log(`serving with ${kind} at ${baseUrl}`);
  }
  serverZone = (await fetch(`${baseUrl}${pagePath}`, { method: 'HEAD' })).headers.get('x-lgtmap-time-zone') ?? 'UTC';
  const executablePath = process.env.CHROMIUM ?? onPath('chromium');
  assert.ok(executablePath, 'chromium is not on PATH');
  browser = await chromium.launch({
    executablePath,
    headless: true,
    timeout: WAIT_MS,
    args: ['--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync',
      '--no-first-run', '--disable-dev-shm-usage'],
  });
});

after(async () => {
  await browser?.close();
  await server?.close();
});

async function newPage(options = DESKTOP) {
  await context?.close();
  context = await browser.newContext({ acceptDownloads: true, ...options });
  page = await context.newPage();
  page.setDefaultTimeout(WAIT_MS);
  return page;
}

beforeEach(() => newPage());
afterEach(async () => {
  await context?.close();
  context = null;
});

const pageUrl = (query) => `${baseUrl}${pagePath}?q=${encodeURIComponent(query)}`;

async function open(query) {
  await page.goto(pageUrl(query));
  await waitPicture(query);
}

// Waits until the picture on screen is the loaded answer to the query; the
// details show that query, and the page's address is a readable link to it.
async function waitPicture(query) {
  await page.waitForFunction(
    (q) => {
      const img = document.getElementById('picture');
      return img.dataset.query === q && img.complete && img.naturalWidth > 0 && !document.getElementById('loading').textContent;
    },
    query,
    { timeout: WAIT_MS },
  );
  assert.equal(await page.inputValue('#query'), query);
  const search = new URL(page.url()).search;
  assert.ok(!search.includes('%'), `readable link: ${search}`);
  assert.equal(Q.buildQuery(stateOfLink(search).state), query);
}

const shownQuery = () => page.$eval('#picture', (img) => img.dataset.query);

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

async function dragPixels([x1, y1], [x2, y2], { release = true } = {}) {
  const [ax, ay] = await at(x1, y1);
  const [bx, by] = await at(x2, y2);
  await page.mouse.move(ax, ay);
  await page.mouse.down();
  await page.mouse.move(ax + (bx - ax) / 2, ay + (by - ay) / 2, { steps: 4 });
  await page.mouse.move(bx, by, { steps: 4 });
  if (release) await page.mouse.up();
}

// Nothing new may start: give a wrong request the chance to show.
async function expectNoChange(query) {
  await page.waitForTimeout(250);
  assert.equal(await shownQuery(), query);
  assert.equal(await page.inputValue('#query'), query);
}

const viewOf = (query) => Q.replayView(Q.parseQuery(query));

// ---- navigation on the desktop ----

test('a click zooms in about the clicked pixel, and the status says what the level brings', async () => {
  await open(HEAD);
  assert.deepEqual(await page.$eval('#picture', (img) => [img.naturalWidth, img.naturalHeight]), [646, 641]);
  assert.match(await page.textContent('#status'), /Whole map \(zoom level 0\)\. Station names appear from zoom level 1\./);
  await clickPixel(300, 320);
  await waitPicture(`${HEAD}&2&300-320`);
  assert.match(await page.textContent('#status'), /^Zoom level 1\. Borders appear from zoom level 3\./);
});

test('a picture scaled by CSS still gives the pixels of the picture', async () => {
  await open(HEAD);
  await page.addStyleTag({ content: '#picture { width: 450px !important; }' });
  await clickPixel(100, 200);
  await waitPicture(`${HEAD}&2&100-200`);
});

test('zoom-out stops at the whole map; shift-click zooms out, right-click leaves the browser its menu', async () => {
  await open(`${HEAD}&2&300-320`);
  await clickPixel(10, 20, { button: 'right' });
  await expectNoChange(`${HEAD}&2&300-320`);
  await page.keyboard.down('Shift');
  await clickPixel(300, 320);
  await page.keyboard.up('Shift');
  await waitPicture(HEAD);
  assert.ok(await page.isDisabled('#zoom-out'));
  await page.keyboard.down('Shift');
  await clickPixel(300, 320);
  await page.keyboard.up('Shift');
  const [x, y] = await at(300, 320);
  await page.mouse.move(x, y);
  await page.mouse.wheel(0, 300);
  await page.keyboard.press('-');
  await expectNoChange(HEAD);
  // From a box at level 0: zoom-out widens the view and ends at the whole map.
  await page.check('input[name="mode"][value="box"]');
  await dragPixels([200, 200], [260, 264]);
  await page.waitForFunction(() => document.getElementById('picture').dataset.query.split('&').length > 12);
  for (let i = 0; i < 6 && !(await page.isDisabled('#zoom-out')); i++) {
    const before = await shownQuery();
    await page.click('#zoom-out');
    await page.waitForFunction((b) => document.getElementById('picture').dataset.query !== b && !document.getElementById('loading').textContent, before);
    const v = viewOf(await shownQuery());
    assert.ok(v.depth >= 0 && v.orgX >= 0 && v.orgY >= 0 && v.sizeX <= 600 && v.sizeY <= 640, JSON.stringify(v));
  }
  await waitPicture(HEAD);
});

test('a box keeps the map proportions while it is drawn and after; Escape cancels a box or a drag', async () => {
  await open(HEAD);
  await page.check('input[name="mode"][value="box"]');
  await dragPixels([100, 200], [500, 300], { release: false });
  const band = await page.$eval('#band', (b) => [b.hidden, b.offsetWidth, b.offsetHeight]);
  assert.equal(band[0], false);
  assert.ok(Math.abs(band[1] / band[2] - 600 / 640) < 0.02, `band ${band}`);
  await page.mouse.up();
  await waitPicture(`${HEAD}&4&100-37-500-463`);
  const v = viewOf(`${HEAD}&4&100-37-500-463`);
  assert.ok(Math.abs(v.scaleX / v.scaleY - 1) < 0.01);
  await dragPixels([100, 100], [300, 150], { release: false });
  await page.keyboard.press('Escape');
  assert.ok(await page.isHidden('#band'));
  await page.mouse.up();
  await expectNoChange(`${HEAD}&4&100-37-500-463`);
  await page.check('input[name="mode"][value="pan"]');
  await dragPixels([100, 100], [160, 130], { release: false });
  await page.keyboard.press('Escape');
  await page.mouse.up();
  await expectNoChange(`${HEAD}&4&100-37-500-463`);
  assert.equal(await page.$eval('#picture', (img) => img.style.transform), '');
});

test('consecutive pans merge into one step: arrow keys and drags', async () => {
  await open(`${HEAD}&2&300-320`);
  await page.focus('#stage');
  for (let i = 0; i < 3; i++) await page.keyboard.press('ArrowRight');
  await page.keyboard.press('ArrowUp');
  await waitPicture(`${HEAD}&26&300-320&9880-10040`);
  await dragPixels([100, 100], [160, 130]);
  await waitPicture(`${HEAD}&26&300-320&9940-10070`);
  await clickPixel(300, 320);
  await waitPicture(`${HEAD}&262&300-320&9940-10070&300-320`);
  await dragPixels([100, 100], [160, 130]);
  await waitPicture(`${HEAD}&2623&300-320&9940-10070&300-320&100-100-160-130`);
  await dragPixels([100, 100], [90, 120]);
  await waitPicture(`${HEAD}&2623&300-320&9940-10070&300-320&100-100-150-150`);
});

test('wheel zooms one step per notch about the pointer; keys and the map buttons zoom too', async () => {
  await open(HEAD);
  const [x, y] = await at(150, 160);
  await page.mouse.move(x, y);
  await page.mouse.wheel(0, -100);
  await waitPicture(`${HEAD}&2&225-240`);
  await page.mouse.wheel(0, 100);
  await waitPicture(HEAD);
  await page.click('#zoom-in');
  await waitPicture(`${HEAD}&2&300-320`);
  await page.focus('#stage');
  await page.keyboard.press('+');
  await waitPicture(`${HEAD}&22&300-320&300-320`);
  await page.keyboard.press('-');
  await waitPicture(`${HEAD}&225&300-320&300-320&300-320`);
  await page.click('#whole');
  await waitPicture(HEAD);
});

test('undo goes back to the view before; back and forward walk the views', async () => {
  await open(`${HEAD}&2&300-320`);
  await clickPixel(10, 20);
  const two = `${HEAD}&22&300-320&10-20`;
  await waitPicture(two);
  await page.click('#undo');
  await waitPicture(`${HEAD}&2&300-320`);
  await page.goBack();
  await waitPicture(two);
  await page.goBack();
  await waitPicture(`${HEAD}&2&300-320`);
  await page.goForward();
  await waitPicture(two);
});

test('at 20 steps a click still zooms, through a short history of the same view', async () => {
  const steps = Array.from({ length: 20 }, () => '10000-10000');
  const full = `${HEAD}&2${'6'.repeat(19)}&300-320&${steps.slice(1).join('&')}`;
  await open(full);
  await clickPixel(300, 320);
  await page.waitForFunction((f) => document.getElementById('picture').dataset.query !== f && !document.getElementById('loading').textContent, full);
  const q = await shownQuery();
  assert.ok(q.split('&').length < 33, q);
  const v = viewOf(q);
  const want = viewOf(`${HEAD}&22&300-320&300-320`);
  assert.deepEqual([v.orgX, v.orgY, v.sizeX, v.sizeY, v.depth], [want.orgX, want.orgY, want.sizeX, want.sizeY, want.depth]);
});

// ---- the picture, its controls and sizes ----

test('every picture size shows the whole map, and the view carries over', async () => {
  await open(`${DAY}&2&400-200`);
  const sizes = await page.$$eval('#size option', (o) => o.map((x) => x.value));
  assert.ok(sizes[0] === 'fit' && sizes.includes('300x320') && sizes.includes('900x960'), sizes.join());
  await page.selectOption('#size', '300x320');
  await page.waitForFunction(() => document.getElementById('picture').naturalWidth === 346 && !document.getElementById('loading').textContent);
  const q = await shownQuery();
  assert.equal(q.split('&').slice(6, 12).join('&'), '150&80&600&640&300&320');
  const [a, b] = [viewOf(q), viewOf(`${DAY}&2&400-200`)];
  assert.ok(Math.abs(a.orgX - b.orgX) <= 2 && Math.abs(a.orgY - b.orgY) <= 2 && a.sizeX === b.sizeX && a.depth === 1, JSON.stringify(a));
  await page.click('#whole');
  await waitPicture('N&M&D&202607150000&2&N&150&80&600&640&300&320');
  await page.selectOption('#size', 'fit');
  await page.waitForFunction(() => document.getElementById('picture').naturalWidth > 600 && !document.getElementById('loading').textContent);
  const [nw, nh, cw] = await page.$eval('#picture', (img) => [img.naturalWidth, img.naturalHeight, img.getBoundingClientRect().width]);
  assert.equal(nw, cw, 'fit to window draws the picture at its own size');
  assert.equal((nw - 46) * 16, (nh - 1) * 15);
});

test('period, network, area and legend controls change their slots; each period kind has its picker', async () => {
  await open(`${HEAD}&2&300-320`);
  await page.selectOption('#period', 'D');
  await waitPicture('N&M&D&202607150000&0&N&150&80&600&640&600&640&2&300-320');
  assert.equal(await page.getAttribute('#time', 'type'), 'date');
  assert.equal(await page.textContent('#intv-label'), 'Earlier days added');
  assert.ok(await page.isHidden('#follow-box'));
  await page.selectOption('#net', 'P');
  await page.selectOption('#comp', 'L');
  await page.selectOption('#kind', 'P');
  await waitPicture('L&P&D&202607150000&0&P&150&80&600&640&600&640&2&300-320');
  await page.fill('#intv', '2');
  await page.press('#intv', 'Enter');
  await page.fill('#time', '2026-07-14');
  await page.press('#time', 'Tab');
  await waitPicture('L&P&D&202607140000&2&P&150&80&600&640&600&640&2&300-320');
  await page.selectOption('#period', 'M');
  await waitPicture('L&P&M&202607010000&0&P&150&80&600&640&600&640&2&300-320');
  assert.equal(await page.getAttribute('#time', 'type'), 'month');
  assert.equal(await page.getAttribute('#time', 'min'), '1900-01');
  await page.selectOption('#period', 'Y');
  await waitPicture('L&P&Y&202601010000&0&P&150&80&600&640&600&640&2&300-320');
  assert.equal(await page.getAttribute('#time', 'type'), 'number');
  assert.equal(await page.getAttribute('#time', 'max'), '2099');
  assert.match(await page.textContent('#asof'), /^Year total 2026 · sensor network P · over land · times in /);
});

test('a value the program refuses is kept with the reason beside it; a 400 shows the program\u2019s line', async () => {
  await open(HEAD);
  await page.fill('#intv', '-5');
  await page.press('#intv', 'Enter');
  assert.equal(await page.textContent('#intv-error'), 'Not changed: a whole number from 0 to 20160.');
  assert.equal(await page.inputValue('#intv'), '-5');
  assert.equal(await page.getAttribute('#intv', 'aria-invalid'), 'true');
  await expectNoChange(HEAD);
  await page.fill('#intv', '30');
  await page.press('#intv', 'Enter');
  await waitPicture('N&M&R&202607151800&30&N&150&80&600&640&600&640');
  assert.equal(await page.textContent('#intv-error'), '');
  // An answer the program refuses: its one-line reason, the picture kept.
  const bad = 'N&M&R&202607151800&30&N&150&80&600&640&600&0';
  await page.goto(pageUrl(bad));
  await page.waitForSelector('#error:not([hidden])');
  const line = (await (await fetch(`${baseUrl}${cgiPath}?${bad}`)).text()).trim();
  assert.equal(await page.textContent('#error'), `400 Bad Request: ${line}`);
  assert.equal(await page.getAttribute('#error', 'role'), 'alert');
});

test('a reload restores the whole state from a readable link', async () => {
  await open(HEAD);
  await page.selectOption('#net', 'P');
  // Headless Chromium can deliver a click sent while a new picture goes on
  // screen at (0, 0): the click waits for it.
  await waitPicture('N&P&R&202607151800&60&N&150&80&600&640&600&640');
  await clickPixel(200, 200);
  const q = 'N&P&R&202607151800&60&N&150&80&600&640&600&640&2&200-200';
  await waitPicture(q);
  assert.equal(new URL(page.url()).search, '?net=P&period=realtime&time=2026-07-15T18:00&minutes=60&size=600x640&steps=2:200-200');
  await page.reload();
  await waitPicture(q);
  assert.equal(await page.inputValue('#net'), 'P');
  assert.equal(await page.inputValue('#time'), '2026-07-15T18:00');
});

test('the as-of line, the alt text, the legend beside the map and the empty map say what is shown', async () => {
  await open(DAY);
  assert.match(await page.textContent('#asof'), new RegExp(`^Day total 13 Jul 2026 to 15 Jul 2026 \\(3 days\\) · sensor network M · times in ${serverZone.replace('/', '\\/')}`));
  assert.match(await page.getAttribute('#picture', 'alt'), /^Lightning density map: Day total 13 Jul 2026 to 15 Jul 2026 \(3 days\), sensor network M, whole map$/);
  assert.ok(await page.isHidden('#empty'));
  const legend = await page.$$eval('#legend-classes li', (li) => li.map((l) => [l.textContent.trim(), getComputedStyle(l.firstChild).backgroundColor]));
  assert.deepEqual(legend.map((l) => l[0]), ['≥ 20', '≥ 15', '≥ 10', '≥ 6', '≥ 4', '≥ 3', '≥ 2', '≥ 1', 'under 1']);
  assert.equal(new Set(legend.map((l) => l[1])).size, 9, 'nine colours read from the picture');
  assert.equal(legend[0][1], 'rgb(128, 30, 132)');
  assert.match(await page.textContent('#legend-unit'), /strikes per km²/);
  await open('N&M&R&202607100300&10&N&150&80&600&640&600&640');
  assert.ok(await page.isVisible('#empty'));
  assert.equal(await page.textContent('#empty'), 'no strikes in this window');
  assert.equal(await page.getAttribute('#loading', 'role'), 'status');
});

test('the readout shows the latitude and longitude of a station under the pointer, and the density class', async () => {
  const q = `${DAY}&2&300-320`;
  await open(q);
  const s = Q.parseQuery(q);
  const tokens = readFileSync(path.join(demoRoot, 'DATA/CONFIG/AWS/aws_pos_han_1.txt'), 'utf8').trim().split(/\s+/);
  const stations = [];
  for (let i = 1; i + 2 < tokens.length; i += 3) stations.push({ name: tokens[i], lat: +tokens[i + 1], lon: +tokens[i + 2] });
  let checked = 0;
  for (const st of stations) {
    const [px, py] = G.pixelOfLonLat(s, st.lon, st.lat);
    if (px < 2 || py < 2 || px > 597 || py > 637) continue;
    // The program's own mark is there: a 3 × 3 square in the station colour.
    const mark = await page.evaluate(([x, y]) => {
      const img = document.getElementById('picture');
      const c = document.createElement('canvas');
      [c.width, c.height] = [img.naturalWidth, img.naturalHeight];
      const ctx = c.getContext('2d');
      ctx.drawImage(img, 0, 0);
      return Array.from(ctx.getImageData(x - 1, y - 1, 3, 3).data);
    }, [px, py]);
    const first = mark.slice(0, 3).join();
    for (let k = 0; k < 9; k++) assert.equal(mark.slice(4 * k, 4 * k + 3).join(), first, `${st.name}: mark`);
    const [x, y] = await at(px, py);
    await page.mouse.move(x, y);
    const text = await page.textContent('#readout');
    const m = /^(\d+\.\d+)° N, (\d+\.\d+)° E · (.+)$/.exec(text);
    assert.ok(m, text);
    assert.ok(Math.abs(+m[1] - st.lat) < 0.02 && Math.abs(+m[2] - st.lon) < 0.02, `${st.name} ${st.lat} ${st.lon}: ${text}`);
    assert.equal(m[3], 'map line or name');
    checked++;
  }
  assert.ok(checked >= 2, `stations checked: ${checked}`);
  // A pixel of the densest colour reads as the top class.
  const top = await page.evaluate(() => {
    const img = document.getElementById('picture');
    const c = document.createElement('canvas');
    [c.width, c.height] = [img.naturalWidth, img.naturalHeight];
    const ctx = c.getContext('2d');
    ctx.drawImage(img, 0, 0);
    const d = ctx.getImageData(0, 0, c.width, c.height).data;
    const px = (x, y) => d.slice((y * c.width + x) * 4, (y * c.width + x) * 4 + 3).join();
    const want = px(c.width - 41, 30);
    for (let y = 2; y < c.height - 2; y++) for (let x = 2; x < c.width - 48; x++) if (px(x, y) === want) return [x, y];
    return null;
  });
  if (top) {
    const [x, y] = await at(...top);
    await page.mouse.move(x, y);
    assert.match(await page.textContent('#readout'), / · density ≥ 20 strikes per km²$/);
  }
});

test('download gives the PNG on screen byte for byte, with a name that says what it shows', async () => {
  const q = `${DAY}&24&300-320&110-220-10-20`;
  await open(q);
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#download')]);
  assert.equal(download.suggestedFilename(), 'lightning_M_day_2026-07-15_3days_zoom1.png');
  const file = readFileSync(await download.path());
  const direct = await runCgi(program, q, { TZ: serverZone });
  assert.equal(direct.status, 200);
  assert.ok(file.equals(direct.body), 'the downloaded file is the program\u2019s picture');
  const shown = await page.evaluate(async () => Array.from(new Uint8Array(await (await fetch(document.getElementById('picture').src)).arrayBuffer())));
  assert.ok(Buffer.from(shown).equals(direct.body), 'the picture on screen is the program\u2019s picture');
});

test('copy link puts the readable link of the view on the clipboard', async () => {
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: baseUrl });
  await open(`${DAY}&2&300-320`);
  await page.click('#copy-link');
  await page.waitForFunction(() => document.getElementById('copied').textContent === 'link copied');
  const copied = await page.evaluate(() => navigator.clipboard.readText());
  assert.equal(copied, page.url());
  assert.equal(Q.buildQuery(stateOfLink(new URL(copied).search).state), `${DAY}&2&300-320`);
});

// ---- time ----

// Answers of the server carry this clock and zone, whatever the browser's
// are; the clock moves on by what the returned function is given.
async function serverClock(date, zone) {
  let ms = Date.parse(date);
  await page.route('**/*', async (route) => {
    try {
      const response = await route.fetch();
      const headers = { ...response.headers(), date: new Date(ms).toUTCString(), 'x-lgtmap-time-zone': zone };
      await route.fulfill({ response, headers });
    } catch {
      // The page went away (the test ended) while the answer was under way.
    }
  });
  return (advance) => (ms += advance);
}

test('"now" is the server\u2019s clock in the data\u2019s zone, whatever the browser\u2019s clock and zone', async () => {
  await newPage({ ...DESKTOP, timezoneId: 'America/New_York' });
  await page.clock.install({ time: new Date('2031-01-02T03:04:05Z') });
  await serverClock('Wed, 15 Jul 2026 09:00:30 GMT', 'Asia/Seoul');
  await page.goto(`${baseUrl}${pagePath}`);
  await page.waitForFunction(() => document.getElementById('picture').dataset.query);
  const first = await shownQuery();
  assert.equal(first.split('&').slice(0, 6).join('&'), 'N&M&R&202607151800&60&N');
  assert.match(await page.textContent('#asof'), /^Strikes 15 Jul 2026 17:00:00 to 18:00:59 · sensor network M · times in Asia\/Seoul \(UTC\+9\) · updated 18:00$/);
  assert.ok(await page.isChecked('#auto'), 'the first view follows now');
  await page.click('#earlier');
  await page.waitForFunction(() => document.getElementById('picture').dataset.query.includes('&202607151700&'));
  assert.ok(!(await page.isChecked('#auto')));
  await page.click('#now');
  await page.waitForFunction(() => document.getElementById('picture').dataset.query.includes('&202607151800&'));
});

test('follow now moves the time with the server clock every minute and keeps it in the link', async () => {
  await page.clock.install({ time: new Date('2001-03-04T05:06:30Z') });
  const advance = await serverClock('Wed, 04 Mar 2026 05:06:30 GMT', 'UTC');
  await open(HEAD);
  await page.check('#auto');
  await waitPicture('N&M&R&202603040506&60&N&150&80&600&640&600&640');
  assert.equal(new URL(page.url()).searchParams.get('follow'), '1');
  advance(60_000);
  await page.clock.fastForward('01:00');
  await waitPicture('N&M&R&202603040507&60&N&150&80&600&640&600&640');
  assert.match(await page.textContent('#asof'), / · updated 05:07$/);
  await page.reload();
  await waitPicture('N&M&R&202603040507&60&N&150&80&600&640&600&640');
  assert.ok(await page.isChecked('#auto'));
  await page.uncheck('#auto');
  await page.waitForFunction(() => !new URL(location.href).searchParams.has('follow'));
});

test('the step buttons and keys move the time by one window or one period; the slider picks a time', async () => {
  // Now lies after every time stepped to.
  await serverClock('Fri, 01 Jan 2027 12:00:00 GMT', serverZone);
  const cases = [
    [HEAD, '202607151700', '202607151900'],
    ['T&M&R&202607151800&10&N&150&80&600&640&600&640', '202607151700', '202607151900'],
    ['N&M&D&202607150000&2&N&150&80&600&640&600&640', '202607140000', '202607160000'],
    ['N&M&M&202607010000&0&N&150&80&600&640&600&640', '202606010000', '202608010000'],
    ['N&M&Y&202601010000&0&N&150&80&600&640&600&640', '202501010000', '202701010000'],
  ];
  for (const [q, earlier, later] of cases) {
    await open(q);
    await page.click('#earlier');
    await waitPicture(q.replace(/&\d{12}&/, `&${earlier}&`));
    await page.focus('#stage');
    await page.keyboard.press(']');
    await waitPicture(q);
    await page.click('#later');
    await waitPicture(q.replace(/&\d{12}&/, `&${later}&`));
  }
  await serverClock('Wed, 15 Jul 2026 09:00:30 GMT', 'Asia/Seoul');
  await open(HEAD);
  await page.$eval('#slider', (el) => {
    el.value = '-6';
    el.dispatchEvent(new Event('input'));
    el.dispatchEvent(new Event('change'));
  });
  await waitPicture(HEAD.replace('202607151800', '202607151700'));
});

test('the animation plays preloaded frames, pauses, steps, scrubs, and works for days', async () => {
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
    if (frames.includes(q)) {
      seen.add(q);
      assert.equal(field, q);
    }
    await page.waitForTimeout(100);
  }
  assert.deepEqual([...seen].sort(), frames);
  await page.click('#p-play');
  assert.equal(await page.textContent('#p-play'), 'play');
  await page.$eval('#p-scrub', (el) => {
    el.value = '0';
    el.dispatchEvent(new Event('input'));
  });
  assert.equal(await shownQuery(), frames[0]);
  await page.click('#p-next');
  assert.equal(await shownQuery(), frames[1]);
  assert.match(await page.textContent('#asof'), /16:50:00 to 17:50:59/);
  await page.click('#p-prev');
  await page.click('#p-prev');
  assert.equal(await shownQuery(), frames[2]);
  await page.click('#p-close');
  await waitPicture(HEAD);
  assert.ok(await page.isHidden('#player'));
  await open(DAY);
  await page.fill('#loop-frames', '3');
  await page.click('#loop');
  await page.waitForSelector('#player:not([hidden])');
  await page.click('#p-play');
  await page.$eval('#p-scrub', (el) => {
    el.value = '0';
    el.dispatchEvent(new Event('input'));
  });
  assert.equal(await shownQuery(), DAY.replace('202607150000', '202607130000'));
});

// ---- loading ----

// Holds the program's answers (or, at statPath, the numbers') to chosen
// queries until released.
async function holdAnswers(queries, where = cgiPath) {
  const gates = new Map(
    queries.map((q) => {
      let release;
      const promise = new Promise((r) => (release = r));
      return [q, { promise, release }];
    }),
  );
  await page.route(
    (url) => url.pathname === where,
    async (route) => {
      const gate = gates.get(new URL(route.request().url()).search.slice(1));
      if (gate) await gate.promise;
      await route.continue().catch(() => {}); // an aborted request has no one to answer
    },
  );
  return (q) => gates.get(q).release();
}

test('while a picture loads the previous one stays and the indicator says so', async () => {
  await open(HEAD);
  const next = `${HEAD}&2&300-320`;
  const release = await holdAnswers([next]);
  await clickPixel(300, 320);
  await page.waitForFunction(() => document.getElementById('loading').textContent === 'loading map…');
  assert.equal(await page.getAttribute('#stage', 'aria-busy'), 'true');
  assert.equal(await page.inputValue('#query'), next);
  assert.equal(await shownQuery(), HEAD);
  release(next);
  await waitPicture(next);
});

test('a click on a picture still on screen while another loads counts on the one seen', async () => {
  await open(HEAD);
  const first = `${HEAD}&2&300-320`;
  const second = `${HEAD}&2&100-50`;
  const release = await holdAnswers([first, second]);
  await clickPixel(300, 320);
  await page.waitForFunction(() => document.getElementById('loading').textContent);
  await clickPixel(100, 50);
  assert.equal(await page.inputValue('#query'), second);
  release(second);
  await waitPicture(second);
  release(first);
  await page.waitForTimeout(300); // a late answer to the first query must not replace the picture
  assert.equal(await shownQuery(), second);
});

test('going back to the picture on screen drops the answer still under way', async () => {
  await open(HEAD);
  const next = `${HEAD}&2&300-320`;
  const release = await holdAnswers([next]);
  await clickPixel(300, 320);
  await page.waitForFunction(() => document.getElementById('loading').textContent);
  await page.goBack();
  await page.waitForFunction(() => !document.getElementById('loading').textContent);
  assert.equal(await page.inputValue('#query'), HEAD);
  release(next);
  await page.waitForTimeout(300);
  assert.equal(await shownQuery(), HEAD);
});

// ---- the activity numbers ----

// Waits until the numbers on the page are the answer to the query.
async function waitNumbers(query) {
  await page.waitForFunction(
    (q) => {
      const a = document.getElementById('activity');
      return a?.dataset.query === q && !a.hasAttribute('aria-busy');
    },
    query,
    { timeout: WAIT_MS },
  );
}

const numbersOf = async (statQuery) => {
  const res = await fetch(`${baseUrl}${statPath}?${statQuery}`);
  assert.equal(res.status, 200, statQuery);
  return res.json();
};
const barsShown = () =>
  page.$$eval('#histogram .bar', (bars) => bars.map((b) => [b.dataset.time, Number(b.dataset.count), b.classList.contains('fault')]));
const total = (bars) => bars.reduce((n, b) => n + b[1], 0);

test('the counts and the histogram show the numbers of the view and follow a zoom, a time step and a bar\u2019s click', async () => {
  await open(DAY);
  await waitNumbers(DAY);
  const a = await numbersOf(DAY);
  assert.equal(await page.textContent('#counts'), `${A.count(a.total)} strikes in the 3 days · ${A.count(a.in_view)} in view`);
  assert.equal(await page.textContent('#hist-title'), 'Strikes per day in view');
  let bars = await barsShown();
  assert.deepEqual(bars, a.periods.map((p) => [A.stampOfAnswer(p.period), p.count, false]));
  assert.deepEqual(bars.map((b) => b[0]), ['202607130000', '202607140000', '202607150000']);
  assert.equal(total(bars), a.in_view);
  // A zoom: the same total, fewer in view, the bars of the new view.
  await clickPixel(300, 320);
  const zoomed = `${DAY}&2&300-320`;
  await waitPicture(zoomed);
  await waitNumbers(zoomed);
  const z = await numbersOf(zoomed);
  assert.ok(z.total === a.total && z.in_view < a.in_view, `${z.in_view} of ${z.total}`);
  bars = await barsShown();
  assert.equal(total(bars), z.in_view);
  assert.match(await page.textContent('#counts'), new RegExp(`· ${A.count(z.in_view)} in view$`));
  // A day earlier: the first day has no file in the demo tree.
  await page.click('#earlier');
  const earlier = zoomed.replace('202607150000', '202607140000');
  await waitPicture(earlier);
  await waitNumbers(earlier);
  bars = await barsShown();
  assert.deepEqual(bars.map((b) => [b[0], b[2]]), [['202607120000', true], ['202607130000', false], ['202607140000', false]]);
  assert.match(await page.getAttribute('#histogram .bar[data-index="0"]', 'title'), /^12 Jul 2026 · 0 strikes \(no file\)$/);
  // Real time: a bar a minute, 17:00 to 18:00; a click on one ends the window there.
  await open(HEAD);
  await waitNumbers(HEAD);
  const r = await numbersOf(HEAD);
  bars = await barsShown();
  assert.equal(bars.length, 61);
  assert.deepEqual([bars[0][0], bars[60][0]], ['202607151700', '202607151800']);
  assert.deepEqual(bars.map((b) => b[1]), r.minutes);
  assert.equal(await page.textContent('#hist-title'), 'Strikes per minute in view');
  // The newest strike is that of the day file read, later than the window.
  assert.equal(await page.textContent('#counts'), `${A.count(r.total)} strikes in the window · ${A.count(r.in_view)} in view · newest strike 23:56`);
  await page.click('#histogram .bar[data-index="30"]');
  const moved = HEAD.replace('202607151800', '202607151730');
  await waitPicture(moved);
  await waitNumbers(moved);
  assert.equal((await barsShown())[60][0], '202607151730');
  // The keyboard: arrows choose a bar (the map does not pan), Enter goes there.
  await page.focus('#histogram');
  await page.keyboard.press('ArrowLeft');
  await page.keyboard.press('ArrowLeft');
  assert.match(await page.textContent('#hist-note'), /^17:29 · \d+ strikes?$/);
  await page.keyboard.press('Enter');
  await waitPicture(HEAD.replace('202607151800', '202607151729'));
});

test('the numbers and the picture come on requests of their own: neither waits for the other, a stale answer is dropped', async () => {
  await open(HEAD);
  await waitNumbers(HEAD);
  // The picture held: the numbers of the new view come all the same.
  const next = `${HEAD}&2&300-320`;
  const releasePicture = await holdAnswers([next]);
  await clickPixel(300, 320);
  await waitNumbers(next);
  assert.equal(await shownQuery(), HEAD);
  releasePicture(next);
  await waitPicture(next);
  await page.unrouteAll({ behavior: 'ignoreErrors' });
  // The numbers held: the picture comes; a later view's numbers win over
  // the held ones when these arrive at last.
  const first = `${HEAD}&22&300-320&100-50`;
  const releaseNumbers = await holdAnswers([first], statPath);
  await clickPixel(100, 50);
  await waitPicture(first);
  assert.equal(await page.getAttribute('#activity', 'aria-busy'), 'true');
  assert.equal(await page.getAttribute('#activity', 'data-query'), next);
  await page.click('#earlier');
  const second = first.replace('202607151800', '202607151700');
  await waitNumbers(second);
  releaseNumbers(first);
  await page.waitForTimeout(300);
  assert.equal(await page.getAttribute('#activity', 'data-query'), second);
  assert.equal((await barsShown())[60][0], '202607151700');
});

test('following now, the counts line says how long ago the newest strike was, by the server\u2019s clock', async () => {
  // The demo's last strike of network M is at 23:56 on 15 July; the server says 00:05:30 on the 16th.
  await page.clock.install({ time: new Date('2001-03-04T05:06:30Z') });
  const advance = await serverClock('Wed, 15 Jul 2026 15:05:30 GMT', 'Asia/Seoul');
  const q = 'N&M&R&202607160000&60&N&150&80&600&640&600&640';
  await open(q);
  await waitNumbers(q);
  assert.match(await page.textContent('#counts'), / in view · newest strike 23:56$/);
  await page.check('#auto');
  const now = q.replace('202607160000', '202607160005');
  await waitNumbers(now);
  await waitPicture(now); // every answer of this minute is in before the server's clock moves on
  assert.match(await page.textContent('#counts'), / in view · newest strike 9 min ago$/);
  advance(60_000);
  await page.clock.fastForward('01:00');
  await waitNumbers(q.replace('202607160000', '202607160006'));
  assert.match(await page.textContent('#counts'), / in view · newest strike 10 min ago$/);
});

// The strikes of a real-time window in the demo's raw day file: [lat, lon].
function rawStrikes(day, from, to) {
  const file = path.join(demoRoot, `DATA/INPUT/LGT/${day.slice(0, 4)}/LGT_QNV_${day}.asc`);
  const out = [];
  for (const line of readFileSync(file, 'utf8').split('\n')) {
    const f = line.trim().split(/\s+/);
    if (f.length < 4) continue;
    const hhmm = f[1].slice(0, 5);
    if (hhmm >= from && hhmm <= to) out.push([Number(f[2]), Number(f[3])]);
  }
  return out;
}

// Great-circle km and initial bearing on the projection's sphere.
function kmAndBearing([lat1, lon1], [lat2, lon2]) {
  const r = Math.PI / 180;
  const [p1, p2, dl] = [lat1 * r, lat2 * r, (lon2 - lon1) * r];
  const h = Math.sin((p2 - p1) / 2) ** 2 + Math.cos(p1) * Math.cos(p2) * Math.sin(dl / 2) ** 2;
  const km = 2 * 6371.009 * Math.asin(Math.sqrt(h));
  const b = Math.atan2(Math.sin(dl) * Math.cos(p2), Math.cos(p1) * Math.sin(p2) - Math.sin(p1) * Math.cos(p2) * Math.cos(dl)) / r;
  return [km, (b + 360) % 360];
}

const COMPASS = ['N', 'NNE', 'NE', 'ENE', 'E', 'ESE', 'SE', 'SSE', 'S', 'SSW', 'SW', 'WSW', 'W', 'WNW', 'NW', 'NNW'];

test('activity near me: the browser\u2019s location gives the distance and compass bearing of the nearest strikes', async () => {
  const here = [35.54, 129.31]; // Ulsan, east of the storms of 17:50 to 18:00
  await newPage({ ...DESKTOP, geolocation: { latitude: here[0], longitude: here[1] }, permissions: ['geolocation'] });
  const q = 'N&M&R&202607151800&10&N&150&80&600&640&600&640';
  await open(q);
  await page.waitForFunction(() => /: (nearest|no) /.test(document.getElementById('near').textContent));
  await waitNumbers(q);
  assert.equal(await page.getAttribute('#activity', 'data-stat-query'), `${q}&lat=35.54&lon=129.31`);
  const text = await page.textContent('#near');
  const m = /^From your location \(35\.540° N, 129\.310° E\): nearest activity (\d+) km ([a-z-]+) \((\d+)°\)$/.exec(text);
  assert.ok(m, text);
  const [km, words, bearing] = [Number(m[1]), m[2], Number(m[3])];
  // Against the strikes themselves: none nearer than a cell's half diagonal
  // (1.4 km) and the rounding below that distance, and one at that distance
  // in that direction.
  const strikes = rawStrikes('20260715', '17:50', '18:00').map((s) => kmAndBearing(here, s));
  assert.ok(strikes.length > 1000, `${strikes.length} strikes`);
  const nearest = Math.min(...strikes.map((s) => s[0]));
  assert.ok(km >= nearest - 2 && km > 50, `${km} km, the nearest strike ${nearest.toFixed(1)} km`);
  const turn = (a, b) => Math.abs(((a - b + 540) % 360) - 180);
  assert.ok(strikes.some(([d, b]) => Math.abs(d - km) <= 2 && turn(b, bearing) <= 3), `no strike ${km} km at ${bearing}°`);
  assert.equal(words, A.compassWords(COMPASS[Math.round(bearing / 22.5) % 16]));
  // The location's mark sits on its pixel.
  const [px, py] = G.pixelOfLonLat(Q.parseQuery(q), here[1], here[0]);
  const [x, y] = await at(px, py);
  const box = await page.$eval('#point-mark', (e) => (e.hidden ? null : e.getBoundingClientRect().toJSON()));
  assert.ok(box && Math.abs(box.x + box.width / 2 - x) <= 1.5 && Math.abs(box.y + box.height / 2 - y) <= 1.5, JSON.stringify(box));
  // A window without strikes has none near.
  const empty = 'N&M&R&202607100300&10&N&150&80&600&640&600&640';
  await open(empty);
  await page.waitForFunction(() => /: no activity/.test(document.getElementById('near').textContent));
  assert.equal(await page.textContent('#near'), 'From your location (35.540° N, 129.310° E): no activity anywhere on the map in this window');
  assert.equal(await page.textContent('#counts'), '0 strikes in the window · 0 in view');
});

test('a point picked on the map gives its nearest activity and does not zoom; Escape stops the picking', async () => {
  const q = `${DAY}&2&300-320`;
  await open(q);
  await waitNumbers(q);
  await page.click('#pick-point');
  assert.equal(await page.getAttribute('#pick-point', 'aria-pressed'), 'true');
  await page.focus('#stage');
  await page.keyboard.press('Escape');
  assert.equal(await page.getAttribute('#pick-point', 'aria-pressed'), 'false');
  await page.click('#pick-point');
  await clickPixel(200, 100);
  const [lon, lat] = G.lonLatOfPixel(Q.parseQuery(q), 200, 100);
  const sq = A.statQuery(q, { lat, lon });
  await page.waitForFunction((want) => document.getElementById('activity').dataset.statQuery === want, sq);
  await waitNumbers(q);
  await expectNoChange(q);
  const a = await numbersOf(sq);
  assert.ok(a.nearest, sq);
  assert.equal(await page.textContent('#near'), `From the picked point (${G.lonLatText([lon, lat])}): ${A.nearestText(a.nearest, 'D')}`);
  // The point stays for the next view, until cleared.
  await page.click('#zoom-out');
  await waitNumbers(DAY);
  assert.equal(await page.getAttribute('#activity', 'data-stat-query'), A.statQuery(DAY, { lat, lon }));
  await page.click('#clear-point');
  await page.waitForFunction((d) => document.getElementById('activity').dataset.statQuery === d, DAY);
  assert.equal(await page.textContent('#near'), '');
  assert.ok(await page.isHidden('#point-mark'));
  // On a phone a tap picks the point.
  await newPage(PHONE);
  const small = 'N&M&D&202607150000&2&N&150&80&600&640&330&352';
  await open(small);
  await page.tap('#pick-point');
  await page.touchscreen.tap(...(await at(165, 176)));
  await page.waitForFunction(() => /^From the picked point .*: /.test(document.getElementById('near').textContent) &&
    !/measuring/.test(document.getElementById('near').textContent));
  await expectNoChange(small);
});

// ---- the phone ----

async function touchPoints(cdp, type, points) {
  await cdp.send('Input.dispatchTouchEvent', { type, touchPoints: points.map(([x, y], id) => ({ x, y, id })) });
}

// Two fingers from a spread to another about a centre, in client pixels.
async function pinchAt(cx, cy, from, to) {
  const cdp = await context.newCDPSession(page);
  await touchPoints(cdp, 'touchStart', [[cx - from, cy], [cx + from, cy]]);
  for (let k = 1; k <= 6; k++) {
    const d = from + ((to - from) * k) / 6;
    await touchPoints(cdp, 'touchMove', [[cx - d, cy], [cx + d, cy]]);
  }
  await touchPoints(cdp, 'touchEnd', []);
  await cdp.detach();
}

test('phone: the first view puts the map first, full width, at the picture\u2019s own size, with touch hints', async () => {
  await newPage(PHONE);
  await page.goto(`${baseUrl}${pagePath}`);
  await page.waitForFunction(() => document.getElementById('picture').naturalWidth > 0 && !document.getElementById('loading').textContent);
  const [nw, rect, vw] = await page.$eval('#picture', (img) => [img.naturalWidth, img.getBoundingClientRect().toJSON(), innerWidth]);
  assert.equal(rect.width, nw, 'the picture is not scaled: its legend and names stay readable');
  assert.ok(nw <= vw && nw > vw - 60, `picture ${nw} in ${vw}`);
  assert.ok(rect.top < 250 && rect.bottom <= 844, `map on screen: ${JSON.stringify(rect)}`);
  const controls = await page.$eval('#controls', (c) => c.getBoundingClientRect().top);
  assert.ok(controls > rect.bottom, 'the controls come after the map');
  assert.match(await page.textContent('#hint'), /pinch or double-tap to zoom/);
  assert.equal(await page.$eval('#stage', (s) => getComputedStyle(s).touchAction), 'none');
  assert.equal(await page.$eval('body', (b) => getComputedStyle(b).touchAction), 'auto', 'the page keeps its own pinch outside the map');
  assert.doesNotMatch(await page.getAttribute('meta[name="viewport"]', 'content'), /user-scalable|maximum-scale/);
});

test('phone: a pinch zooms in and out about its centre as one step, a double tap zooms in, a drag pans', async () => {
  await newPage(PHONE);
  const q = 'N&M&D&202607150000&2&N&150&80&600&640&330&352';
  await open(q);
  const [cx, cy] = await at(100, 120);
  await pinchAt(cx, cy, 30, 90);
  await page.waitForFunction((b) => document.getElementById('picture').dataset.query !== b && !document.getElementById('loading').textContent, q);
  const zin = await shownQuery();
  const s = Q.parseQuery(zin);
  const v = Q.replayView(s);
  assert.equal(v.depth, 1, zin);
  // The point under the fingers stays there (within a view unit).
  const was = [100 * (600 / 330), 120 * (640 / 352)];
  assert.ok(Math.abs((was[0] - v.orgX) / v.scaleX - 100) <= 3 && Math.abs((was[1] - v.orgY) / v.scaleY - 120) <= 3, zin);
  await waitPicture(zin);
  await pinchAt(cx, cy, 90, 30);
  await waitPicture(q);
  await page.touchscreen.tap(...(await at(165, 176)));
  assert.match(await page.textContent('#readout'), /° N, .*° E · /);
  await page.waitForTimeout(DOUBLE_TAP_GAP);
  const [tx, ty] = await at(165, 176);
  await page.touchscreen.tap(tx, ty);
  await page.touchscreen.tap(tx, ty);
  await page.waitForFunction((b) => document.getElementById('picture').dataset.query !== b && !document.getElementById('loading').textContent, q);
  const tapped = Q.replayView(Q.parseQuery(await shownQuery()));
  // Zoomed in once, centred on the tapped point (at this size the page sends
  // a short history of its own: the program alone would clamp the window
  // against the picture's size).
  assert.equal(tapped.depth, 1);
  assert.ok(Math.abs(tapped.orgX + tapped.sizeX / 2 - 165 * (600 / 330)) <= 2, JSON.stringify(tapped));
  assert.ok(Math.abs(tapped.orgY + tapped.sizeY / 2 - 176 * (640 / 352)) <= 2, JSON.stringify(tapped));
  const before = await shownQuery();
  const cdp = await context.newCDPSession(page);
  await touchPoints(cdp, 'touchStart', [[tx, ty]]);
  for (let k = 1; k <= 5; k++) await touchPoints(cdp, 'touchMove', [[tx + 8 * k, ty + 4 * k]]);
  await touchPoints(cdp, 'touchEnd', []);
  await page.waitForFunction((b) => document.getElementById('picture').dataset.query !== b && !document.getElementById('loading').textContent, before);
  const moved = Q.replayView(Q.parseQuery(await shownQuery()));
  assert.equal(moved.depth, 1);
  assert.ok(Math.abs(tapped.orgX - moved.orgX - 40 * tapped.scaleX) <= 2 && Math.abs(tapped.orgY - moved.orgY - 20 * tapped.scaleY) <= 2, JSON.stringify(moved));
});
const DOUBLE_TAP_GAP = 700;

// ---- the page's findings of storm watchers ----

const SIZES = [['desktop', DESKTOP], ['phone', PHONE]];
// The demo's newest minute, 15 Jul 2026 18:00 in Seoul, as the server's clock.
const SEOUL_18H = 'Wed, 15 Jul 2026 09:00:30 GMT';

test('the counts and the histogram of an animation are those of the frame on screen', async () => {
  const day = 'N&M&D&202607150000&0&N&150&80&600&640&600&640';
  await open(day);
  await page.fill('#loop-frames', '3');
  await page.click('#loop');
  await page.waitForSelector('#player:not([hidden])');
  await page.click('#p-play');
  for (const index of [0, 2, 1]) {
    await page.$eval('#p-scrub', (el, i) => {
      el.value = String(i);
      el.dispatchEvent(new Event('input'));
    }, index);
    const frame = await shownQuery();
    assert.equal(await page.getAttribute('#activity', 'data-query'), frame);
    const a = await numbersOf(frame);
    assert.equal(await page.textContent('#counts'), `${A.count(a.total)} strikes in the day · ${A.count(a.in_view)} in view`);
    assert.equal(total(await barsShown()), a.in_view);
  }
  // Closed: the view's own numbers again.
  await page.click('#p-close');
  await waitNumbers(day);
});

for (const [name, size] of SIZES) {
  test(`${name}: "later" stops at now, disabled with a word why; the slider ends at now`, async () => {
    await newPage(size);
    await serverClock(SEOUL_18H, 'Asia/Seoul');
    const disp = name === 'phone' ? '330&352' : '600&640';
    const q = (t) => `N&M&R&${t}&60&N&150&80&600&640&${disp}`;
    await open(q('202607151730'));
    assert.ok(!(await page.isDisabled('#later')));
    await page.click('#later');
    await waitPicture(q('202607151800'));
    assert.ok(await page.isDisabled('#later'));
    assert.equal(await page.textContent('#later'), 'latest window');
    assert.match(await page.getAttribute('#later', 'title'), /no window later/);
    await page.focus('#stage');
    await page.keyboard.press(']');
    await expectNoChange(q('202607151800'));
    assert.equal(await page.inputValue('#slider'), '0');
    const dayQ = `N&M&D&202607150000&0&N&150&80&600&640&${disp}`;
    await open(dayQ);
    assert.ok(await page.isDisabled('#later'), 'today is the latest day');
    assert.equal(await page.textContent('#later'), 'latest day');
    await page.click('#earlier');
    await waitPicture(dayQ.replace('20260715', '20260714'));
    assert.ok(!(await page.isDisabled('#later')));
  });
}

test('after a zoom with the pointer still on the map, the readout is that of the new view', async () => {
  const q = `${DAY}&2&300-320`;
  await open(q);
  await page.mouse.move(...(await at(100, 120)));
  const before = await page.textContent('#readout');
  assert.ok(before.startsWith(G.lonLatText(G.lonLatOfPixel(Q.parseQuery(q), 100, 120))), before);
  await page.keyboard.press('+');
  await page.waitForFunction((b) => document.getElementById('picture').dataset.query !== b && !document.getElementById('loading').textContent, q);
  const now = Q.parseQuery(await shownQuery());
  const after = await page.textContent('#readout');
  assert.ok(after.startsWith(G.lonLatText(G.lonLatOfPixel(now, 100, 120))), `${after} after ${before}`);
  assert.notEqual(after, before);
});

for (const [name, size] of SIZES) {
  test(`${name}: the map stays where it is while the as-of line and the counts change`, async () => {
    await newPage(size);
    const disp = name === 'phone' ? '330&352' : '600&640';
    const stageTop = () => page.$eval('#stage', (e) => e.getBoundingClientRect().top + window.scrollY);
    const views = [`N&M&D&202607150000&2&N&150&80&600&640&${disp}`, `N&M&R&202607151800&60&N&150&80&600&640&${disp}`,
      `L&M&R&202607100300&10&N&150&80&600&640&${disp}`, `N&M&Y&202601010000&0&N&150&80&600&640&${disp}`];
    const tops = [];
    for (const v of views) {
      // Held numbers: the counts line empty, then filled.
      const release = await holdAnswers([v], statPath);
      await page.goto(pageUrl(v));
      await waitPicture(v);
      tops.push(await stageTop());
      release(v);
      await waitNumbers(v);
      tops.push(await stageTop());
      await page.unrouteAll({ behavior: 'ignoreErrors' });
    }
    assert.equal(new Set(tops).size, 1, `the map's top: ${tops}`);
  });
}

test('the slider follows a time further back than its reach, and says what it spans', async () => {
  await serverClock('Fri, 18 Dec 2026 03:00:30 GMT', 'Asia/Seoul');
  await open(HEAD);
  const [value, min] = [Number(await page.inputValue('#slider')), Number(await page.getAttribute('#slider', 'min'))];
  assert.ok(value > min && value < 0, `slider at ${value} of ${min} to 0`);
  assert.match(await page.textContent('#slider-label'), /^24 hours to 16 Jul 2026 \d\d:\d\d$/);
  await page.$eval('#slider', (el) => {
    el.value = String(Number(el.value) - 6);
    el.dispatchEvent(new Event('input'));
    el.dispatchEvent(new Event('change'));
  });
  await waitPicture(HEAD.replace('202607151800', '202607151700'));
  assert.match(await page.textContent('#slider-label'), /^24 hours to 16 Jul 2026/, 'the same reach while the time lies in it');
});

test('a refused date says the range in the user\u2019s format and goes once a valid time comes', async () => {
  await newPage({ ...DESKTOP, locale: 'en-GB' });
  await open(DAY);
  await page.fill('#time', '');
  await page.dispatchEvent('#time', 'change');
  assert.equal(await page.textContent('#time-error'), 'a date from 1 Jan 1900 to 31 Dec 2099');
  await page.click('#earlier');
  await waitPicture(DAY.replace('202607150000', '202607140000'));
  assert.equal(await page.textContent('#time-error'), '');
  assert.equal(await page.inputValue('#time'), '2026-07-14');
  assert.equal(await page.getAttribute('#time', 'aria-invalid'), null);
});

test('the animation keeps each kind\u2019s spacing, names days without a clock time, and a click while playing acts on the frame shown', async () => {
  await open(HEAD);
  await page.fill('#loop-step', '5');
  await page.selectOption('#period', 'D');
  await waitPicture('N&M&D&202607150000&0&N&150&80&600&640&600&640');
  assert.equal(await page.inputValue('#loop-step'), '1');
  assert.ok(!(await page.isDisabled('#loop-step')));
  assert.equal(await page.textContent('#loop-unit'), 'days');
  await page.fill('#loop-step', '2');
  await page.fill('#loop-frames', '2');
  await page.click('#loop');
  await page.waitForSelector('#player:not([hidden])');
  await page.click('#p-play');
  await page.$eval('#p-scrub', (el) => {
    el.value = '0';
    el.dispatchEvent(new Event('input'));
  });
  assert.equal(await page.textContent('#frame-label'), '13 Jul 2026  (1 / 2)');
  await page.click('#p-close');
  await page.selectOption('#period', 'R');
  await page.waitForFunction(() => document.getElementById('picture').dataset.query.split('&')[2] === 'R');
  assert.equal(await page.inputValue('#loop-step'), '5');
  // While playing, slowly: a click zooms the frame on screen.
  await open(HEAD);
  await page.fill('#loop-frames', '3');
  await page.fill('#loop-step', '10');
  await page.$eval('#p-speed', (el) => (el.value = '1200')); // the player's controls show once it plays
  await page.click('#loop');
  await page.waitForSelector('#player:not([hidden])');
  await page.waitForFunction(() => document.getElementById('frame-label').textContent.includes('(2 / 3)'));
  const time = Q.parseQuery(await shownQuery()).time;
  await clickPixel(300, 320);
  await waitPicture(`${HEAD.replace('202607151800', time)}&2&300-320`);
  assert.equal(time, '202607151750');
  assert.ok(await page.isHidden('#player'));
});

test('phone: the histogram says tap, and box mode draws a box with a finger', async () => {
  await newPage(PHONE);
  const q = 'N&M&D&202607150000&2&N&150&80&600&640&330&352';
  await open(q);
  await waitNumbers(q);
  assert.match(await page.textContent('#hist-note'), /^Tap a bar /);
  await page.check('input[name="mode"][value="box"]');
  await page.$eval('#stage', (e) => e.scrollIntoView()); // the radio lies below the map
  const [ax, ay] = await at(60, 60);
  const [bx, by] = await at(160, 170);
  const cdp = await context.newCDPSession(page);
  await touchPoints(cdp, 'touchStart', [[ax, ay]]);
  for (let k = 1; k <= 6; k++) await touchPoints(cdp, 'touchMove', [[ax + ((bx - ax) * k) / 6, ay + ((by - ay) * k) / 6]]);
  assert.ok(await page.isVisible('#band'), 'the box is drawn under the finger');
  await touchPoints(cdp, 'touchEnd', []);
  await cdp.detach();
  await page.waitForFunction((b) => document.getElementById('picture').dataset.query !== b && !document.getElementById('loading').textContent, q);
  const steps = (await shownQuery()).split('&').slice(12);
  assert.equal(steps[0], '4', steps.join('&'));
});

for (const [name, size] of SIZES) {
  test(`${name}: "fit to window" stays chosen and follows the window, with no size listed twice`, async () => {
    await newPage(size);
    await page.goto(`${baseUrl}${pagePath}`);
    await page.waitForFunction(() => document.getElementById('picture').naturalWidth > 0 && !document.getElementById('loading').textContent);
    assert.equal(await page.inputValue('#size'), 'fit');
    const texts = await page.$$eval('#size option', (o) => o.map((x) => x.textContent.replace(/^fit to window \((.*)\)$/, '$1')));
    assert.equal(new Set(texts).size, texts.length, texts.join(' | '));
    const first = await page.$eval('#picture', (img) => img.naturalWidth);
    await page.setViewportSize(name === 'phone' ? { width: 300, height: 740 } : { width: 800, height: 600 });
    await page.waitForFunction((w) => {
      const img = document.getElementById('picture');
      return img.naturalWidth !== w && !document.getElementById('loading').textContent;
    }, first);
    const [nw, rect, vw] = await page.$eval('#picture', (img) => [img.naturalWidth, img.getBoundingClientRect(), innerWidth]);
    assert.ok(nw < first && rect.right <= vw, `${first} then ${nw} in ${vw}`);
    assert.equal(await page.inputValue('#size'), 'fit');
    assert.equal(await page.$eval('#size option[value="fit"]', (o) => o.textContent), `fit to window (${nw - 46} × ${(await shownQuery()).split('&')[11]})`);
  });
}

for (const [name, size] of SIZES) {
  test(`${name}: a link the page cannot read says which part it refused and what it shows instead`, async () => {
    await newPage(size);
    await page.goto(`${baseUrl}${pagePath}?net=M&period=month&time=2026-13&months=1`);
    await page.waitForFunction(() => document.getElementById('picture').naturalWidth > 0);
    assert.ok(await page.isVisible('#link-note'));
    assert.match(await page.textContent('#link-note'), /^This link's time \(“2026-13”\) could not be read, so the page shows the whole map, the last hour up to now, following now\.$/);
    assert.ok(await page.isChecked('#auto'));
    await open(HEAD);
    assert.ok(await page.isHidden('#link-note'));
  });
}

test('follow now updates just after each minute of the server\u2019s clock', async () => {
  await page.clock.install({ time: new Date('2001-03-04T05:06:30Z') });
  await serverClock('Wed, 04 Mar 2026 05:06:30 GMT', 'UTC');
  await open(HEAD);
  await page.check('#auto');
  await waitPicture('N&M&R&202603040506&60&N&150&80&600&640&600&640');
  await page.clock.runFor(25_000);
  await expectNoChange('N&M&R&202603040506&60&N&150&80&600&640&600&640');
  await page.clock.runFor(8_000); // 05:07:03 by the server's clock
  await waitPicture('N&M&R&202603040507&60&N&150&80&600&640&600&640');
});

// ---- lightning layers, range rings and the nearby-strike alert ----

test('the page\u2019s legend is that of what the picture shows: density classes, age steps or both; the readout names a mark\u2019s age', async () => {
  const legendOf = (list) =>
    page.$$eval(`#${list} li`, (li) => li.map((l) => [l.textContent.trim(), getComputedStyle(l.firstChild).backgroundColor]));
  const AGES = ['under 5', '5 to 10', '10 to 20', '20 to 40', '40 to 60', '60 or more'];
  const strikes = `${HEAD}&2&300-300&show=strikes`;
  await open(strikes);
  assert.ok(await page.isHidden('#legend-classes'));
  assert.ok(await page.isHidden('#legend-title'));
  assert.ok(await page.isVisible('#age-legend'));
  const ages = await legendOf('age-steps');
  assert.deepEqual(ages.map((a) => a[0]), AGES);
  assert.equal(new Set(ages.map((a) => a[1])).size, 6, 'six colours read from the picture');
  assert.equal(ages[0][1], 'rgb(232, 0, 28)');
  assert.match(await page.getAttribute('#picture', 'alt'), /^Lightning strikes by age: /);
  // A strike of the window's last minutes is a mark of the newest step at
  // the centre pixel of its cell, and the readout there says so (station
  // names, drawn over the marks, may cover a few).
  const view = Q.replayView(Q.parseQuery(strikes));
  const newest = rawStrikes('20260715', '17:57', '18:00')
    .map(([lat, lon]) => {
      const [vx, vy] = G.viewPointOfGrid(...G.gridOf(lon, lat).map((v) => Math.floor(v) + 0.5));
      return [Math.floor((vx - view.orgX) / view.scaleX), Math.floor((vy - 1 - view.orgY) / view.scaleY)];
    })
    .filter(([x, y]) => x > 20 && y > 20 && x < 560 && y < 600);
  assert.ok(newest.length > 20, `${newest.length} strikes`);
  let said = 0;
  for (const [x, y] of newest.slice(0, 20)) {
    await page.mouse.move(...(await at(x, y)));
    said += / · strikes under 5 minutes old$/.test(await page.textContent('#readout'));
  }
  assert.ok(said >= 18, `${said} of 20 marks`);

  // Both: the classes and the steps, each with its colours from the picture.
  await open(`${HEAD}&2&300-300&show=both`);
  assert.ok(await page.isVisible('#legend-classes') && await page.isVisible('#age-legend'));
  const classes = await legendOf('legend-classes');
  assert.equal(new Set(classes.map((l) => l[1])).size, 9);
  assert.equal(classes[0][1], 'rgb(128, 30, 132)');
  assert.deepEqual(await legendOf('age-steps'), ages);
  // Days have no marks: the density's legend alone.
  await open(DAY);
  assert.ok(await page.isVisible('#legend-classes') && await page.isHidden('#age-legend'));
  // An empty window says so in every mode.
  await open('N&M&R&202607100300&10&N&150&80&600&640&600&640&show=strikes');
  assert.ok(await page.isVisible('#empty'));
  // On a phone the age steps sit under the map in a row, readable. A
  // screen of 3 dots a pixel is told why the picture is enlarged.
  assert.ok(await page.isHidden('#size-note'));
  await newPage({ ...PHONE, deviceScaleFactor: 3 });
  await open('N&M&R&202607151800&60&N&150&80&600&640&330&352&show=both');
  const [img, key] = await Promise.all(['#picture', '#age-legend'].map((s) => page.$eval(s, (e) => e.getBoundingClientRect().toJSON())));
  assert.ok(key.top >= img.bottom && key.right <= 390 && key.height < 120, JSON.stringify(key));
  assert.match(await page.textContent('#size-note'), /^This screen packs 3 dots into each pixel, .* station names and legend 3 times smaller\.$/);
});

test('the layer and threshold controls put show and min into the query, the link and the numbers\u2019 query; days turn the layer control off', async () => {
  await open(HEAD);
  await page.selectOption('#show', 'strikes');
  await waitPicture(`${HEAD}&show=strikes`);
  await page.fill('#min', '5');
  await page.press('#min', 'Enter');
  await waitPicture(`${HEAD}&min=5&show=strikes`);
  assert.match(new URL(page.url()).search, /&show=strikes&min=5$/);
  await waitNumbers(`${HEAD}&min=5&show=strikes`);
  assert.equal(await page.getAttribute('#activity', 'data-stat-query'), `${HEAD}&min=5`);
  // The numbers leave out the cells below the threshold, as the picture does.
  const [all, some] = await Promise.all([numbersOf(HEAD), numbersOf(`${HEAD}&min=5`)]);
  assert.ok(some.in_view < all.in_view && some.in_view > 0, `${some.in_view} of ${all.in_view}`);
  assert.equal(await page.textContent('#counts'), `${A.count(some.total)} strikes in the window · ${A.count(some.in_view)} in view · newest strike 23:56`);
  // A day: no marks, the threshold kept; back to real time, density.
  await page.selectOption('#period', 'D');
  await waitPicture('N&M&D&202607150000&0&N&150&80&600&640&600&640&min=5');
  assert.ok(await page.isDisabled('#show'));
  assert.ok(await page.isVisible('#show-note'));
  await page.fill('#min', '');
  await page.press('#min', 'Enter');
  await waitPicture('N&M&D&202607150000&0&N&150&80&600&640&600&640');
  assert.equal(await page.getAttribute('#min', 'placeholder'), 'any');
});

// The numbers program's answers as a feeder makes them: the real answer of
// each query, its counts within the radii those of the strikes fed so far
// ({hhmm, km}, times in Seoul) up to the query's last minute.
async function feedWithin(advance, fed) {
  await page.route(`**${statPath}?*`, async (route) => {
    try {
      const response = await route.fetch();
      const answer = await response.json();
      const end = decodeURIComponent(new URL(route.request().url()).search).split('&')[3].slice(8);
      const now = fed.filter((s) => s.hhmm.replace(':', '') <= end);
      answer.within = [10, 20, 50, 100].map((km) => {
        const inside = now.filter((s) => s.km <= km).map((s) => s.hhmm).sort();
        return { km, count: inside.length, newest: inside.length ? `2026-07-15T${inside.at(-1)}+09:00` : null };
      });
      const headers = { ...response.headers(), date: new Date(advance(0)).toUTCString(), 'x-lgtmap-time-zone': 'Asia/Seoul' };
      await route.fulfill({ response, headers, body: JSON.stringify(answer) });
    } catch {
      // The page went away while the answer was under way.
    }
  });
}

test('the nearby-strike alert fires once for a new strike within its radius, never for one outside it or already seen, and stops when switched off', async () => {
  await newPage({ ...DESKTOP, geolocation: { latitude: 36.5, longitude: 128.5 }, permissions: ['geolocation'] });
  // The page's notifications and tones, as calls; leave to notify is given when asked.
  await page.addInitScript(() => {
    const calls = (window.alertCalls = { asked: 0, notes: [], tones: 0 });
    window.Notification = class {
      static permission = 'default';
      static requestPermission() {
        calls.asked++;
        window.Notification.permission = 'granted';
        return Promise.resolve('granted');
      }
      constructor(title, { body }) {
        calls.notes.push(`${title}: ${body}`);
      }
    };
    window.AudioContext = class {
      currentTime = 0;
      destination = {};
      createOscillator() {
        calls.tones++;
        return { frequency: {}, connect() {}, start() {}, stop() {} };
      }
    };
  });
  await page.clock.install({ time: new Date('2001-03-04T05:06:30Z') });
  const advance = await serverClock(SEOUL_18H, 'Asia/Seoul');
  const fed = [{ hhmm: '17:59', km: 8 }]; // there before the alert is on
  await feedWithin(advance, fed);
  const q = (hhmm) => `N&M&R&20260715${hhmm.replace(':', '')}&60&N&150&80&600&640&600&640`;
  await page.goto(`${baseUrl}${pagePath}?net=M&period=realtime&time=2026-07-15T18:00&minutes=60&size=600x640&follow=1`);
  await waitPicture(q('18:00'));
  await page.click('#near-me');
  await page.waitForFunction(() => /^Within 10 km: 1 · 20 km: 1 /.test(document.getElementById('within').textContent));
  assert.ok(await page.isVisible('.range-ring[title="100 km"]'));
  await page.selectOption('#alert-radius', '20');
  await page.check('#alert-on');
  assert.equal(await page.textContent('#alert-status'), 'on: strikes newer than now within 20 km, while following now');
  const calls = () => page.evaluate(() => structuredClone(window.alertCalls));

  // Minute by minute: a switch before it, what is fed, whether it alerts.
  const minutes = [
    ['18:01', null, [{ hhmm: '18:01', km: 45 }], false], // outside the radius
    ['18:02', null, [{ hhmm: '18:02', km: 15 }], true], // inside: once
    ['18:03', null, [], false], // the same strike again: seen
    ['18:04', null, [{ hhmm: '18:04', km: 30 }, { hhmm: '18:03', km: 60 }], false],
    ['18:05', 'off', [], false],
    ['18:06', null, [{ hhmm: '18:06', km: 19 }], false], // off: never
    ['18:07', 'on', [], false], // on again: what is there is seen
    ['18:08', null, [{ hhmm: '18:08', km: 3 }], true],
  ];
  let fired = 0;
  for (const [hhmm, flip, strikes, alerts] of minutes) {
    if (flip === 'off') {
      await page.uncheck('#alert-on');
      assert.equal(await page.textContent('#alert-status'), 'alert off');
    } else if (flip === 'on') {
      await page.check('#alert-sound');
      await page.check('#alert-on');
    }
    fed.push(...strikes);
    advance(60_000);
    await page.clock.fastForward('01:00');
    await waitNumbers(q(hhmm));
    if (alerts) fired++;
    const c = await calls();
    assert.equal(c.notes.length, fired, `${hhmm}: ${JSON.stringify(c.notes)}`);
    if (alerts) {
      assert.equal(c.notes.at(-1), `Lightning nearby: Lightning within 20 km, ${hhmm}`);
      assert.equal(await page.textContent('#alert-status'), `Lightning within 20 km, ${hhmm} (alerted)`);
      assert.ok(await page.$eval('#alert-status', (e) => e.classList.contains('fired')));
    }
  }
  // Not following now, a window stepped to never alerts, and what it shows
  // is seen when following again.
  await page.uncheck('#auto');
  fed.push({ hhmm: '18:09', km: 2 });
  advance(60_000);
  await page.clock.fastForward('01:00');
  await page.click('#earlier');
  await waitNumbers(q('17:08'));
  await page.click('#later');
  await waitNumbers(q('18:08'));
  await page.click('#later');
  await waitNumbers(q('18:09'));
  await page.check('#auto');
  advance(60_000);
  await page.clock.fastForward('01:00');
  await waitNumbers(q('18:10'));
  const c = await calls();
  assert.equal(c.notes.length, fired, JSON.stringify(c.notes));
  assert.equal(c.asked, 1, 'leave to notify asked once');
  assert.equal(c.tones, 1, 'the tone only with the sound on');
});
