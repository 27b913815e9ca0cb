// The page's put-back in a real headless Chromium, against the native
// tool: every line `d88cut --put` prints in the folder of a cut, its
// refusals whole, a file of the wrong size refused when it is chosen, an
// edited file dropped with the images, and a large image made in pieces
// with little memory and no frozen page.
//
//   D88CUT_SITE=build-web/web/site D88CUT_NATIVE=build/d88cut D88CUT_SAMPLE=build/sample.d88 \
//     node --test web/test/
// CHROMIUM names the browser (default: chromium on the PATH); screenshots
// of a put-back and of a refusal are saved beside D88CUT_SCREENSHOT.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { unzipSync, zipSync } from 'fflate';
import { choose, dropOn, farImage, nativeCut, nativePatchFiles, nativePut, open, pageMemory, sameBytes, sample,
         sampleBytes, scratch, screenshot, setUp, writeFile } from '../test-support/harness.mjs';

setUp('put', { quiet: true, memory: true });

// Chooses `file` through the Replace… button of the block `name`.
async function replace(page, name, file) {
  const [chooser] = await Promise.all([page.waitForEvent('filechooser'),
    page.getByRole('button', { name: 'Replace ' + name + ' with an edited file' }).first().click()]);
  await page.evaluate(() => { document.querySelector('.put-message').textContent = ''; });
  await chooser.setFiles(file);
  await page.waitForFunction((n) => /replaced/.test(document.querySelector('.put-message').textContent) ||
    [...document.querySelectorAll('.replacements li')].some((li) => li.textContent.startsWith(n + ':')), name);
}

// Makes the patched image; returns where the download was saved, or null
// once the page says nothing was made.
async function make(page) {
  const download = page.waitForEvent('download', { timeout: 300000 }).catch(() => null);
  await page.click('button.make');
  const done = await Promise.race([
    download,
    page.waitForFunction(() => /Nothing was made/.test(document.querySelector('.put-message').textContent),
                         null, { timeout: 300000 }).then(() => null),
  ]);
  if (!done) return null;
  const saved = path.join(scratch, 'made-' + Date.now() + '.d88');
  await done.saveAs(saved);
  return saved;
}

const cut = nativeCut(sample).files;

test('the put-back shows every line d88cut --put prints, the line of the bytes it shares among them', async () => {
  const { context, page, errors } = await open();
  await choose(page, [sample]);
  const edited = Buffer.from(cut.MA002);
  edited.write('put back in the page', 1200);
  await replace(page, 'MA002', writeFile('MA002', edited));
  const saved = await make(page);
  const want = nativePut(sample, { MA002: edited });
  assert.equal(want.status, 0);
  assert.match(want.stdout, /^MA002: shares bytes with MA003, which now reads differently too$/m);
  assert.equal(await page.locator('.put-log').textContent(), want.stdout.trimEnd());
  assert.ok(sameBytes(saved, want.image), 'the patched image differs from d88cut --put\'s');
  assert.match(await page.locator('.put-message').textContent(), /^The patched image is made: sample-patched\.d88, /);
  // The line is in view once the log is scrolled to it: nothing is cut off.
  const line = await page.locator('.put-log').evaluate((log) => {
    const box = log.getBoundingClientRect();
    return { scrolls: log.scrollHeight > log.clientHeight + 1, wide: log.scrollWidth > log.clientWidth + 1, box };
  });
  assert.deepEqual([line.scrolls, line.wide], [false, false], 'the log shows every line whole');
  await page.locator('.put-log').scrollIntoViewIfNeeded();
  await page.locator('.put-back').screenshot({ path: screenshot.replace(/\.png$/, '-put.png') });
  assert.deepEqual(errors, []);
  await context.close();
});

