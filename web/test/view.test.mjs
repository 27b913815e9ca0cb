// The page's results as a user meets them, in a real headless Chromium:
// what they came for within reach (on a desk and on a phone), every block
// of the plan in the table, plain words, colours and names in the map,
// zero padding as one line, the focus kept after Remove and Make, and the
// report the page reads being the one `d88cut --list --json` prints.
// Screenshots of the sample, a damaged image, a refusal and the phone
// layout are saved beside D88CUT_SCREENSHOT.
//
//   D88CUT_SITE=build-web/web/site D88CUT_NATIVE=build/d88cut D88CUT_SAMPLE=build/sample.d88 \
//     node --test web/test/
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { choose, native, open, sample, sampleBytes, scratch, screenshot, setUp,
         writeFile as writeImage } from '../test-support/harness.mjs';

setUp('view');

const shot = (name) => screenshot.replace(/\.png$/, '-' + name + '.png');

// The sample with the sector of `track` numbered `r` on its first disk
// renumbered, so that a run seeking it finds it missing.
function withoutSector(track, r) {
  const bytes = Buffer.from(sampleBytes);
  let at = bytes.readUInt32LE(0x20 + 4 * track);
  for (let i = 0; i < 16; i++) {
    if (bytes[at + 2] === r) {
      bytes[at + 2] = 0x77;
      return bytes;
    }
    at += 16 + bytes.readUInt16LE(at + 14);
  }
  throw new Error('no such sector');
}

function nativeList(image, json) {
  return execFileSync(native, json ? ['--list', '--json', image] : ['--list', image], { cwd: scratch });
}

// The rows of the table: block, disk, what became of it, and its buttons
// beside the Hex view of its bytes.
function rows(page) {
  return page.locator('section.image').first().locator('table.files tbody tr').evaluateAll((trs) => trs.map((tr) => ({
    block: tr.dataset.block, disk: tr.dataset.disk, fate: tr.querySelector('td.fate').textContent,
    kind: tr.className, buttons: tr.querySelectorAll('button:not(.show-bytes)').length,
  })));
}

// CIE76 distance of two sRGB colours given as #rrggbb, worked out here.
function distance(one, other) {
  const lab = (hex) => {
    const [r, g, b] = [1, 3, 5].map((i) => {
      const v = parseInt(hex.slice(i, i + 2), 16) / 255;
      return v <= 0.04045 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
    });
    const f = (t) => (t > 0.008856 ? Math.cbrt(t) : 7.787 * t + 16 / 116);
    const x = f((0.4124 * r + 0.3576 * g + 0.1805 * b) / 0.95047);
    const y = f(0.2126 * r + 0.7152 * g + 0.0722 * b);
    const z = f((0.0193 * r + 0.1192 * g + 0.9505 * b) / 1.08883);
    return [116 * y - 16, 500 * (x - y), 200 * (y - z)];
  };
  const hsl = (text) => {
    const m = /^hsl\((\d+), (\d+)%, (\d+)%\)$/.exec(text);
    if (!m) return text;
    const [h, s, l] = [Number(m[1]), m[2] / 100, m[3] / 100];
    const k = (n) => (n + h / 30) % 12;
    const a = s * Math.min(l, 1 - l);
    const c = (n) => Math.round(255 * (l - a * Math.max(-1, Math.min(k(n) - 3, 9 - k(n), 1))));
    return '#' + [c(0), c(8), c(4)].map((v) => v.toString(16).padStart(2, '0')).join('');
  };
  const [a, b] = [lab(hsl(one)), lab(hsl(other))];
  return Math.hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
}

test('what a user came for is within reach: summary and Download all, the table, then the put-back and the maps',
     async () => {
  const { context, page, errors } = await open({ width: 1280, height: 900 });
  await choose(page, [sample]);
  const section = page.locator('section.image').first();
  const order = await section.evaluate((s) => {
    const top = (selector) => { const e = s.querySelector(selector); return e ? e.getBoundingClientRect().top : null; };
    return { summary: top('.summary-box'), all: top('button.download-image'), table: top('table.files'),
             download: top('button.download'), putBack: top('.put-back'), maps: top('details.disk') };
  });
  assert.ok(order.summary < order.table && order.table < order.putBack && order.putBack < order.maps,
            JSON.stringify(order));
  assert.ok(order.all >= 0 && order.all < 900, `Download all at ${order.all} px`);
  assert.ok(order.download >= 0 && order.download < 900, `the first Download at ${order.download} px`);
  // From the results' heading, two Tabs reach the first file.
  assert.equal(await page.evaluate(() => document.activeElement.tagName), 'H2');
  await page.keyboard.press('Tab');
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'Download PROG');
  const [zip] = await Promise.all([page.waitForEvent('download'), section.locator('button.download-image').click()]);
  assert.equal(zip.suggestedFilename(), 'sample.zip');
  // The first disk's map is open, the second folded until it is opened.
  const opened = await section.locator('details.disk').evaluateAll((ds) => ds.map((d) => d.open));
  assert.deepEqual(opened, [true, false]);
  await page.screenshot({ path: shot('sample'), fullPage: true });
  assert.deepEqual(errors, []);
  await context.close();
});

