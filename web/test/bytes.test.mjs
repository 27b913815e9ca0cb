// A block's bytes, in a real headless Chromium, against the native tool:
// in one image's results, the hex view of a whole block held byte for byte
// against the native cut's file, its sector marks where the plan's sectors
// begin; in the grid of two dumps, the marked bytes exactly those that
// differ between the two cuts, the rows alike folded, the keys that step
// from one difference to the next; each view within 100 ms of the press,
// and at phone width scrolled in its own box. Screenshots at 1280x900 and
// 390x844 are saved beside D88CUT_SCREENSHOT.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { choose, native, nativeCut, open, sampleBytes, screenshot, setUp, writeFile } from '../test-support/harness.mjs';

setUp('bytes');

const shot = (name) => screenshot.replace(/\.png$/, '-' + name + '.png');

// MA002: 1,280 bytes from byte 252 of track 34's sector 13.
const ma002 = { track: 34, r: 13, offset: 252, length: 1280 };

// The offset of the data of the sector numbered `r` on `track` of the
// sample's first disk.
function sectorData(bytes, track, r) {
  let at = bytes.readUInt32LE(0x20 + 4 * track);
  for (let i = 0; i < 16; i++) {
    if (bytes[at + 2] === r) return at + 16;
    at += 16 + bytes.readUInt16LE(at + 14);
  }
  throw new Error('no such sector');
}

// Where each sector of a block's run begins in the block, and its place,
// as the plan lays the run out: 256 bytes a sector, 16 a track.
function sectorStarts({ track, r, offset, length }) {
  const starts = [];
  for (let at = -offset; at < length; at += 256) {
    starts.push({ at: Math.max(0, at), words: `T${track} C${track >> 1} H${track & 1} R${r} N1 byte ${Math.max(0, -at)}` });
    track += r === 16 ? 1 : 0;
    r = r === 16 ? 1 : r + 1;
  }
  return starts;
}

// A copy of the sample with MA002 edited: its first byte, two bytes across
// its second and third sectors, and a run of 60 bytes.
const edited = (() => {
  const bytes = Buffer.from(sampleBytes);
  const at = (blockOffset) => {
    const run = ma002.offset + blockOffset;
    const step = Math.floor(run / 256);
    return sectorData(bytes, ma002.track + (ma002.r + step > 16 ? 1 : 0), ((ma002.r - 1 + step) % 16) + 1) + (run % 256);
  };
  for (const o of [0, 259, 260, ...Array.from({ length: 60 }, (_, i) => 600 + i)]) bytes[at(o)] ^= 0x5a;
  return bytes;
})();
const files = [writeFile('sample.d88', sampleBytes), writeFile('edited.d88', edited)];

// What a hex view shows, row by row: its offset, its bytes, its text, and
// the sector named beside it; every framed and marked byte.
function shown(page, selector) {
  return page.locator(selector).evaluate((view) => ({
    rows: [...view.querySelectorAll('div[data-o]')].map((row) => {
      const head = row.querySelector('u').textContent;
      const rest = row.textContent.slice(head.length);
      const bytes = rest.slice(0, 48).match(/[0-9A-F]{2}/g) || [];
      return { at: Number(row.dataset.o), side: head.slice(4).trim(), bytes, text: rest.slice(50, 50 + bytes.length),
               sectors: [...row.querySelectorAll('i')].map((i) => i.textContent) };
    }),
    starts: [...view.querySelectorAll('.sector-start')].map((b) => Number(b.dataset.o)),
    marks: [...view.querySelectorAll('mark[data-o]')].map((m) => Number(m.dataset.o)),
    folds: [...view.querySelectorAll('.fold')].map((p) => p.textContent),
    scroll: { width: view.scrollWidth, room: view.clientWidth, right: view.getBoundingClientRect().right },
    page: document.documentElement.scrollWidth,
  }));
}

// Presses `button` in the page and returns the milliseconds until
// `selector` shows.
function timedPress(page, button, selector) {
  return page.evaluate(([b, s]) => new Promise((resolve) => {
    const start = performance.now();
    const wait = () => (document.querySelector(s) ? resolve(performance.now() - start) : requestAnimationFrame(wait));
    document.querySelector(b).click();
    wait();
  }), [button, selector]);
}

const printable = (byte) => (byte >= 0x20 && byte < 0x7f ? String.fromCharCode(byte) : '.');

