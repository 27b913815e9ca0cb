// Several dumps chosen together, in a real headless Chromium, against the
// native tool: the grid of blocks against dumps held cell by cell against
// `d88cut --compare --json` of the same files, the text of `d88cut
// --compare`, the grid on a phone (scrolled in its own box, never the
// page), the keyboard, and no request once the page has loaded.
// Screenshots of the grid at 1280x900 and 390x844 are saved beside
// D88CUT_SCREENSHOT.
//
//   D88CUT_SITE=build-web/web/site D88CUT_NATIVE=build/d88cut D88CUT_SAMPLE=build/sample.d88 \
//     node --test web/test/
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { choose, farImage, open, native, pageMemory, sameBytes, sampleBytes, scratch, screenshot, setUp,
         writeFile } from '../test-support/harness.mjs';

setUp('compare', { memory: true });

const shot = (name) => screenshot.replace(/\.png$/, '-' + name + '.png');

// The offset of the header of the sector numbered `r` on `track` of the
// sample's first disk.
function sectorAt(bytes, track, r) {
  let at = bytes.readUInt32LE(0x20 + 4 * track);
  for (let i = 0; i < 16; i++) {
    if (bytes[at + 2] === r) return at;
    at += 16 + bytes.readUInt16LE(at + 14);
  }
  throw new Error('no such sector');
}

// Two damaged dumps of the sample. missing.d88: track 35's sector 2
// renumbered, so that MA002 and MA003 stop there and MB001 is absent.
// crc.d88: PROG's sector on track 0 numbered 3 with a data CRC error
// (status 0xB0) and other bytes, so that it reads otherwise, flagged.
const dumps = (() => {
  const missing = Buffer.from(sampleBytes);
  missing[sectorAt(missing, 35, 2) + 2] = 0x77;
  const crc = Buffer.from(sampleBytes);
  const at = sectorAt(crc, 0, 3);
  crc[at + 8] = 0xb0;
  crc.fill(0xe5, at + 16 + 10, at + 16 + 20);
  return [writeFile('sample.d88', sampleBytes), writeFile('missing.d88', missing), writeFile('crc.d88', crc)];
})();
const names = ['sample.d88', 'missing.d88', 'crc.d88'];

function nativeCompare(json) {
  return execFileSync(native, ['--compare', ...(json ? ['--json'] : []), ...names], { cwd: scratch }).toString();
}

// Opens the page, every request after its load recorded, and chooses the dumps.
async function openWithDumps(size) {
  const opened = await open(size);
  const late = [];
  opened.page.on('request', (request) => late.push(request.url()));
  await choose(opened.page, dumps);
  return Object.assign(opened, { late });
}

// What the grid shows: for each row its block, disk, verdict and words,
// for each cell its state, group, flag and words.
function gridRows(page) {
  return page.locator('section.compare table.compare-grid tbody tr[data-block]').evaluateAll((trs) => trs.map((tr) => ({
    name: tr.dataset.block, kind: tr.dataset.kind, rank: Number(tr.dataset.rank), verdict: tr.dataset.verdict,
    verdictText: tr.querySelector('td.verdict').textContent,
    cells: [...tr.querySelectorAll('td.reading')].map((td) => ({
      dump: Number(td.dataset.dump), state: td.dataset.state, group: td.dataset.group || null,
      flagged: td.dataset.flagged === 'true', text: td.textContent, background: getComputedStyle(td).backgroundColor,
    })),
  })));
}

const sectorWords = ([t, c, h, r]) => `track ${t} (C${c} H${h} R${r})`;

