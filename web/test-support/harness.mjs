// What the page's browser tests share: the build they test, a scratch
// folder, the site served from 127.0.0.1 to a headless Chromium, the native
// tool's runs that the page is held against, and the way a test opens the
// page, chooses and drops files in it and records what it saves.
//
// The build is named by D88CUT_SITE, D88CUT_NATIVE and D88CUT_SAMPLE,
// D88CUT_SCREENSHOT says where screenshots go, CHROMIUM names the browser
// (default: chromium on the PATH).
//
// This module lies outside web/test/ because `node --test` takes every
// module under a folder named test for a test file of its own.
import { before, after } from 'node:test';
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';

export const site = path.resolve(process.env.D88CUT_SITE || 'build-web/web/site');
export const native = path.resolve(process.env.D88CUT_NATIVE || 'build/d88cut');
export const sample = path.resolve(process.env.D88CUT_SAMPLE || 'build/sample.d88');
export const screenshot = path.resolve(process.env.D88CUT_SCREENSHOT || path.join(site, '..', 'page.png'));
export const sampleBytes = fs.readFileSync(sample);

// Set by setUp; the browser and the origin once the first test is about to run.
export let scratch;
export let browser;
export let origin;
let server;
let marker;

function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const candidate = path.join(dir, name);
      if (fs.existsSync(candidate)) return candidate;
    }
  }
  throw new Error('no chromium on the PATH; set CHROMIUM');
}

// Serves the site's own files, and nothing outside its folder.
function serveSite() {
  return http.createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, 'http://x').pathname).replace(/^\/$/, '/index.html');
    const file = path.join(site, path.normalize(name));
    if (!file.startsWith(site + path.sep) || !fs.existsSync(file)) {
      response.writeHead(404).end();
      return;
    }
    const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' };
    response.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream' });
    response.end(fs.readFileSync(file));
  });
}

// Readies a test file, called once at its top: a scratch folder
// d88cut-NAME-…, made at once; before the first test the site served and
// the browser started, and after the last test all three gone. `quiet`
// also turns off the browser's QUIC, component updates and sync; `fromDisk`
// lets a page opened from disk read its own files; `memory` marks the
// browser's processes for pageMemory.
export function setUp(name, { quiet = false, fromDisk = false, memory = false } = {}) {
  scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'd88cut-' + name + '-'));
  if (memory) marker = '--d88cut-' + name + '-test=' + process.pid;
  const args = ['--disable-gpu', '--no-first-run', '--disable-background-networking'];
  if (quiet) args.push('--disable-quic', '--disable-component-update', '--disable-sync');
  if (fromDisk) args.push('--allow-file-access-from-files');
  if (marker) args.push(marker);

  before(async () => {
    server = serveSite();
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    origin = 'http://127.0.0.1:' + server.address().port;
    browser = await chromium.launch({ executablePath: findChromium(), headless: true, args });
  });

  after(async () => {
    await browser?.close();
    await new Promise((resolve) => server ? server.close(resolve) : resolve());
    fs.rmSync(scratch, { recursive: true, force: true });
  });
}

export function writeFile(name, bytes) {
  const file = path.join(scratch, name);
  fs.writeFileSync(file, bytes);
  return file;
}

// The native tool's cut of an image in a folder of its own: the folder,
// the lines it printed and the files it wrote.
export function nativeCut(image) {
  const dir = fs.mkdtempSync(path.join(scratch, 'cut-'));
  const out = execFileSync(native, [image], { cwd: dir });
  const files = {};
  for (const name of fs.readdirSync(dir)) files[name] = fs.readFileSync(path.join(dir, name));
  return { dir, lines: out.toString('latin1').split('\n').filter((line) => line !== ''), files };
}

// `d88cut --put` run where a user runs it: in the folder of a cut, with the
// edited files (or patches) written over the cut's and the files `gone`
// taken out. Its lines, status and new image: the file it wrote, or with
// `bytes` that file's bytes; null where it made none. A large image is best
// left where it lies.
export function nativePut(image, edits, gone = [], { bytes = false } = {}) {
  const { dir } = nativeCut(image);
  for (const [name, content] of Object.entries(edits)) fs.writeFileSync(path.join(dir, name), content);
  for (const name of gone) fs.rmSync(path.join(dir, name));
  const out = path.join(dir, 'new.d88');
  const run = spawnSync(native, ['--put', image, out], { cwd: dir });
  const made = run.status === 0 ? out : null;
  return { status: run.status, stdout: run.stdout.toString(), stderr: run.stderr.toString(),
           image: made && bytes ? fs.readFileSync(made) : made };
}

// A companion disk whose tracks lie `shift` bytes further on, after a hole:
// a sparse file, never held whole.
export function farImage(name, shift) {
  const disk = sampleBytes.subarray(sampleBytes.readUInt32LE(0x1c));
  const header = Buffer.from(disk.subarray(0, 688));
  for (let t = 0; t < 164; t++) {
    const offset = header.readUInt32LE(0x20 + 4 * t);
    if (offset !== 0) header.writeUInt32LE(offset + shift, 0x20 + 4 * t);
  }
  header.writeUInt32LE(disk.length + shift, 0x1c);
  const file = path.join(scratch, name);
  const fd = fs.openSync(file, 'w');
  fs.writeSync(fd, header, 0, header.length, 0);
  fs.writeSync(fd, disk, 688, disk.length - 688, 688 + shift);
  fs.closeSync(fd);
  return file;
}

