// Many dumps at once, as a person sees them at 1280x900 and 390x844:
// sixteen dumps that all differ (sixteen groups told apart, badges of two
// digits, every text readable on its background), each dump's state in
// words, the 64-disk image with a damaged copy (only the blocks that
// matter, the disk's title in view as its rows scroll), a Mend with its
// donors, one left out, and images chosen one after another compared.
// Screenshots are saved beside D88CUT_SCREENSHOT as page-many-*.png.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { choose, farImage, native, open, sampleBytes, scratch, screenshot, setUp, writeFile } from '../test-support/harness.mjs';

setUp('many');

const shot = (name) => screenshot.replace(/\.png$/, '-many-' + name + '.png');

// The offset of the header of sector `r` on `track` of the disk at `base`.
function sectorAt(bytes, track, r, base = 0) {
  let at = base + bytes.readUInt32LE(base + 0x20 + 4 * track);
  for (let i = 0; i < 16; i++) {
    if (bytes[at + 2] === r) return at;
    at += 16 + bytes.readUInt16LE(at + 14);
  }
  throw new Error('no such sector');
}

// A copy of the sample with a byte of a sector changed (PROG's first, by
// default), and its status a data CRC error when `flag`.
function spoilt(name, xor, { track = 0, r = 2, flag = false, bytes = sampleBytes } = {}) {
  const copy = Buffer.from(bytes);
  const at = sectorAt(copy, track, r);
  copy[at + 16 + 100] ^= xor;
  if (flag) copy[at + 8] = 0xb0;
  return writeFile(name, copy);
}

// The relative luminance of a computed colour, rgb(r, g, b).
function luminance(css) {
  const [r, g, b] = css.match(/[\d.]+/g).slice(0, 3).map((v) => {
    const c = Number(v) / 255;
    return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  });
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

// Every text shown in `selector`: its words, its colour and the colour of
// the first background behind it that is not transparent.
function texts(page, selector) {
  return page.locator(selector).evaluateAll((roots) => roots.flatMap((root) => {
    const found = [];
    const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const el = node.parentElement;
      if (!node.textContent.trim() || !el.checkVisibility()) continue;
      let back = el;
      while (back && /rgba\(.*, 0\)|transparent/.test(getComputedStyle(back).backgroundColor)) back = back.parentElement;
      found.push({ text: node.textContent.trim().slice(0, 40), color: getComputedStyle(el).color,
                   background: back ? getComputedStyle(back).backgroundColor : 'rgb(255, 255, 255)' });
    }
    return found;
  }));
}

function assertReadable(found) {
  for (const { text, color, background } of found) {
    const [a, b] = [luminance(color), luminance(background)].sort((x, y) => y - x);
    const contrast = (a + 0.05) / (b + 0.05);
    assert.ok(contrast >= 4.5, `"${text}": ${color} on ${background} is ${contrast.toFixed(2)}:1`);
  }
}

test('sixteen dumps that all differ: sixteen groups told apart, two-digit badges, every text readable', async () => {
  // PROG differs in every dump (the odd ones flagged); MA000 differs only
  // in the first, which so takes the second letter and colour.
  const files = Array.from({ length: 16 }, (_, i) => {
    const one = Buffer.from(fs.readFileSync(spoilt('d' + (i + 1) + '.d88', i + 1, { flag: i % 2 === 0 })));
    if (i === 0) one[sectorAt(one, 19, 12) + 16 + 5] ^= 0xff;
    return writeFile('d' + (i + 1) + '.d88', one);
  });
  const { context, page, errors } = await open({ width: 1280, height: 900 });
  await choose(page, files);
  const cells = (name) => page.locator(`section.compare tr[data-block="${name}"]`).first().locator('td.reading')
    .evaluateAll((tds) => tds.map((td) => ({ group: td.dataset.group, look: getComputedStyle(td).backgroundColor + ' ' +
      getComputedStyle(td).backgroundImage.includes('repeating') })));
  const prog = await cells('PROG');
  assert.deepEqual(prog.map((c) => c.group), [...'ABCDEFGHIJKLMNOP']);
  assert.equal(new Set(prog.map((c) => c.look)).size, 16, 'sixteen looks: ' + prog.map((c) => c.look).join('; '));
  assert.deepEqual((await cells('MA000')).map((c) => c.group), ['B', ...'A'.repeat(15)]);
  assert.match(await page.locator('section.compare tr[data-block="MA000"] td.verdict').textContent(),
               /^Differs: A \(15\), B \(1\)\./);
  // Sixteen names are too many for a verdict: the letters, the names a press away.
  const verdict = page.locator('section.compare tr[data-block="PROG"] td.verdict').first();
  assert.match(await verdict.textContent(), /^Differs: 16 readings, A to P\.Names/);
  assert.equal(await verdict.locator('details.names span').isVisible(), false);
  await verdict.getByText('Names').click();
  assert.match(await verdict.locator('details.names span').textContent(), /^A in d1\.d88; B in d2\.d88; .*P in d16\.d88\.$/);
  const badges = await page.locator('.dump-number').evaluateAll((spans) => spans.map((s) =>
    [s.textContent, s.scrollWidth <= s.clientWidth]));
  assert.deepEqual(badges, files.map((f, i) => [String(i + 1), true]));
  assertReadable(await texts(page, 'section.compare'));
  await page.locator('section.compare tr[data-block="PROG"]').first().scrollIntoViewIfNeeded();
  await page.screenshot({ path: shot('sixteen') });
  assert.deepEqual(errors, []);
  await context.close();
});

