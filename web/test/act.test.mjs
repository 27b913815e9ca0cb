// The page answers where the user acts, in a real headless Chromium, on a
// desk (1280x900) and a phone (390x844): a replaced file's row and the bar
// at the bottom of the window, patches applied from a button, refusals in
// plain words with the tool's words after them, the list of images shown,
// a drop outside the drop zone, an edited file a browser renamed, and
// buttons a finger can hit. Screenshots are saved beside D88CUT_SCREENSHOT.
//
//   D88CUT_SITE=build-web/web/site D88CUT_NATIVE=build/d88cut D88CUT_SAMPLE=build/sample.d88 \
//     node --test web/test/
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { unzipSync, zipSync } from 'fflate';
import { chooseThrough, choose, dropOn, nativeCut, nativePatchFiles, nativePut, open, recordDownloads, sample,
         sampleBytes, screenshot, setUp, writeFile } from '../test-support/harness.mjs';

setUp('act', { quiet: true });

const shot = (name) => screenshot.replace(/\.png$/, '-' + name + '.png');
const cut = nativeCut(sample).files;
const viewports = [['desk', 1280, 900], ['phone', 390, 844]];

// MA002 with three bytes changed.
const ma002 = Buffer.from(cut.MA002);
for (const at of [10, 500, 1000]) ma002[at] ^= 0x5a;

const focused = (page) => page.evaluate(() => {
  const e = document.activeElement;
  return { className: e.className, label: e.getAttribute('aria-label') || e.textContent };
});