test('the grid of three dumps: every block and every reading as d88cut --compare --json gives them', async () => {
  const want = JSON.parse(nativeCompare(true));
  const { context, page, errors, late } = await openWithDumps({ width: 1280, height: 900 });
  const section = page.locator('section.compare');
  assert.equal(await section.count(), 1);
  assert.equal(await page.locator('section.image').count(), 3, 'each dump keeps its own results');
  // The comparison comes first and takes the focus.
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'The 3 dumps compared');
  const heads = await section.locator('thead th.dump').allTextContents();
  assert.deepEqual(heads, names.map((name, i) => `${i + 1} ${name}`));

  const rows = await gridRows(page);
  assert.equal(rows.length, want.blocks.length);
  const colourOf = new Map();
  want.blocks.forEach((block, b) => {
    const row = rows[b];
    const where = `${block.kind} ${block.rank} ${block.name}`;
    assert.deepEqual([row.name, row.kind, row.rank, row.verdict], [block.name, block.kind, block.rank, block.verdict]);
    // The letters go to the groups the most dumps share first.
    const groupOf = new Map();
    const bySize = [...block.groups].sort((a, b) => b.length - a.length || a[0] - b[0]);
    bySize.forEach((group, g) => group.forEach((d) => groupOf.set(d, String.fromCharCode(65 + g))));
    for (const [d, dumps] of bySize.entries()) {
      if (block.verdict !== 'same') {
        assert.ok(row.verdictText.includes(`${String.fromCharCode(65 + d)} in ${dumps.map((n) => names[n - 1]).join(', ')}`),
                  `${where}: ${row.verdictText}`);
      }
    }
    for (const d of block.mendable) assert.match(row.verdictText, new RegExp(`could mend it in .*${names[d - 1]}`));
    block.readings.forEach((reading, i) => {
      const cell = row.cells[i];
      assert.deepEqual([cell.dump, cell.state, cell.flagged], [reading.dump, reading.state, reading.flagged], where);
      assert.equal(cell.group, reading.state === 'whole' ? groupOf.get(reading.dump) : null, where);
      if (reading.crc32) assert.match(cell.text, new RegExp(`^${cell.group} ${reading.crc32}`), where);
      if (reading.stop) assert.ok(cell.text.includes(sectorWords(reading.stop.at)), `${where}: ${cell.text}`);
      if (reading.state === 'partial') {
        // The block's own bytes: its run begins total - length bytes before it.
        const own = reading.read - (reading.total - block.length);
        assert.ok(cell.text.includes(`${own.toLocaleString('en')} of its ${block.length.toLocaleString('en')} bytes`),
                  `${where}: ${cell.text}`);
      }
      assert.equal(/flagged/.test(cell.text), reading.flagged, where);
      // One colour for each group, the same for a letter throughout.
      if (cell.group) {
        if (!colourOf.has(cell.group)) colourOf.set(cell.group, cell.background);
        assert.equal(cell.background, colourOf.get(cell.group), where);
      } else {
        assert.equal(cell.background, 'rgb(255, 255, 255)', `${where}: plain where not whole`);
      }
    });
  });
  // The damage shows where it lies.
  const row = (name) => rows.find((r) => r.name === name && r.kind === 'system');
  assert.equal(row('PROG').verdict, 'differs');
  assert.deepEqual(row('PROG').cells.map((c) => [c.group, c.flagged]), [['A', false], ['A', false], ['B', true]]);
  assert.deepEqual(row('MB001').cells.map((c) => c.state), ['whole', 'absent', 'whole']);
  assert.equal(row('MA002').cells[1].text, 'Read in part: 1,028 of its 1,280 bytes, stops at track 35 (C17 H1 R2), missing');
  assert.notEqual(colourOf.get('A'), colourOf.get('B'));

  const summary = await section.locator('.summary').textContent();
  assert.ok(summary.includes(`${want.total.blocks} blocks of the plan: ${want.total.same} blocks are the same in every dump`),
            summary);
  for (const { dump, blocks } of want.total.mendableByDump) {
    if (blocks.length > 0) assert.ok(summary.includes(`${blocks.length} block${blocks.length === 1 ? '' : 's'} in ${names[dump - 1]}`), summary);
  }
  assert.equal(await section.locator('pre.compare-text').textContent(), nativeCompare(false));
  await page.screenshot({ path: shot('compare'), fullPage: false });
  assert.deepEqual(errors, []);
  assert.deepEqual(late.filter((url) => !url.startsWith('blob:')), [], 'no request after load');
  await context.close();
});

