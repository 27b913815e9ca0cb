// The page's comparison timed in headless Chromium beside the native tool
// on the same files: from choosing the dumps to the grid in view, for 16
// small dumps and for eight 64-disk dumps, and a Mend of a 64-disk dump
// from the seven others, each the median of a few runs.
//
//   D88CUT_SITE=build-web/web/site D88CUT_NATIVE=build/d88cut D88CUT_SAMPLE=build/sample.d88 \
//     D88CUT_BENCH_IMAGES=build/bench/make_bench_images node web/bench/compare.bench.mjs
//
// RUNS sets the number of timed runs (default 5). The times are taken in the
// page: from the chooser's change event to the grid in the document, and
// from the press of Mend to the words that say the image is made.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { native, open, sampleBytes, scratch, setUp, writeFile } from '../test-support/harness.mjs';

setUp('bench');

const runs = Number(process.env.RUNS || 5);
const makeImages = path.resolve(process.env.D88CUT_BENCH_IMAGES || 'build/bench/make_bench_images');

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// The sample's copies, every fourth with one byte of PROG's first sector
// changed and its status a data CRC error, so that the grid has groups.
function smallDumps(n) {
  const at = sampleBytes.readUInt32LE(0x20) + 16;
  return Array.from({ length: n }, (_, i) => {
    const bytes = Buffer.from(sampleBytes);
    if (i % 4 === 1) {
      bytes[at - 16 + 8] = 0xb0;
      bytes[at + 200] ^= 0xff;
    }
    return writeFile('small-' + (i + 1) + '.d88', bytes);
  });
}

// Eight copies of the 64-disk image, the first with one sector flagged.
function largeDumps() {
  const dir = path.join(scratch, 'images');
  fs.mkdirSync(dir, { recursive: true });
  execFileSync(makeImages, [dir]);
  const sound = path.join(dir, 'companions-64.d88');
  return Array.from({ length: 8 }, (_, i) => {
    const file = path.join(scratch, 'large-' + (i + 1) + '.d88');
    fs.copyFileSync(i === 0 ? path.join(dir, 'companions-64-flagged.d88') : sound, file);
    return file;
  });
}

// The native run's median, `made` (a file it writes) removed after each.
function nativeMs(args, made = null) {
  const times = [];
  for (let i = 0; i < runs; i++) {
    const start = process.hrtime.bigint();
    const run = spawnSync(native, args, { cwd: scratch });
    times.push(Number(process.hrtime.bigint() - start) / 1e6);
    assert.equal(run.status, 0, run.stderr.toString());
    if (made) fs.rmSync(path.join(scratch, made));
  }
  return median(times);
}

// Milliseconds from the chooser's change to the grid, in a page of its own.
async function pageToGrid(files) {
  const { context, page, errors } = await open({ width: 1280, height: 900 });
  await page.evaluate(() => {
    window.benchGrid = new Promise((resolve) => {
      let start = 0;
      document.getElementById('pick').addEventListener('change', () => { start = performance.now(); }, true);
      new MutationObserver((_, observer) => {
        if (start && document.querySelector('table.compare-grid')) {
          observer.disconnect();
          resolve(performance.now() - start);
        }
      }).observe(document.body, { childList: true, subtree: true });
    });
  });
  await page.setInputFiles('#pick', files);
  const ms = await page.evaluate(() => window.benchGrid);
  await page.waitForFunction(() => window.d88cutTimings !== undefined, null, { timeout: 300000 });
  return { ms, context, page, errors };
}

// Milliseconds from the press of the first Mend to its words.
async function pageMend(page) {
  return page.evaluate(() => new Promise((resolve) => {
    const button = document.querySelector('section.compare button.mend-button');
    const message = button.closest('.mend-one').querySelector('.mend-message');
    const start = performance.now();
    new MutationObserver((_, observer) => {
      if (/mended image is made|Nothing was made/.test(message.textContent)) {
        observer.disconnect();
        resolve({ ms: performance.now() - start, words: message.textContent });
      }
    }).observe(message, { childList: true, subtree: true, characterData: true });
    button.click();
  }));
}

const report = [];

test('16 small dumps to the grid', async () => {
  const files = smallDumps(16);
  const times = [];
  for (let i = 0; i < runs; i++) {
    const { ms, context, errors } = await pageToGrid(files);
    times.push(ms);
    assert.deepEqual(errors, []);
    await context.close();
  }
  report.push(['16 small dumps to the grid', median(times), nativeMs(['--compare', ...files.map((f) => path.basename(f))])]);
});

test('eight 64-disk dumps to the grid, and a Mend of the flagged one', async () => {
  const files = largeDumps();
  const names = files.map((f) => path.basename(f));
  const grid = [];
  const mend = [];
  for (let i = 0; i < runs; i++) {
    const { ms, context, page, errors } = await pageToGrid(files);
    grid.push(ms);
    const mended = await pageMend(page);
    assert.match(mended.words, /mended image is made/);
    mend.push(mended.ms);
    assert.deepEqual(errors, []);
    await context.close();
  }
  report.push(['eight 64-disk dumps to the grid', median(grid), nativeMs(['--compare', ...names])]);
  report.push(['Mend of a 64-disk dump from 7', median(mend),
               nativeMs(['--mend', names[0], 'mended.d88', ...names.slice(1)], 'mended.d88')]);
});

test('the timings', () => {
  console.log('\n' + 'what'.padEnd(34) + 'page ms'.padStart(10) + 'native ms'.padStart(12));
  for (const [what, page, tool] of report) {
    console.log(what.padEnd(34) + page.toFixed(0).padStart(10) + tool.toFixed(1).padStart(12));
  }
});
