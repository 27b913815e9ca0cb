// Several dumps chosen or dropped together, held against each other: the
// grid of the plan's blocks (rows, grouped by disk) against the dumps
// (columns) from the report of d88cut --compare --json, each cell coloured
// by the group of dumps that read the block alike, the verdict beside it,
// and the mend of a dump from the others (d88cut --mend), whose image is
// made of slices of the files as the put-back's is. The groups, the
// verdicts and which dump the others could mend are the tool's; the page
// only draws them.
(function (page) {
  'use strict';

  const { call, element, save, lines, count, sectorName, grouped, sentence, bytes, plainReason, facts } = page;

  // One light colour for each group of dumps that read a block alike, dark
  // text on each, every two at least 27 apart (CIE L*a*b*); the group's
  // letter says it too. Groups past the eighth take the colours again
  // under a pattern of stripes, so that sixteen dumps that all differ stay
  // apart. The first colour goes to the group the most dumps share.
  const groupColours = ['#8fc1ff', '#ffb066', '#b5e67a', '#ff9fc8', '#fff176', '#d3a3ff', '#66e0d0', '#d6b08a'];
  const letter = (g) => String.fromCharCode(65 + g);
  // Verdicts naming more dumps than this give the letters, the names a press away.
  const namesInFull = 4;

  const verdictWords = {
    'same': 'Same in every dump',
    'same-where-whole': 'Same in every dump that holds it whole',
    'differs': 'Differs',
    'none-whole': 'No dump holds it whole',
  };

  function diskTitle(kind, rank, ranks) {
    if (kind === 'system') return ranks > 1 ? 'System disk ' + rank : 'The system disk';
    return 'Companion disk ' + rank;
  }

  function stopWords(stop) {
    return sectorName(...stop.at) + ', ' + (stop.why === 'short' ? 'too short' : 'missing');
  }

  // The tool's groups, the largest first (the tool's order among equals):
  // each with its letter's index, and the group of each dump.
  function groupsOf(block) {
    const groups = block.groups.map((dumps, g) => ({ dumps, g }))
      .sort((a, b) => b.dumps.length - a.dumps.length || a.g - b.g);
    const of = new Map();
    groups.forEach((group, i) => { for (const d of group.dumps) of.set(d, i); });
    return { groups, of };
  }

  // The words of a reading that is not whole in a group.
  function plainWords(reading, length) {
    if (reading.state === 'whole') return 'whole, but a sector of it cannot be read';
    if (reading.state === 'partial') {
      return 'read in part: ' + grouped(page.ownBytesRead({ read: reading.read, total: reading.total, length })) +
             ' of its ' + grouped(length) + ' bytes, stops at ' + stopWords(reading.stop);
    }
    if (reading.state === 'absent') return 'absent: its first sector, ' + stopWords(reading.stop);
    if (reading.state === 'other-disk') return 'another disk: not the same disk as the others\u2019';
    return 'no such disk in this dump';
  }

  // One dump's reading of a block, in a cell: its group's colour and letter
  // with the CRC32 when whole, plain with the stop sector in words when
  // read in part or absent; a mark where a sector of its run is flagged.
  function readingCell(reading, group, name, length) {
    const cell = element('td', { class: 'reading state-' + reading.state, 'data-dump': String(reading.dump),
                                 'data-state': reading.state });
    let words;
    if (reading.state === 'whole' && group >= 0) {
      cell.dataset.group = letter(group);
      cell.style.backgroundColor = groupColours[group % groupColours.length];
      if (group >= groupColours.length) cell.classList.add('striped');
      cell.append(element('span', { class: 'group', text: letter(group) }), ' ',
                  element('code', { class: 'crc', text: reading.crc32 }));
      words = 'whole, reads as ' + letter(group) + ' (CRC32 ' + reading.crc32 + ')';
    } else {
      words = plainWords(reading, length);
      cell.append(sentence(words));
    }
    if (reading.flagged && reading.state !== 'other-disk') {
      cell.dataset.flagged = 'true';
      cell.classList.add('flagged');
      cell.append(' ', element('span', { class: 'flag', text: '\u2691 flagged' }));
      words += ', a sector of its run flagged';
    }
    cell.setAttribute('aria-label', name + ': ' + words);
    return cell;
  }

  // The verdict beside a block, in words, with the groups when they differ
  // and the dumps the others could mend; many names folded behind a press.
  function verdictCell(block, names, groups) {
    const holders = block.readings.filter((r) => r.state !== 'no-disk' && r.state !== 'other-disk');
    let text = verdictWords[block.verdict] || block.verdict;
    if (block.verdict === 'same' && holders.length === 1 && names.length > 1) {
      text = 'Only in ' + names[holders[0].dump - 1];
    }
    const cell = element('td', { class: 'verdict' });
    if (block.verdict === 'differs' || block.verdict === 'same-where-whole') {
      const named = (group, i) => letter(i) + ' in ' + group.dumps.map((d) => names[d - 1]).join(', ');
      const full = groups.map(named).join('; ');
      if (block.groups.flat().length <= namesInFull) {
        text += ': ' + full;
      } else {
        text += ': ' + (groups.length > 6 ? groups.length + ' readings, A to ' + letter(groups.length - 1)
          : groups.map((group, i) => letter(i) + ' (' + group.dumps.length + ')').join(', '));
        cell.append(element('details', { class: 'names' }, element('summary', { text: 'Names',
          'aria-label': 'The dumps of each group of ' + block.name }), element('span', { text: full + '.' })));
      }
    }
    cell.prepend(text + '.');
    if (block.mendable.length > 0) {
      const many = block.mendable.length > namesInFull;
      cell.append(element('span', { class: 'mendable', text: ' The others could mend it in ' + (many
        ? count(block.mendable.length, 'dump', 'dumps') + ' (see Mend).'
        : block.mendable.map((d) => names[d - 1]).join(', ') + '.') }));
    }
    return cell;
  }

  // Whether a block is worth a look: it differs, a dump holds it in part,
  // flagged or not at all, or the others could mend it.
  function matters(block) {
    return block.verdict !== 'same' || block.mendable.length > 0 ||
      block.readings.some((r) => r.flagged || r.state === 'partial' || r.state === 'absent');
  }

  // A block's row (left out of view, `hidden`, unless it matters). The
  // cells are built so that a control can join one later.
  function blockRow(block, names) {
    const { groups, of } = groupsOf(block);
    const row = element('tr', { 'data-block': block.name, 'data-kind': block.kind, 'data-rank': String(block.rank),
                                'data-verdict': block.verdict },
      element('th', { scope: 'row', class: 'name' }, block.name,
              element('span', { class: 'length', text: grouped(block.length) + ' bytes' })),
      verdictCell(block, names, groups));
    if (!matters(block)) row.hidden = true;
    for (const reading of block.readings) {
      const group = of.has(reading.dump) && reading.state === 'whole' ? of.get(reading.dump) : -1;
      row.append(readingCell(reading, group, block.name + ' in ' + names[reading.dump - 1], block.length));
    }
    return row;
  }

  // A dump's column heading: its number, name, and the disks of it that
  // are not the same disk as the others'.
  function dumpHead(dump, name, i, ranks) {
    const head = element('th', { scope: 'col', class: 'dump' },
                         element('span', { class: 'dump-number', text: String(i + 1) }), ' ' + name);
    for (const row of dump.notSameDisk || []) {
      head.append(element('span', { class: 'dump-note', text: 'Disk ' + row.disk + ': not the same disk as the ' +
        'others\u2019 ' + diskTitle(row.kind, row.rank, ranks[row.kind]).replace(/^The /, '').toLowerCase() }));
    }
    return head;
  }

  // The grid: a body for each paired disk, in the report's order, its title
  // kept in view as its rows scroll.
  function grid(report, names) {
    const ranks = { system: 0, companion: 0 };
    for (const block of report.blocks) ranks[block.kind] = Math.max(ranks[block.kind], block.rank);
    const table = element('table', { class: 'compare-grid' });
    table.append(element('caption', {},
      element('span', { class: 'keep-left', text: 'Each block of the plan in each dump' })));
    table.append(element('thead', {}, element('tr', {},
      element('th', { scope: 'col', text: 'Block' }), element('th', { scope: 'col', text: 'Verdict' }),
      ...report.dumps.map((dump, i) => dumpHead(dump, names[i], i, ranks)))));
    let body = null;
    let disk = '';
    for (const block of report.blocks) {
      if (block.kind + block.rank !== disk) {
        disk = block.kind + block.rank;
        body = element('tbody', { 'data-kind': block.kind, 'data-rank': String(block.rank) },
          element('tr', { class: 'disk-row' }, element('th', { scope: 'rowgroup', colspan: String(names.length + 2) },
            element('span', { class: 'keep-left', text: diskTitle(block.kind, block.rank, ranks[block.kind]) }))));
        table.append(body);
      }
      body.append(blockRow(block, names));
    }
    for (const tbody of table.tBodies) tbody.hidden = !tbody.querySelector('tr[data-block]:not([hidden])');
    return element('div', { class: 'grid-wrap', tabindex: '0', role: 'region',
                            'aria-label': 'The grid of blocks against dumps; it scrolls sideways' }, table);
  }

  // Shows every block, or only those that matter, with the count hidden.
  function showAll(wrap, total) {
    const table = wrap.querySelector('table');
    const quiet = [...table.querySelectorAll('tr[data-block][hidden]')];
    const shown = total - quiet.length;
    if (quiet.length === 0) return null;
    const button = element('button', { type: 'button', class: 'secondary show-all', 'aria-expanded': 'false' });
    const say = (all) => {
      button.textContent = all
        ? (shown === 0 ? 'Hide the blocks again'
          : 'Show only the ' + count(shown, 'block', 'blocks') + ' that differ, are not whole or can be mended')
        : 'Show every block (' + grouped(quiet.length) + ' more, the same and whole in every dump)';
      button.setAttribute('aria-expanded', String(all));
    };
    say(false);
    button.addEventListener('click', () => {
      const all = button.getAttribute('aria-expanded') !== 'true';
      for (const row of quiet) row.hidden = !all;
      for (const tbody of table.tBodies) tbody.hidden = !tbody.querySelector('tr[data-block]:not([hidden])');
      say(all);
    });
    // Nothing to show but the headings: the grid waits for the press too.
    if (shown === 0) wrap.hidden = true;
    button.addEventListener('click', () => {
      if (shown === 0) wrap.hidden = button.getAttribute('aria-expanded') !== 'true';
    });
    const words = shown === 0 ? 'Every block is the same and whole in every dump. ' : '';
    return element('p', { class: 'grid-control' }, words, button);
  }

  function legend() {
    const swatch = (className, style) => {
      const span = element('span', { class: 'swatch ' + className });
      if (style) span.style.background = style;
      return span;
    };
    return element('ul', { class: 'compare-key' },
      element('li', {}, swatch('', groupColours[0]), swatch('', groupColours[1]),
              'A, B, \u2026: read whole, the same letter and colour where the bytes are the same (CRC32 shown); A ' +
              'is the reading most dumps share'),
      element('li', {}, element('span', { class: 'flag', text: '\u2691 flagged' }),
              ': a sector of its run has a CRC or mark error, the deleted mark, or an ID its track holds twice'),
      element('li', {}, swatch('key-plain'), 'plain: read in part, absent, or no such disk, with the sector ' +
              'where its run stops'));
  }

  // The dumps that read every block whole, unflagged and of the same disk,
  // their boot sectors sound.
  function soundDumps(report) {
    return report.dumps.filter((dump, i) => !(dump.unknownKind || []).length && !dump.bootSector &&
      !(dump.notSameDisk || []).length && report.blocks.every((b) => b.readings[i].state === 'whole' &&
      !b.readings[i].flagged));
  }

  // The disks that one dump alone holds: "Companion disk 1 is only in sample.d88."
  function onlyIn(report, names) {
    const ranks = { system: 0, companion: 0 };
    for (const block of report.blocks) ranks[block.kind] = Math.max(ranks[block.kind], block.rank);
    const holder = new Map();
    for (const block of report.blocks) {
      const key = block.kind + ' ' + block.rank;
      const held = block.readings.filter((r) => r.state !== 'no-disk' && r.state !== 'other-disk').map((r) => r.dump);
      const before = holder.get(key);
      holder.set(key, held.length === 1 && (before === undefined || before === held[0]) ? held[0] : 0);
    }
    const words = [];
    for (const [key, dump] of holder) {
      const [kind, rank] = key.split(' ');
      if (dump > 0) words.push(diskTitle(kind, Number(rank), ranks[kind]) + ' is only in ' + names[dump - 1] + '.');
    }
    return words;
  }

  // What the comparison found, in plain words first.
  function summaryWords(report, names) {
    const t = report.total;
    const parts = [count(t.same, 'block is', 'blocks are') + ' the same in every dump'];
    if (t.sameWhereWhole > 0) parts.push(count(t.sameWhereWhole, 'is', 'are') + ' the same where whole');
    if (t.differs > 0) parts.push(count(t.differs, 'differs', 'differ'));
    if (t.noneWhole > 0) parts.push(count(t.noneWhole, 'is', 'are') + ' whole in no dump');
    const list = element('ul', { class: 'summary' },
      element('li', { text: sentence(count(names.length, 'dump', 'dumps') + ', ' + count(t.blocks, 'block',
        'blocks') + ' of the plan: ' + parts.join(', ') + '.') }));
    const sound = soundDumps(report).map((d) => d.file);
    list.append(element('li', { class: 'sound', text: sound.length === 0
      ? 'No dump reads every block whole and unflagged.'
      : 'Sound (every block whole and unflagged): ' + sound.join(', ') + '.' }));
    const mendable = t.mendableByDump.filter((d) => d.blocks.length > 0);
    const beyond = report.dumps.filter((d) => d.otherSectors > 0);
    list.append(element('li', { text: (mendable.length === 0
      ? (beyond.length === 0 ? 'No dump can be mended from the others.' : 'No block of any dump can be made whole ' +
         'from the others.')
      : 'The others could make whole ' + mendable.map((d) => count(d.blocks.length, 'block', 'blocks') + ' in ' +
          names[d.dump - 1]).join(', ') + '.') + (beyond.length === 0 ? '' : ' Outside the plan\u2019s blocks, the ' +
      'mend would mend ' + beyond.map((d) => count(d.otherSectors, 'sector', 'sectors') + ' of ' + d.file +
      (d.bootSector ? ' (a boot sector among them)' : '')).join(', ') + '.') }));
    for (const words of onlyIn(report, names)) list.append(element('li', { class: 'only-in', text: words }));
    for (const dump of report.dumps) {
      const unknown = dump.unknownKind || [];
      if (unknown.length > 0) {
        list.append(element('li', { class: 'dump-state', text: dump.file + ': the boot sector of ' +
          (unknown.length === 1 ? 'disk ' : 'disks ') + unknown.join(', ') + ' is unsound, so its kind cannot be ' +
          'told for certain: its cut reads ' + (unknown.length === 1 ? 'it' : 'them') + ' as a companion disk ' +
          'unless the bytes read carry the system disk\u2019s signature.' }));
      }
      for (const row of dump.notSameDisk || []) {
        list.append(element('li', { class: 'dump-state', text: dump.file + ': disk ' + row.disk + ' is not the ' +
          'same disk as the others\u2019 ' + row.kind + ' disk ' + row.rank + ' (most of the sectors sound in both ' +
          'read otherwise); its blocks take no part in the verdicts.' }));
      }
    }
    return list;
  }

  // ---- The mend ------------------------------------------------------------------

  // What the mend made, in plain words: the image and how many of the
  // plan's blocks its report names as made whole and as still not whole.
  function mendWords(result, made, log) {
    const whole = log.filter((line) => /^mending \.\.\. /.test(line)).length;
    const notWhole = log.filter((line) => /^not mended \.\.\. /.test(line)).length;
    return 'The mended image is made: ' + result.name + ', ' + bytes(made.size) + '. ' +
      sentence(count(whole, 'block', 'blocks') + ' of the plan made whole' +
               (notWhole > 0 ? ', ' + count(notWhole, 'block', 'blocks') + ' still not whole.' : '.')) + ' ';
  }

  // The dumps that --mend of dump `index` takes as donors, as the
  // comparison says (0-based): the tool's own list where it gives one, or
  // else the dumps that hold a disk of this dump's, since a donor none of
  // whose disks pairs with one of the image's gives nothing.
  function donorsOf(report, index) {
    const dump = report.dumps[index];
    if (dump.donors) return dump.donors.map((d) => d - 1);
    return report.dumps.map((d, k) => k).filter((k) => k !== index && report.blocks.some((block) =>
      block.readings[index].state !== 'no-disk' && block.readings[k].state !== 'no-disk'));
  }

  // The name of a dump's mended image: NAME-mended.d88, of the name the
  // comparison gave it, unique among the dumps.
  function mendedName(name) {
    return name.replace(/\.[^.]*$/, '').replace(/[\\/:*?"<>|]/g, '_') + '-mended.d88';
  }

  // Why a call could not read the dumps, naming the dump where the worker knows it.
  function unreadable(error) {
    if (error.file && (error.name === 'NotReadableError' || error.name === 'NotFoundError')) {
      return error.file + ' can no longer be read; it may have been changed, moved or deleted since it was chosen.';
    }
    return plainReason(error);
  }

  // Mends dump `index` of `files` from the donors ticked: the image saved
  // at once and offered, plain words first, then every line the tool
  // printed. A mend that made its image says so and is not run again.
  async function mendOne(files, names, index, parts) {
    const { button, message, log } = parts;
    const donors = parts.donors.filter((k) => parts.ticks.get(k).checked);
    button.setAttribute('disabled', '');
    log.hidden = true;
    message.textContent = 'Mending ' + names[index] + '\u2026';
    try {
      const result = await call({ op: 'mend', files, target: index, donors, name: mendedName(names[index]) },
        (lineCount, progress) => {
          message.textContent = 'Mending ' + names[index] + '\u2026 ' +
                                Math.min(100, Math.floor((100 * progress.done) / Math.max(1, progress.total))) + '%';
        });
      const printed = lines(result.log).map((line) => line.text);
      log.textContent = printed.join('\n');
      log.hidden = printed.length === 0;
      if (result.status === 0 && result.image) {
        const made = result.image;
        const again = element('button', { type: 'button', class: 'download-mended', text: 'Download ' + result.name });
        again.addEventListener('click', () => save(result.name, made));
        message.replaceChildren(mendWords(result, made, printed) + 'From ' + donors.map((k) => names[k]).join(', ') +
                                '. ', again);
        save(result.name, made);
        button.hidden = true;
        parts.picks.hidden = true;
        if (document.activeElement === document.body || document.activeElement === button) again.focus();
        return;
      }
      message.textContent = 'Nothing was made: d88cut did not mend ' + names[index] + ', for the reason in its ' +
                            'lines below.';
    } catch (error) {
      message.textContent = 'Nothing was made: ' + unreadable(error);
    }
    button.removeAttribute('disabled');
    if (document.activeElement === document.body) button.focus({ preventScroll: true });
  }

  // What the mend of a dump would do beyond the blocks, in plain words.
  function beyondWords(dump, blocks) {
    if (!dump.otherSectors) return '';
    return (blocks > 0 ? 'It would also mend ' : 'Its mend would mend ') +
      count(dump.otherSectors, 'sector', 'sectors') + ' outside the plan\u2019s blocks' +
      (dump.bootSector ? ', among them a boot sector: until it is mended, the cut of ' + dump.file + ' reads that ' +
      'disk as a companion disk unless the bytes read carry the system disk\u2019s signature, since its kind cannot ' +
      'be told for certain' : '') + '. ';
  }

  // One dump's Mend: what it would take and do, each donor a tick that can
  // leave it out, the button, and room for the outcome.
  function mendRow(report, names, files, index, blocks) {
    const dump = report.dumps[index];
    const donors = donorsOf(report, index);
    const button = element('button', { type: 'button', class: 'mend-button', text: 'Mend ' + names[index] +
                                        ' from the other dumps' });
    const ticks = new Map();
    const picks = element('fieldset', { class: 'donors' }, element('legend', { text: 'Donors it takes' }));
    for (const k of donors) {
      const tick = element('input', { type: 'checkbox', checked: '' });
      ticks.set(k, tick);
      tick.addEventListener('change', () => { button.disabled = ![...ticks.values()].some((t) => t.checked); });
      picks.append(element('label', { class: 'donor' }, tick, ' ' + names[k]));
    }
    const left = (dump.leftOut || []).map((d) => names[d - 1]);
    const what = element('p', { class: 'mend-what', text: (blocks > 0 ? 'The others could make whole ' +
      count(blocks, 'block', 'blocks') + ' of it. ' : '') + beyondWords(dump, blocks) + (left.length > 0 ? 'Left out, ' +
      'since none of their disks pairs with one of ' + names[index] + '\u2019s: ' + left.join(', ') + '.' : '') });
    const message = element('p', { class: 'mend-message', role: 'status' });
    const log = element('pre', { class: 'mend-log', hidden: '', tabindex: '0',
                                 'aria-label': 'The lines of the mend of ' + names[index] });
    const parts = { button, message, log, donors, ticks, picks };
    button.addEventListener('click', () => mendOne(files, names, index, parts));
    return element('div', { class: 'mend-one', 'data-dump': String(index + 1) },
                   element('h4', { text: names[index] }), what, picks, button, message, log);
  }

  // A Mend for each dump that the mend would change, as the comparison says:
  // blocks the others could make whole, or sectors outside the blocks.
  function mendPanel(report, names, files) {
    const panel = element('div', { class: 'mend' },
      element('h3', { text: 'Mend a dump from the others' }),
      element('p', { class: 'hint', text: 'Each sector a dump lacks, or holds with an error, is taken from the ' +
        'other dumps that hold it soundly and agree on it byte for byte, as d88cut --mend takes it; nothing ' +
        'sound is changed, and the dumps themselves are only read. The mended image is saved as ' +
        'NAME-mended.d88.' }));
    if (!facts.pieces) {
      panel.append(element('p', { class: 'notice', text: 'This browser cannot make one file of pieces of the ' +
        'dumps, so the page mends none. Mend them with d88cut --mend IMAGE NEWIMAGE DONOR\u2026' }));
      return panel;
    }
    const blocks = new Map(report.total.mendableByDump.map((d) => [d.dump - 1, d.blocks.length]));
    const mendable = report.dumps.map((d, i) => i).filter((i) => donorsOf(report, i).length > 0 &&
      (blocks.get(i) > 0 || report.dumps[i].otherSectors > 0));
    if (mendable.length === 0) {
      panel.append(element('p', { text: 'No dump has a block that the others could make whole.' }));
    }
    for (const i of mendable) panel.append(mendRow(report, names, files, i, blocks.get(i) || 0));
    return panel;
  }

  // ---- The comparison ------------------------------------------------------------

  const maxDumps = 16;

  // The dump a refusal names as no D88 image: its index in `names`, or -1.
  function notD88(log, names) {
    for (const line of log) {
      const i = names.findIndex((name) => line.startsWith(name + ': not a D88 image: '));
      if (i >= 0) return i;
    }
    return -1;
  }

  // Compares `files`, leaving out each one the tool says is no D88 image
  // (named in `said`) while two are left; the progress shown as it reads.
  async function compareLeavingOut(files, said, bar) {
    for (;;) {
      const result = await call({ op: 'compare', files }, (lineCount, progress) => {
        bar.max = progress.total;
        bar.value = progress.done;
      });
      const log = lines(result.log).map((line) => line.text);
      const bad = result.report ? -1 : notD88(log, result.names);
      if (bad < 0) return { result, log, files };
      if (files.length < 3) return null;
      said.push(log.find((line) => line.startsWith(result.names[bad] + ': ')).replace(/^[^]*?: not a D88 image/,
        files[bad].name + ' is not a D88 image') + '; it is left out of the comparison.');
      files = files.filter((f, i) => i !== bad);
    }
  }

  // The comparison of `chosen` (Files), placed first in `group`, its
  // heading focused once it is done: { report, files } as compared, or
  // null, and nothing placed, where fewer than two of them are D88 images.
  async function compareFiles(chosen, group) {
    const files = chosen.slice(0, maxDumps);
    const said = chosen.length > maxDumps ? ['At most ' + maxDumps + ' dumps can be compared at once; you chose ' +
      chosen.length + ': the first ' + maxDumps + ' are compared, ' + chosen.slice(maxDumps).map((f) => f.name)
      .join(', ') + ' only cut.'] : [];
    const section = element('section', { class: 'compare', 'aria-label': 'Comparison of ' +
      count(files.length, 'dump', 'dumps') });
    const heading = element('h2', { tabindex: '-1', text: 'Comparing ' + files.length + ' dumps\u2026' });
    document.getElementById('status').textContent = heading.textContent;
    const bar = element('progress', { class: 'compare-progress', 'aria-label': 'How much of the dumps is read' });
    section.append(heading, bar);
    group.prepend(section);
    let done = null;
    section.scrollIntoView({ block: 'start' });
    try {
      const compared = await compareLeavingOut(files, said, bar);
      if (!compared) {
        section.remove();
        return null;
      }
      const { result, log } = compared;
      heading.textContent = 'The ' + compared.files.length + ' dumps compared';
      section.append(element('p', { class: 'hint', text: compared.files.map((f) => f.name).join(', ') +
        ': each block of the plan, disk by disk, as each dump holds it (d88cut --compare).' }));
      for (const words of said) section.append(element('p', { class: 'notice', text: words }));
      showComparison(section, result, log, compared.files);
      done = { report: result.report, files: compared.files };
    } catch (error) {
      heading.textContent = 'The dumps could not be compared';
      section.append(element('p', { class: 'problem', role: 'alert', text: 'The dumps could not be compared: ' +
        unreadable(error) }));
    }
    bar.remove();
    section.scrollIntoView({ block: 'start' });
    heading.focus({ preventScroll: true });
    return done || { report: null, files: [] };
  }

  function showComparison(section, result, log, files) {
    if (!result.report) {
      section.append(element('p', { class: 'problem', role: 'alert', text: 'The dumps could not be compared.' }),
                     element('p', { class: 'reason', text: log.join(' ') }));
      return;
    }
    const names = result.report.dumps.map((d) => d.file);
    const wrap = grid(result.report, names);
    section.append(summaryWords(result.report, names), legend());
    const control = showAll(wrap, result.report.blocks.length);
    if (control) section.append(control);
    section.append(wrap);
    page.addDiffBytes(wrap, files, names);
    section.append(mendPanel(result.report, names, files));
    // The disks' titles stay in view below the dumps' headings.
    const head = wrap.querySelector('thead');
    wrap.style.setProperty('--head', head.offsetHeight + 'px');
    if (result.text) {
      section.append(element('details', { class: 'listing' },
        element('summary', { text: 'The report of d88cut --compare' }),
        element('pre', { class: 'listing-text compare-text', text: result.text })));
    }
  }

  Object.assign(page, { compareFiles });
}(window.d88cutPage));