// Each case: what is chosen, where the words are, and the words.
const lacking = () => writeFile('sys.d88', sampleBytes.subarray(0, sampleBytes.readUInt32LE(0x1c)));
const picture = () => writeFile('picture.png', Buffer.concat([Buffer.from('89504e470d0a1a0a', 'hex'), Buffer.alloc(200, 1)]));
const seventeen = () => Array.from({ length: 17 }, (_, i) => writeFile('c' + (i + 1) + '.d88', sampleBytes));
const stateWords = [
  ['a flagged sector, in the list of images', () => [writeFile('sample.d88', sampleBytes), spoilt('crc.d88', 0, { flag: true })],
   '#shown li', 'crc.d88: 37 files, 1 sector with a CRC error'],
  ['a flagged sector, in the image\u2019s summary', () => [spoilt('crc.d88', 0, { flag: true })],
   'section.image li.flagged', 'Flagged in the blocks\u2019 runs: 1 sector with a CRC error'],
  ['no dump sound', () => [spoilt('crc.d88', 0, { flag: true }), spoilt('crc-2.d88', 0, { flag: true, track: 1, r: 1 })],
   'section.compare li.sound', 'No dump reads every block whole and unflagged.'],
  ['the sound dump named', () => [spoilt('crc.d88', 0, { flag: true }), writeFile('sample.d88', sampleBytes)],
   'section.compare li.sound', 'Sound (every block whole and unflagged): sample.d88.'],
  ['a disk that one dump holds', () => [writeFile('sample.d88', sampleBytes), lacking()],
   'section.compare tr[data-kind="companion"] td.verdict', 'Only in sample.d88.'],
  ['a disk that one dump holds, in the summary', () => [writeFile('sample.d88', sampleBytes), lacking()],
   'section.compare li.only-in', 'Companion disk 1 is only in sample.d88.'],
  ['a file that is no D88 image among the dumps', () => [writeFile('sample.d88', sampleBytes), picture(), lacking()],
   'section.compare .notice', 'picture.png is not a D88 image: the file holds 208 bytes, less than one disk header ' +
   '(688 bytes); it is left out of the comparison.'],
  ['seventeen dumps', seventeen, 'section.compare .notice', 'At most 16 dumps can be compared at once; you chose 17: ' +
   'the first 16 are compared, c17.d88 only cut.'],
];

test('each dump\u2019s state in words', async () => {
  for (const [what, files, where, words] of stateWords) {
    const { context, page, errors } = await open({ width: 1280, height: 900 });
    await choose(page, files());
    const said = await page.locator(where).allTextContents();
    assert.ok(said.includes(words), `${what}: ${JSON.stringify(said.slice(0, 4))}`);
    if (what === 'seventeen dumps') {
      assert.equal(await page.locator('section.compare h2').textContent(), 'The 16 dumps compared');
      assert.equal(await page.locator('section.image').count(), 17);
    }
    const shown = page.locator(where).filter({ visible: true }).first();
    await (await shown.count() ? shown : page.locator('section.compare, section.image').first()).scrollIntoViewIfNeeded();
    await page.screenshot({ path: shot('words-' + what.replace(/\W+/g, '-')) });
    assert.deepEqual(errors, [], what);
    await context.close();
  }
});