// The resident memory of this test file's page process (the page and its
// worker run there), in MiB: the largest renderer of the browser started
// with the marker argument, leaving out the browser's own user interface.
export function pageMemory() {
  if (!marker) throw new Error('pageMemory needs setUp(name, { memory: true })');
  const ps = spawnSync('ps', ['-eo', 'pid=,ppid=,rss=,args=']).stdout.toString().split('\n');
  const procs = ps.filter(Boolean).map((line) => {
    const [pid, ppid, rss, ...args] = line.trim().split(/\s+/);
    return { pid, ppid, rss: Number(rss), args: args.join(' ') };
  });
  const ours = new Set(procs.filter((p) => p.args.includes(marker)).map((p) => p.pid));
  for (let grew = true; grew;) {
    grew = false;
    for (const p of procs) if (!ours.has(p.pid) && ours.has(p.ppid)) { ours.add(p.pid); grew = true; }
  }
  return procs.filter((p) => ours.has(p.pid) && p.args.includes('--type=renderer') && !p.args.includes('webui'))
    .reduce((most, p) => Math.max(most, p.rss), 0) / 1024;
}

// Opens the served page and waits for its tool; every error is recorded.
// `workerPrefix` is code run in the worker before the tool, to stand for
// another browser.
export async function open({ width = 1000, height = 900, workerPrefix = '' } = {}) {
  const context = await browser.newContext({ acceptDownloads: true, viewport: { width, height } });
  if (workerPrefix) {
    await context.addInitScript((prefix) => {
      let source = '';
      Object.defineProperty(window, 'd88cutWorkerSource', {
        get: () => source,
        set: (value) => { source = prefix + '\n' + value; },
      });
    }, workerPrefix);
  }
  const page = await context.newPage();
  // The browser is told to hand file choosers to the test only once a
  // listener exists, and it learns that a moment later: a chooser opened in
  // that moment (a waitForEvent beside the press that opens it) is lost.
  // A listener from the start keeps them handed over.
  page.on('filechooser', () => {});
  const errors = [];
  page.on('console', (message) => { if (message.type() === 'error') errors.push(message.text()); });
  page.on('pageerror', (error) => errors.push(String(error)));
  await page.goto(origin + '/', { waitUntil: 'load' });
  await page.waitForFunction(() => window.d88cutReady === true);
  return { context, page, errors };
}

// Chooses files once the page's tool is ready, and waits for their results:
// the page's timings.
export async function choose(page, files) {
  await page.waitForFunction(() => window.d88cutReady === true);
  await page.evaluate(() => { window.d88cutTimings = undefined; });
  await page.setInputFiles('#pick', files);
  await page.waitForFunction(() => window.d88cutTimings !== undefined, null, { timeout: 120000 });
  return page.evaluate(() => window.d88cutTimings);
}

// `d88cut --make-patches` in the folder of a cut with the edited files:
// its status, lines and the patches it wrote, by name.
export function nativePatchFiles(image, edits) {
  const { dir } = nativeCut(image);
  for (const [name, content] of Object.entries(edits)) fs.writeFileSync(path.join(dir, name), content);
  const run = spawnSync(native, ['--make-patches', image], { cwd: dir });
  const patches = {};
  for (const name of fs.readdirSync(dir)) if (name.endsWith('.bps')) patches[name] = fs.readFileSync(path.join(dir, name));
  return { status: run.status, stdout: run.stdout.toString(), stderr: run.stderr.toString(), patches };
}

// Whether two files hold the same bytes, read in pieces.
export function sameBytes(a, b) {
  if (fs.statSync(a).size !== fs.statSync(b).size) return false;
  const piece = 16 << 20;
  const x = Buffer.alloc(piece);
  const y = Buffer.alloc(piece);
  const fa = fs.openSync(a, 'r');
  const fb = fs.openSync(b, 'r');
  try {
    for (;;) {
      const n = fs.readSync(fa, x, 0, piece, null);
      const m = fs.readSync(fb, y, 0, piece, null);
      if (n !== m || !x.subarray(0, n).equals(y.subarray(0, m))) return false;
      if (n === 0) return true;
    }
  } finally {
    fs.closeSync(fa);
    fs.closeSync(fb);
  }
}

// Drops files ([name, bytes] pairs) on the element `selector` names, as a
// user drops them from a file manager.
export async function dropOn(page, selector, files) {
  const transfer = await page.evaluateHandle((list) => {
    const data = new DataTransfer();
    for (const [name, bytes] of list) data.items.add(new File([new Uint8Array(bytes)], name));
    return data;
  }, files.map(([name, bytes]) => [name, [...bytes]]));
  await page.dispatchEvent(selector, 'drop', { dataTransfer: transfer });
}

// Presses the button `locator` finds (with the keyboard when `byKeyboard`,
// the focus moved to it first) and gives `files` to the chooser it opens.
export async function chooseThrough(page, locator, files, { byKeyboard = false } = {}) {
  const press = byKeyboard ? locator.focus().then(() => page.keyboard.press('Enter')) : locator.click();
  const [chooser] = await Promise.all([page.waitForEvent('filechooser'), press]);
  await chooser.setFiles(files);
}

// Every download the page offers from now on, saved: [{ name, bytes }].
export function recordDownloads(page) {
  const saved = [];
  page.on('download', async (download) => {
    const file = path.join(scratch, 'download-' + Date.now() + '-' + saved.length);
    const entry = { name: download.suggestedFilename(), bytes: null };
    saved.push(entry);
    await download.saveAs(file);
    entry.bytes = fs.readFileSync(file);
    fs.rmSync(file);
  });
  return saved;
}