async function waitForDownloads(saved, n) {
  for (let i = 0; i < 400 && !(saved.length >= n && saved.every((d) => d.bytes)); i++) {
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
  assert.equal(saved.length, n, 'downloads: ' + saved.map((d) => d.name).join(', '));
}

// Where an element lies in the window.
const box = (locator) => locator.evaluate((e) => {
  const r = e.getBoundingClientRect();
  return { top: r.top, bottom: r.bottom, height: r.height, left: r.left, right: r.right };
});

for (const [where, width, height] of viewports) {
  test('Replace… is answered in its row, and what comes next is a bar at the bottom, a few Tabs away (' + where + ')',
       async () => {
    const { context, page, errors } = await open({ width, height });
    const saved = recordDownloads(page);
    await choose(page, [sample]);
    const section = page.locator('section.image').first();
    const hint = await section.locator('.put-back .hint').textContent();
    assert.doesNotMatch(hint, /--put|--make-patches|d88cut/, 'the explanation speaks of the page');
    assert.match(hint, /Apply patches…/);
    assert.equal(await page.locator('.pending-bar:not([hidden])').count(), 0, 'no bar before a file waits');

    const replace = section.getByRole('button', { name: 'Replace MA002 with an edited file' });
    await chooseThrough(page, replace, writeFile('MA002', ma002));
    const answer = section.locator('tr.answer[data-answer="MA002"]');
    await answer.waitFor();
    assert.equal(await answer.locator('.answer-words').textContent(), 'Your file, 1,280 bytes, 3 bytes differ.');
    assert.equal(await answer.evaluate((tr) => tr.previousElementSibling.dataset.block), 'MA002');
    assert.equal(await section.locator('.put-message').textContent(),
                 'MA002: your file, 1,280 bytes, 3 bytes differ; it goes back in its block\u2019s place when you ' +
                 'make the patched image.');
    // The bar: at the bottom of the window, the row's answer above it, both in view.
    const bar = page.locator('.pending-bar');
    assert.equal(await bar.count(), 1);
    assert.equal(await bar.isVisible(), true);
    assert.match(await bar.locator('.pending-words').textContent(), /^1 file replaced in sample\.d88:$/);
    const [barBox, answerBox] = [await box(bar), await box(answer)];
    assert.ok(Math.abs(barBox.bottom - height) < 1, `the bar ends at ${barBox.bottom} px`);
    assert.ok(answerBox.top >= 0 && answerBox.bottom <= barBox.top, `the answer at ${answerBox.top} to ` +
              `${answerBox.bottom} px, the bar from ${barBox.top} px`);
    assert.ok(barBox.right - barBox.left <= width, 'the bar fits the window');
    assert.ok(await page.evaluate(() => document.documentElement.scrollWidth) <= width, 'nothing scrolls sideways');
    await page.screenshot({ path: shot('row-' + where) });

    // From Replace…, Undo is the next Tab and the bar's Make the one after.
    assert.equal((await focused(page)).label, 'Replace MA002 with an edited file');
    await page.keyboard.press('Tab');
    assert.equal((await focused(page)).label, 'Undo the replacement of MA002');
    await page.keyboard.press('Tab');
    assert.equal((await focused(page)).className, 'bar-make');
    await page.keyboard.press('Enter');
    await waitForDownloads(saved, 1);
    const want = nativePut(sample, { MA002: ma002 }, [], { bytes: true });
    assert.equal(saved[0].name, 'sample-patched.d88');
    assert.ok(saved[0].bytes.equals(want.image), 'the patched image differs from d88cut --put\'s');
    await page.waitForFunction(() => !document.querySelector('.bar-make').disabled);
    assert.equal(await bar.locator('.pending-note').textContent(), 'Made and saved: sample-patched.d88.');
    assert.equal((await focused(page)).className, 'bar-make', 'the focus stays on the bar');
    await page.keyboard.press('Tab');
    assert.equal((await focused(page)).className, 'bar-patches secondary');
    await page.keyboard.press('Enter');
    await waitForDownloads(saved, 2);
    assert.equal(saved[1].name, 'sample-patches.zip');
    const zip = unzipSync(new Uint8Array(saved[1].bytes));
    assert.deepEqual(Object.keys(zip), ['MA002.bps']);
    assert.ok(Buffer.from(zip['MA002.bps']).equals(nativePatchFiles(sample, { MA002: ma002 }).patches['MA002.bps']));
    await page.waitForFunction(() => !document.querySelector('.bar-patches').disabled);
    assert.equal(await bar.locator('.pending-note').textContent(), 'Made and saved: sample-patches.zip.');

    // Undo: the row says nothing more, the bar goes, the focus is back on Replace….
    await answer.locator('button.undo').click();
    assert.equal(await answer.count(), 0);
    assert.equal(await bar.isVisible(), false);
    assert.equal((await focused(page)).label, 'Replace MA002 with an edited file');
    assert.equal(await section.locator('.replacements li').count(), 0);
    assert.deepEqual(errors, []);
    await context.close();
  });
}

test('Apply patches… takes .bps files (one a browser renamed) and zips of them by keyboard; the main chooser routes ' +
     'them too', async () => {
  const patch = nativePatchFiles(sample, { MA002: ma002 }).patches['MA002.bps'];
  const other = Buffer.from(sampleBytes);
  other.write('ANOTHER DUMP\0', 0, 'latin1');
  const otherImage = writeFile('other.d88', other);
  const want = nativePut(otherImage, { 'MA002.bps': patch }, ['MA002'], { bytes: true });
  assert.equal(want.status, 0);
  for (const [[where, width, height], name] of [[viewports[0], 'MA002.bps'], [viewports[1], 'MA002 (1).bps']]) {
    const { context, page, errors } = await open({ width, height });
    const saved = recordDownloads(page);
    await choose(page, [otherImage]);
    const apply = page.getByRole('button', { name: 'Apply patches to other.d88 (.bps files, or a .zip of them)' });
    // With nothing to make yet, it is the next Tab after the table's last Replace….
    await page.locator('button.replace').last().focus();
    await page.keyboard.press('Tab');
    assert.equal((await focused(page)).label, 'Apply patches to other.d88 (.bps files, or a .zip of them)');
    assert.ok((await box(apply)).height >= 24, 'a button of its own size');
    await chooseThrough(page, apply, writeFile(name, patch), { byKeyboard: true });
    // Saved at once, as Make saves its image.
    await waitForDownloads(saved, 1);
    assert.equal(saved[0].name, 'other-patched.d88');
    assert.ok(saved[0].bytes.equals(want.image), 'the patched image differs from d88cut --put\'s');
    assert.match(await page.locator('.put-message').textContent(), /^The patched image is made: other-patched\.d88, /);
    assert.match(await page.locator('.pending-bar .pending-words').textContent(), /^1 patch added in other\.d88:$/);
    assert.equal(await page.locator('.replacements li').first().textContent(),
                 'MA002.bps: ' + patch.length + ' bytes' + (name === 'MA002.bps' ? '' : ' (from ' + name + ')') + ' Remove');

    // The main chooser takes a zip of patches for the image shown.
    await page.click('#clear');
    await choose(page, [otherImage]);
    await page.setInputFiles('#pick', writeFile('patches.zip', Buffer.from(zipSync({ 'MA002.bps': patch }))));
    await waitForDownloads(saved, 2);
    assert.ok(saved[1].bytes.equals(want.image));
    assert.match(await page.locator('#status').textContent(), /patches\.zip is a zip, not an image: it went to the put-back of other\.d88\./);
    assert.equal(await page.locator('section.image').count(), 1, 'nothing new was cut');
    await page.screenshot({ path: shot('patches-' + where) });
    assert.deepEqual(errors, []);
    await context.close();
  }
});

// Patches the tool refuses, and what the page says first.
const refusals = [
  ['made for another dump\'s block', (p) => p, 'This patch was made for a different MA002: the MA002 of this dump ' +
    'is not the one the patch was made from.', /^MA002\.bps: made for an MA002 with CRC32 [0-9A-F]{8}; this image's MA002 has [0-9A-F]{8}$/],
  ['cut short', (p) => p.subarray(0, 20), 'MA002.bps is incomplete: the file ends before the patch does, as a ' +
    'download cut short would. Get the patch again.', /^MA002\.bps: truncated/],
  ['damaged', (p) => { const d = Buffer.from(p); d[8] ^= 1; return d; }, 'MA002.bps is damaged: its bytes are not ' +
    'the ones it was made with. Get the patch again.', /^MA002\.bps: damaged: its bytes have CRC32/],
];

test('a patch refused: plain words first, the tool\'s words after them and smaller, nothing saved', async () => {
  const patch = nativePatchFiles(sample, { MA002: ma002 }).patches['MA002.bps'];
  const variant = nativePut(sample, { MA002: Buffer.alloc(1280, 7) });
  const variantImage = writeFile('variant.d88', fs.readFileSync(variant.image));
  for (const [[what, spoil, plain, tool], [where, width, height]] of refusals.flatMap((r) => viewports.map((v) => [r, v]))) {
    const image = what.startsWith('made for') ? variantImage : sample;
    const bad = spoil(patch);
    const refused = nativePut(image, { 'MA002.bps': bad }, ['MA002']);
    assert.equal(refused.status, 1, what);
    assert.match(refused.stderr.trimEnd(), tool, what);
    const { context, page, errors } = await open({ width, height });
    const saved = recordDownloads(page);
    await choose(page, [image]);
    await dropOn(page, 'section.image', [['MA002.bps', bad]]);
    await page.waitForFunction(() => /Nothing was made/.test(document.querySelector('.put-message').textContent));
    const shape = await page.evaluate(() => {
      const [first, log] = [document.querySelector('.put-plain'), document.querySelector('.put-log')];
      return { plain: first.textContent, log: log.textContent, shown: !first.hidden,
               before: (first.compareDocumentPosition(log) & Node.DOCUMENT_POSITION_FOLLOWING) !== 0,
               sizes: [first, log].map((e) => parseFloat(getComputedStyle(e).fontSize)) };
    });
    assert.equal(shape.plain, plain, what);
    assert.ok(shape.shown && shape.before, what + ': the plain words come first');
    assert.equal(shape.log, refused.stderr.trimEnd(), what + ': the tool\'s words follow');
    assert.ok(shape.sizes[1] < shape.sizes[0], `${what}: the tool's words are ${shape.sizes[1]} px, the plain ` +
              `words ${shape.sizes[0]} px`);
    assert.equal(await page.locator('.pending-bar .pending-note').textContent(), 'Nothing was made: ' + plain +
                 ' The reason is under \u201cPut edited files back\u201d.');
    if (what.startsWith('made for')) {
      // Twice: the parts laid out only near the view change their height once they are.
      for (let i = 0; i < 2; i++) {
        await page.locator('.put-plain').evaluate((e) => e.scrollIntoView({ block: 'center' }));
        await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => resolve())));
      }
      await page.screenshot({ path: shot('patch-plain-' + where) });
    }
    assert.ok(await page.evaluate(() => document.documentElement.scrollWidth) <= width, 'nothing scrolls sideways');
    assert.equal(saved.length, 0, what + ': nothing saved');
    assert.deepEqual(errors, []);
    await context.close();
  }
});