// The sample's companion disk 64 times over, and a copy with a sector of
// the 40th disk flagged and otherwise.
function sixtyFour() {
  const disk = sampleBytes.subarray(sampleBytes.readUInt32LE(0x1c));
  const whole = Buffer.concat(Array.from({ length: 64 }, () => disk));
  const damaged = Buffer.from(whole);
  const at = sectorAt(damaged, 46, 7, 39 * disk.length);
  damaged[at + 8] = 0xb0;
  damaged.fill(0xe5, at + 16 + 10, at + 16 + 20);
  return [writeFile('disks-64.d88', whole), writeFile('disks-64-crc.d88', damaged)];
}

test('the 64-disk image with a damaged copy: the blocks that matter, the disk\u2019s title in view as its rows scroll', async () => {
  for (const [where, width, height] of [['desk', 1280, 900], ['phone', 390, 844]]) {
    const { context, page, errors } = await open({ width, height });
    // While it works, the comparison says so over a progress bar.
    const files = sixtyFour();
    const working = page.waitForFunction(() => document.querySelector('section.compare progress') &&
      [document.querySelector('section.compare h2').textContent, document.querySelector('#status').textContent]);
    const chosen = choose(page, files);
    assert.deepEqual(await (await working).jsonValue(), ['Comparing 2 dumps\u2026', 'Comparing 2 dumps\u2026']);
    if (width > 1000) await page.screenshot({ path: shot('comparing') });
    await chosen;
    const rows = page.locator('section.compare tr[data-block]');
    const total = await rows.count();
    const shown = await rows.evaluateAll((trs) => trs.filter((tr) => tr.checkVisibility())
      .map((tr) => tr.closest('tbody').querySelector('.disk-row').textContent + ' ' + tr.dataset.block));
    assert.deepEqual(shown, ['Companion disk 40 MA103']);
    const all = page.locator('section.compare button.show-all');
    assert.equal(await all.textContent(), `Show every block (${(total - 1).toLocaleString('en')} more, the same and whole in every dump)`);
    await page.locator('section.compare').scrollIntoViewIfNeeded();
    await page.screenshot({ path: shot('sixty-four-' + where) });
    await all.click();
    assert.equal(await all.getAttribute('aria-expanded'), 'true');
    assert.equal(await rows.evaluateAll((trs) => trs.filter((tr) => tr.checkVisibility()).length), total);
    // Scrolled down among the rows, the title of the disk they belong to
    // stays at the top of the grid's box, below the dumps' headings.
    const stuck = await page.evaluate(() => {
      const wrap = document.querySelector('section.compare .grid-wrap');
      wrap.scrollIntoView({ block: 'start' });
      wrap.scrollTop = wrap.scrollHeight / 2;
      const head = wrap.querySelector('thead th').getBoundingClientRect();
      const under = document.elementFromPoint(head.left + 20, head.bottom + 4);
      const row = document.elementFromPoint(head.left + 20, head.bottom + 60);
      return { title: under && under.textContent, disk: row && row.closest('tbody').querySelector('.disk-row').textContent,
               at: [head.left, head.bottom, window.scrollY, wrap.getBoundingClientRect().top, wrap.scrollTop] };
    });
    assert.match(stuck.title, /^Companion disk \d+$/, JSON.stringify(stuck));
    assert.equal(stuck.title, stuck.disk);
    await page.waitForTimeout(100);
    await page.screenshot({ path: shot('sixty-four-scrolled-' + where) });
    assert.deepEqual(errors, []);
    await context.close();
  }
});