test('a refusal shows its reason first, whole and wrapped, then that nothing was made', async () => {
  for (const width of [1000, 390]) {
    const { context, page, errors } = await open({ width });
    await choose(page, [sample]);
    // Byte 1279 of MA002 is byte 638 of MA003: the two give it two values.
    const ma002 = Buffer.from(cut.MA002);
    ma002[1279] ^= 0xff;
    const ma003 = Buffer.from(cut.MA003);
    ma003[638] ^= 0x0f;
    await replace(page, 'MA002', writeFile('MA002', ma002));
    await replace(page, 'MA003', writeFile('MA003', ma003));
    assert.equal(await make(page), null);
    const want = nativePut(sample, { MA002: ma002, MA003: ma003 });
    assert.equal(want.status, 1);
    assert.match(want.stderr, /\(byte 1279 of MA002\); nothing written\n$/);
    assert.equal(await page.locator('.put-log').textContent(), want.stderr.trimEnd());
    assert.equal(await page.locator('.put-message').textContent(),
                 'Nothing was made: d88cut refused, for the reason above.');
    const shape = await page.evaluate(() => {
      const log = document.querySelector('.put-log');
      const message = document.querySelector('.put-message');
      const line = parseFloat(getComputedStyle(log).lineHeight) || parseFloat(getComputedStyle(log).fontSize) * 1.2;
      return {
        first: (log.compareDocumentPosition(message) & Node.DOCUMENT_POSITION_FOLLOWING) !== 0,
        above: log.getBoundingClientRect().bottom <= message.getBoundingClientRect().top,
        cut: log.scrollWidth > log.clientWidth + 1 || log.scrollHeight > log.clientHeight + 1,
        lines: Math.round(log.getBoundingClientRect().height / line),
        pageWide: document.documentElement.scrollWidth,
      };
    });
    assert.ok(shape.first && shape.above, 'the reason comes before the sentence');
    assert.equal(shape.cut, false, 'the reason is shown whole');
    assert.ok(shape.lines >= 2, `the reason is wrapped (${shape.lines} lines high)`);
    assert.ok(shape.pageWide <= width, `the page is ${shape.pageWide} px wide`);
    if (width === 1000) {
      await page.locator('.put-back').screenshot({ path: screenshot.replace(/\.png$/, '-refusal.png') });
    }
    assert.deepEqual(errors, []);
    await context.close();
  }
});

test('a file of the wrong size is refused when it is chosen, its size against the block\'s', async () => {
  const { context, page, errors } = await open();
  await choose(page, [sample]);
  assert.equal(cut.MB003.length, 512);
  for (const size of [511, 513]) {
    await replace(page, 'MB003', writeFile('wrong-' + size + '.bin', Buffer.alloc(size, 1)));
    assert.equal(await page.locator('.put-message').textContent(),
                 `MB003 is not replaced: wrong-${size}.bin (${size} bytes) is not the size of MB003’s block (512 bytes).`);
    assert.equal(await page.locator('.replacements li').count(), 0);
    assert.equal(await page.locator('button.make').isDisabled(), true);
  }
  // The block's own size is taken, and what it makes is d88cut --put's.
  const right = Buffer.alloc(512, 1);
  await replace(page, 'MB003', writeFile('right.bin', right));
  assert.match(await page.locator('.replacements li').first().textContent(), /^MB003: 512 bytes \(from right\.bin\)/);
  // A wrong file after it leaves the right one in place.
  await replace(page, 'MB003', writeFile('wrong.bin', Buffer.alloc(600, 1)));
  assert.match(await page.locator('.replacements li').first().textContent(), /^MB003: 512 bytes \(from right\.bin\)/);
  const saved = await make(page);
  const want = nativePut(sample, { MB003: right });
  assert.ok(sameBytes(saved, want.image));
  assert.equal(await page.locator('.put-log').textContent(), want.stdout.trimEnd());
  assert.deepEqual(errors, []);
  await context.close();
});