test('a file of the wrong size names the file still in use; a Make that changes nothing says so and saves nothing',
     async () => {
  const { context, page, errors } = await open({ width: 1280, height: 900 });
  const saved = recordDownloads(page);
  await choose(page, [sample]);
  const section = page.locator('section.image').first();
  const replaceMa002 = section.getByRole('button', { name: 'Replace MA002 with an edited file' });
  const answer = section.locator('tr.answer[data-answer="MA002"] .answer-words');
  // No earlier file: nothing in use but the cut's.
  await chooseThrough(page, replaceMa002, writeFile('MA003', cut.MA003));
  await answer.waitFor();
  assert.equal(await section.locator('.put-message').textContent(),
               'MA002 is not replaced: MA003 (768 bytes) is not the size of MA002\u2019s block (1,280 bytes).');
  assert.equal(await answer.textContent(), 'Not taken: MA003 (768 bytes) is not the size of MA002\u2019s block ' +
               '(1,280 bytes).');
  assert.equal(await section.locator('tr.answer button.undo').isVisible(), false);
  const tint = () => section.locator('tr.answer[data-answer="MA002"] td').evaluate((td) => getComputedStyle(td).backgroundColor);
  const refusedTint = await tint();
  // An earlier file stays in use, and the row and the message say so.
  await chooseThrough(page, replaceMa002, writeFile('MA002', cut.MA002));
  await page.waitForFunction(() => /Your file/.test(document.querySelector('tr.answer .answer-words').textContent));
  assert.equal(await answer.textContent(), 'Your file, 1,280 bytes, the same as the file cut.');
  // A file refused is not drawn in the colour of a file taken.
  assert.notEqual(await tint(), refusedTint);
  await chooseThrough(page, replaceMa002, writeFile('MA003', cut.MA003));
  await page.waitForFunction(() => /keeps/.test(document.querySelector('.put-message').textContent));
  assert.equal(await section.locator('.put-message').textContent(),
               'MA002 keeps your earlier file; MA003 (768 bytes) is not the size of MA002\u2019s block (1,280 bytes).');
  assert.equal(await answer.textContent(), 'Your file, 1,280 bytes, the same as the file cut. Not taken: MA003 ' +
               '(768 bytes) is not the size of MA002\u2019s block (1,280 bytes); your earlier file stays in use.');
  assert.equal(await tint(), refusedTint);
  // The bar, placed in that row's answer, keeps its own colours.
  assert.equal(await page.locator('.pending-bar .pending-words').isVisible(), true);
  assert.equal(await page.locator('.pending-bar .pending-words').evaluate((w) => getComputedStyle(w).color),
               await section.locator('h2').first().evaluate((h) => getComputedStyle(h).color));
  assert.match(await section.locator('.replacements li').first().textContent(), /^MA002: 1,280 bytes Remove$/);
  // The file kept is the cut's own bytes: Make says so, and saves nothing.
  await page.click('button.bar-make');
  const words = 'Nothing was made: your file is the same as the file cut from sample.d88, so the patched image ' +
                'would be sample.d88 itself.';
  await page.waitForFunction((w) => document.querySelector('.put-message').textContent === w, words);
  assert.equal(await page.locator('.pending-note').textContent(), words);
  // One byte changed, and the same Make makes d88cut --put's image.
  const one = Buffer.from(cut.MA002);
  one[7] ^= 1;
  await chooseThrough(page, replaceMa002, writeFile('MA002', one));
  await page.waitForFunction(() => /1 byte differs/.test(document.querySelector('tr.answer .answer-words').textContent));
  await page.click('button.bar-make');
  await waitForDownloads(saved, 1);
  assert.ok(saved[0].bytes.equals(nativePut(sample, { MA002: one }, [], { bytes: true }).image));
  assert.deepEqual(errors, []);
  await context.close();
});