test('a Mend lists its donors, one can be left out, and it runs once', async () => {
  const files = [writeFile('sample.d88', sampleBytes), spoilt('missing.d88', 0, { flag: true }),
                 spoilt('crc.d88', 0x40, { flag: true, track: 41, r: 9 })];
  const { context, page, errors } = await open({ width: 1280, height: 900 });
  await choose(page, files);
  const one = page.locator('section.compare .mend-one', { hasText: 'Mend missing.d88' });
  assert.deepEqual(await one.locator('label.donor').allTextContents(), [' sample.d88', ' crc.d88']);
  await one.getByLabel('crc.d88').uncheck();
  const [download] = await Promise.all([page.waitForEvent('download'),
    one.getByRole('button', { name: 'Mend missing.d88 from the other dumps' }).click()]);
  const run = spawnSync(native, ['--mend', 'missing.d88', 'missing-mended.d88', 'sample.d88'], { cwd: scratch });
  assert.equal(run.status, 0, run.stderr.toString());
  const want = path.join(scratch, 'missing-mended.d88');
  assert.ok(fs.readFileSync(await download.path()).equals(fs.readFileSync(want)));
  fs.rmSync(want);
  assert.equal(await one.locator('pre.mend-log').textContent(), run.stdout.toString().trimEnd());
  assert.match(await one.locator('.mend-message').textContent(), /made whole\. From sample\.d88\. Download missing-mended\.d88$/);
  // Done once: the Mend and its ticks are gone, the Download stays.
  assert.equal(await one.getByRole('button', { name: /^Mend / }).count(), 0);
  assert.equal(await one.locator('label.donor').first().isVisible(), false);
  await one.scrollIntoViewIfNeeded();
  await page.screenshot({ path: shot('mended') });
  assert.deepEqual(errors, []);
  await context.close();
});

test('images chosen one after another are compared on request; the page says first that several are compared', async () => {
  const { context, page, errors } = await open({ width: 1280, height: 900 });
  assert.match(await page.locator('#drop').textContent(), /Several dumps of one disk chosen together are also compared/);
  await choose(page, [writeFile('sample.d88', sampleBytes)]);
  await choose(page, [spoilt('crc.d88', 0, { flag: true })]);
  assert.equal(await page.locator('section.compare').count(), 0);
  await page.getByRole('button', { name: 'Compare the 2 images shown' }).click();
  await page.waitForSelector('section.compare table.compare-grid');
  assert.deepEqual(await page.locator('section.compare thead th.dump').allTextContents(), ['1 sample.d88', '2 crc.d88']);
  await page.screenshot({ path: shot('compared-later') });
  assert.deepEqual(errors, []);
  await context.close();
});

test('on a phone: nothing wider than the screen, every control named and at least 44 px high', async () => {
  const long = 'a-very-long-dump-name-without-any-place-to-break-it-' + 'x'.repeat(40) + '.d88';
  const files = [writeFile(long, sampleBytes), spoilt('crc.d88', 0, { flag: true })];
  const { context, page, errors } = await open({ width: 390, height: 844 });
  await choose(page, files);
  const wide = await page.evaluate(() => [...document.querySelectorAll('body *')].filter((e) => e.checkVisibility() &&
    e.getBoundingClientRect().right > 391 && !e.closest('.grid-wrap, .map-scroll, .table-wrap')).map((e) => e.tagName + '.' + e.className).slice(0, 5));
  assert.deepEqual(wide, []);
  assert.ok(await page.evaluate(() => document.documentElement.scrollWidth) <= 390);
  // The block, its verdict and both dumps side by side in the grid's box.
  const side = await page.evaluate(() => {
    const wrap = document.querySelector('section.compare .grid-wrap');
    const cells = wrap.querySelectorAll('tr[data-block]:not([hidden]) td.reading');
    return [cells.length, cells[cells.length - 1].getBoundingClientRect().right - wrap.getBoundingClientRect().right];
  });
  assert.ok(side[0] === 2 && side[1] <= 1, JSON.stringify(side));
  const controls = await page.locator('button, summary, a[href], input:not([type=file]), label.button, [tabindex="0"]')
    .evaluateAll((nodes) => nodes.filter((n) => n.checkVisibility()).map((n) => {
      const target = n.closest('label') || n;
      const name = n.getAttribute('aria-label') || (n.labels && n.labels[0] && n.labels[0].textContent) || n.textContent;
      return { what: n.tagName + ' ' + (name || '').trim().slice(0, 40), named: !!(name || '').trim(),
               high: target.getBoundingClientRect().height, svg: n.tagName === 'svg' || n.tagName === 'PRE' ||
               n.classList.contains('grid-wrap') || n.tagName === 'A' };
    }));
  for (const c of controls) {
    assert.ok(c.named, `${c.what}: no name`);
    if (!c.svg) assert.ok(c.high >= 44, `${c.what}: ${c.high} px high`);
  }
  await page.screenshot({ path: shot('phone'), fullPage: true });
  assert.deepEqual(errors, []);
  await context.close();
});