test('an edited file dropped with the images goes to the put-back of the image shown, or the page says where', async () => {
  const { context, page, errors } = await open();
  const ma005 = Buffer.from(cut.MA005);
  ma005.write('dropped on the drop zone', 100);

  // No image shown yet: the page says where to drop it, and cuts nothing.
  await dropOn(page, '#drop', [['MA005', ma005]]);
  await page.waitForFunction(() => /MA005/.test(document.querySelector('#status').textContent));
  assert.equal(await page.locator('#status').textContent(),
               'MA005 is a file of the plan (768 bytes, as its block), not an image: cut the image it comes from, ' +
               'then drop MA005 on that image\u2019s results.');
  assert.equal(await page.locator('section.image').count(), 0);

  await choose(page, [sample]);
  await dropOn(page, '#drop', [['MA005', ma005]]);
  await page.waitForFunction(() => [...document.querySelectorAll('.replacements li')]
    .some((li) => li.textContent.startsWith('MA005:')));
  assert.equal(await page.locator('section.image').count(), 1, 'nothing new was cut');
  assert.match(await page.locator('#status').textContent(), /MA005 .*went to the put-back of sample\.d88\./);
  const saved = await make(page);
  const want = nativePut(sample, { MA005: ma005 });
  assert.ok(sameBytes(saved, want.image));
  assert.equal(await page.locator('.put-log').textContent(), want.stdout.trimEnd());

  // One byte short of its block it is no file of the plan: it is taken
  // as an image, and is none.
  await page.evaluate(() => { window.d88cutTimings = undefined; });
  await dropOn(page, '#drop', [['MA005', ma005.subarray(1)]]);
  await page.waitForFunction(() => window.d88cutTimings !== undefined);
  assert.equal(await page.locator('section.image').count(), 2);
  assert.match(await page.locator('section.image').first().textContent(), /not a D88 image/);

  // Two images whose plan has MA005: the page names them.
  await page.evaluate(() => { window.d88cutTimings = undefined; });
  const copy = writeFile('copy.d88', sampleBytes);
  await choose(page, [copy]);
  await dropOn(page, '#drop', [['MA005', ma005]]);
  await page.waitForFunction(() => /drop it on the results/.test(document.querySelector('#status').textContent));
  assert.match(await page.locator('#status').textContent(),
               /^MA005 is a file of the plan \(768 bytes, as its block\), not an image: drop it on the results of the image it belongs to \(copy\.d88, sample\.d88\)/);
  assert.deepEqual(errors, []);
  await context.close();
});