test('several images: a list of them at the top of the results, each a link with its verdict', async () => {
  // Cut within PCMDAT's run: a block read in part, and the files before it.
  const damaged = writeFile('damaged.d88', sampleBytes.subarray(0, 688 + 10 * 16 * (16 + 256) - 1000));
  const files = Object.keys(nativeCut(damaged).files).length;
  assert.ok(files > 1);
  const png = writeFile('picture.png', Buffer.concat([Buffer.from('89504e470d0a1a0a0000000d49484452', 'hex'),
                                                     Buffer.alloc(3000, 0x5a)]));
  for (const [where, width, height] of viewports) {
    const { context, page, errors } = await open({ width, height });
    await choose(page, [sample]);
    assert.equal(await page.locator('#shown').isVisible(), false, 'no list for one image');
    await choose(page, [damaged, png]);
    const list = page.locator('#shown');
    assert.equal(await list.isVisible(), true);
    assert.deepEqual(await list.locator('li').allTextContents(),
                     [`damaged.d88: ${files} files, damaged`, 'picture.png: not a D88 image', 'sample.d88: 37 files']);
    const top = await box(list);
    assert.ok(top.top > -2 && top.bottom <= height, 'the list is in view: ' + JSON.stringify(top));
    // Each image's Download all says whose files it holds; the toolbar's is every image's.
    assert.deepEqual(await page.locator('button.download-image').allTextContents(),
                     [`Download all ${files} files of damaged.d88`, 'Download all 37 files of sample.d88']);
    assert.equal(await page.locator('#all').textContent(), 'Download the files of every image');
    await page.screenshot({ path: shot('list-' + where) });
    await list.getByRole('link', { name: 'sample.d88' }).click();
    const heading = await page.evaluate(() => document.activeElement.textContent);
    assert.equal(heading, 'sample.d88');
    const shown = await box(page.locator('section.image').nth(2));
    assert.ok(Math.abs(shown.top) < 2, `sample.d88's results begin at ${shown.top} px`);
    await page.click('#clear');
    assert.equal(await list.isVisible(), false);
    assert.deepEqual(errors, []);
    await context.close();
  }
});

