// The results of one image: what is wrong with it in plain words, its
// summary with the download of its files, the table of every block of the
// plan with each file's Download and Replace…, its put-back, the maps of
// its disks, the tool's lines and the text of d88cut --list.
'use strict';

// The room's own names stay inside this block.
{
  const page = window.d88cutPage;

  const { element, save, lines, folderFor, count, sectorName, grouped, sentence, shiftJis, images } = page;

  // The report of d88cut --list --json, each block with what the cut did
  // with its file ("written", "failed" or "none").
  function readReport(result) {
    const report = result.report;
    if (!report) return null;
    const disks = report.disks.map((disk) => Object.assign({}, disk, {
      system: disk.kind === 'system',
      blocks: disk.blocks.map((block, i) => Object.assign({}, block,
        { write: (result.writes[disk.number - 1] || [])[i] || 'none' })),
    }));
    return { notD88: report.notD88, disks, padding: report.padding, total: report.total };
  }

  function stopWords(stop) {
    return sectorName(...stop.at) + ', which is ' + (stop.why === 'short' ? 'too short' : 'missing');
  }

  // How many of a block's own bytes were read: its run begins `total -
  // length` bytes before the block, and the survey counts the run's bytes.
  function ownBytesRead(block) {
    return Math.max(0, Math.min(block.length, block.read - (block.total - block.length)));
  }

  // What became of a block, in words, for its row of the table.
  function blockFate(block, disk, writer) {
    if (block.write === 'written' && writer === disk.number) return { kind: 'written', text: 'Written' };
    if (block.write === 'written') {
      return { kind: 'replaced', text: 'Written, then replaced by the file of disk ' + writer };
    }
    if (block.write === 'failed') return { kind: 'failed', text: 'Read whole, but could not be written (see the log)' };
    if (block.state === 'partial') {
      return { kind: 'partial', text: 'Read in part, not written: its run stops at ' + stopWords(block.stop) +
                                      ' (' + grouped(ownBytesRead(block)) + ' of its ' +
                                      grouped(block.length) + ' bytes read)' };
    }
    return { kind: 'absent', text: 'Absent: its first sector, ' + stopWords(block.stop) };
  }

  // What the cut gave: which disk wrote each file (the last one whose cut
  // wrote it), the counts of blocks absent, read in part and not written,
  // the plan's names in order, and the files in that order.
  function tallyCut(result, disks) {
    const writer = new Map();
    let absent = 0;
    let partial = 0;
    let failed = 0;
    for (const disk of disks) {
      for (const block of disk.blocks) {
        if (block.write === 'written') writer.set(block.name, disk.number);
        if (block.state === 'absent') absent++;
        if (block.state === 'partial') partial++;
        if (block.write === 'failed') failed++;
      }
    }
    const order = [];
    for (const disk of disks) for (const block of disk.blocks) if (!order.includes(block.name)) order.push(block.name);
    const files = result.files.map((f) => ({ name: f.name, bytes: new Uint8Array(f.bytes),
                                             disk: writer.has(f.name) ? writer.get(f.name) - 1 : null }));
    files.sort((a, b) => order.indexOf(a.name) - order.indexOf(b.name) || (a.name < b.name ? -1 : 1));
    return { writer, absent, partial, failed, order, files };
  }

  // What is wrong, in plain words first; the tool's reason after it.
  // Returns whether there is a problem.
  function showProblems(section, file, report, cut, disks) {
    let problem = '';
    let reason = '';
    let notice = '';
    if (!report) {
      problem = file.name + ' could not be read as an image.';
    } else if (report.notD88) {
      problem = file.name + ' is not a D88 image. Nothing was cut.';
      reason = sentence(report.notD88.words.replace(/^not a D88 image: /, '')) + '.';
    } else if (cut.files.length === 0 && cut.partial === 0) {
      problem = 'This D88 image holds no block of d88cut\u2019s plan: none of the sectors where its blocks begin is ' +
                'on its ' + (disks.length === 1 ? 'disk' : disks.length + ' disks') + '. Nothing was cut.';
    }
    if (disks.length > 0 && !disks.some((disk) => disk.system) && cut.files.length > 0) {
      notice = 'No disk of this image carries the system disk\u2019s signature, so every disk was cut as a companion ' +
               'disk: the plan is for one set of disks, other images give files with no meaning.';
    }
    if (problem) section.append(element('p', { class: 'problem', role: 'alert', text: problem }));
    if (reason) section.append(element('p', { class: 'reason', text: reason }));
    if (notice) section.append(element('p', { class: 'notice', text: notice }));
    return !!problem;
  }

  // The disks of an image, and the empty headers after them apart:
  // "Disks: 2 (disk 1: system, disk 2: companion), then 62 empty headers
  // (padding)".
  function diskWords(report, disks) {
    const padding = report.padding;
    const systems = disks.filter((disk) => disk.system).length;
    const kinds = disks.length <= 8
      ? disks.map((disk) => 'disk ' + disk.number + ': ' + (disk.system ? 'system' : 'companion')).join(', ')
      : systems + ' system, ' + (disks.length - systems) + ' companion';
    const empty = padding ? padding.last - padding.first + 1 : 0;
    return 'Disks: ' + disks.length + (disks.length > 0 ? ' (' + kinds + ')' : '') +
           (empty > 0 ? ', then ' + count(empty, 'empty header', 'empty headers') + ' (padding)' : '');
  }

  const flagWords = { 'ID-CRC-error': 'with a CRC error in its ID', 'data-CRC-error': 'with a CRC error',
                      'no-address-mark': 'with no address mark', 'no-data-mark': 'with no data mark',
                      'deleted-data': 'with the deleted mark', 'unknown': 'with an error status' };

  // The flagged sectors of the blocks' runs, each sector once, counted by
  // what is wrong with it: "1 sector with a CRC error", or ''.
  function flaggedWords(disks) {
    const seen = new Map();
    for (const disk of disks) {
      for (const block of disk.blocks) {
        for (const flag of block.flags || []) {
          const words = flag.meaning ? flagWords[flag.meaning] || flagWords.unknown
            : flag.deleted !== undefined ? flagWords['deleted-data'] : 'whose ID its track holds twice';
          seen.set(disk.number + ':' + flag.at.join(':') + words, words);
        }
      }
    }
    const counts = new Map();
    for (const words of seen.values()) counts.set(words, (counts.get(words) || 0) + 1);
    return [...counts].map(([words, n]) => count(n, 'sector', 'sectors') + ' ' + words).join(', ');
  }

  // The lines of the summary: the disks, the files cut, what was not read
  // whole, the flagged sectors, the padding and each disk header's problems.
  function summaryLines(report, disks, cut) {
    const { absent, partial, failed, files } = cut;
    const padding = report.padding;
    const summary = element('ul', { class: 'summary' });
    summary.append(element('li', { text: diskWords(report, disks) }));
    summary.append(element('li', { text: 'Files cut, ready to download: ' + files.length }));
    if (absent + partial + failed === 0) {
      summary.append(element('li', { text: 'Every block of the plan was read whole.' }));
    }
    if (absent > 0) summary.append(element('li', { text: 'Blocks skipped because their first sector is absent: ' + absent }));
    if (partial > 0) {
      summary.append(element('li', { text: 'Blocks not written because they could be read only in part: ' + partial }));
    }
    if (failed > 0) summary.append(element('li', { text: 'Files that could not be written: ' + failed }));
    const flagged = flaggedWords(disks);
    if (flagged) summary.append(element('li', { class: 'flagged', text: 'Flagged in the blocks\u2019 runs: ' + flagged }));
    if (padding) {
      summary.append(element('li', { class: 'padding', text: 'Disks ' + padding.first + ' to ' + padding.last +
        ': the same empty header at offset ' + grouped(padding.offset) + ' (' +
        (padding.code === 'zeros' ? 'the file\u2019s padding' : 'a header that gives the disk size 0') +
        '); they hold no block.' }));
    }
    for (const disk of disks) {
      for (const p of disk.problems) {
        summary.append(element('li', { class: 'disk-problem', text: 'Disk ' + disk.number + ': ' + p.words + '.' }));
      }
    }
    return summary;
  }

  // The summary, with this image's files in one download.
  function summaryBox(file, folder, report, disks, cut) {
    const { files } = cut;
    const box = element('div', { class: 'summary-box' }, summaryLines(report, disks, cut));
    if (files.length > 0) {
      const whose = 'Download all ' + count(files.length, 'file', 'files') + ' of ' + file.name;
      const all = element('button', { type: 'button', class: 'download-image', 'aria-label': whose + ' as ' +
                                      folder + '.zip', text: whose });
      all.addEventListener('click', () => {
        const entries = {};
        for (const f of files) entries[folder + '/' + f.name] = f.bytes;
        save(folder + '.zip', fflate.zipSync(entries, { level: 6 }), 'application/zip');
      });
      box.append(element('p', { class: 'folder' }, all, ' as one .zip, ' + folder + '.zip, in the folder ' + folder +
                         '/'));
    }
    return box;
  }

  const columns = ['File', 'Bytes', 'Disk', 'What became of it', 'Download', 'Put back'];

  // A block's row: its name, size and disk, what became of it, and for a
  // file written its Download and Replace….
  function blockRow(block, disk, cut, fileNamed, replaceFile) {
    const fate = blockFate(block, disk, cut.writer.get(block.name));
    const f = fate.kind === 'written' ? fileNamed.get(block.name) : null;
    const cells = [element('td', { class: 'name', text: block.name }),
      element('td', { class: 'number', text: grouped(block.length) }),
      element('td', { class: 'disk', text: disk.number + ' (' + (disk.system ? 'system' : 'companion') + ')' }),
      element('td', { class: 'fate', text: fate.text })];
    if (f) {
      const download = element('button', { type: 'button', class: 'download', 'aria-label': 'Download ' + f.name,
                                            text: 'Download' });
      download.addEventListener('click', () => save(f.name, f.bytes));
      const replace = element('button', { type: 'button', class: 'replace secondary', text: 'Replace\u2026',
                                           'aria-label': 'Replace ' + f.name + ' with an edited file' });
      replace.addEventListener('click', () => replaceFile(f.name));
      cells.push(element('td', { class: 'get' }, download), element('td', { class: 'put' }, replace));
    } else {
      cells.push(element('td', { class: 'get' }), element('td', { class: 'put' }));
    }
    columns.forEach((label, i) => cells[i].setAttribute('data-label', label));
    return element('tr', { class: 'fate-' + fate.kind, 'data-block': block.name, 'data-disk': String(disk.number) },
                   ...cells);
  }

  // The table: every block of every disk's plan, cut or not, and the
  // chooser behind each Replace….
  function fileTable(section, file, disks, cut, putBack) {
    const picker = element('input', { type: 'file', class: 'replace-pick', hidden: '' });
    let replacing = null;
    picker.addEventListener('change', () => {
      if (picker.files.length > 0 && replacing && putBack) putBack.replace(replacing, picker.files[0]);
      picker.value = '';
    });
    const replaceFile = (name) => { replacing = name; picker.click(); };
    const fileNamed = new Map(cut.files.map((f) => [f.name, f]));
    const table = element('table', { class: 'files' });
    table.append(element('caption', { text: 'The blocks of ' + file.name + ' and their files' }));
    table.append(element('thead', {}, element('tr', {},
      ...columns.map((text) => element('th', { scope: 'col', text })))));
    const body = element('tbody');
    for (const disk of disks) {
      for (const block of disk.blocks) body.append(blockRow(block, disk, cut, fileNamed, replaceFile));
    }
    table.append(body);
    page.addBlockBytes(table, file);
    section.append(element('div', { class: 'table-wrap' }, table), picker);
  }

  // The put-back's panel, which also takes the files dropped on the
  // image's results.
  function placePutBack(section, putBack) {
    section.append(putBack.panel);
    section.addEventListener('dragover', (event) => { event.preventDefault(); event.stopPropagation(); });
    section.addEventListener('drop', (event) => {
      event.preventDefault();
      event.stopPropagation();
      putBack.takeDropped(Array.from(event.dataTransfer.files));
    });
  }

  // The maps: the first disk's open, the others folded and drawn when
  // they are opened. Returns what draws the first, once the table is in
  // place.
  function diskMaps(section, disks) {
    let drawFirst = () => {};
    section.append(element('h3', { text: disks.length === 1 ? 'Map of the disk' : 'Maps of the disks' }));
    disks.forEach((disk, index) => {
      const details = element('details', { class: 'disk' });
      if (index === 0) details.open = true;
      const name = shiftJis.decode(new Uint8Array(disk.name));
      details.append(element('summary', {
        text: 'Disk ' + disk.number + ': ' + (disk.system ? 'system' : 'companion') + ' disk' +
              (name ? ' \u201c' + name + '\u201d' : '') + ', ' + disk.media + ', ' +
              grouped(disk.size) + ' bytes from ' + grouped(disk.offset),
      }));
      const draw = () => {
        if (details.dataset.drawn) return;
        details.dataset.drawn = '1';
        details.append(page.diskMap(disk, index));
      };
      if (index === 0) drawFirst = draw;
      details.addEventListener('toggle', () => { if (details.open) draw(); });
      section.append(details);
    });
    return drawFirst;
  }

  // The tool's lines, and the text of d88cut --list folded.
  function toolText(section, file, result) {
    const log = lines(result.log);
    if (log.length > 0) {
      const pre = element('pre', { class: 'log', tabindex: '0', 'aria-label': 'The tool\u2019s lines for ' + file.name });
      pre.textContent = log.map((line) => line.text).join('\n');
      section.append(element('h3', { text: 'Log' }), pre);
    }
    if (result.listing) {
      const details = element('details', { class: 'listing' });
      details.append(element('summary', { text: 'The report of d88cut --list' }),
                     element('pre', { class: 'listing-text', text: result.listing }));
      section.append(details);
    }
  }

  // Where a disk's boot sector is unsound (the listing's kindKnown false),
  // its kind cannot be told: the cut reads it as a companion disk, unless
  // the bytes it holds carry the system disk's signature.
  function unknownKinds(section, disks) {
    const where = section.querySelector('.summary-box');
    const mend = ' A sound dump of the same disk can mend the boot sector (choose them together).';
    for (const system of [false, true]) {
      const numbers = disks.filter((disk) => disk.kindKnown === false && disk.system === system).map((d) => d.number);
      if (numbers.length === 0) continue;
      const one = numbers.length === 1;
      section.insertBefore(element('p', { class: 'notice unknown-kind', text: numbers.map((n) => 'Disk ' + n)
        .join(', ') + ': ' + (one ? 'its boot sector is' : 'their boot sectors are') + ' unsound, so ' +
        (one ? 'its kind' : 'their kind') + ' cannot be told: ' + (system
          ? 'the bytes read carry the system disk\u2019s signature, and the cut reads ' + (one ? 'it' : 'them') +
            ' as the system disk.'
          : 'the cut reads ' + (one ? 'it' : 'them') + ' as a companion disk.') + mend }), where);
    }
  }

  function show(file, result) {
    const folder = folderFor(file.name);
    const section = element('section', { class: 'image', 'aria-label': 'Results for ' + file.name });
    const heading = element('h2', { text: file.name, tabindex: '-1' });
    section.append(heading);
    const report = readReport(result);
    const disks = report && !report.notD88 ? report.disks : [];
    const cut = tallyCut(result, disks);
    const problem = showProblems(section, file, report, cut, disks);
    if (report && !report.notD88) {
      section.append(summaryBox(file, folder, report, disks, cut));
      unknownKinds(section, disks);
    }
    const image = { name: file.name, folder, files: cut.files };
    const putBack = cut.files.length > 0 ? page.putBackPanel(image, file, cut.order) : null;
    if (disks.length > 0 && disks.some((disk) => disk.blocks.length > 0)) fileTable(section, file, disks, cut, putBack);
    if (putBack) {
      placePutBack(section, putBack);
      images.push(image);
    }
    const drawFirst = disks.length > 0 ? diskMaps(section, disks) : () => {};
    toolText(section, file, result);
    return { section, heading, files: cut.files.length, name: file.name, problem, drawMaps: drawFirst,
             verdict: verdict(report, disks, cut), file, folder, dump: disks.length > 0 };
  }

  // What became of an image, in a word or two, for the list of images.
  function verdict(report, disks, cut) {
    if (!report) return 'could not be read';
    if (report.notD88) return 'not a D88 image';
    if (cut.files.length === 0) return 'nothing cut';
    // A block whose first sector is absent is damage too: a dump that lacks
    // a whole track still cuts every other file.
    const damaged = cut.absent + cut.partial + cut.failed > 0 || disks.some((disk) => disk.problems.length > 0);
    const flagged = flaggedWords(disks);
    return count(cut.files.length, 'file', 'files') + (damaged ? ', damaged' : '') + (flagged ? ', ' + flagged : '');
  }

  function showUnreadable(file, error) {
    const section = element('section', { class: 'image', 'aria-label': 'Results for ' + file.name });
    const heading = element('h2', { text: file.name, tabindex: '-1' });
    section.append(heading, element('p', { class: 'problem', role: 'alert',
      text: file.name + ' could not be read: ' + page.plainReason(error) + ' The other images are not affected.' }));
    return { section, heading, files: 0, name: file.name, problem: true, verdict: 'could not be read' };
  }

  Object.assign(page, { show, showUnreadable, ownBytesRead });
}
