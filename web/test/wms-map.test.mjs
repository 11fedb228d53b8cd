// The web map page: its time positions (pure), then the page in headless
// Chromium over a lighttpd that runs the map service (LGT_WMS_CGI, the
// demo build's by default) over the demo tree. Screenshots go to
// LGT_SCREENSHOTS (default build/web-screens).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseExtent, positions, indexOf, isoMinute, MAX_POSITIONS } from '../js/wms-time.js';

const here = path.dirname(fileURLToPath(import.meta.url));
const webRoot = path.resolve(here, '..');
const program = path.resolve(process.env.LGT_WMS_CGI ?? path.join(webRoot, '..', 'build', 'demo', 'lgtwms.cgi'));
const shots = path.resolve(process.env.LGT_SCREENSHOTS ?? path.join(webRoot, '..', 'build', 'web-screens'));

test('extents: an interval and a list', () => {
  const rt = parseExtent('2026-07-13T00:00Z/2026-07-15T14:59Z/PT1M');
  assert.equal(rt.interval, true);
  assert.equal(isoMinute(rt.end), '2026-07-15T14:59Z');
  const hours = positions(rt, 60);
  assert.equal(hours.at(-1), '2026-07-15T14:59Z');
  assert.equal(hours.at(-2), '2026-07-15T13:59Z');
  assert.equal(hours[0], '2026-07-13T00:59Z');
  // From a time inside it; a time outside it is ignored.
  assert.equal(positions(rt, 10, '2026-07-14T09:00Z').at(-1), '2026-07-14T09:00Z');
  assert.equal(positions(rt, 10, '2030-01-01T00:00Z').at(-1), '2026-07-15T14:59Z');
  assert.equal(positions(rt, 1).length, MAX_POSITIONS);
  const days = parseExtent('2026-07-13,2026-07-14,2026-07-15');
  assert.deepEqual(positions(days), ['2026-07-13', '2026-07-14', '2026-07-15']);
  assert.deepEqual(parseExtent('').values, []);
  assert.equal(indexOf(['2026-07-13', '2026-07-15'], '2026-07-14'), 0);
  assert.equal(indexOf(['2026-07-13', '2026-07-15'], '2026-07-15'), 1);
  assert.equal(indexOf(['2026-07-13', '2026-07-15'], '2027'), 1);
});

function onPath(name) {
  try {
    return execFileSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' }).trim();
  } catch {
    return '';
  }
}

const chromiumPath = process.env.CHROMIUM ?? onPath('chromium');
const canBrowse = existsSync(program) && chromiumPath && onPath('lighttpd');
let server;
let browser;

before(async () => {
  if (!canBrowse) return;
  const { startLighttpd } = await import('./server.mjs');
  const { chromium } = await import('playwright-core');
  server = await startLighttpd({ webRoot, program, cgiPath: '/cgi-bin/lgtwms.cgi' });
  browser = await chromium.launch({ executablePath: chromiumPath, headless: true, args: ['--disable-gpu', '--no-first-run'] });
  mkdirSync(shots, { recursive: true });
});

after(async () => {
  await browser?.close();
  await server?.close();
});

// Painted (not transparent) pixels of the density tiles on screen.
async function paintedPixels(page) {
  return page.evaluate(() => {
    let n = 0;
    for (const img of document.querySelectorAll('img.leaflet-tile-loaded')) {
      if (!img.src.includes('LAYERS=M_') && !img.src.includes('layers=M_')) continue;
      const c = document.createElement('canvas');
      c.width = img.naturalWidth;
      c.height = img.naturalHeight;
      const g = c.getContext('2d');
      g.drawImage(img, 0, 0);
      const d = g.getImageData(0, 0, c.width, c.height).data;
      for (let k = 3; k < d.length; k += 4) n += d[k] > 0;
    }
    return n;
  });
}

test('the density layer over the map lines, stepped through time', { skip: !canBrowse && 'no demo map service, chromium or lighttpd' }, async () => {
  const context = await browser.newContext({ viewport: { width: 1100, height: 800 } });
  const page = await context.newPage();
  const tiles = [];
  page.on('request', (r) => r.url().includes('lgtwms.cgi') && tiles.push(r.url()));
  await page.goto(`${server.url}/map.html?layer=M_day`);
  await page.waitForFunction(() => document.body.dataset.loaded === 'M_day 2026-07-15', null, { timeout: 30_000 });
  assert.ok(tiles.some((u) => /LAYERS=maplines/i.test(u)), 'map lines requested');
  assert.ok(tiles.some((u) => /TIME=2026-07-15/.test(u)), 'the latest day by default');
  const day = await paintedPixels(page);
  assert.ok(day > 500, `painted pixels of the day: ${day}`);
  assert.equal(await page.$eval('#legend', (img) => img.complete && img.naturalWidth), 46);
  await page.screenshot({ path: path.join(shots, 'map-day.png') });

  await page.click('#earlier');
  await page.waitForFunction(() => document.body.dataset.loaded === 'M_day 2026-07-14', null, { timeout: 30_000 });
  assert.ok(tiles.some((u) => /TIME=2026-07-14/.test(u)));

  // The real-time layer at an hour of the demo's storms, then an hour earlier.
  await page.goto(`${server.url}/map.html?layer=M_realtime&time=2026-07-15T09:00Z`);
  await page.waitForFunction(() => document.body.dataset.loaded === 'M_realtime 2026-07-15T09:00Z', null, { timeout: 30_000 });
  assert.equal(await page.inputValue('#layer'), 'M_realtime');
  assert.ok(tiles.some((u) => /TIME=2026-07-15T09%3A00Z|TIME=2026-07-15T09:00Z/.test(u) && /DIM_WINDOW=60/.test(u)));
  const hour = await paintedPixels(page);
  assert.ok(hour > 50, `painted pixels of the hour: ${hour}`);
  await page.screenshot({ path: path.join(shots, 'map-realtime.png') });
  await page.click('#earlier');
  await page.waitForFunction(() => document.body.dataset.loaded === 'M_realtime 2026-07-15T08:00Z', null, { timeout: 30_000 });

  // A click asks for the cell's strikes.
  await page.mouse.click(550, 450);
  await page.waitForFunction(() => /strikes|outside/.test(document.getElementById('info').textContent), null, { timeout: 30_000 });
  await context.close();
});