test('on a phone the grid scrolls inside its own box, its block names in view; the keyboard scrolls it and mends', async () => {
  const { context, page, errors } = await openWithDumps({ width: 390, height: 844 });
  const box = await page.evaluate(() => {
    const wrap = document.querySelector('section.compare .grid-wrap');
    return { page: document.documentElement.scrollWidth, inner: wrap.scrollWidth, room: wrap.clientWidth,
             right: wrap.getBoundingClientRect().right };
  });
  assert.ok(box.page <= 390, `the page is ${box.page} px wide`);
  assert.ok(box.right <= 390, `the grid's box ends at ${box.right} px`);
  assert.ok(box.inner > box.room, `the grid (${box.inner} px) scrolls in its box (${box.room} px)`);
  await page.screenshot({ path: shot('compare-phone') });

  // From the comparison's heading the Tab key reaches the control that
  // shows every block, then the grid's box, and the arrow keys scroll it;
  // the block's name stays at its left edge.
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'The 3 dumps compared');
  await page.keyboard.press('Tab');
  assert.match(await page.evaluate(() => document.activeElement.textContent), /^Show every block \(\d+ more/);
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.className), 'grid-wrap');
  for (let i = 0; i < 12; i++) await page.keyboard.press('ArrowRight');
  // The browser scrolls smoothly: the box has moved once the scrolling ends.
  await page.waitForFunction(() => document.querySelector('section.compare .grid-wrap').scrollLeft > 0, null,
                             { timeout: 5000 }).catch(() => {});
  await page.waitForTimeout(300);
  const scrolled = await page.evaluate(() => {
    const wrap = document.querySelector('section.compare .grid-wrap');
    const name = wrap.querySelector('tbody tr:not([hidden]) th.name');
    return { left: wrap.scrollLeft, name: name.getBoundingClientRect().left - wrap.getBoundingClientRect().left,
             page: document.documentElement.scrollWidth, x: window.scrollX };
  });
  assert.ok(scrolled.left > 0, 'the arrow keys scroll the grid');
  assert.ok(Math.abs(scrolled.name) < 2, `the block's name is ${scrolled.name} px from the box's edge`);
  assert.deepEqual([scrolled.page <= 390, scrolled.x], [true, 0]);
  await page.screenshot({ path: shot('compare-phone-scrolled') });
  // Past the Hex controls of the grid's cells shown, the next Tabs reach
  // the ticks of the first Mend's donors (those the comparison names), then
  // its button; Enter mends and saves, and the focus moves to the Download
  // of what it made, the Mend gone.
  const focused = () => page.evaluate(() => document.activeElement.closest('label')?.textContent ||
                                             document.activeElement.textContent);
  const controls = await page.locator('section.compare .grid-wrap button.show-bytes')
    .evaluateAll((buttons) => buttons.filter((b) => b.checkVisibility()).length);
  for (let i = 0; i < controls; i++) await page.keyboard.press('Tab');
  const report = JSON.parse(nativeCompare(true));
  const first = report.dumps.find((d, i) => d.donors.length > 0 &&
                                  (d.otherSectors > 0 || report.total.mendableByDump[i].blocks.length > 0));
  for (const donor of first.donors) {
    await page.keyboard.press('Tab');
    assert.equal(await focused(), ' ' + names[donor - 1]);
  }
  await page.keyboard.press('Tab');
  assert.equal(await focused(), `Mend ${first.file} from the other dumps`);
  const made = first.file.replace(/\.d88$/, '-mended.d88');
  const [download] = await Promise.all([page.waitForEvent('download'), page.keyboard.press('Enter')]);
  assert.equal(download.suggestedFilename(), made);
  await page.waitForFunction(() => /mended image is made/.test(document.querySelector('.mend-message').textContent));
  assert.equal(await focused(), 'Download ' + made);
  const fits = await page.evaluate(() => ({ page: document.documentElement.scrollWidth,
    log: document.querySelector('.mend-log').getBoundingClientRect().right }));
  assert.ok(fits.page <= 390 && fits.log <= 390, JSON.stringify(fits));
  await page.locator('.mend-one').first().scrollIntoViewIfNeeded();
  await page.screenshot({ path: shot('mend-phone') });
  assert.deepEqual(errors, []);
  await context.close();
});

test('a dump changed after it was chosen: the mend makes nothing and says why, and the page goes on', async () => {
  const donor = writeFile('donor.d88', sampleBytes);
  const damaged = writeFile('damaged.d88', fs.readFileSync(dumps[1]));
  const { context, page, errors } = await open({ width: 1280, height: 900 });
  await choose(page, [donor, damaged]);
  fs.appendFileSync(donor, 'more');
  const one = page.locator('section.compare .mend-one[data-dump="2"]');
  await one.getByRole('button', { name: 'Mend damaged.d88 from the other dumps' }).click();
  await one.locator('.mend-message', { hasText: /^Nothing was made/ }).waitFor();
  assert.equal(await one.locator('.mend-message').textContent(), 'Nothing was made: donor.d88 can no longer be ' +
    'read; it may have been changed, moved or deleted since it was chosen.');
  assert.equal(await one.getByRole('button', { name: /^Download/ }).count(), 0);
  assert.equal(await one.getByRole('button', { name: 'Mend damaged.d88 from the other dumps' }).isEnabled(), true);
  await choose(page, [dumps[0]]);
  assert.equal(await page.locator('#status').textContent(), '37 files from sample.d88.');
  assert.deepEqual(errors, []);
  await context.close();
});

