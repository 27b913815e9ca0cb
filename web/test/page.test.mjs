// The page in a real headless Chromium, served from 127.0.0.1 and opened
// from disk: it must give the native tool's lines and files, say what is
// wrong with files that are no images, throw nothing and make no request
// after it has loaded.
//
//   D88CUT_SITE=build-web/web/site D88CUT_NATIVE=build/d88cut D88CUT_SAMPLE=build/sample.d88 \
//     node --test web/test/
// CHROMIUM names the browser (default: chromium on the PATH);
// D88CUT_SCREENSHOT where to save a screenshot after a cut.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { unzipSync } from 'fflate';
import { browser, choose, farImage, native, nativeCut, nativePut, origin, pageMemory, sample, sampleBytes, scratch,
         screenshot, setUp, site, writeFile as writeImage } from '../test-support/harness.mjs';

setUp('page', { quiet: true, fromDisk: true, memory: true });

// The sample's second disk alone: a companion-only image.
const companion = writeImage('companion.d88', sampleBytes.subarray(sampleBytes.readUInt32LE(0x1c)));
const empty = writeImage('empty.d88', Buffer.alloc(0));
let seed = 12345;
const noise = writeImage('noise.d88', Buffer.from(Array.from({ length: 5000 }, () => {
  seed = (seed * 1103515245 + 12345) % 2147483648;
  return seed >> 16 & 0xff;
})));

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


// The cells of a disk's map, by track and sector.
async function cell(page, disk, track, sector) {
  return page.locator(`section.image .map[data-disk="${disk}"] rect.cell[data-track="${track}"][data-sector="${sector}"]`)
    .first().evaluate((rect) => ({ ...rect.dataset, colour: rect.getAttribute('fill') }));
}

for (const [how, url] of [['served from 127.0.0.1', () => origin + '/'],
                          ['opened from disk', () => pathToFileURL(path.join(site, 'index.html')).href]]) {
  test('the sample image, ' + how, async () => {
    const { context, page, record } = await open(url());
    const want = nativeCut(sample);
    assert.equal(Object.keys(want.files).length, 37);
    const timings = await choose(page, [sample]);
    console.log(`sample cut and its table shown in ${timings.milliseconds.toFixed(1)} ms (${how})`);
    assert.equal(await page.locator('#status').textContent(), '37 files from sample.d88.');
    const log = await page.locator('.image .log').first().textContent();
    assert.deepEqual(log.split('\n'), want.lines);
    assert.equal(await page.locator('.image table.files tbody tr').count(), 37);
    const firstRow = await page.locator('.image table.files tbody tr').first().locator('td').allTextContents();
    assert.deepEqual(firstRow.slice(0, 3), ['PROG', '5,120', '1 (system)']);
    const summary = await page.locator('.image .summary').first().textContent();
    assert.match(summary, /Disks: 2 \(disk 1: system, disk 2: companion\)/);
    assert.match(summary, /Files cut, ready to download: 37/);
    assert.match(summary, /Every block of the plan was read whole\./);
    assert.doesNotMatch(summary, /first sector is absent/);
    assert.equal(await page.locator('.image .notice').count(), 0);
    assertSameFiles(filesIn(await downloadAll(page), 'sample'), want.files);

    // One file alone, through its own button, under its own name.
    const [single] = await Promise.all([page.waitForEvent('download'),
      page.getByRole('button', { name: 'Download PCMDAT' }).click()]);
    assert.equal(single.suggestedFilename(), 'PCMDAT');
    const saved = path.join(scratch, 'PCMDAT-' + Date.now());
    await single.saveAs(saved);
    assert.ok(fs.readFileSync(saved).equals(Buffer.from(want.files.PCMDAT)));

    // The map: each block's colour on the sectors of its run.
    const prog = await cell(page, 1, 0, 2);
    assert.equal(prog.blocks, 'PROG');
    assert.equal(prog.state, 'read');
    assert.equal((await cell(page, 1, 1, 5)).blocks, 'PROG');
    assert.equal((await cell(page, 1, 4, 11)).blocks, 'PCMPRG');
    const shared = await cell(page, 1, 34, 16);
    assert.equal(shared.blocks, 'MA002 MA003');
    assert.equal(shared.cylinder, '17');
    assert.equal((await cell(page, 1, 35, 3)).blocks, 'MA003 MB001');
    // The second disk's map is folded, and drawn once it is opened.
    assert.equal(await page.locator('section.image .map[data-disk="2"]').count(), 0);
    await page.locator('section.image details.disk').nth(1).locator('summary').click();
    assert.equal((await cell(page, 2, 60, 13)).blocks, 'MA105 MB105');
    assert.notEqual(prog.colour, shared.colour);
    assert.equal(await page.locator('section.image .map[data-disk="1"] rect.cell[data-track="2"][data-sector="1"]').count(), 0);
    await page.locator('section.image .map[data-disk="1"] rect.cell[data-track="34"][data-sector="16"]').hover();
    assert.equal(await page.locator('section.image .map[data-disk="1"] .map-info').textContent(),
                 'Track 34 (C17 H0 R16): MA002, MA003.');

    if (how.startsWith('served')) {
      await page.screenshot({ path: screenshot, fullPage: true });
      const own = record.requests.filter((request) => !request.startsWith(origin + '/'));
      assert.deepEqual(own.filter((request) => !request.startsWith('blob:') && !request.startsWith('data:')), []);
    }
    assert.deepEqual(record.late.filter((request) => !request.startsWith('blob:')), [], 'requests after load');
    assert.deepEqual(record.errors, []);
    await context.close();
  });
}