for (const size of [{ width: 1280, height: 900 }, { width: 390, height: 844 }]) {
  test(`one image at ${size.width}x${size.height}: a block's bytes, its text, its sectors marked where they begin`, async () => {
    const cut = nativeCut(files[0]).files;
    const { context, page, errors } = await open(size);
    await choose(page, [files[0]]);
    const row = 'section.image tr[data-block="MA002"] button.show-bytes';
    const ms = await timedPress(page, row, 'section.image tr.bytes-row .hex-view');
    assert.ok(ms < 100, `the bytes in ${ms.toFixed(0)} ms`);
    console.log(`MA002's bytes at ${size.width} px in ${ms.toFixed(1)} ms`);
    const view = await shown(page, 'section.image tr.bytes-row .hex-view');
    assert.equal(view.rows.length, 80);
    const want = cut.MA002;
    assert.deepEqual(view.rows.flatMap((r) => r.bytes), [...want].map((b) => b.toString(16).toUpperCase().padStart(2, '0')));
    view.rows.forEach((r, i) => {
      assert.equal(r.at, 16 * i);
      assert.equal(r.text, [...want.subarray(r.at, r.at + 16)].map(printable).join(''), `row ${r.at}`);
    });
    const starts = sectorStarts(ma002);
    assert.deepEqual(view.starts, starts.map((s) => s.at));
    for (const s of starts) {
      assert.ok(view.rows.find((r) => r.at === s.at - (s.at % 16)).sectors.includes('\u25b8 ' + s.words), s.words);
    }
    assert.deepEqual(view.marks, []);
    if (size.width < 500) {
      assert.ok(view.page <= size.width, `the page is ${view.page} px wide`);
      assert.ok(view.scroll.right <= size.width && view.scroll.width > view.scroll.room, JSON.stringify(view.scroll));
    }
    await page.locator('section.image tr.bytes-row').scrollIntoViewIfNeeded();
    await page.screenshot({ path: shot(`bytes-${size.width}`) });
    // The largest block of the plan too, and the control closes the view.
    const pcmdat = await timedPress(page, 'section.image tr[data-block="PCMDAT"] button.show-bytes',
                                    'section.image tr[data-block="PCMDAT"] + tr.bytes-row .hex-view');
    assert.ok(pcmdat < 100, `PCMDAT's bytes in ${pcmdat.toFixed(0)} ms`);
    console.log(`PCMDAT's bytes at ${size.width} px in ${pcmdat.toFixed(1)} ms`);
    assert.equal((await shown(page, 'tr[data-block="PCMDAT"] + tr.bytes-row .hex-view')).rows.length, 11264 / 16);
    await page.locator(row).click();
    await page.waitForFunction(() => !document.querySelector('tr[data-block="MA002"] + tr.bytes-row'));
    assert.equal(await page.locator(row).getAttribute('aria-expanded'), 'false');
    assert.deepEqual(errors, []);
    await context.close();
  });

  test(`two dumps at ${size.width}x${size.height}: the bytes that differ marked, rows alike folded, stepped by key`, async () => {
    const [a, b] = files.map((f) => nativeCut(f).files.MA002);
    const differing = [...a.keys()].filter((i) => a[i] !== b[i]);
    const run = spawnSync(native, ['--diff', '--json', ...files, 'MA002'], { encoding: 'utf8' });
    assert.equal(run.status, 1);
    const report = JSON.parse(run.stdout).blocks[0];
    assert.equal(report.state, 'differs');
    const { context, page, errors } = await open(size);
    await choose(page, files);
    const cell = 'section.compare tr[data-block="MA002"] td.reading[data-dump="2"] button.show-bytes';
    const ms = await timedPress(page, cell, 'section.compare .diff-bytes .hex-view');
    assert.ok(ms < 100, `the bytes in ${ms.toFixed(0)} ms`);
    console.log(`MA002 of two dumps at ${size.width} px in ${ms.toFixed(1)} ms`);
    const view = await shown(page, '.diff-bytes .hex-view');
    // Each differing byte marked once on each side, and no other.
    assert.deepEqual(view.marks.filter((o, i) => view.marks.indexOf(o) === i).sort((x, y) => x - y), differing);
    assert.equal(view.marks.length, 2 * differing.length);
    // Only the rows that differ, both sides each, the rest folded.
    const rows = [...new Set(differing.map((o) => o - (o % 16)))];
    assert.deepEqual(view.rows.map((r) => [r.at, r.side]), rows.flatMap((at) => [[at, 'A'], [at, 'B']]));
    for (const r of view.rows) {
      const want = r.side === 'A' ? a : b;
      assert.deepEqual(r.bytes, [...want.subarray(r.at, r.at + 16)].map((x) => x.toString(16).toUpperCase().padStart(2, '0')));
    }
    const folded = view.folds.reduce((n, text) => n + Number(text.match(/^(\d+) rows? the same$/)[1]), 0);
    assert.equal(folded + rows.length, 80);
    // The keys step from one stretch to the next and back, as the report has them.
    const status = page.locator('.diff-bytes [role="status"]');
    const words = (s, k) => `Difference ${k} of ${report.stretches.length}: ${s.length} byte${s.length === 1 ? '' : 's'} ` +
      `at ${s.offset.toString(16).toUpperCase().padStart(4, '0')}, T${s.start.track} C${s.start.c} H${s.start.h} ` +
      `R${s.start.r} N${s.start.n} byte ${s.start.offset}`;
    await page.waitForFunction(() => /^Difference 1/.test(document.querySelector('.diff-bytes [role="status"]').textContent));
    assert.equal(await status.textContent(), words(report.stretches[0], 1));
    assert.equal(await page.evaluate(() => document.activeElement.className), 'hex-view');
    await page.keyboard.press('n');
    await page.keyboard.press(']');
    assert.equal(await status.textContent(), words(report.stretches[2], 3));
    const current = await page.locator('.diff-bytes .current div[data-o]').first().getAttribute('data-o');
    assert.equal(Number(current), report.stretches[2].offset - (report.stretches[2].offset % 16));
    await page.keyboard.press('p');
    assert.equal(await status.textContent(), words(report.stretches[1], 2));
    if (size.width < 500) {
      assert.ok(view.page <= size.width, `the page is ${view.page} px wide`);
      assert.ok(view.scroll.right <= size.width && view.scroll.width > view.scroll.room, JSON.stringify(view.scroll));
    }
    await page.screenshot({ path: shot(`diff-${size.width}`) });
    assert.deepEqual(errors, []);
    await context.close();
  });
}