// The put-back of an image of `shift` bytes and more, with MA105 (which
// shares bytes with MB105) edited: its memory, the page's longest freeze,
// the progress shown, and the bytes against d88cut --put.
async function putLarge(name, shift) {
  const image = farImage(name, shift);
  const { context, page, errors } = await open();
  await choose(page, [image]);
  const files = nativeCut(image).files;
  const edited = Buffer.from(files.MA105);
  edited.write('a large image, put back in pieces', 10);
  await replace(page, 'MA105', writeFile('MA105', edited));
  await page.evaluate(() => {
    const watch = { freeze: 0, longTask: 0, progress: 0, shown: false };
    window.d88cutWatch = watch;
    // A put-back of a few dozen milliseconds can show and hide its bar
    // between two ticks of a timer that a busy machine delays: the bar's
    // showing is seen as it happens.
    new MutationObserver((records) => {
      if (records.some((r) => r.target.classList.contains('put-progress') && !r.target.hidden)) watch.shown = true;
    }).observe(document.body, { subtree: true, attributes: true, attributeFilter: ['hidden'] });
    let last = performance.now();
    setInterval(() => {
      const now = performance.now();
      watch.freeze = Math.max(watch.freeze, now - last);
      last = now;
      const bar = document.querySelector('.put-progress');
      if (bar && !bar.hidden) {
        watch.shown = true;
        watch.progress = Math.max(watch.progress, bar.value / bar.max);
      }
    }, 5);
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) watch.longTask = Math.max(watch.longTask, entry.duration);
    }).observe({ entryTypes: ['longtask'] });
  });
  const before = pageMemory();
  let peak = before;
  const sampler = setInterval(() => { peak = Math.max(peak, pageMemory()); }, 20);
  const start = Date.now();
  const madeAt = page.waitForFunction(() => /patched image is made/.test(document.querySelector('.put-message')
    .textContent), null, { timeout: 300000, polling: 10 }).then(() => Date.now());
  const saved = await make(page);
  const seconds = (Date.now() - start) / 1000;
  const made = ((await madeAt) - start) / 1000;
  clearInterval(sampler);
  peak = Math.max(peak, pageMemory());
  const watch = await page.evaluate(() => window.d88cutWatch);
  const want = nativePut(image, { MA105: edited });
  assert.equal(want.status, 0);
  const size = fs.statSync(image).size;
  console.log(`put-back of a ${(size / 1e9).toFixed(2)} GB image: made in ${made.toFixed(2)} s, ` +
              `${seconds.toFixed(1)} s to the saved download, ` +
              `page ${before.toFixed(0)} MiB before, ${peak.toFixed(0)} MiB at the peak; longest gap between ` +
              `timer ticks ${watch.freeze.toFixed(0)} ms, longest task ${watch.longTask.toFixed(0)} ms`);
  assert.ok(saved, 'the patched image is made');
  assert.equal(await page.locator('.put-log').textContent(), want.stdout.trimEnd());
  assert.ok(sameBytes(saved, want.image), 'the patched image differs from d88cut --put\'s');
  assert.ok(peak < 300, `the page took ${peak.toFixed(0)} MiB`);
  assert.ok(watch.freeze < 100, `the page froze for ${watch.freeze.toFixed(0)} ms`);
  assert.ok(watch.shown, 'a progress bar is shown');
  assert.deepEqual(errors, []);
  await context.close();
  fs.rmSync(saved);
  fs.rmSync(want.image);
  fs.rmSync(image);
}

test('a 1.5 GB image is put back in pieces: little memory, no frozen page, the bytes of d88cut --put', async () => {
  await putLarge('big.d88', 1500 * 1000 * 1000);
});

test('an image past 2 GiB is put back too', async () => {
  await putLarge('far.d88', 2 ** 31 + 4096);
});

test('a browser that cannot make a copy of pieces says so before anything starts, and names d88cut --put', async () => {
  // Such a browser: a Blob of Blobs cannot be made in the worker.
  const prefix = `(() => {
    const Plain = self.Blob;
    self.Blob = function Blob(parts, options) {
      if (Array.isArray(parts) && parts.some((part) => part instanceof Plain)) throw new TypeError('no Blob of Blobs');
      return new Plain(parts, options);
    };
    self.Blob.prototype = Plain.prototype;
  })();`;
  const { context, page, errors } = await open({ workerPrefix: prefix });
  await choose(page, [sample]);
  assert.equal(await page.locator('#status').textContent(), '37 files from sample.d88.');
  const notice = page.locator('.put-back .put-cannot');
  assert.equal(await notice.textContent(),
               'This browser cannot hold a patched copy of sample.d88 (it cannot make one file of pieces of the ' +
               'image), so the page makes none. Put the files back with d88cut --put sample.d88 NEWIMAGE, run in ' +
               'the folder of the cut files.');
  const edited = Buffer.from(cut.MA002);
  edited[0] ^= 1;
  await replace(page, 'MA002', writeFile('MA002', edited));
  assert.equal(await page.locator('button.make').isDisabled(), true);
  assert.deepEqual(errors, []);
  await context.close();
});