test('on a phone the table fits the screen and the map can be drawn larger', async () => {
  const { context, page, errors } = await open({ width: 390, height: 844 });
  await choose(page, [sample]);
  const fit = await page.evaluate(() => {
    const wrap = document.querySelector('section.image .table-wrap');
    const table = wrap.querySelector('table');
    return { page: document.documentElement.scrollWidth, table: table.scrollWidth, room: wrap.clientWidth,
             top: table.getBoundingClientRect().top };
  });
  assert.ok(fit.page <= 390, `the page is ${fit.page} px wide`);
  assert.ok(fit.table <= fit.room, `the table is ${fit.table} px wide in ${fit.room} px`);
  assert.ok(fit.top >= 0 && fit.top < 844, `the table starts at ${fit.top} px`);
  const first = page.locator('section.image table.files tbody tr').first();
  assert.equal(await first.getByRole('button', { name: 'Download PROG' }).isVisible(), true);
  await page.screenshot({ path: shot('phone') });
  const map = page.locator('section.image .map[data-disk="1"] svg.disk-map');
  const narrow = await map.evaluate((svg) => svg.getBoundingClientRect().width);
  await page.locator('section.image .map[data-disk="1"]').getByRole('button', { name: 'Larger map' }).click();
  const wide = await map.evaluate((svg) => svg.getBoundingClientRect().width);
  assert.ok(wide >= 2 * narrow, `the map went from ${narrow} to ${wide} px`);
  assert.equal(await page.evaluate(() => document.documentElement.scrollWidth) <= 390, true);
  await map.scrollIntoViewIfNeeded();
  await page.screenshot({ path: shot('phone-map') });
  assert.deepEqual(errors, []);
  await context.close();
});

test('every block of the plan is a row: written, read in part with its stop sector, or absent', async () => {
  // Track 35, sector 2 missing: MA002 and MA003 stop there, MB001 begins there.
  const damaged = writeImage('damaged.d88', withoutSector(35, 2));
  const { context, page, errors } = await open({ width: 1280, height: 900 });
  await choose(page, [damaged]);
  const all = await rows(page);
  assert.equal(all.length, 19 + 18);
  const row = (block, disk = '1') => all.find((r) => r.block === block && r.disk === disk);
  assert.equal(row('PROG').fate, 'Written');
  assert.equal(row('PROG').buttons, 2);
  assert.equal(row('MA002').fate, 'Read in part, not written: its run stops at track 35 (C17 H1 R2), which is ' +
                                  'missing (1,028 of its 1,280 bytes read)');
  assert.equal(row('MA003').fate, 'Read in part, not written: its run stops at track 35 (C17 H1 R2), which is ' +
                                  'missing (387 of its 768 bytes read)');
  assert.equal(row('MB001').fate, 'Absent: its first sector, track 35 (C17 H1 R2), which is missing');
  for (const name of ['MA002', 'MA003', 'MB001']) assert.equal(row(name).buttons, 0, name);
  assert.equal(all.filter((r) => r.fate === 'Written').length, 34);
  await page.screenshot({ path: shot('damaged'), fullPage: true });

  // Two companion disks: the later disk's files replace the earlier's.
  const twice = writeImage('twice.d88', Buffer.concat([sampleBytes, sampleBytes.subarray(sampleBytes.readUInt32LE(0x1c))]));
  await choose(page, [twice]);
  const both = await rows(page);
  assert.equal(both.length, 19 + 18 + 18);
  for (const r of both.filter((r) => r.disk === '2')) {
    assert.equal(r.fate, 'Written, then replaced by the file of disk 3', r.block);
    assert.equal(r.buttons, 0, r.block);
  }
  for (const r of both.filter((r) => r.disk === '3')) assert.equal(r.buttons, 2, r.block);
  assert.deepEqual(errors, []);
  await context.close();
});

