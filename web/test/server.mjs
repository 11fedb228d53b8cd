// Web servers for the browser tests: the page's files as static files and
// the picture program (and, given, its numbers program) as CGI scripts
// (QUERY_STRING as received). lighttpd where it is installed, else a small
// one in node.
import http from 'node:http';
import { spawn } from 'node:child_process';
import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import net from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.png': 'image/png',
};

const CGI_TIMEOUT_MS = 20_000;

// The data's time zone of the servers started here (as scripts/serve-lib.sh).
const ZONE = process.env.LGT_DATA_TZ ?? process.env.TZ ?? 'Asia/Seoul';

// Runs the program once; resolves to {status, headers, body}.
function runCgi(program, query, env = {}) {
  return new Promise((resolve) => {
    const child = spawn(program, [], {
      env: { PATH: process.env.PATH, TZ: ZONE, GATEWAY_INTERFACE: 'CGI/1.1', REQUEST_METHOD: 'GET', QUERY_STRING: query, ...env },
      stdio: ['ignore', 'pipe', 'ignore'],
    });
    const chunks = [];
    const timer = setTimeout(() => child.kill('SIGKILL'), CGI_TIMEOUT_MS);
    child.stdout.on('data', (c) => chunks.push(c));
    child.on('close', () => {
      clearTimeout(timer);
      const out = Buffer.concat(chunks);
      const end = out.indexOf('\r\n\r\n');
      if (end < 0) {
        resolve({ status: 502, headers: { 'content-type': 'text/plain' }, body: Buffer.from('no CGI header\n') });
        return;
      }
      const headers = {};
      let status = 200;
      for (const line of out.subarray(0, end).toString('latin1').split('\r\n')) {
        const i = line.indexOf(':');
        if (i < 0) continue;
        const name = line.slice(0, i).trim().toLowerCase();
        const value = line.slice(i + 1).trim();
        if (name === 'status') status = Number.parseInt(value, 10) || 500;
        else headers[name] = value;
      }
      resolve({ status, headers, body: out.subarray(end + 4) });
    });
  });
}

// Starts the server on a free loopback port: {url, close()}.
export async function startServer({ webRoot, program, cgiPath = '/cgi-bin/lgtmap.cgi', statProgram = null, statPath = '/cgi-bin/lgtstat.cgi' }) {
  const root = path.resolve(webRoot);
  const server = http.createServer(async (req, res) => {
    const raw = req.url ?? '/';
    const q = raw.indexOf('?');
    const pathname = q < 0 ? raw : raw.slice(0, q);
    try {
      if (pathname === cgiPath || (statProgram && pathname === statPath)) {
        const r = await runCgi(pathname === cgiPath ? program : statProgram, q < 0 ? '' : raw.slice(q + 1));
        res.writeHead(r.status, { ...r.headers, 'x-lgtmap-time-zone': ZONE });
        res.end(r.body);
        return;
      }
      const rel = decodeURIComponent(pathname === '/' ? '/index.html' : pathname);
      const file = path.resolve(root, `.${rel}`);
      if (!file.startsWith(root + path.sep)) throw Object.assign(new Error('outside'), { code: 'ENOENT' });
      const body = await readFile(file);
      res.writeHead(200, { 'content-type': TYPES[path.extname(file)] ?? 'application/octet-stream', 'x-lgtmap-time-zone': ZONE });
      res.end(body);
    } catch (err) {
      res.writeHead(err.code === 'ENOENT' || err.code === 'EISDIR' ? 404 : 500, { 'content-type': 'text/plain' });
      res.end(`${err.code ?? 'error'}\n`);
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  return {
    url: `http://127.0.0.1:${port}`,
    close: () =>
      new Promise((resolve) => {
        server.closeAllConnections();
        server.close(() => resolve());
      }),
  };
}

export { runCgi };

// Starts lighttpd on a free loopback port with the page's files as the
// document root and the program as a CGI script: {url, close()}.
export async function startLighttpd({ webRoot, program, cgiPath = '/cgi-bin/lgtmap.cgi', statProgram = null, statPath = '/cgi-bin/lgtstat.cgi',
  binary = 'lighttpd' }) {
  const dir = await mkdtemp(path.join(tmpdir(), 'lgtmap-web-'));
  const port = await freePort();
  const str = (s) => JSON.stringify(s);
  const conf = [
    'server.modules = ("mod_alias", "mod_cgi", "mod_setenv")',
    `server.document-root = ${str(path.resolve(webRoot))}`,
    'server.bind = "127.0.0.1"',
    `server.port = ${port}`,
    `server.errorlog = ${str(path.join(dir, 'error.log'))}`,
    'index-file.names = ("index.html")',
    'mimetype.assign = (".html" => "text/html; charset=utf-8", ".css" => "text/css; charset=utf-8",',
    '  ".js" => "text/javascript; charset=utf-8", ".mjs" => "text/javascript; charset=utf-8", ".png" => "image/png")',
    `alias.url = (${str(cgiPath)} => ${str(path.resolve(program))}${statProgram ? `, ${str(statPath)} => ${str(path.resolve(statProgram))}` : ''})`,
    `$HTTP["url"] == ${str(cgiPath)} { cgi.assign = ("" => "") }`,
    ...(statProgram ? [`$HTTP["url"] == ${str(statPath)} { cgi.assign = ("" => "") }`] : []),
    // The program reads its local dates in the data's zone, and the page learns it from a header.
    `setenv.add-environment = ("TZ" => ${str(ZONE)})`,
    `setenv.add-response-header = ("X-Lgtmap-Time-Zone" => ${str(ZONE)})`,
    '',
  ].join('\n');
  const confPath = path.join(dir, 'lighttpd.conf');
  await writeFile(confPath, conf);
  const child = spawn(binary, ['-D', '-f', confPath], { stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (c) => (stderr += c));
  const exited = new Promise((resolve) => child.on('exit', resolve));
  const url = `http://127.0.0.1:${port}`;
  const close = async () => {
    if (child.exitCode === null) child.kill('SIGTERM');
    const timer = setTimeout(() => child.kill('SIGKILL'), 5000);
    await exited;
    clearTimeout(timer);
    await rm(dir, { recursive: true, force: true });
  };
  for (let i = 0; i < 100; i++) {
    if (child.exitCode !== null) break;
    try {
      await fetch(`${url}/index.html`);
      return { url, close };
    } catch {
      await new Promise((r) => setTimeout(r, 50));
    }
  }
  await close();
  throw new Error(`lighttpd did not start: ${stderr.trim()}`);
}

function freePort() {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.on('error', reject);
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}
