// The page in a real headless Chromium, served from 127.0.0.1 and opened
// from disk: it must give the native tool's lines and files, say what is
// wrong with files that are no images, throw nothing and make no request
// after it has loaded.
//
//   D88CUT_SITE=build-web/web/site D88CUT_NATIVE=build/d88cut D88CUT_SAMPLE=build/sample.d88 \
//     node --test web/test/
// CHROMIUM names the browser (default: chromium on the PATH);
// D88CUT_SCREENSHOT where to save a screenshot after a cut.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { chromium } from 'playwright-core';
import { unzipSync } from 'fflate';

const site = path.resolve(process.env.D88CUT_SITE || 'build-web/web/site');
const native = path.resolve(process.env.D88CUT_NATIVE || 'build/d88cut');
const sample = path.resolve(process.env.D88CUT_SAMPLE || 'build/sample.d88');
const screenshot = path.resolve(process.env.D88CUT_SCREENSHOT || path.join(site, '..', 'page.png'));
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'd88cut-page-'));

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

// The native tool's lines and files for an image.
function nativeCut(image) {
  const dir = fs.mkdtempSync(path.join(scratch, 'native-'));
  const out = execFileSync(native, [image], { cwd: dir });
  const files = {};
  for (const name of fs.readdirSync(dir)) files[name] = new Uint8Array(fs.readFileSync(path.join(dir, name)));
  return { lines: out.toString('latin1').split('\n').filter((line) => line !== ''), files };
}

function writeImage(name, bytes) {
  const file = path.join(scratch, name);
  fs.writeFileSync(file, bytes);
  return file;
}

const sampleBytes = fs.readFileSync(sample);
// The sample's second disk alone: a companion-only image.
const companion = writeImage('companion.d88', sampleBytes.subarray(sampleBytes.readUInt32LE(0x1c)));
const empty = writeImage('empty.d88', Buffer.alloc(0));
let seed = 12345;
const noise = writeImage('noise.d88', Buffer.from(Array.from({ length: 5000 }, () => {
  seed = (seed * 1103515245 + 12345) % 2147483648;
  return seed >> 16 & 0xff;
})));

let browser;
let server;
let origin;