test('two images at once, then a second drop: newest first, in view, and all in the zip', async () => {
  const { context, page, record } = await open(origin + '/');
  await choose(page, [sample, companion]);
  assert.equal(await page.locator('#status').textContent(),
               '2 images: 37 files from sample.d88, 18 files from companion.d88.');
  assert.equal(await page.locator('section.image').count(), 2);
  const second = page.locator('section.image').nth(1);
  assert.match(await second.locator('.summary').textContent(), /Disks: 1 \(disk 1: companion\)/);
  assert.match(await second.locator('.notice').textContent(), /the plan is for one set of disks/);
  assert.match(await second.locator('.folder').textContent(), /the folder companion\//);

  const png = writeImage('picture.png', Buffer.concat([Buffer.from('89504e470d0a1a0a0000000d49484452', 'hex'),
                                                      Buffer.alloc(3000, 0x5a)]));
  await choose(page, [png]);
  assert.equal(await page.locator('#status').textContent(), 'Nothing from picture.png.');
  const newest = page.locator('section.image').first();
  assert.equal(await newest.locator('h2').textContent(), 'picture.png');
  assert.equal(await newest.locator('.problem').textContent(), 'picture.png is not a D88 image. Nothing was cut.');
  assert.match(await newest.locator('.reason').textContent(), /^Track \d+ starts at \d+, outside the disk \(\d+ bytes\)\.$/);
  const top = await newest.evaluate((section) => section.getBoundingClientRect().top);
  assert.ok(top > -2 && top < 900, `the new results are at ${top} px`);
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'picture.png');

  const zip = await downloadAll(page);
  assertSameFiles(filesIn(zip, 'sample'), nativeCut(sample).files);
  assertSameFiles(filesIn(zip, 'companion'), nativeCut(companion).files);
  assert.equal(Object.keys(zip).length, 37 + 18);

  await page.click('#clear');
  assert.equal(await page.locator('section.image').count(), 0);
  assert.equal(await page.locator('#toolbar').isVisible(), false);
  await choose(page, [companion]);
  assert.deepEqual(Object.keys(await downloadAll(page)).map((name) => name.split('/')[0]).filter((v, i, a) => a.indexOf(v) === i),
                   ['companion']);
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
  const text = writeImage('notes.d88', Buffer.from('Notes on the disks, kept beside the images.\n'.repeat(80)));
  await choose(page, [empty, noise, text, bare]);
  const sections = page.locator('section.image');
  assert.equal(await sections.count(), 4);
  for (let i = 0; i < 3; i++) assert.match(await sections.nth(i).locator('.problem').textContent(), / is not a D88 image\. Nothing was cut\.$/);
  assert.match(await sections.nth(0).locator('.reason').textContent(), /^The file holds 0 bytes, less than one disk header/);
  assert.match(await sections.nth(3).locator('.problem').textContent(), /holds no block of d88cut’s plan/);
  assert.match(await sections.nth(3).locator('.summary').textContent(), /Disks: 1 \(disk 1: companion\)/);
  assert.equal(await page.locator('#status').textContent(),
               '4 images: nothing from empty.d88, nothing from noise.d88, nothing from notes.d88, nothing from bare.d88.');
  assert.equal(await page.locator('button.download').count(), 0);
  assert.equal(await page.locator('#all').isVisible(), false);
  assert.deepEqual(record.errors, []);
  assert.deepEqual(record.late.filter((request) => !request.startsWith('blob:')), []);
  await context.close();
});