test('the page reads the report of d88cut --list --json, and shows the text of d88cut --list', async () => {
  const damaged = writeImage('damaged-report.d88', withoutSector(41, 15));
  const report = JSON.parse(nativeList(damaged, true).toString());
  assert.equal(report.version, 1);
  const { context, page, errors } = await open({ width: 1280, height: 900 });
  await choose(page, [damaged]);
  const all = await rows(page);
  const words = { whole: /^Written$/, partial: /^Read in part, not written: its run stops at /, absent: /^Absent: / };
  const listed = [];
  for (const disk of report.disks) {
    for (const block of disk.blocks) {
      const shown = all.find((r) => r.block === block.name && r.disk === String(disk.number));
      assert.ok(shown, block.name + ' has no row');
      assert.match(shown.fate, words[block.state], block.name);
      if (block.stop) assert.ok(shown.fate.includes('track ' + block.stop.at[0] + ' (C' + block.stop.at[1] + ' H' +
                                                    block.stop.at[2] + ' R' + block.stop.at[3] + ')'), block.name);
      listed.push(disk.number + ' ' + block.name);
    }
  }
  assert.deepEqual(all.map((r) => r.disk + ' ' + r.block), listed);
  const summary = await page.locator('section.image .summary').textContent();
  assert.match(summary, new RegExp('first sector is absent: ' + report.total.absent));
  assert.match(summary, new RegExp('read only in part: ' + report.total.partial));
  assert.equal(await page.locator('section.image .listing-text').textContent(), nativeList(damaged, false).toString());
  assert.deepEqual(errors, []);
  await context.close();
});

test('words: not a D88 image first and plainly, the reason after it and smaller; capitals; the map\'s words',
     async () => {
  const png = writeImage('picture.png', Buffer.concat([Buffer.from('89504e470d0a1a0a0000000d49484452', 'hex'),
                                                      Buffer.alloc(3000, 0x5a)]));
  const { context, page, errors } = await open({ width: 1280, height: 900 });
  await choose(page, [png]);
  assert.equal(await page.locator('#status').textContent(), 'Nothing from picture.png.');
  const section = page.locator('section.image').first();
  assert.equal(await section.locator('.problem').textContent(), 'picture.png is not a D88 image. Nothing was cut.');
  const reason = await section.locator('.reason').textContent();
  const want = JSON.parse(nativeList(png, true).toString()).notD88.words.replace(/^not a D88 image: /, '');
  assert.equal(reason, want.charAt(0).toUpperCase() + want.slice(1) + '.');
  assert.match(reason, /^Track \d+ starts at/);
  const sizes = await section.evaluate((s) => ['.problem', '.reason'].map((selector) =>
    parseFloat(getComputedStyle(s.querySelector(selector)).fontSize)));
  assert.ok(sizes[1] < sizes[0], `the reason is ${sizes[1]} px, the verdict ${sizes[0]} px`);
  await page.screenshot({ path: shot('refusal') });

  await choose(page, [sample]);
  const newest = page.locator('section.image').first();
  const texts = await newest.evaluate((s) => [...s.querySelectorAll('.summary li, td.fate, .problem, .reason')]
    .map((e) => e.textContent));
  for (const text of texts) assert.match(text, /^[A-Z]/, text);
  const info = newest.locator('.map[data-disk="1"] .map-info');
  const hint = await info.textContent();
  await newest.locator('.map[data-disk="1"] rect.cell[data-track="34"][data-sector="16"]').hover();
  assert.equal(await info.textContent(), 'Track 34 (C17 H0 R16): MA002, MA003.');
  // Off the sector, the words no longer name it.
  await newest.locator('h2').hover();
  assert.equal(await info.textContent(), hint);
  await newest.locator('.map[data-disk="1"] rect.cell[data-track="0"][data-sector="2"]').hover();
  assert.match(await info.textContent(), /^Track 0 \(C0 H0 R2\): PROG\.$/);
  const legend = newest.locator('.map[data-disk="1"] .legend-item[data-block="MA003"]');
  await legend.click();
  assert.match(await info.textContent(), /^MA003: 768 bytes from track 34 \(C17 H0 R16\) to track 35 \(C17 H1 R3\), whole\.$/);
  assert.deepEqual(errors, []);
  await context.close();
});

