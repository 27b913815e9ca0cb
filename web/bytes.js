// A block's bytes as the tool reads them. In one image's results, a whole
// block's bytes as a hex view, 16 a row with their text beside them, each
// sector of the run marked where it begins; in the grid of several dumps,
// a dump's bytes of a block that differs beside the first group's, the
// differing bytes marked on both sides, the rows alike folded, and a step
// from one difference to the next. Bytes, sectors and stretches come from
// the report of d88cut --diff --json (one image is held against itself);
// the page only lays them out.
(function (page) {
  'use strict';

  const { call, element, count, plainReason } = page;

  const hex = (n) => n.toString(16).toUpperCase().padStart(4, '0');
  const sectorWords = (at) => 'T' + at.track + ' C' + at.c + ' H' + at.h + ' R' + at.r + ' N' + at.n;

  // One row of 16 bytes from `at` of `bytes` (hex text): the offset, the
  // bytes, their text (a dot for what is not printable ASCII) and the
  // sector that begins in it, its first byte framed; `marked` in <mark>.
  function row(bytes, at, starts, marked, side) {
    let digits = '';
    let text = '';
    let sector = '';
    for (let i = at; i < at + 16; i++) {
      const two = bytes.substr(2 * i, 2);
      const b = parseInt(two, 16);
      const ch = String.fromCharCode(b);
      let h = two || '  ';
      let c = !two ? '' : b < 32 || b > 126 ? '.' : '&<>'.includes(ch) ? '&#' + b + ';' : ch;
      if (marked.has(i)) {
        h = '<mark data-o="' + i + '">' + h + '</mark>';
        c = '<mark>' + c + '</mark>';
      }
      if (starts.has(i)) {
        h = '<b class="sector-start" data-o="' + i + '">' + h + '</b>';
        sector += ' <i>\u25b8 ' + sectorWords(starts.get(i)) + ' byte ' + starts.get(i).offset + '</i>';
      }
      digits += ' ' + h;
      text += c;
    }
    return '<div data-o="' + at + '"><u>' + hex(at) + side + '</u>' + digits + '  ' + text + sector + '</div>';
  }

  // The block's rows, or with two sides only the rows that hold a
  // differing byte, both sides each, and a line for each run of rows alike
  // between them.
  function rows(block, sides) {
    const starts = new Map(block.sectors.map((s) => [s.blockOffset, s.start]));
    const marked = new Set();
    for (const s of block.stretches) for (let i = s.offset; i < s.offset + s.length; i++) marked.add(i);
    let html = '';
    let alike = 0;
    for (let at = 0; at <= block.length; at += 16) {
      let differs = sides.length < 2;
      for (let i = at; i < at + 16; i++) differs = differs || marked.has(i);
      if (alike > 0 && (differs || at === block.length)) {
        html += '<p class="fold">' + count(alike, 'row', 'rows') + ' the same</p>';
        alike = 0;
      }
      if (at === block.length) break;
      if (!differs) alike++;
      else html += '<div>' + sides.map((side, k) => row(block.whole[k], at, starts, marked, side)).join('') + '</div>';
    }
    return html;
  }

  // The view: its words and the box of rows, which scrolls on its own;
  // with two sides, Next and Previous (and the keys n or ], p or [) step
  // from one stretch to the next.
  function view(block, sides, words) {
    const box = element('div', { class: 'hex-view', tabindex: '0', role: 'region', 'aria-label': words });
    box.innerHTML = rows(block, sides);
    const panel = element('div', { class: 'bytes' }, element('p', { text: words }));
    const stretches = block.stretches;
    let current = -1;
    const where = element('span', { role: 'status' });
    const step = (by) => {
      current = Math.max(0, Math.min(stretches.length - 1, current + by));
      const s = stretches[current];
      for (const old of box.querySelectorAll('.current')) old.classList.remove('current');
      const pair = box.querySelector('[data-o="' + (s.offset - (s.offset % 16)) + '"]').parentNode;
      pair.classList.add('current');
      box.scrollTop = pair.offsetTop - box.offsetTop - 8;
      where.textContent = 'Difference ' + (current + 1) + ' of ' + stretches.length + ': ' +
        count(s.length, 'byte', 'bytes') + ' at ' + hex(s.offset) + ', ' + sectorWords(s.start) + ' byte ' +
        s.start.offset;
    };
    if (sides.length > 1) {
      for (const [text, by] of [['Previous difference', -1], ['Next difference', 1]]) {
        const b = element('button', { type: 'button', class: 'secondary', text });
        b.addEventListener('click', () => step(by));
        panel.append(b, ' ');
      }
      panel.append(where);
      panel.addEventListener('keydown', (event) => {
        const by = { n: 1, ']': 1, p: -1, '[': -1 }[event.key];
        if (by && !event.ctrlKey && !event.metaKey && !event.altKey) {
          event.preventDefault();
          step(by);
        }
      });
      requestAnimationFrame(() => step(1));
    }
    panel.append(box);
    return panel;
  }

  // A Hex control that asks the tool for block `name` of the two files
  // and hands its view (or what went wrong) to `place`; `pick` finds the
  // block among those of that name.
  function control(label, files, name, pick, sides, words, place) {
    const b = element('button', { type: 'button', class: 'show-bytes secondary', 'aria-label': label, text: 'Hex' });
    b.addEventListener('click', async () => {
      let shown;
      try {
        const found = (await call({ op: 'diff', files, name })).blocks.find(pick);
        shown = found && found.whole[0] && found.whole[sides.length - 1] ? view(found, sides, words)
          : element('p', { class: 'problem', text: name + ' could not be read whole.' });
      } catch (error) {
        shown = element('p', { class: 'problem', text: 'The bytes could not be read: ' + plainReason(error) });
      }
      place(shown, b);
    });
    return b;
  }

  // In the row of every block the image holds whole: the view in a row of
  // its own below it (and below a replaced file's answer), or no more.
  function addBlockBytes(table, file) {
    for (const tableRow of table.querySelectorAll('tr.fate-written, tr.fate-replaced, tr.fate-failed')) {
      const { block: name, disk } = tableRow.dataset;
      let open = null;
      tableRow.querySelector('td.get').append(' ', control('The bytes of ' + name + ' of disk ' + disk, [file, file],
        name, (b) => b.disks[0] == disk, [''], name + ' of disk ' + disk + ', each sector marked \u25b8 where it begins',
        (shown, b) => {
          if (open) open.remove();
          open = open ? null : element('tr', { class: 'bytes-row' }, element('td', { colspan: '6' }, shown));
          let after = tableRow;
          while (after.nextElementSibling && after.nextElementSibling.matches('.answer')) after = after.nextElementSibling;
          if (open) after.after(open);
          b.setAttribute('aria-expanded', String(!!open));
        }));
    }
  }

  // In every cell of a block that differs whose dump reads it otherwise
  // than the first group: the view below the grid.
  function addDiffBytes(wrap, files, names) {
    for (const tableRow of wrap.querySelectorAll('tr[data-verdict="differs"]')) {
      const { block: name, kind, rank } = tableRow.dataset;
      const first = tableRow.querySelector('[data-group="A"]').dataset.dump - 1;
      for (const cell of tableRow.querySelectorAll('[data-group]:not([data-group="A"])')) {
        const dump = cell.dataset.dump - 1;
        const g = cell.dataset.group;
        cell.append(' ', control('The bytes of ' + name + ' in ' + names[dump] + ' beside ' + names[first],
          [files[first], files[dump]], name, (b) => b.kind === kind && b.disk == rank, [' A', ' ' + g],
          name + ': ' + names[dump] + ' (' + g + ') beside ' + names[first] + ' (A). Keys: n next, p previous',
          (shown) => {
            const old = wrap.nextElementSibling;
            if (old && old.matches('.diff-bytes')) old.remove();
            shown.classList.add('diff-bytes');
            wrap.after(shown);
            shown.scrollIntoView({ block: 'nearest' });
            (shown.querySelector('.hex-view') || shown).focus({ preventScroll: true });
          }));
      }
    }
  }

  Object.assign(page, { addBlockBytes, addDiffBytes });
}(window.d88cutPage));