// CIE L*a*b* of a computed colour, rgb(r, g, b), and its relative luminance.
function colour(css) {
  const [r, g, b] = css.match(/\d+/g).slice(0, 3).map((v) => {
    const c = Number(v) / 255;
    return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  });
  const f = (t) => (t > 0.008856 ? Math.cbrt(t) : 7.787 * t + 16 / 116);
  const x = f((0.4124 * r + 0.3576 * g + 0.1805 * b) / 0.95047);
  const luminance = 0.2126 * r + 0.7152 * g + 0.0722 * b;
  const y = f(luminance);
  const z = f((0.0193 * r + 0.1192 * g + 0.9505 * b) / 1.08883);
  return { lab: [116 * y - 16, 500 * (x - y), 200 * (y - z)], luminance };
}

test('eight dumps that all read PROG otherwise: eight colours, each easy to tell apart and to read on', async () => {
  const eight = Array.from({ length: 8 }, (_, i) => {
    const bytes = Buffer.from(sampleBytes);
    bytes[sectorAt(bytes, 0, 2) + 16 + 100] ^= i + 1;
    return writeFile(`copy${i + 1}.d88`, bytes);
  });
  const { context, page, errors } = await open({ width: 1280, height: 900 });
  await choose(page, eight);
  const prog = (await gridRows(page)).find((row) => row.name === 'PROG');
  assert.equal(prog.verdict, 'differs');
  assert.deepEqual(prog.cells.map((c) => c.group), ['A', 'B', 'C', 'D', 'E', 'F', 'G', 'H']);
  const ink = await page.locator('section.compare td.reading.state-whole').first()
    .evaluate((td) => getComputedStyle(td).color);
  const colours = prog.cells.map((c) => colour(c.background));
  colours.forEach((one, i) => {
    const contrast = (one.luminance + 0.05) / (colour(ink).luminance + 0.05);
    assert.ok(contrast >= 7, `${prog.cells[i].group}: contrast ${contrast.toFixed(1)}`);
    colours.slice(i + 1).forEach((other, j) => {
      const apart = Math.hypot(...one.lab.map((v, k) => v - other.lab[k]));
      assert.ok(apart >= 25, `${prog.cells[i].group} and ${prog.cells[i + 1 + j].group} are ${apart.toFixed(1)} apart`);
    });
  });
  assert.deepEqual(errors, []);
  await context.close();
});

// `d88cut --mend` run where the dumps lie: its lines and the image it made.
function nativeMend(image, newImage, donors) {
  const run = spawnSync(native, ['--mend', image, newImage, ...donors], { cwd: scratch });
  const made = path.join(scratch, newImage);
  const bytes = run.status === 0 ? fs.readFileSync(made) : null;
  fs.rmSync(made, { force: true });
  return { status: run.status, lines: (run.stdout.toString() + run.stderr.toString()).split('\n').filter(Boolean),
           bytes };
}