test('an image that lacks a whole track is called damaged in the list, though every other file is cut', async () => {
  // The companion disk's track 60 taken out of its table: MA105 and MB105
  // are absent, read in part nowhere.
  const lacking = Buffer.from(sampleBytes);
  lacking.writeUInt32LE(0, sampleBytes.readUInt32LE(0x1c) + 0x20 + 4 * 60);
  const file = writeFile('lacking.d88', lacking);
  assert.equal(Object.keys(nativeCut(file).files).length, 35);
  const { context, page, errors } = await open({ width: 1280, height: 900 });
  await choose(page, [sample, file]);
  assert.deepEqual(await page.locator('#shown li').allTextContents(),
                   ['sample.d88: 37 files', 'lacking.d88: 35 files, damaged']);
  assert.deepEqual(errors, []);
  await context.close();
});

test('a drop outside the drop zone is taken as if on it; an edited file a browser renamed is taken for its block',
     async () => {
  const { context, page, errors } = await open({ width: 1280, height: 900 });
  const saved = recordDownloads(page);
  await page.evaluate(() => { window.d88cutTimings = undefined; });
  await dropOn(page, 'footer', [['sample.d88', sampleBytes]]);
  await page.waitForFunction(() => window.d88cutTimings !== undefined);
  assert.equal(await page.locator('section.image').count(), 1);
  assert.equal(await page.locator('#status').textContent(), '37 files from sample.d88.');

  // "MA002 (1)" dropped on the page's header goes to the put-back, and the row names it.
  await dropOn(page, 'header', [['MA002 (1)', ma002]]);
  const answer = page.locator('tr.answer[data-answer="MA002"] .answer-words');
  await answer.waitFor();
  assert.equal(await answer.textContent(), 'Your file \u201cMA002 (1)\u201d, 1,280 bytes, 3 bytes differ.');
  assert.match(await page.locator('#status').textContent(), /^MA002 \(1\) is a file of the plan .*went to the put-back of sample\.d88\.$/);
  assert.match(await page.locator('.replacements li').first().textContent(), /^MA002: 1,280 bytes \(from MA002 \(1\)\)/);
  // "MB003(1)" dropped on the results; one of the wrong size is no file of the plan.
  const mb003 = Buffer.from(cut.MB003);
  mb003[3] ^= 0xff;
  await dropOn(page, 'section.image', [['MB003(1)', mb003], ['MA003 (2)', cut.MA003.subarray(1)]]);
  await page.locator('tr.answer[data-answer="MB003"]').waitFor();
  assert.equal(await page.locator('tr.answer[data-answer="MB003"] .answer-words').textContent(),
               'Your file \u201cMB003(1)\u201d, 512 bytes, 1 byte differs.');
  assert.match(await page.locator('.put-message').textContent(), /left out: MA003 \(2\)\.$/);
  assert.match(await page.locator('.pending-words').textContent(), /^2 files replaced in sample\.d88:$/);
  await page.click('button.bar-make');
  await waitForDownloads(saved, 1);
  assert.ok(saved[0].bytes.equals(nativePut(sample, { MA002: ma002, MB003: mb003 }, [], { bytes: true }).image));
  assert.deepEqual(errors, []);
  await context.close();
});

