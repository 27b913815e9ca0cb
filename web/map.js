// The map of a disk: tracks across, sectors 1 to 16 down, each block of the
// plan drawn over the sectors of its run in a colour of its own, the sector
// where a run stops crossed out, flagged sectors marked; the words that
// name the sector pointed at, or reached with the arrow keys; the legend
// whose buttons show one block alone, and the larger map of a small screen.
'use strict';

// The room's own names stay inside this block.
{
  const page = window.d88cutPage;

  const { element, svg, grouped, sentence, sectorName } = page;

  const statusMeaning = { 0x10: 'deleted data', 0xa0: 'ID CRC error', 0xb0: 'data CRC error',
                          0xe0: 'no address mark', 0xf0: 'no data mark' };

  // Nineteen colours that differ plainly from one another, one for each
  // block of a disk's plan; each block takes the one that differs most
  // from the colours of the blocks it touches on the map.
  const palette = ['#e6194b', '#3cb44b', '#ffe119', '#4363d8', '#f58231', '#911eb4', '#42d4f4', '#f032e6',
                   '#bfef45', '#fabed4', '#469990', '#dcbeff', '#9a6324', '#800000', '#aaffc3', '#808000',
                   '#ffd8b1', '#000075', '#a9a9a9'];

  // CIE L*a*b* of an sRGB colour, for the distance between two colours as
  // the eye sees it.
  const labs = new Map();
  function lab(hex) {
    if (!labs.has(hex)) labs.set(hex, labOf(hex));
    return labs.get(hex);
  }

  function labOf(hex) {
    const [r, g, b] = [1, 3, 5].map((i) => {
      const v = parseInt(hex.slice(i, i + 2), 16) / 255;
      return v <= 0.04045 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
    });
    const f = (t) => (t > 0.008856 ? Math.cbrt(t) : 7.787 * t + 16 / 116);
    const x = f((0.4124 * r + 0.3576 * g + 0.1805 * b) / 0.95047);
    const y = f(0.2126 * r + 0.7152 * g + 0.0722 * b);
    const z = f((0.0193 * r + 0.1192 * g + 0.9505 * b) / 1.08883);
    return [116 * y - 16, 500 * (x - y), 200 * (y - z)];
  }

  function colourDistance(one, other) {
    const [a, b] = [lab(one), lab(other)];
    return Math.hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
  }

  // Dark text on light colours, light text on dark ones.
  function inkOn(hex) { return lab(hex)[0] > 60 ? '#111' : '#fff'; }

  // Which blocks touch which: a sector they share, or sectors side by side
  // or one above the other.
  function touching(cells, count) {
    const near = Array.from({ length: count }, () => new Set());
    for (const cell of cells.values()) {
      const around = [cell, cells.get(cell.t + 1 + ':' + cell.r), cells.get(cell.t + ':' + (cell.r + 1))];
      for (const other of around) {
        if (!other) continue;
        for (const a of cell.blocks) {
          for (const b of other.blocks) {
            if (a.index !== b.index) { near[a.index].add(b.index); near[b.index].add(a.index); }
          }
        }
      }
    }
    return near;
  }

  function blockColours(cells, count) {
    const near = touching(cells, count);
    const colours = [];
    const used = new Set();
    for (let i = 0; i < count; i++) {
      let best = null;
      let bestScore = -1;
      for (const colour of palette) {
        if (used.has(colour) && used.size < palette.length) continue;
        let score = Infinity;
        for (const j of near[i]) if (colours[j]) score = Math.min(score, colourDistance(colour, colours[j]));
        if (score > bestScore) { best = colour; bestScore = score; }
      }
      colours[i] = best;
      used.add(best);
    }
    return colours;
  }

  // What the survey says of each sector of a block's run: read, where the
  // run stopped, or beyond it, with the dump's flags.
  function runSectors(block) {
    const flags = new Map();
    for (const flag of block.flags) {
      const key = flag.at.join(':');
      const seen = flags.get(key) || { status: 0, deleted: 0, copies: 1 };
      if (flag.status !== undefined) seen.status = flag.status;
      if (flag.deleted !== undefined) seen.deleted = flag.deleted;
      if (flag.copies !== undefined) seen.copies = flag.copies;
      flags.set(key, seen);
    }
    return block.run.map(([t, c, h, r], step) => {
      const from = step * 256;
      const where = from < block.read ? 'read' : from === block.read && block.state !== 'whole' ? 'stop' : 'beyond';
      return Object.assign({ t, c, h, r, where }, flags.get([t, c, h, r].join(':')) || { status: 0, deleted: 0, copies: 1 });
    });
  }

  // The sectors of a disk's plan, each with the blocks whose runs pass it
  // and what the survey says of it, and the first and last track they lie on.
  function sectorCells(disk) {
    const cells = new Map();
    let first = Infinity;
    let last = -Infinity;
    disk.blocks.forEach((block, index) => {
      for (const s of runSectors(block)) {
        const key = s.t + ':' + s.r;
        const cell = cells.get(key) || { t: s.t, c: s.c, h: s.h, r: s.r, blocks: [], where: 'beyond', status: 0,
                                         deleted: 0, copies: 1 };
        cell.blocks.push({ name: block.name, index });
        if (s.where === 'stop' || (s.where === 'read' && cell.where !== 'stop')) cell.where = s.where;
        cell.status = cell.status || s.status;
        cell.deleted = cell.deleted || s.deleted;
        cell.copies = Math.max(cell.copies, s.copies);
        cells.set(key, cell);
        first = Math.min(first, s.t);
        last = Math.max(last, s.t);
      }
    });
    return { cells, first, last };
  }

  // The words for a sector of the map: where it lies, its blocks, and what
  // the survey and the dump say of it.
  function sectorWords(cells, t, r) {
    const cell = cells.get(t + ':' + r);
    if (!cell) return sentence(sectorName(t, t >> 1, t & 1, r)) + ': no block of the plan.';
    let text = sentence(sectorName(cell.t, cell.c, cell.h, cell.r)) + ': ' + cell.blocks.map((b) => b.name).join(', ');
    if (cell.where === 'stop') text += '; the run stops here: the sector is missing or too short';
    if (cell.where === 'beyond') text += '; not read, past where the run stopped';
    if (cell.status) {
      text += '; status 0x' + cell.status.toString(16).toUpperCase() + ' ' + (statusMeaning[cell.status] || '(unknown)');
    }
    if (cell.deleted) text += '; deleted-data mark';
    if (cell.copies > 1) text += '; ' + cell.copies + ' sectors with this ID on the track, the first read';
    return text + '.';
  }

  // The labels of the sectors down the left and of every tenth track across.
  function drawAxes(map, grid) {
    for (let r = 1; r <= 16; r++) {
      const label = svg('text', { x: grid.left - 4, y: grid.top + (r - 1) * grid.h + grid.h - 3, class: 'axis',
                                  'text-anchor': 'end' });
      label.textContent = 'R' + r;
      map.append(label);
    }
    for (let t = grid.first; t <= grid.last; t++) {
      if (t % 10 === 0) {
        const label = svg('text', { x: grid.left + (t - grid.first) * grid.w, y: 10, class: 'axis' });
        label.textContent = String(t);
        map.append(label);
      }
    }
  }

  // Each sector of the plan in its first block's colour, with its marks: a
  // stripe where blocks share it, a cross where a run stops, a corner where
  // the dump flags it.
  function drawCells(map, grid, cells, colours) {
    const { w, h } = grid;
    for (const cell of cells.values()) {
      const x = grid.left + (cell.t - grid.first) * w;
      const y = grid.top + (cell.r - 1) * h;
      const colour = colours[cell.blocks[0].index];
      const rect = svg('rect', {
        x: x + 0.5, y: y + 0.5, width: w - 1, height: h - 1, class: 'cell ' + cell.where,
        fill: colour, 'data-colour': colour,
        'data-track': cell.t, 'data-sector': cell.r, 'data-cylinder': cell.c, 'data-head': cell.h,
        'data-blocks': cell.blocks.map((b) => b.name).join(' '), 'data-state': cell.where,
        'data-flags': [cell.status ? 'status' : '', cell.deleted ? 'deleted' : '', cell.copies > 1 ? 'copies' : '']
          .filter(Boolean).join(' '),
      });
      const title = svg('title');
      title.textContent = sectorWords(cells, cell.t, cell.r);
      rect.append(title);
      map.append(rect);
      if (cell.blocks.length > 1) {
        map.append(svg('line', { x1: x + 1, y1: y + h - 1, x2: x + w - 1, y2: y + 1, class: 'shared' }));
      }
      if (cell.where === 'stop') {
        const d = 'M' + (x + 2) + ' ' + (y + 2) + 'l' + (w - 4) + ' ' + (h - 4) +
                  'M' + (x + w - 2) + ' ' + (y + 2) + 'l' + (4 - w) + ' ' + (h - 4);
        map.append(svg('path', { d, class: 'cross' }));
      }
      if (cell.status || cell.deleted || cell.copies > 1) {
        map.append(svg('path', { d: 'M' + (x + w - 5) + ' ' + (y + 1) + 'h4v4z', class: 'flag-mark' }));
      }
    }
  }

  // Each block's name, up the longest column of sectors drawn in its
  // colour, where the name fits.
  function drawNames(map, grid, cells, colours, disk) {
    const { w, h } = grid;
    disk.blocks.forEach((block, index) => {
      let best = null;
      for (const cell of cells.values()) {
        if (cell.blocks[0].index !== index || cell.where === 'stop') continue;
        const above = cells.get(cell.t + ':' + (cell.r - 1));
        if (above && above.blocks[0].index === index && above.where !== 'stop') continue;
        const mine = (next) => next && next.blocks[0].index === index && next.where !== 'stop';
        let n = 1;
        while (mine(cells.get(cell.t + ':' + (cell.r + n)))) n++;
        if (!best || n > best.n) best = { t: cell.t, r: cell.r, n };
      }
      if (!best || best.n * h < block.name.length * 4.4 + 4) return;
      const cx = grid.left + (best.t - grid.first) * w + w / 2;
      const cy = grid.top + (best.r - 1) * h + (best.n * h) / 2;
      const label = svg('text', { x: cx, y: cy, class: 'block-label', 'text-anchor': 'middle', 'dominant-baseline':
                                  'central', transform: 'rotate(-90 ' + cx + ' ' + cy + ')', fill: inkOn(colours[index]),
                                  'data-block': block.name });
      label.textContent = block.name;
      map.append(label);
    });
  }

  // The cursor over the sector pointed at, or moved with the arrow keys,
  // and its words under the map.
  function followPointer(map, grid, cells, info, disk) {
    const cursor = svg('rect', { width: grid.w, height: grid.h, class: 'cursor', visibility: 'hidden' });
    map.append(cursor);
    // The cursor starts on the first sector of the plan's first block.
    const start = disk.blocks[0].run[0];
    let at = { t: start[0], r: start[3] };
    const point = (t, r) => {
      at = { t, r };
      cursor.setAttribute('x', grid.left + (t - grid.first) * grid.w);
      cursor.setAttribute('y', grid.top + (r - 1) * grid.h);
      cursor.setAttribute('visibility', 'visible');
      info.textContent = sectorWords(cells, t, r);
    };
    // Off the sectors, the words go back to the keyboard's cursor, or to
    // the hint: they never name a sector no longer pointed at.
    const idle = () => {
      if (document.activeElement === map) {
        point(at.t, at.r);
        return;
      }
      cursor.setAttribute('visibility', 'hidden');
      info.textContent = mapHint;
    };
    map.addEventListener('mousemove', (event) => {
      const target = event.target.closest ? event.target.closest('rect.cell') : null;
      if (target) point(Number(target.dataset.track), Number(target.dataset.sector));
      else idle();
    });
    map.addEventListener('mouseleave', idle);
    map.addEventListener('focus', () => point(at.t, at.r));
    map.addEventListener('blur', () => {
      cursor.setAttribute('visibility', 'hidden');
      info.textContent = mapHint;
    });
    map.addEventListener('keydown', (event) => {
      const moves = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] };
      const move = moves[event.key];
      if (!move) return;
      event.preventDefault();
      point(Math.min(grid.last, Math.max(grid.first, at.t + move[0])), Math.min(16, Math.max(1, at.r + move[1])));
    });
  }

  // A button for each block of the disk, which shows that block alone and
  // says where its run lies.
  function mapLegend(disk, colours, map, info) {
    const legend = element('ul', { class: 'legend', 'aria-label': 'Blocks of disk ' + disk.number });
    disk.blocks.forEach((block, index) => {
      const swatch = element('span', { class: 'swatch' });
      swatch.style.background = colours[index];
      const state = block.state === 'whole' ? '' : ' (' + block.state + ')';
      const item = element('button', { type: 'button', class: 'legend-item', 'aria-pressed': 'false',
                                       'data-block': block.name }, swatch, block.name + state);
      item.addEventListener('click', () => {
        const on = item.getAttribute('aria-pressed') !== 'true';
        for (const other of legend.querySelectorAll('.legend-item')) other.setAttribute('aria-pressed', 'false');
        item.setAttribute('aria-pressed', String(on));
        // The block's own colour on all its sectors, shared ones too.
        for (const rect of map.querySelectorAll('rect.cell')) {
          const mine = rect.dataset.blocks.split(' ').includes(block.name);
          rect.classList.toggle('dim', on && !mine);
          rect.setAttribute('fill', on && mine ? colours[index] : rect.dataset.colour);
        }
        const [t, c, h, r] = block.run[0];
        const [lt, lc, lh, lr] = block.run[block.run.length - 1];
        info.textContent = block.name + ': ' + grouped(block.length) + ' bytes from ' +
          sectorName(t, c, h, r) + ' to ' + sectorName(lt, lc, lh, lr) + ', ' + block.state +
          (block.stop ? '; its run stops at ' + sectorName(...block.stop.at) + ', ' +
            (block.stop.why === 'short' ? 'too short' : 'missing') : '') + '.';
      });
      legend.append(element('li', {}, item));
    });
    return legend;
  }

  // The map in its scroller and, on a small screen, the button that draws
  // it larger, to be scrolled across and read.
  function zoomable(map) {
    const scroller = element('div', { class: 'map-scroll' });
    scroller.append(map);
    const zoom = element('button', { type: 'button', class: 'secondary zoom', 'aria-pressed': 'false',
                                     text: 'Larger map' });
    zoom.addEventListener('click', () => {
      const on = zoom.getAttribute('aria-pressed') !== 'true';
      zoom.setAttribute('aria-pressed', String(on));
      zoom.textContent = on ? 'Smaller map' : 'Larger map';
      scroller.classList.toggle('zoomed', on);
    });
    return { zoom, scroller };
  }

  const mapHint = 'Point at a sector, or focus the map and use the arrow keys.';

  // Tracks across, sectors down; each block of the plan over the sectors of
  // its run in its own colour and, where it fits, its name, the sector where
  // a run stopped crossed out, the sectors past it pale, flagged sectors
  // with a corner mark.
  function diskMap(disk, diskIndex) {
    const { cells, first, last } = sectorCells(disk);
    const wrap = element('div', { class: 'map' });
    if (cells.size === 0) return wrap;
    const colours = blockColours(cells, disk.blocks.length);
    const grid = { first: Math.max(0, first - 1), last: last + 1, w: 10, h: 12, left: 26, top: 16 };
    const width = grid.left + (grid.last - grid.first + 1) * grid.w;
    const height = grid.top + 16 * grid.h;
    const info = element('p', { class: 'map-info', 'aria-live': 'polite', text: mapHint });
    const map = svg('svg', { viewBox: '0 0 ' + width + ' ' + height, role: 'img', tabindex: '0', class: 'disk-map',
                             'aria-label': 'Map of disk ' + disk.number + ': tracks across, sectors 1 to 16 down' });
    drawAxes(map, grid);
    drawCells(map, grid, cells, colours);
    drawNames(map, grid, cells, colours, disk);
    followPointer(map, grid, cells, info, disk);
    const legend = mapLegend(disk, colours, map, info);
    const key = element('p', { class: 'map-key' },
      element('span', { class: 'key-stop' }), ' run stops here (sector missing or too short)  ',
      element('span', { class: 'key-beyond' }), ' past where it stops  ',
      element('span', { class: 'key-flag' }), ' flagged by the dump  ',
      element('span', { class: 'key-shared' }), ' shared by two blocks');
    const { zoom, scroller } = zoomable(map);
    wrap.append(zoom, scroller, info, key, legend);
    wrap.dataset.disk = String(diskIndex + 1);
    return wrap;
  }

  page.diskMap = diskMap;
}