test('Download patches gives a zip of the NAME.bps files that d88cut --make-patches writes', async () => {
  const { context, page, errors } = await open();
  await choose(page, [sample]);
  assert.equal(await page.locator('button.make-patches').isDisabled(), true);
  const ma002 = Buffer.from(cut.MA002);
  ma002.write('a patch of MA002', 900);
  const mb105 = Buffer.from(cut.MB105);
  mb105[0] ^= 0x55;
  await replace(page, 'MA002', writeFile('MA002', ma002));
  await replace(page, 'MB105', writeFile('MB105', mb105));
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('button.make-patches')]);
  assert.equal(download.suggestedFilename(), 'sample-patches.zip');
  const saved = path.join(scratch, 'patches-' + Date.now() + '.zip');
  await download.saveAs(saved);
  const zip = unzipSync(new Uint8Array(fs.readFileSync(saved)));
  const want = nativePatchFiles(sample, { MA002: ma002, MB105: mb105 });
  assert.equal(want.status, 0);
  assert.deepEqual(Object.keys(zip).sort(), ['MA002.bps', 'MB105.bps']);
  for (const name of Object.keys(want.patches)) {
    assert.ok(Buffer.from(zip[name]).equals(want.patches[name]), name + ' differs from d88cut --make-patches\'s');
  }
  assert.ok(zip['MA002.bps'].length < 100, `a patch of ${zip['MA002.bps'].length} bytes`);
  assert.equal(await page.locator('.put-log').textContent(), want.stdout.trimEnd());
  assert.match(await page.locator('.put-message').textContent(),
               /^The patches are made: sample-patches\.zip, with MA002\.bps, MB105\.bps\. /);
  assert.deepEqual(errors, []);
  await context.close();
});

