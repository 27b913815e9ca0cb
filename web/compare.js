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
  // letter says it too. More groups than colours
  // (sixteen dumps that all differ) take them again, with their own letters.
  const groupColours = ['#8fc1ff', '#ffb066', '#b5e67a', '#ff9fc8', '#fff176', '#d3a3ff', '#66e0d0', '#d6b08a'];
  const letter = (g) => String.fromCharCode(65 + g);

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

  // The group of each dump (its index, or -1), from the tool's groups.
  function groupOf(block) {
    const of = new Map();
    block.groups.forEach((dumps, g) => { for (const d of dumps) of.set(d, g); });
    return of;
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
      cell.append(element('span', { class: 'group', text: letter(group) }), ' ',
                  element('code', { class: 'crc', text: reading.crc32 }));
      words = 'whole, reads as ' + letter(group) + ' (CRC32 ' + reading.crc32 + ')';
    } else if (reading.state === 'whole') {
      words = 'whole, but a sector of it cannot be read';
      cell.append(sentence(words));
    } else if (reading.state === 'partial') {
      words = 'read in part: ' + grouped(page.ownBytesRead({ read: reading.read, total: reading.total, length })) +
              ' of its ' + grouped(length) + ' bytes, stops at ' + stopWords(reading.stop);
      cell.append(sentence(words));
    } else if (reading.state === 'absent') {
      words = 'absent: its first sector, ' + stopWords(reading.stop);
      cell.append(sentence(words));
    } else {
      words = 'no such disk in this dump';
      cell.append(sentence(words));
    }
    if (reading.flagged) {
      cell.dataset.flagged = 'true';
      cell.classList.add('flagged');
      cell.append(' ', element('span', { class: 'flag', text: '\u2691 flagged' }));
      words += ', a sector of its run flagged';
    }
    cell.setAttribute('aria-label', name + ': ' + words);
    return cell;
  }

  // The verdict beside a block, in words, with the groups when they differ
  // and the dumps the others could mend.
  function verdictCell(block, names) {
    let text = verdictWords[block.verdict] || block.verdict;
    if (block.verdict === 'differs' || block.verdict === 'same-where-whole') {
      const parts = block.groups.map((dumps, g) => letter(g) + ' in ' + dumps.map((d) => names[d - 1]).join(', '));
      text += ': ' + parts.join('; ');
    }
    const cell = element('td', { class: 'verdict', text: text + '.' });
    if (block.mendable.length > 0) {
      cell.append(element('span', { class: 'mendable', text: ' The others could mend it in ' +
        block.mendable.map((d) => names[d - 1]).join(', ') + '.' }));
    }
    return cell;
  }

  function blockRow(block, names) {
    const of = groupOf(block);
    const row = element('tr', { 'data-block': block.name, 'data-kind': block.kind, 'data-rank': String(block.rank),
                                'data-verdict': block.verdict },
      element('th', { scope: 'row', class: 'name' }, block.name,
              element('span', { class: 'length', text: grouped(block.length) + ' bytes' })),
      verdictCell(block, names));
    for (const reading of block.readings) {
      const group = of.has(reading.dump) ? of.get(reading.dump) : -1;
      row.append(readingCell(reading, group, block.name + ' in ' + names[reading.dump - 1], block.length));
    }
    return row;
  }

  // The grid: a body for each paired disk, in the report's order.
  function grid(report, names) {
    const table = element('table', { class: 'compare-grid' });
    table.append(element('caption', {}, element('span', { class: 'keep-left', text: 'Each block of the plan in each dump' })));
    table.append(element('thead', {}, element('tr', {},
      element('th', { scope: 'col', text: 'Block' }), element('th', { scope: 'col', text: 'Verdict' }),
      ...names.map((name, i) => element('th', { scope: 'col', class: 'dump' },
                                        element('span', { class: 'dump-number', text: String(i + 1) }), ' ' + name)))));
    const ranks = { system: 0, companion: 0 };
    for (const block of report.blocks) ranks[block.kind] = Math.max(ranks[block.kind], block.rank);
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
    return element('div', { class: 'grid-wrap', tabindex: '0', role: 'region',
                            'aria-label': 'The grid of blocks against dumps; it scrolls sideways' }, table);
  }

  function legend() {
    const swatch = (className, style) => {
      const span = element('span', { class: 'swatch ' + className });
      if (style) span.style.background = style;
      return span;
    };
    return element('ul', { class: 'compare-key' },
      element('li', {}, swatch('', groupColours[0]), swatch('', groupColours[1]),
              'A, B, \u2026: read whole, the same letter and colour where the bytes are the same (CRC32 shown)'),
      element('li', {}, element('span', { class: 'flag', text: '\u2691 flagged' }),
              ': a sector of its run has a CRC or mark error, the deleted mark, or an ID its track holds twice'),
      element('li', {}, swatch('key-plain'), 'plain: read in part, absent, or no such disk, with the sector ' +
              'where its run stops'));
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
    const mendable = t.mendableByDump.filter((d) => d.blocks.length > 0);
    list.append(element('li', { text: mendable.length === 0
      ? 'No dump can be mended from the others.'
      : 'The others could make whole ' + mendable.map((d) => count(d.blocks.length, 'block', 'blocks') + ' in ' +
          names[d.dump - 1]).join(', ') + '.' }));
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

  // The dumps that hold a disk of dump `index`'s, by the comparison's
  // pairing: d88cut --mend refuses a donor none of whose disks pairs with
  // one of the image's, so the other half of a dump split into a system and
  // a companion file is no donor for it.
  function donorsOf(report, index) {
    return report.dumps.map((d, k) => k).filter((k) => k !== index && report.blocks.some((block) =>
      block.readings[index].state !== 'no-disk' && block.readings[k].state !== 'no-disk'));
  }

  // Mends dump `index` of `shown` from the others that share a disk with
  // it: the image saved at once and offered, plain words first, then every
  // line the tool printed.
  async function mendOne(shown, index, parts) {
    const { button, message, log, donors } = parts;
    const target = shown[index];
    button.setAttribute('disabled', '');
    log.hidden = true;
    message.textContent = 'Mending ' + target.file.name + '\u2026';
    try {
      const result = await call({ op: 'mend', files: shown.map((s) => s.file), target: index, donors,
                                  name: target.folder + '-mended.d88' },
        (lineCount, progress) => {
          message.textContent = 'Mending ' + target.file.name + '\u2026 ' +
                                Math.min(100, Math.floor((100 * progress.done) / Math.max(1, progress.total))) + '%';
        });
      const printed = lines(result.log).map((line) => line.text);
      log.textContent = printed.join('\n');
      log.hidden = printed.length === 0;
      if (result.status === 0 && result.image) {
        const made = result.image;
        const again = element('button', { type: 'button', class: 'download-mended', text: 'Download ' + result.name });
        again.addEventListener('click', () => save(result.name, made));
        message.replaceChildren(mendWords(result, made, printed), again);
        save(result.name, made);
      } else {
        message.textContent = 'Nothing was made: d88cut did not mend ' + target.file.name + ', for the reason in ' +
                              'its lines below.';
      }
    } catch (error) {
      message.textContent = 'Nothing was made: the dumps could not be read again: ' + plainReason(error);
    }
    button.removeAttribute('disabled');
    if (document.activeElement === document.body) button.focus({ preventScroll: true });
  }

  // A "Mend NAME from the other dumps" button for each dump whose blocks
  // the others could make whole, as the comparison says.
  function mendPanel(report, names, shown) {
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
    const mendable = report.total.mendableByDump.filter((d) => d.blocks.length > 0);
    if (mendable.length === 0) panel.append(element('p', { text: 'No dump has a block that the others could make whole.' }));
    for (const { dump } of mendable) {
      const index = dump - 1;
      const button = element('button', { type: 'button', class: 'mend-button', text: 'Mend ' + names[index] +
                                          ' from the other dumps' });
      const message = element('p', { class: 'mend-message', role: 'status' });
      const log = element('pre', { class: 'mend-log', hidden: '', tabindex: '0',
                                   'aria-label': 'The lines of the mend of ' + names[index] });
      const parts = { button, message, log, donors: donorsOf(report, index) };
      button.addEventListener('click', () => mendOne(shown, index, parts));
      panel.append(element('div', { class: 'mend-one', 'data-dump': String(dump) }, button, message, log));
    }
    return panel;
  }

  // The comparison of the dumps among `shown` (each { file, folder }),
  // placed first in `group`, its heading focused.
  async function compareShown(shown, group) {
    const files = shown.map((s) => s.file);
    const section = element('section', { class: 'compare', 'aria-label': 'Comparison of ' +
      count(files.length, 'dump', 'dumps') });
    const heading = element('h2', { tabindex: '-1', text: 'The ' + files.length + ' dumps compared' });
    section.append(heading, element('p', { class: 'hint', text: files.map((f) => f.name).join(', ') +
      ': each block of the plan, disk by disk, as each dump holds it (d88cut --compare).' }));
    group.prepend(section);
    try {
      const result = await call({ op: 'compare', files });
      showComparison(section, result, shown);
    } catch (error) {
      section.append(element('p', { class: 'problem', role: 'alert',
        text: 'The dumps could not be compared: ' + plainReason(error) }));
    }
    section.scrollIntoView({ block: 'start' });
    heading.focus({ preventScroll: true });
  }

  function showComparison(section, result, shown) {
    const log = lines(result.log).map((line) => line.text);
    if (!result.report) {
      section.append(element('p', { class: 'problem', role: 'alert', text: 'The dumps could not be compared.' }),
                     element('p', { class: 'reason', text: log.join(' ') }));
      return;
    }
    const names = result.report.dumps.map((d) => d.file);
    const wrap = grid(result.report, names);
    section.append(summaryWords(result.report, names), legend(), wrap);
    page.addDiffBytes(wrap, shown.map((s) => s.file), names);
    section.append(mendPanel(result.report, names, shown));
    if (result.text) {
      section.append(element('details', { class: 'listing' },
        element('summary', { text: 'The report of d88cut --compare' }),
        element('pre', { class: 'listing-text compare-text', text: result.text })));
    }
  }

  Object.assign(page, { compareShown });
}(window.d88cutPage));