test('a damaged image: the partial-block lines, the outcomes and the sector where the run stops', async () => {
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
  assert.match(summary, /Files cut, ready to download: 2/);
  assert.match(summary, /first sector is absent: 16/);
  assert.match(summary, /read only in part: 1/);
  assert.match(summary, /Disk 1: the disk \(348848 bytes from 0\) reaches past the end of the file/);
  assertSameFiles(filesIn(await downloadAll(page), 'damaged'), want.files);
  // PCMDAT's run stops in track 9, sector 3; the sectors after it are not read.
  const stop = stderr.match(/no sector C(\d+) H(\d+) R(\d+) of track (\d+)|sector C(\d+) H(\d+) R(\d+) of track (\d+) holds/);
  const [track, sector] = stop[4] ? [stop[4], stop[3]] : [stop[8], stop[7]];
  const stopCell = await cell(page, 1, track, sector);
  assert.equal(stopCell.state, 'stop');
  assert.equal(stopCell.blocks, 'PCMDAT');
  assert.equal((await cell(page, 1, 9, 6)).state, 'beyond');
  assert.equal((await cell(page, 1, 0, 2)).state, 'read');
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
  assert.match(summary, /Files cut, ready to download: 36/);
  assert.match(summary, /first sector is absent: 1/);
  const rows = await page.locator('.image table.files tbody tr.fate-written').evaluateAll(
    (trs) => trs.map((tr) => [tr.cells[0].textContent, tr.cells[2].textContent]));
  assert.equal(rows.length, 36);
  for (const [name, disk] of rows) assert.equal(disk, /^MA1|^MB1/.test(name) ? '2 (companion)' : '1 (system)', name);
  // PROG is a row too, with no file to download.
  const progRow = page.locator('.image table.files tbody tr[data-block="PROG"]');
  assert.match(await progRow.locator('td.fate').textContent(), /^Absent: its first sector, track 0 \(C0 H0 R2\), which is too short$/);
  assert.equal(await progRow.locator('button').count(), 0);
  assert.equal((await cell(page, 1, 0, 2)).state, 'stop');
  assert.deepEqual(record.errors, []);
  await context.close();
});