test('Mend NAME from the other dumps: the lines and the image of d88cut --mend, byte for byte', async () => {
  const { context, page, errors, late } = await openWithDumps({ width: 1280, height: 900 });
  const buttons = await page.locator('section.compare button.mend-button').allTextContents();
  // The comparison says which dumps the mend would change: the two damaged
  // ones, whose blocks the others could make whole, and the sample, which
  // lacks the sector that missing.d88 holds under another number.
  const report = JSON.parse(nativeCompare(true));
  const want = report.dumps.filter((d, i) => d.donors.length > 0 &&
    (d.otherSectors > 0 || report.total.mendableByDump[i].blocks.length > 0)).map((d) => `Mend ${d.file} from the other dumps`);
  assert.deepEqual(buttons, want);
  assert.deepEqual(buttons, ['Mend sample.d88 from the other dumps', 'Mend missing.d88 from the other dumps',
                             'Mend crc.d88 from the other dumps']);
  for (const [name, donors] of [['missing', ['sample.d88', 'crc.d88']], ['crc', ['sample.d88', 'missing.d88']]]) {
    const native = nativeMend(name + '.d88', name + '-mended.d88', donors);
    assert.equal(native.status, 0, native.lines.join('\n'));
    const one = page.locator(`section.compare .mend-one`, { hasText: `Mend ${name}.d88` });
    const [download] = await Promise.all([page.waitForEvent('download'),
      one.getByRole('button', { name: `Mend ${name}.d88 from the other dumps` }).click()]);
    assert.equal(download.suggestedFilename(), name + '-mended.d88');
    const bytes = fs.readFileSync(await download.path());
    assert.ok(bytes.equals(native.bytes), `${name}: the page's mended image is d88cut --mend's`);
    assert.equal(await one.locator('pre.mend-log').textContent(), native.lines.join('\n'));
    const words = await one.locator('.mend-message').textContent();
    const whole = native.lines.filter((line) => line.startsWith('mending ... ')).length;
    assert.match(words, new RegExp(`^The mended image is made: ${name}-mended\\.d88, ${bytes.length.toLocaleString('en')} bytes\\. ` +
                                   `${whole} blocks? of the plan made whole\\.`));
    assert.equal(await one.getByRole('button', { name: `Download ${name}-mended.d88` }).count(), 1);
  }
  const mended = page.locator('section.compare .mend-one', { hasText: 'Mend missing.d88' });
  await mended.scrollIntoViewIfNeeded();
  await page.screenshot({ path: shot('mend') });
  assert.deepEqual(errors, []);
  assert.deepEqual(late.filter((url) => !url.startsWith('blob:')), [], 'no request after load');
  await context.close();
});

test('a dump split into a system and a companion file: each half mended from the dumps that hold its disk', async () => {
  // sys.d88: the system disk alone, track 35's sector 2 renumbered;
  // comp.d88: the companion disk alone, track 46's sector 7 with a data CRC
  // error and other bytes. Neither half holds a disk of the other's.
  const size = sampleBytes.readUInt32LE(0x1c);
  const sys = Buffer.from(sampleBytes.subarray(0, size));
  sys[sectorAt(sys, 35, 2) + 2] = 0x77;
  const comp = Buffer.from(sampleBytes.subarray(size));
  const at = sectorAt(comp, 46, 7);
  comp[at + 8] = 0xb0;
  comp.fill(0xe5, at + 16 + 10, at + 16 + 20);
  const files = [writeFile('whole.d88', sampleBytes), writeFile('sys.d88', sys), writeFile('comp.d88', comp)];
  const { context, page, errors } = await open({ width: 1280, height: 900 });
  await choose(page, files);
  for (const name of ['sys', 'comp']) {
    const native = nativeMend(name + '.d88', name + '-mended.d88', ['whole.d88']);
    assert.equal(native.status, 0, native.lines.join('\n'));
    const one = page.locator('section.compare .mend-one', { hasText: `Mend ${name}.d88` });
    const [download] = await Promise.all([page.waitForEvent('download'),
      one.getByRole('button', { name: `Mend ${name}.d88 from the other dumps` }).click()]);
    assert.ok(fs.readFileSync(await download.path()).equals(native.bytes), `${name}: the image of d88cut --mend`);
    assert.equal(await one.locator('pre.mend-log').textContent(), native.lines.join('\n'));
  }
  assert.deepEqual(errors, []);
  await context.close();
});

test('two dumps of one name from two folders: each mend names them as the grid does, a.d88 and a-2.d88', async () => {
  // The first lacks a sector of MA002 (missing.d88's), the second has a
  // sector of PROG with a CRC error (crc.d88's); each mends the other.
  fs.mkdirSync(path.join(scratch, 'one'), { recursive: true });
  fs.mkdirSync(path.join(scratch, 'two'), { recursive: true });
  fs.mkdirSync(path.join(scratch, 'apart'), { recursive: true });
  const files = [path.join(scratch, 'one', 'a.d88'), path.join(scratch, 'two', 'a.d88')];
  fs.copyFileSync(dumps[1], files[0]);
  fs.copyFileSync(dumps[2], files[1]);
  fs.copyFileSync(dumps[1], path.join(scratch, 'apart', 'a.d88'));
  fs.copyFileSync(dumps[2], path.join(scratch, 'apart', 'a-2.d88'));
  const { context, page, errors } = await open({ width: 1280, height: 900 });
  await choose(page, files);
  for (const [name, donor] of [['a', 'a-2'], ['a-2', 'a']]) {
    const run = spawnSync(native, ['--mend', name + '.d88', name + '-mended.d88', donor + '.d88'],
                          { cwd: path.join(scratch, 'apart') });
    assert.equal(run.status, 0, run.stderr.toString());
    const one = page.locator('section.compare .mend-one', { hasText: `Mend ${name}.d88 from` });
    const [download] = await Promise.all([page.waitForEvent('download'),
      one.getByRole('button', { name: `Mend ${name}.d88 from the other dumps` }).click()]);
    assert.equal(download.suggestedFilename(), name + '-mended.d88');
    assert.ok(fs.readFileSync(await download.path()).equals(fs.readFileSync(path.join(scratch, 'apart', name + '-mended.d88'))));
    assert.equal(await one.locator('pre.mend-log').textContent(), run.stdout.toString().trimEnd());
    assert.match(await one.locator('pre.mend-log').textContent(), new RegExp(` from ${donor}\\.d88\n`));
  }
  assert.deepEqual(errors, []);
  await context.close();
});