test('blocks side by side on the map have colours easy to tell apart, and their names where they fit', async () => {
  const { context, page, errors } = await open({ width: 1280, height: 900 });
  await choose(page, [sample]);
  const cells = await page.locator('section.image .map[data-disk="1"] rect.cell').evaluateAll((rects) =>
    rects.map((r) => ({ t: Number(r.dataset.track), r: Number(r.dataset.sector), first: r.dataset.blocks.split(' ')[0],
                        colour: r.getAttribute('fill') })));
  const at = new Map(cells.map((c) => [c.t + ':' + c.r, c]));
  const colourOf = new Map(cells.map((c) => [c.first, c.colour]));
  let closest = Infinity;
  let pair = '';
  for (const c of cells) {
    for (const other of [at.get(c.t + 1 + ':' + c.r), at.get(c.t + ':' + (c.r + 1))]) {
      if (!other || other.first === c.first) continue;
      const d = distance(colourOf.get(c.first), colourOf.get(other.first));
      if (d < closest) { closest = d; pair = c.first + ' and ' + other.first; }
    }
  }
  assert.ok(closest >= 25, `${pair} are only ${closest.toFixed(1)} apart`);
  assert.equal(new Set(colourOf.values()).size, colourOf.size, 'two blocks of one disk share a colour');
  const labels = await page.locator('section.image .map[data-disk="1"] text.block-label').evaluateAll((texts) =>
    texts.map((t) => t.textContent));
  for (const name of ['PROG', 'PCMDAT', 'MA000', 'MA001', 'MA007', 'MB000']) assert.ok(labels.includes(name), name);
  // A name is drawn only where it fits inside its block's column of sectors.
  const room = await page.locator('section.image .map[data-disk="1"] svg.disk-map').evaluate((svg) =>
    [...svg.querySelectorAll('text.block-label')].map((t) => {
      const column = [...svg.querySelectorAll('rect.cell')].filter((r) =>
        Number(r.getAttribute('x')) + 4.5 === Number(t.getAttribute('x')) &&
        r.dataset.blocks.split(' ')[0] === t.dataset.block);
      return { name: t.textContent, length: t.getComputedTextLength(), room: column.length * 12 };
    }));
  for (const label of room) assert.ok(label.length <= label.room, JSON.stringify(label));
  assert.deepEqual(errors, []);
  await context.close();
});

test('zero padding after the disks is one line, not dozens of empty disks; the cut is the same', async () => {
  const padded = writeImage('padded.d88', Buffer.concat([sampleBytes, Buffer.alloc(688 * 62)]));
  const listing = nativeList(padded, false).toString();
  assert.match(listing, /^padding  3 64 offset 697696 zeros "disks 3 to 64: the same empty header at offset 697696 \(the file's padding\)"$/m);
  const { context, page, errors } = await open({ width: 1280, height: 900 });
  await choose(page, [padded]);
  assert.equal(await page.locator('#status').textContent(), '37 files from padded.d88.');
  const summary = page.locator('section.image .summary');
  assert.match(await summary.textContent(),
               /Disks: 2 \(disk 1: system, disk 2: companion\), then 62 empty headers \(padding\)/);
  assert.deepEqual(await summary.locator('li.padding').allTextContents(),
                   ['Disks 3 to 64: the same empty header at offset 697,696 (the file\u2019s padding); they hold no block.']);
  assert.equal(await summary.locator('li.disk-problem').count(), 0);
  assert.equal(await page.locator('section.image details.disk').count(), 2);
  assert.equal((await rows(page)).length, 37);
  const height = await page.evaluate(() => document.documentElement.scrollHeight);
  assert.ok(height < 5000, `the page is ${height} px tall`);
  assert.deepEqual(errors, []);
  await context.close();
});

test('the focus stays where the user acted: on the next Remove, and on Make once the image is made', async () => {
  const { context, page, errors } = await open({ width: 1280, height: 900 });
  await choose(page, [sample]);
  const cut = JSON.parse(nativeList(sample, true).toString());
  const length = (name) => cut.disks[0].blocks.find((b) => b.name === name).length;
  for (const name of ['MA002', 'MB003']) {
    const edited = writeImage(name, Buffer.alloc(length(name), 0x41));
    const [chooser] = await Promise.all([page.waitForEvent('filechooser'),
      page.getByRole('button', { name: 'Replace ' + name + ' with an edited file' }).click()]);
    await chooser.setFiles(edited);
    await page.waitForFunction((n) => [...document.querySelectorAll('.replacements li')]
      .some((li) => li.textContent.startsWith(n + ':')), name);
  }
  const focused = () => page.evaluate(() => document.activeElement.getAttribute('aria-label') ||
                                             document.activeElement.textContent);
  await page.getByRole('button', { name: 'Remove the replacement of MA002' }).focus();
  await page.keyboard.press('Enter');
  assert.equal(await focused(), 'Remove the replacement of MB003');
  const edited = writeImage('MA002', Buffer.alloc(length('MA002'), 0x42));
  const [chooser] = await Promise.all([page.waitForEvent('filechooser'),
    page.getByRole('button', { name: 'Replace MA002 with an edited file' }).click()]);
  await chooser.setFiles(edited);
  await page.waitForFunction(() => document.querySelectorAll('.replacements li').length === 2);
  await page.locator('button.make').focus();
  const [made] = await Promise.all([page.waitForEvent('download'), page.keyboard.press('Enter')]);
  assert.equal(made.suggestedFilename(), 'sample-patched.d88');
  await page.waitForFunction(() => !document.querySelector('button.make').disabled);
  assert.equal(await focused(), 'Make the patched image');
  assert.deepEqual(errors, []);
  await context.close();
});