test('the put-back in the page gives the bytes and the refusals of d88cut --put', async () => {
  const { context, page, record } = await open(origin + '/');
  await choose(page, [sample]);
  const original = nativeCut(sample).files;
  const edited = Buffer.from(original.MA002);
  edited.write('patched in the page', 700);
  const editedPath = writeImage('MA002', edited);

  const replace = async (name, file) => {
    const [chooser] = await Promise.all([page.waitForEvent('filechooser'),
      page.getByRole('button', { name: 'Replace ' + name + ' with an edited file' }).click()]);
    await chooser.setFiles(file);
    await page.waitForFunction((n) => [...document.querySelectorAll('.replacements li')]
      .some((li) => li.textContent.startsWith(n + ':')), name);
  };
  await replace('MA002', editedPath);
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('button.make')]);
  assert.equal(download.suggestedFilename(), 'sample-patched.d88');
  const saved = path.join(scratch, 'patched-' + Date.now() + '.d88');
  await download.saveAs(saved);
  const want = nativePut(sample, { MA002: edited }, [], { bytes: true });
  assert.equal(want.status, 0);
  assert.ok(fs.readFileSync(saved).equals(want.image), 'the patched image differs from d88cut --put\'s');
  assert.equal(await page.locator('.put-log').textContent(), want.stdout.trim());
  assert.ok(fs.readFileSync(sample).equals(sampleBytes), 'the image is only read');

  // A file of the wrong size is refused when it is chosen.
  const wrong = writeImage('MB003', Buffer.alloc(513, 1));
  const [chooser] = await Promise.all([page.waitForEvent('filechooser'),
    page.getByRole('button', { name: 'Replace MB003 with an edited file' }).click()]);
  await chooser.setFiles(wrong);
  await page.waitForFunction(() => /not replaced/.test(document.querySelector('.put-message').textContent));
  assert.match(await page.locator('.put-message').textContent(),
               /the file \(513 bytes\) is not the size of MB003’s block \(512 bytes\)/);
  // Two edits of a byte they share: the same refusal, and no image.
  const conflict = Buffer.from(original.MA003);
  conflict[59] = 0x21;
  await replace('MA003', writeImage('MA003', conflict));
  const refused = nativePut(sample, { MA002: edited, MA003: conflict }, [], { bytes: true });
  assert.equal(refused.status, 1);
  await page.click('button.make');
  await page.waitForFunction(() => /Nothing was made/.test(document.querySelector('.put-message').textContent));
  assert.equal(await page.locator('.put-log').textContent(), refused.stderr.trim());

  // Files dropped on the image's results: one named as a file of its plan
  // replaces that file, another name is left out, an image is cut anew.
  await page.getByRole('button', { name: 'Remove the replacement of MA003' }).click();
  const ma003 = Buffer.from(original.MA003);
  ma003.write('dropped', 600);
  const dropped = await page.evaluateHandle((files) => {
    const transfer = new DataTransfer();
    for (const [name, bytes] of files) transfer.items.add(new File([new Uint8Array(bytes)], name));
    return transfer;
  }, [['MA003', [...ma003]], ['notes.txt', [1, 2, 3]]]);
  await page.dispatchEvent('section.image', 'drop', { dataTransfer: dropped });
  await page.waitForFunction(() => [...document.querySelectorAll('.replacements li')]
    .some((li) => li.textContent.startsWith('MA003:')));
  assert.match(await page.locator('.put-message').textContent(), /left out: notes\.txt/);
  const [both] = await Promise.all([page.waitForEvent('download'), page.click('button.make')]);
  const bothSaved = path.join(scratch, 'both-' + Date.now() + '.d88');
  await both.saveAs(bothSaved);
  const wantBoth = nativePut(sample, { MA002: edited, MA003: ma003 }, [], { bytes: true });
  assert.equal(wantBoth.status, 0);
  assert.ok(fs.readFileSync(bothSaved).equals(wantBoth.image));
  assert.equal(await page.locator('.put-log').textContent(), wantBoth.stdout.trim());

  await page.evaluate(() => { window.d88cutTimings = undefined; });
  const image = await page.evaluateHandle((bytes) => {
    const transfer = new DataTransfer();
    transfer.items.add(new File([new Uint8Array(bytes)], 'again.d88'));
    return transfer;
  }, [...fs.readFileSync(companion)]);
  await page.dispatchEvent('section.image', 'drop', { dataTransfer: image });
  await page.waitForFunction(() => window.d88cutTimings !== undefined);
  assert.equal(await page.locator('section.image h2').first().textContent(), 'again.d88');
  assert.deepEqual(record.errors, []);
  await context.close();
});