// A sector of a file's only disk given a data CRC error (status 0xB0) and
// other bytes, in place: the header and the sector are read and written
// where they lie, so that a sparse file stays sparse.
function damageInPlace(file, track, r) {
  const fd = fs.openSync(file, 'r+');
  try {
    const header = Buffer.alloc(16);
    fs.readSync(fd, header, 0, 4, 0x20 + 4 * track);
    let at = header.readUInt32LE(0);
    for (let i = 0; i < 16; i++) {
      fs.readSync(fd, header, 0, 16, at);
      if (header[2] === r) {
        fs.writeSync(fd, Buffer.from([0xb0]), 0, 1, at + 8);
        fs.writeSync(fd, Buffer.from('other bytes'), 0, 11, at + 16 + 40);
        return;
      }
      at += 16 + header.readUInt16LE(14);
    }
    throw new Error('no such sector');
  } finally {
    fs.closeSync(fd);
  }
}

test('two dumps past 2 GiB: compared, and one mended from the other in pieces, the bytes of d88cut --mend', async () => {
  const shift = 2 ** 31 + 4096;
  const sound = farImage('far.d88', shift);
  const damaged = farImage('far-crc.d88', shift);
  // MA105 runs from track 60, sector 11.
  damageInPlace(damaged, 60, 12);
  const { context, page, errors } = await open({ width: 1280, height: 900 });
  await choose(page, [sound, damaged]);
  const ma105 = (await gridRows(page)).find((row) => row.name === 'MA105');
  assert.deepEqual([ma105.verdict, ma105.cells.map((c) => [c.group, c.flagged])],
                   ['differs', [['A', false], ['B', true]]]);
  const before = pageMemory();
  let peak = before;
  const sampler = setInterval(() => { peak = Math.max(peak, pageMemory()); }, 20);
  const start = Date.now();
  const [download] = await Promise.all([page.waitForEvent('download', { timeout: 300000 }),
    page.getByRole('button', { name: 'Mend far-crc.d88 from the other dumps' }).click()]);
  const made = (Date.now() - start) / 1000;
  clearInterval(sampler);
  peak = Math.max(peak, pageMemory());
  assert.equal(download.suggestedFilename(), 'far-crc-mended.d88');
  const saved = path.join(scratch, 'far-crc-mended.d88');
  await download.saveAs(saved);
  const want = path.join(scratch, 'far-crc-native.d88');
  const run = spawnSync(native, ['--mend', 'far-crc.d88', 'far-crc-native.d88', 'far.d88'], { cwd: scratch });
  assert.equal(run.status, 0, run.stderr.toString());
  await page.waitForTimeout(2000);
  console.log(`the mend of a ${(fs.statSync(damaged).size / 2 ** 30).toFixed(2)} GiB dump: made in ${made.toFixed(2)} s, ` +
              `page ${before.toFixed(0)} MiB before, ${peak.toFixed(0)} MiB at the peak, ` +
              `${pageMemory().toFixed(0)} MiB two seconds later`);
  assert.ok(sameBytes(saved, want), 'the page\'s mended image is d88cut --mend\'s');
  // No bound on the memory: the mend's read-back holds every byte of the
  // copy against the dump, the hole too, and the browser collects what the
  // worker read of them only after the call.
  assert.deepEqual(errors, []);
  await context.close();
  for (const file of [sound, damaged, saved, want]) fs.rmSync(file);
});