// The sample with its boot sector renumbered (so that no disk reads it),
// and a companion disk whose every other sector reads otherwise.
function bootLess() {
  const copy = Buffer.from(sampleBytes);
  copy[sectorAt(copy, 0, 1) + 2] = 0x77;
  return writeFile('bootless.d88', copy);
}
function strangerDisk() {
  const disk = Buffer.from(sampleBytes.subarray(sampleBytes.readUInt32LE(0x1c)));
  for (let t = 0; t < 164; t++) {
    let at = disk.readUInt32LE(0x20 + 4 * t);
    if (at === 0) continue;
    for (let i = disk.readUInt16LE(at + 4); i > 0; i--) {
      const length = disk.readUInt16LE(at + 14);
      if (t !== 0 || disk[at + 2] !== 1) for (let k = at + 16; k < at + 16 + length; k++) disk[k] ^= 0x5a;
      at += 16 + length;
    }
  }
  return disk;
}

test('a boot sector unsound, another disk, a donor that pairs with nothing: each said in words, each Mend the tool\u2019s', async () => {
  const stranger = strangerDisk();
  const files = [writeFile('sample.d88', sampleBytes), bootLess(),
                 writeFile('other.d88', Buffer.concat([sampleBytes.subarray(0, sampleBytes.readUInt32LE(0x1c)), stranger])),
                 writeFile('stranger.d88', stranger)];
  const names = files.map((f) => path.basename(f));
  const want = JSON.parse(spawnSync(native, ['--compare', '--json', ...names], { cwd: scratch }).stdout.toString());
  const { context, page, errors } = await open({ width: 1280, height: 900 });
  await choose(page, files);
  const section = page.locator('section.compare');
  for (const [i, dump] of want.dumps.entries()) {
    const notes = await section.locator('thead th.dump').nth(i).locator('.dump-note').allTextContents();
    assert.deepEqual(notes, dump.notSameDisk.map((row) => `Disk ${row.disk}: not the same disk as the others\u2019 ` +
      (row.kind === 'system' ? 'system disk' : `companion disk ${row.rank}`)), dump.file);
    const blocks = want.total.mendableByDump[i].blocks.length;
    const one = section.locator(`.mend-one[data-dump="${i + 1}"]`);
    assert.equal(await one.count(), (blocks > 0 || dump.otherSectors > 0) && dump.donors.length > 0 ? 1 : 0, dump.file);
    if (await one.count() === 0) continue;
    assert.deepEqual(await one.locator('label.donor').allTextContents(), dump.donors.map((d) => ' ' + names[d - 1]));
    const what = await one.locator('.mend-what').textContent();
    assert.equal(what.includes('among them a boot sector: until it is mended, the cut of ' + dump.file + ' reads that ' +
                               'disk as a companion disk unless the bytes read carry the system disk\u2019s ' +
                               'signature'), dump.bootSector, what);
    for (const d of dump.leftOut) assert.ok(what.includes(names[d - 1]) && what.includes('Left out'), what);
  }
  assert.deepEqual(want.dumps.map((d) => d.file === 'bootless.d88' ? d.unknownKind : null), [null, [1], null, null]);
  assert.ok(want.dumps.some((d) => d.leftOut.length > 0), 'a donor is left out');
  assert.ok(want.dumps[2].notSameDisk.length > 0 && want.dumps[1].bootSector);
  const other = await section.locator('tr[data-kind="companion"] td.reading[data-dump="3"]').first().textContent();
  assert.equal(other, 'Another disk: not the same disk as the others\u2019');
  // The Mend of the dump without its boot sector gives d88cut --mend's image.
  const one = section.locator('.mend-one[data-dump="2"]');
  const [download] = await Promise.all([page.waitForEvent('download'), one.getByRole('button').click()]);
  const run = spawnSync(native, ['--mend', 'bootless.d88', 'bootless-mended.d88', ...want.dumps[1].donors.map((d) => names[d - 1])],
                        { cwd: scratch });
  assert.equal(run.status, 0, run.stderr.toString());
  assert.ok(fs.readFileSync(await download.path()).equals(fs.readFileSync(path.join(scratch, 'bootless-mended.d88'))));
  fs.rmSync(path.join(scratch, 'bootless-mended.d88'));
  await one.scrollIntoViewIfNeeded();
  await page.screenshot({ path: shot('boot-mend') });
  // Every block the same and whole: the grid, with the dumps' columns, is a press away.
  assert.equal(await section.locator('.grid-wrap').isVisible(), false);
  await section.locator('button.show-all').click();
  await section.locator('thead').scrollIntoViewIfNeeded();
  await page.screenshot({ path: shot('other-disk') });
  // Its own results, and those of the image chosen alone, say that its kind cannot be told.
  const words = 'Disk 1: its boot sector is unsound, so its kind cannot be told: the cut reads it as a companion disk.';
  const results = page.locator('section.image', { has: page.locator('h2', { hasText: /^bootless\.d88$/ }) });
  assert.ok((await results.locator('.unknown-kind').textContent()).startsWith(words));
  await context.close();
  const alone = await open({ width: 390, height: 844 });
  await choose(alone.page, [files[1]]);
  await alone.page.waitForSelector('.unknown-kind');
  assert.ok((await alone.page.locator('.unknown-kind').textContent()).startsWith(words));
  await alone.page.screenshot({ path: shot('boot-alone-phone') });
  assert.deepEqual([...errors, ...alone.errors], []);
  await alone.context.close();
});