before(async () => {
  server = http.createServer((request, response) => {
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
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = 'http://127.0.0.1:' + server.address().port;
  browser = await chromium.launch({
    executablePath: findChromium(),
    headless: true,
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync', '--allow-file-access-from-files'],
  });
});

after(async () => {
  await browser?.close();
  await new Promise((resolve) => server ? server.close(resolve) : resolve());
  fs.rmSync(scratch, { recursive: true, force: true });
});

// Opens the page; every request and every error is recorded.
async function open(url) {
  const context = await browser.newContext({ acceptDownloads: true, viewport: { width: 1000, height: 900 } });
  const page = await context.newPage();
  const record = { errors: [], requests: [], loaded: false, late: [] };
  page.on('console', (message) => { if (message.type() === 'error') record.errors.push(message.text()); });
  page.on('pageerror', (error) => record.errors.push(String(error)));
  page.on('request', (request) => {
    record.requests.push(request.url());
    if (record.loaded) record.late.push(request.url());
  });
  await page.goto(url, { waitUntil: 'load' });
  await page.waitForFunction(() => document.readyState === 'complete');
  record.loaded = true;
  return { context, page, record };
}

async function choose(page, files) {
  await page.evaluate(() => { window.d88cutTimings = undefined; });
  await page.setInputFiles('#pick', files);
  await page.waitForFunction(() => window.d88cutTimings !== undefined);
  return page.evaluate(() => window.d88cutTimings);
}

async function downloadAll(page) {
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#all')]);
  assert.equal(download.suggestedFilename(), 'd88cut-files.zip');
  const saved = path.join(scratch, 'all-' + Date.now() + '.zip');
  await download.saveAs(saved);
  return unzipSync(new Uint8Array(fs.readFileSync(saved)));
}

function filesIn(zip, folder) {
  const files = {};
  for (const [name, bytes] of Object.entries(zip)) {
    if (name.startsWith(folder + '/')) files[name.slice(folder.length + 1)] = bytes;
  }
  return files;
}

function assertSameFiles(actual, expected) {
  assert.deepEqual(Object.keys(actual).sort(), Object.keys(expected).sort());
  for (const name of Object.keys(expected)) {
    assert.ok(Buffer.from(actual[name]).equals(Buffer.from(expected[name])), name + ' differs');
  }
}

for (const [how, url] of [['served from 127.0.0.1', () => origin + '/'],
                          ['opened from disk', () => pathToFileURL(path.join(site, 'index.html')).href]]) {
  test('the sample image, ' + how, async () => {
    const { context, page, record } = await open(url());
    const want = nativeCut(sample);
    assert.equal(Object.keys(want.files).length, 37);
    const timings = await choose(page, [sample]);
    console.log(`sample cut and shown in ${timings.milliseconds.toFixed(1)} ms (${how})`);
    const log = await page.locator('.image .log').first().textContent();
    assert.deepEqual(log.split('\n'), want.lines);
    assert.equal(await page.locator('.image table.files tbody tr').count(), 37);
    const firstRow = await page.locator('.image table.files tbody tr').first().locator('td').allTextContents();
    assert.deepEqual(firstRow.slice(0, 3), ['PROG', '5,120', '1 (system)']);
    const summary = await page.locator('.image .summary').first().textContent();
    assert.match(summary, /Disks walked: 2 \(disk 1: system, disk 2: companion\)/);
    assert.match(summary, /Files written: 37/);
    assert.match(summary, /first sector is absent: 0/);
    assertSameFiles(filesIn(await downloadAll(page), 'sample'), want.files);

    // One file alone, through its own button.
    const [single] = await Promise.all([page.waitForEvent('download'),
      page.getByRole('button', { name: 'Download PCMDAT' }).click()]);
    const saved = path.join(scratch, 'PCMDAT-' + Date.now());
    await single.saveAs(saved);
    assert.ok(fs.readFileSync(saved).equals(Buffer.from(want.files.PCMDAT)));

    if (how.startsWith('served')) {
      await page.screenshot({ path: screenshot, fullPage: true });
      assert.ok(timings.milliseconds < 100, `the cut took ${timings.milliseconds} ms`);
      const own = record.requests.filter((request) => !request.startsWith(origin + '/'));
      assert.deepEqual(own.filter((request) => !request.startsWith('blob:' + origin) && !request.startsWith('data:')), []);
    }
    assert.deepEqual(record.late.filter((request) => !request.startsWith('blob:')), [], 'requests after load');
    assert.deepEqual(record.errors, []);
    await context.close();
  });
}

test('two images at once give two folders', async () => {
  const { context, page, record } = await open(origin + '/');
  await choose(page, [sample, companion]);
  assert.equal(await page.locator('section.image').count(), 2);
  const zip = await downloadAll(page);
  assertSameFiles(filesIn(zip, 'sample'), nativeCut(sample).files);
  assertSameFiles(filesIn(zip, 'companion'), nativeCut(companion).files);
  assert.equal(Object.keys(filesIn(zip, 'companion')).length, 18);
  const second = page.locator('section.image').nth(1);
  assert.match(await second.locator('.summary').textContent(), /Disks walked: 1 \(disk 1: companion\)/);
  assert.deepEqual(record.late.filter((request) => !request.startsWith('blob:')), []);
  assert.deepEqual(record.errors, []);
  await context.close();
});

test('files that are no images are named as such and offer nothing', async () => {
  const { context, page, record } = await open(origin + '/');
  // A disk header alone: one disk of 688 bytes, no track.
  const header = Buffer.alloc(688);
  header.writeUInt32LE(688, 0x1c);
  const bare = writeImage('bare.d88', header);
  await choose(page, [empty, noise, bare]);
  const sections = page.locator('section.image');
  assert.equal(await sections.count(), 3);
  assert.match(await sections.nth(0).locator('.problem').textContent(), /not a D88 image/);
  assert.match(await sections.nth(1).locator('.problem').textContent(), /(not a D88 image|holds no block)/);
  assert.match(await sections.nth(2).locator('.problem').textContent(), /holds no block of d88cut's plan/);
  assert.match(await sections.nth(2).locator('.summary').textContent(), /Disks walked: 1 \(disk 1: companion\)/);
  assert.equal(await page.locator('button.download').count(), 0);
  assert.equal(await page.locator('#all').isVisible(), false);
  assert.deepEqual(record.errors, []);
  assert.deepEqual(record.late, []);
  await context.close();
});

test('a damaged image: the partial-block lines in the order the tool prints them', async () => {
  // Cut within PCMDAT's run of sectors: PROG and PCMPRG are whole, PCMDAT
  // is read in part, every later block of the system disk is absent.
  const pcmdatEnd = 688 + 9 * 16 * (16 + 256);
  const damaged = writeImage('damaged.d88', sampleBytes.subarray(0, pcmdatEnd - 1000));
  const want = nativeCut(damaged);
  const stderr = spawnSync(native, [damaged], { cwd: fs.mkdtempSync(path.join(scratch, 'err-')) }).stderr.toString();
  assert.match(stderr, /^PCMDAT: only \d+ of 11264 bytes could be read \(.*\); not written\n$/);
  const { context, page, record } = await open(origin + '/');
  await choose(page, [damaged]);
  const log = (await page.locator('.image .log').textContent()).split('\n');
  assert.deepEqual(log, [want.lines[0], want.lines[1], stderr.trim()]);
  const summary = await page.locator('.image .summary').textContent();
  assert.match(summary, /Files written: 2/);
  assert.match(summary, /first sector is absent: 16/);
  assert.match(summary, /read only in part: 1/);
  assertSameFiles(filesIn(await downloadAll(page), 'damaged'), want.files);
  assert.deepEqual(record.errors, []);
  await context.close();
});

test('a first sector shorter than its step: skipped without a word, as by the tool', async () => {
  // PROG begins at sector 2 of track 0, the second record of the track;
  // its data size of 100 bytes makes the first step of the read come up short.
  const bytes = Buffer.from(sampleBytes);
  const prog = 688 + 16 + 256;
  assert.equal(bytes[prog + 2], 2);
  bytes.writeUInt16LE(100, prog + 14);
  const short = writeImage('short.d88', bytes);
  const want = nativeCut(short);
  assert.equal(Object.keys(want.files).length, 36);
  const { context, page, record } = await open(origin + '/');
  await choose(page, [short]);
  assert.deepEqual((await page.locator('.image .log').textContent()).split('\n'), want.lines);
  const summary = await page.locator('.image .summary').textContent();
  assert.match(summary, /Files written: 36/);
  assert.match(summary, /first sector is absent: 1/);
  const rows = await page.locator('.image table.files tbody tr').evaluateAll(
    (trs) => trs.map((tr) => [tr.cells[0].textContent, tr.cells[2].textContent]));
  assert.equal(rows.length, 36);
  for (const [name, disk] of rows) assert.equal(disk, /^MA1|^MB1/.test(name) ? '2 (companion)' : '1 (system)', name);
  assert.deepEqual(record.errors, []);
  await context.close();
});

test('keyboard alone, on a phone-sized screen', async () => {
  const context = await browser.newContext({ acceptDownloads: true, viewport: { width: 375, height: 740 } });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(String(error)));
  await page.goto(origin + '/', { waitUntil: 'load' });
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'pick');
  assert.equal(await page.evaluate(() => document.activeElement.labels[0].textContent), 'choose files');
  await choose(page, [sample]);
  // The next stop after the file input is "Download all", then each file.
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Download all');
  const [download] = await Promise.all([page.waitForEvent('download'), page.keyboard.press('Enter')]);
  assert.equal(download.suggestedFilename(), 'd88cut-files.zip');
  // The log, a scrolled region, is a stop of its own; then the files' buttons.
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.className), 'log');
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'Download PROG');
  const width = await page.evaluate(() => document.documentElement.scrollWidth);
  assert.ok(width <= 375, `the page is ${width} px wide`);
  await page.screenshot({ path: screenshot.replace(/\.png$/, '-phone.png') });
  assert.deepEqual(errors, []);
  await context.close();
});

test('the page weighs under 300 KB', () => {
  let total = 0;
  for (const name of fs.readdirSync(site)) total += fs.statSync(path.join(site, name)).size;
  console.log(`page weight: ${(total / 1024).toFixed(1)} KiB in ${fs.readdirSync(site).length} files`);
  assert.ok(total < 300 * 1024, `${total} bytes`);
});