test('an image past 2 GiB is read where it lies, and the next image still works', async () => {
  const far = farImage('far.d88', 2 ** 31 + 4096);
  const want = nativeCut(far);
  assert.equal(Object.keys(want.files).length, 18);
  const { context, page, record } = await open(origin + '/');
  const timings = await choose(page, [far, sample]);
  console.log(`a ${(fs.statSync(far).size / 2 ** 30).toFixed(2)} GiB image and the sample: ${timings.milliseconds.toFixed(0)} ms`);
  assert.equal(await page.locator('#status').textContent(), '2 images: 18 files from far.d88, 37 files from sample.d88.');
  const zip = await downloadAll(page);
  assertSameFiles(filesIn(zip, 'far'), want.files);
  assertSameFiles(filesIn(zip, 'sample'), nativeCut(sample).files);
  assert.deepEqual(record.errors, []);
  await context.close();
  fs.rmSync(far);
});

test('a file that cannot be read is named so, and the other images keep their results', async () => {
  const { context, page, record } = await open(origin + '/');
  await page.waitForFunction(() => window.d88cutReady === true);
  // A file changed after it was chosen can no longer be read by the page.
  const changing = writeImage('changing.d88', sampleBytes);
  await page.evaluate(() => { window.d88cutTimings = undefined; });
  await page.setInputFiles('#pick', [sample, changing, companion]);
  fs.appendFileSync(changing, 'more');
  await page.waitForFunction(() => window.d88cutTimings !== undefined);
  assert.equal(await page.locator('#status').textContent(),
               '3 images: 37 files from sample.d88, nothing from changing.d88, 18 files from companion.d88.');
  assert.match(await page.locator('section.image').nth(1).locator('.problem').textContent(),
               /^changing\.d88 could not be read: the browser can no longer read it; it may have been changed, moved or deleted since it was chosen\. The other images are not affected\.$/);
  assert.equal(Object.keys(await downloadAll(page)).length, 37 + 18);
  assert.deepEqual(record.errors, []);
  await context.close();
});

test('a 1.5 GB image costs the page little memory', async () => {
  const big = farImage('big.d88', 1500 * 1000 * 1000);
  const { context, page, record } = await open(origin + '/');
  await page.waitForFunction(() => window.d88cutReady === true);
  const before = pageMemory();
  let peak = before;
  const sampler = setInterval(() => { peak = Math.max(peak, pageMemory()); }, 20);
  await choose(page, [big]);
  clearInterval(sampler);
  peak = Math.max(peak, pageMemory());
  console.log(`the page's memory for a 1.5 GB image: ${before.toFixed(0)} MiB before, ${peak.toFixed(0)} MiB at the peak`);
  assert.ok(before > 0, 'the page\'s processes are found');
  assert.ok(peak < 300, `the page took ${peak.toFixed(0)} MiB`);
  assert.equal(await page.locator('#status').textContent(), '18 files from big.d88.');
  assert.deepEqual(record.errors, []);
  await context.close();
  fs.rmSync(big);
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
  // The results' heading has the focus; from the file input on, the tab
  // order is "Download all", "Clear", then the results: this image's
  // "Download all", the table, the put-back, the map.
  await page.focus('#pick');
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Download the files of every image');
  const [download] = await Promise.all([page.waitForEvent('download'), page.keyboard.press('Enter')]);
  assert.equal(download.suggestedFilename(), 'd88cut-files.zip');
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Clear');
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')),
               'Download all 37 files of sample.d88 as sample.zip');
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'Download PROG');
  // The first disk's map, and the arrow keys walk its sectors.
  for (let tabs = 0; tabs < 200; tabs++) {
    if (/^Disk 1: system disk/.test(await page.evaluate(() => document.activeElement.textContent))) break;
    await page.keyboard.press('Tab');
  }
  assert.match(await page.evaluate(() => document.activeElement.textContent), /^Disk 1: system disk/);
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Larger map');
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute('class')), 'disk-map');
  const info = page.locator('section.image .map[data-disk="1"] .map-info');
  assert.match(await info.textContent(), /^Track 0 \(C0 H0 R2\): PROG/);
  await page.keyboard.press('ArrowDown');
  assert.match(await info.textContent(), /^Track 0 \(C0 H0 R3\): PROG/);
  await page.keyboard.press('ArrowRight');
  assert.match(await info.textContent(), /^Track 1 \(C0 H1 R3\): PROG/);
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