// The status of the boot sector (T0 R1) of a file's first disk set in
// place, so that a sparse file stays sparse.
function bootStatus(file, status) {
  const fd = fs.openSync(file, 'r+');
  try {
    const header = Buffer.alloc(16);
    fs.readSync(fd, header, 0, 4, 0x20);
    let at = header.readUInt32LE(0);
    for (let i = 0; i < 16; i++, at += 16 + header.readUInt16LE(14)) {
      fs.readSync(fd, header, 0, 16, at);
      if (header[2] === 1) return fs.writeSync(fd, Buffer.from([status]), 0, 1, at + 8);
    }
    throw new Error('no boot sector');
  } finally {
    fs.closeSync(fd);
  }
}

test('a boot sector unsound in an image past 32 MiB, and in one whose bytes carry the signature: each said from its listing', async () => {
  const far = farImage('far-boot.d88', 40 * 2 ** 20);
  bootStatus(far, 0xb0);
  const signed = Buffer.from(sampleBytes);
  signed[sectorAt(signed, 0, 1) + 8] = 0xb0;
  const crc = writeFile('crc-boot.d88', signed);
  const listed = (file) => JSON.parse(spawnSync(native, ['--list', '--json', file]).stdout.toString()).disks
    .map((disk) => [disk.kind, disk.kindKnown]);
  assert.deepEqual(listed(far), [['companion', false]]);
  assert.deepEqual(listed(crc), [['system', false], ['companion', true]]);
  const mend = ' A sound dump of the same disk can mend the boot sector (choose them together).';
  const wide = await open({ width: 1280, height: 900 });
  await choose(wide.page, [far]);
  assert.deepEqual(await wide.page.locator('.unknown-kind').allTextContents(), ['Disk 1: its boot sector is unsound, ' +
    'so its kind cannot be told: the cut reads it as a companion disk.' + mend]);
  assert.equal(await wide.page.locator('section.compare').count(), 0);
  await wide.page.locator('.unknown-kind').scrollIntoViewIfNeeded();
  await wide.page.screenshot({ path: shot('boot-large') });
  const phone = await open({ width: 390, height: 844 });
  await choose(phone.page, [crc]);
  assert.deepEqual(await phone.page.locator('.unknown-kind').allTextContents(), ['Disk 1: its boot sector is unsound, ' +
    'so its kind cannot be told: the bytes read carry the system disk\u2019s signature, and the cut reads it as the ' +
    'system disk.' + mend]);
  await phone.page.locator('.unknown-kind').scrollIntoViewIfNeeded();
  await phone.page.screenshot({ path: shot('boot-signed-phone') });
  assert.deepEqual([...wide.errors, ...phone.errors], []);
  await wide.context.close();
  await phone.context.close();
  fs.rmSync(far);
});