test('patches dropped on an image\'s results, alone or in a zip, are applied as d88cut --put applies them', async () => {
  // The patch is made on the sample, and applied to another dump of the
  // same disks: another disk name and write-protect byte.
  const ma002 = Buffer.from(cut.MA002);
  ma002.write('shared as a patch', 300);
  const patch = nativePatchFiles(sample, { MA002: ma002 }).patches['MA002.bps'];
  assert.ok(patch);
  const other = Buffer.from(sampleBytes);
  other.write('ANOTHER DUMP\0', 0, 'latin1');
  other[0x1a] = 0x10;
  const otherImage = writeFile('other.d88', other);

  const { context, page, errors } = await open();
  await choose(page, [otherImage]);
  const packed = zipSync({ 'patches/MA002.bps': new Uint8Array(patch), 'patches/readme.txt': new Uint8Array([65]) });
  await dropOn(page, 'section.image', [['patches.zip', Buffer.from(packed)]]);
  await page.waitForFunction(() => /patched image is made|Nothing was made/.test(
    document.querySelector('.put-message').textContent));
  const want = nativePut(otherImage, { 'MA002.bps': patch }, ['MA002']);
  assert.equal(want.status, 0);
  assert.match(want.stdout, /^putting \.\.\. MA002 \(from MA002\.bps\)$/m);
  assert.equal(await page.locator('.put-log').textContent(), want.stdout.trimEnd());
  assert.match(await page.locator('.put-message').textContent(),
               /^Not patches of this image’s plan, left out: patches\.zip: patches\/readme\.txt\. The patched image is made: other-patched\.d88, /);
  assert.match(await page.locator('.replacements').textContent(), /MA002\.bps: \d+ bytes \(from patches\.zip\)/);
  const [download] = await Promise.all([page.waitForEvent('download'),
    page.getByRole('button', { name: 'Download other-patched.d88' }).click()]);
  const saved = path.join(scratch, 'applied-' + Date.now() + '.d88');
  await download.saveAs(saved);
  assert.ok(sameBytes(saved, want.image), 'the patched image differs from d88cut --put\'s');
  // A cut of it gives the edited file.
  assert.ok(nativeCut(saved).files.MA002.equals(ma002));

  // A dump whose MA002 reads otherwise: the patch is refused, with both
  // checksums, and nothing is made.
  const variant = nativePut(sample, { MA002: Buffer.alloc(1280, 7) });
  const variantImage = writeFile('variant.d88', fs.readFileSync(variant.image));
  // With one image shown, a patch dropped on the drop zone goes to it.
  await page.click('#clear');
  await choose(page, [variantImage]);
  await dropOn(page, '#drop', [['MA002.bps', patch]]);
  await page.waitForFunction(() => /Nothing was made|patched image is made/.test(
    document.querySelector('section.image .put-message').textContent));
  const refused = nativePut(variantImage, { 'MA002.bps': patch }, ['MA002']);
  assert.equal(refused.status, 1);
  assert.match(refused.stderr, /^MA002\.bps: made for an MA002 with CRC32 [0-9A-F]{8}; this image's MA002 has [0-9A-F]{8}/);
  const newest = page.locator('section.image').first();
  assert.equal(await newest.locator('.put-log').textContent(), refused.stderr.trimEnd());
  assert.equal(await newest.locator('.put-message').textContent(),
               'Nothing was made: d88cut refused, for the reason above.');
  assert.match(await page.locator('#status').textContent(),
               /MA002\.bps is a patch of a block, not an image: it went to the put-back of variant\.d88\./);
  await newest.locator('.put-back').screenshot({ path: screenshot.replace(/\.png$/, '-patch-refusal.png') });
  assert.deepEqual(errors, []);
  await context.close();
});

test('a patch far too large is left out by the page, one the tool can judge is refused in its words', async () => {
  const { context, page, errors } = await open();
  await choose(page, [sample]);
  // The page reads patches up to 1 MiB; the tool refuses any above 49,177 bytes.
  const packed = zipSync({ 'MA003.bps': new Uint8Array((1 << 20) + 1), 'MB003.bps': new Uint8Array(1 << 20) });
  await dropOn(page, 'section.image', [['big.zip', Buffer.from(packed)]]);
  await page.waitForFunction(() => /Nothing was made|patched image is made/.test(
    document.querySelector('.put-message').textContent));
  const refused = nativePut(sample, { 'MB003.bps': Buffer.alloc(1 << 20) }, ['MB003']);
  assert.equal(refused.status, 1);
  assert.match(refused.stderr, /^MB003\.bps: 1048576 bytes, more than any patch of a block needs/);
  assert.equal(await page.locator('.put-log').textContent(), refused.stderr.trimEnd());
  assert.equal(await page.locator('.put-message').textContent(),
               'Far larger than any patch of a block, left out unread: big.zip: MA003.bps (1,048,577 bytes). ' +
               'Nothing was made: d88cut refused, for the reason above.');
  assert.deepEqual(errors, []);
  await context.close();
});

test('Download patches refuses as d88cut --make-patches does: a block that no disk holds whole', async () => {
  // Cut within PCMDAT's run: MA002 is in the plan of the system disk, but
  // not on this one.
  const damaged = writeFile('damaged.d88', sampleBytes.subarray(0, 688 + 9 * 16 * (16 + 256) - 1000));
  const { context, page, errors } = await open();
  await choose(page, [damaged]);
  await dropOn(page, 'section.image', [['MA002', cut.MA002]]);
  await page.waitForFunction(() => [...document.querySelectorAll('.replacements li')]
    .some((li) => li.textContent.startsWith('MA002:')));
  await page.click('button.make-patches');
  await page.waitForFunction(() => /Nothing was made/.test(document.querySelector('.put-message').textContent));
  const want = nativePatchFiles(damaged, { MA002: cut.MA002 });
  assert.equal(want.status, 1);
  assert.match(want.stderr, /^MA002: no system disk of the image holds its block whole/);
  assert.equal(await page.locator('.put-log').textContent(), want.stderr.trimEnd());
  assert.equal(await page.locator('.put-message').textContent(),
               'Nothing was made: d88cut refused, for the reason above.');
  assert.deepEqual(errors, []);
  await context.close();
});