test('on a phone, Download, Replace…, Undo and the bar\'s buttons are at least 44 px high', async () => {
  const { context, page, errors } = await open({ width: 390, height: 844 });
  await choose(page, [sample]);
  await chooseThrough(page, page.getByRole('button', { name: 'Replace MA002 with an edited file' }),
                      writeFile('MA002', ma002));
  await page.locator('tr.answer').waitFor();
  const heights = await page.evaluate(() => [...document.querySelectorAll(
    'button.download, button.replace, button.undo, .pending-bar button')].map((b) => ({
    label: b.getAttribute('aria-label') || b.textContent, height: b.getBoundingClientRect().height })));
  assert.equal(heights.filter((h) => /^Download [A-Z]/.test(h.label)).length, 37);
  assert.equal(heights.filter((h) => /^Replace /.test(h.label)).length, 37);
  for (const h of heights) assert.ok(h.height >= 44, `${h.label}: ${h.height} px`);
  assert.ok(await page.evaluate(() => document.documentElement.scrollWidth) <= 390, 'nothing scrolls sideways');
  await page.locator('table.files tbody tr').nth(8).scrollIntoViewIfNeeded();
  await page.screenshot({ path: shot('phone-touch') });
  // On a desk the buttons keep their size.
  await page.setViewportSize({ width: 1280, height: 900 });
  const desk = await page.locator('button.download').first().evaluate((b) => b.getBoundingClientRect().height);
  assert.ok(desk < 44, `a desk's Download is ${desk} px high`);
  assert.deepEqual(errors, []);
  await context.close();
});
