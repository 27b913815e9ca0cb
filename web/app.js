// The page: hands each chosen image to the tool, compiled to WebAssembly and
// run in a Web Worker, and shows what the tool reports of it: its lines, the
// files it wrote, a map of each disk, and the put-back of edited files into
// a patched copy. Every verdict (which disk is which, what a block holds,
// whether a file is a D88 image at all) is the tool's own, read from its
// report; the page only draws it. A classic script, not an ES module, so
// that the page also works opened straight from disk.
(function () {
  'use strict';

  const $ = (id) => document.getElementById(id);
  const status = $('status');
  const progress = $('progress');
  const results = $('results');
  const toolbar = $('toolbar');
  const shiftJis = new TextDecoder('shift_jis');
  const images = [];  // what is shown: { name, folder, files: [{ name, bytes, disk }] }
  // Images larger than this get a progress bar of their own.
  const largeImage = 32 * 1024 * 1024;

  // ---- The worker ------------------------------------------------------------

  let worker = null;
  let serial = 0;
  const pending = new Map();

  function startWorker() {
    worker = new Worker(URL.createObjectURL(new Blob([self.d88cutWorkerSource], { type: 'text/javascript' })));
    worker.onmessage = (event) => {
      const call = pending.get(event.data.id);
      if (!call) return;
      if (event.data.type === 'progress') {
        call.progress(event.data.lines, event.data);
        return;
      }
      pending.delete(event.data.id);
      if (event.data.type === 'done') {
        call.resolve(event.data.result);
      } else {
        const error = new Error(event.data.message);
        error.name = event.data.name;
        call.reject(error);
      }
    };
    worker.onerror = (event) => {
      event.preventDefault();
      for (const call of pending.values()) call.reject(new Error(event.message || 'the tool stopped'));
      pending.clear();
      worker = null;
    };
  }

  // The tool is compiled while the page waits for its first image.
  function warmUp() {
    call({ op: 'load' }).then((loaded) => {
      for (const planned of loaded.plan) facts.plan.set(planned.name, planned);
      facts.pieces = loaded.pieces;
      window.d88cutReady = true;
    }, () => {});
  }

  function call(message, onProgress) {
    if (!worker) startWorker();
    const id = ++serial;
    return new Promise((resolve, reject) => {
      pending.set(id, { resolve, reject, progress: onProgress || (() => {}) });
      worker.postMessage(Object.assign({ id }, message));
    });
  }

  // ---- Helpers -----------------------------------------------------------------

  function element(tag, attributes, ...children) {
    const node = document.createElement(tag);
    for (const [key, value] of Object.entries(attributes || {})) {
      if (key === 'text') node.textContent = value; else node.setAttribute(key, value);
    }
    for (const child of children) node.append(child);
    return node;
  }

  function svg(tag, attributes) {
    const node = document.createElementNS('http://www.w3.org/2000/svg', tag);
    for (const [key, value] of Object.entries(attributes || {})) node.setAttribute(key, value);
    return node;
  }

  // Every file is offered as raw bytes, so that the browser keeps its name
  // and adds no extension of its own.
  function save(name, bytes, type) {
    const url = URL.createObjectURL(new Blob([bytes], { type: type || 'application/octet-stream' }));
    const link = element('a', { href: url, download: name });
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 1000);
  }

  function lines(bytes) {
    const text = [];
    let line = [];
    let stream = 0;
    for (let i = 0; i < bytes.length; i += 2) {
      stream = bytes[i];
      line.push(bytes[i + 1]);
      if (bytes[i + 1] === 0x0a) {
        text.push({ stream, text: shiftJis.decode(new Uint8Array(line)).replace(/\n$/, '') });
        line = [];
      }
    }
    if (line.length > 0) text.push({ stream, text: shiftJis.decode(new Uint8Array(line)) });
    return text;
  }

  // A folder name for an image: its name less the extension, made unique.
  function folderFor(name) {
    const base = name.replace(/\.[^.]*$/, '').replace(/[\\/:*?"<>|]/g, '_') || 'image';
    let folder = base;
    for (let n = 2; images.some((image) => image.folder === folder); n++) folder = base + '-' + n;
    return folder;
  }

  function count(n, one, many) { return n + ' ' + (n === 1 ? one : many); }

  function sectorName(t, c, h, r) { return 'track ' + t + ' (C' + c + ' H' + h + ' R' + r + ')'; }

  // A number with its thousands marked (1,280): a pattern, which costs far
  // less than the locale's formatting on the first cut.
  function grouped(n) { return String(n).replace(/\B(?=(\d{3})+(?!\d))/g, ','); }

  // A sentence starts with a capital, whatever its first word.
  function sentence(text) { return text.charAt(0).toUpperCase() + text.slice(1); }

  // ---- The map of a disk ----------------------------------------------------------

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

  // Tracks across, sectors down; each block of the plan over the sectors of
  // its run in its own colour and, where it fits, its name, the sector where
  // a run stopped crossed out, the sectors past it pale, flagged sectors
  // with a corner mark.
  function diskMap(disk, diskIndex) {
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
    const wrap = element('div', { class: 'map' });
    if (cells.size === 0) return wrap;
    const colours = blockColours(cells, disk.blocks.length);
    first = Math.max(0, first - 1);
    last = last + 1;
    const w = 10;
    const h = 12;
    const left = 26;
    const top = 16;
    const width = left + (last - first + 1) * w;
    const height = top + 16 * h;
    const hint = 'Point at a sector, or focus the map and use the arrow keys.';
    const info = element('p', { class: 'map-info', 'aria-live': 'polite', text: hint });
    const map = svg('svg', { viewBox: '0 0 ' + width + ' ' + height, role: 'img', tabindex: '0', class: 'disk-map',
                             'aria-label': 'Map of disk ' + disk.number + ': tracks across, sectors 1 to 16 down' });
    for (let r = 1; r <= 16; r++) {
      const label = svg('text', { x: left - 4, y: top + (r - 1) * h + h - 3, class: 'axis', 'text-anchor': 'end' });
      label.textContent = 'R' + r;
      map.append(label);
    }
    for (let t = first; t <= last; t++) {
      if (t % 10 === 0) {
        const label = svg('text', { x: left + (t - first) * w, y: 10, class: 'axis' });
        label.textContent = String(t);
        map.append(label);
      }
    }
    const describe = (t, r) => {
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
    };
    for (const cell of cells.values()) {
      const x = left + (cell.t - first) * w;
      const y = top + (cell.r - 1) * h;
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
      title.textContent = describe(cell.t, cell.r);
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
    // Each block's name, up the longest column of sectors drawn in its
    // colour, where the name fits.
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
      const cx = left + (best.t - first) * w + w / 2;
      const cy = top + (best.r - 1) * h + (best.n * h) / 2;
      const label = svg('text', { x: cx, y: cy, class: 'block-label', 'text-anchor': 'middle', 'dominant-baseline':
                                  'central', transform: 'rotate(-90 ' + cx + ' ' + cy + ')', fill: inkOn(colours[index]),
                                  'data-block': block.name });
      label.textContent = block.name;
      map.append(label);
    });
    const cursor = svg('rect', { width: w, height: h, class: 'cursor', visibility: 'hidden' });
    map.append(cursor);
    // The cursor starts on the first sector of the plan's first block.
    const start = disk.blocks[0].run[0];
    let at = { t: start[0], r: start[3] };
    const point = (t, r) => {
      at = { t, r };
      cursor.setAttribute('x', left + (t - first) * w);
      cursor.setAttribute('y', top + (r - 1) * h);
      cursor.setAttribute('visibility', 'visible');
      info.textContent = describe(t, r);
    };
    // Off the sectors, the words go back to the keyboard's cursor, or to
    // the hint: they never name a sector no longer pointed at.
    const idle = () => {
      if (document.activeElement === map) {
        point(at.t, at.r);
        return;
      }
      cursor.setAttribute('visibility', 'hidden');
      info.textContent = hint;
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
      info.textContent = hint;
    });
    map.addEventListener('keydown', (event) => {
      const moves = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] };
      const move = moves[event.key];
      if (!move) return;
      event.preventDefault();
      point(Math.min(last, Math.max(first, at.t + move[0])), Math.min(16, Math.max(1, at.r + move[1])));
    });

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
    const key = element('p', { class: 'map-key' },
      element('span', { class: 'key-stop' }), ' run stops here (sector missing or too short)  ',
      element('span', { class: 'key-beyond' }), ' past where it stops  ',
      element('span', { class: 'key-flag' }), ' flagged by the dump  ',
      element('span', { class: 'key-shared' }), ' shared by two blocks');
    const scroller = element('div', { class: 'map-scroll' });
    scroller.append(map);
    // On a small screen the map is drawn larger on request, to be scrolled
    // across and read.
    const zoom = element('button', { type: 'button', class: 'secondary zoom', 'aria-pressed': 'false',
                                     text: 'Larger map' });
    zoom.addEventListener('click', () => {
      const on = zoom.getAttribute('aria-pressed') !== 'true';
      zoom.setAttribute('aria-pressed', String(on));
      zoom.textContent = on ? 'Smaller map' : 'Larger map';
      scroller.classList.toggle('zoomed', on);
    });
    wrap.append(zoom, scroller, info, key, legend);
    wrap.dataset.disk = String(diskIndex + 1);
    return wrap;
  }

  // ---- Putting edited files back ------------------------------------------------------

  // What the tool says of itself once loaded: the plan's files with their
  // blocks' lengths, and whether this browser can make a patched copy out
  // of pieces of the image (without that the page makes none).
  const facts = { plan: new Map(), pieces: true };
  const putBacks = [];  // every panel made: { image, planNames, panel, take }

  function blockLength(image, name) {
    const cut = image.files.find((f) => f.name === name);
    if (cut) return cut.bytes.length;
    const planned = facts.plan.get(name);
    return planned ? planned.length : undefined;
  }

  function bytes(n) { return n.toLocaleString('en') + (n === 1 ? ' byte' : ' bytes'); }

  // The block a patch is named for: NAME of NAME.bps.
  function patchFor(name) { return /\.bps$/i.test(name) ? name.slice(0, -4) : null; }

  // A patch of a block needs under 50 KB (the tool refuses one larger, in
  // its own words); files far larger are not read into the page at all.
  const patchReadLimit = 1 << 20;
  const zipReadLimit = 64 << 20;

  // The patches in the files given, zips opened: [{ name, bytes, from }],
  // the names of what is no patch, and of what is far too large for one.
  async function readPatches(fileList) {
    const found = [];
    const other = [];
    const large = [];
    const tooLarge = (name, size) => name + ' (' + bytes(size) + ')';
    for (const picked of fileList) {
      if (patchFor(picked.name)) {
        if (picked.size > patchReadLimit) large.push(tooLarge(picked.name, picked.size));
        else found.push({ name: picked.name, bytes: new Uint8Array(await picked.arrayBuffer()), from: picked.name });
      } else if (/\.zip$/i.test(picked.name)) {
        if (picked.size > zipReadLimit) {
          large.push(tooLarge(picked.name, picked.size));
          continue;
        }
        let entries = {};
        const unread = [];
        try {
          entries = fflate.unzipSync(new Uint8Array(await picked.arrayBuffer()), {
            filter: (entry) => {
              if (entry.originalSize <= patchReadLimit) return true;
              unread.push(entry);
              return false;
            },
          });
        } catch (error) {
          other.push(picked.name + ' (not a zip that can be read)');
          continue;
        }
        for (const entry of unread) large.push(tooLarge(picked.name + ': ' + entry.name, entry.originalSize));
        for (const [path, data] of Object.entries(entries)) {
          const name = path.split('/').pop();
          if (name && patchFor(name)) found.push({ name, bytes: data, from: picked.name });
          else if (name) other.push(picked.name + ': ' + path);
        }
      } else {
        other.push(picked.name);
      }
    }
    return { found, other, large };
  }

  function putBackPanel(image, file, planNames) {
    const replacements = new Map();  // name -> { bytes, from: the chosen file's name }
    const patches = new Map();       // NAME.bps -> { bytes, from }
    const panel = element('div', { class: 'put-back' });
    const heading = element('h3', { text: 'Put edited files back', tabindex: '-1' });
    const list = element('ul', { class: 'replacements' });
    const make = element('button', { type: 'button', class: 'make', text: 'Make the patched image', disabled: '' });
    const makePatches = element('button', { type: 'button', class: 'make-patches secondary',
                                            text: 'Download patches', disabled: '' });
    const bar = element('progress', { class: 'put-progress', hidden: '', 'aria-label': 'Making the patched image' });
    // Every line the put-back prints, whole: wrapped, and as tall as it is.
    const log = element('pre', { class: 'put-log', hidden: '', tabindex: '0',
                                 'aria-label': 'The lines of the put-back into ' + image.name });
    log.style.whiteSpace = 'pre-wrap';
    log.style.overflowWrap = 'anywhere';
    log.style.maxHeight = 'none';
    const message = element('p', { class: 'put-message', role: 'status' });
    panel.append(heading,
      element('p', { class: 'hint', text: 'Replace any file of the table with an edited one (its Replace button, or ' +
        'drop files named as the plan\u2019s files on this image), then make the patched image: a copy of ' +
        image.name + ' with your files put back where they came from, checked as d88cut --put checks it. ' +
        'The original image is never changed. \u201cDownload patches\u201d gives a zip of a patch for each ' +
        'edited file (NAME.bps, as d88cut --make-patches makes them), which goes back into any dump whose ' +
        'block reads the same: drop such patches, or their zip, on an image\u2019s results to apply them.' }));
    if (!facts.pieces) {
      panel.append(element('p', { class: 'notice put-cannot', text: 'This browser cannot hold a patched copy of ' +
        image.name + ' (it cannot make one file of pieces of the image), so the page makes none. Put the files ' +
        'back with d88cut --put ' + image.name + ' NEWIMAGE, run in the folder of the cut files.' }));
    }
    panel.append(list, element('p', { class: 'put-actions' }, make, ' ', makePatches), bar, log, message);

    function refresh() {
      list.replaceChildren();
      const entries = [...replacements].map(([name, r]) => ({ name, r, drop: () => replacements.delete(name) }))
        .concat([...patches].map(([name, r]) => ({ name, r, drop: () => patches.delete(name) })));
      for (const { name, r, drop } of entries) {
        const remove = element('button', { type: 'button', class: 'secondary', text: 'Remove',
                                           'aria-label': 'Remove the replacement of ' + name });
        remove.addEventListener('click', () => {
          const at = [...list.querySelectorAll('button')].indexOf(remove);
          drop();
          refresh();
          message.textContent = name + ' is no longer ' + (patchFor(name) ? 'applied.' : 'replaced.');
          // The focus stays in the list, on the next Remove, else on the heading.
          const left = list.querySelectorAll('button');
          if (left.length > 0) left[Math.min(at, left.length - 1)].focus();
          else heading.focus();
        });
        const from = r.from === name ? '' : ' (from ' + r.from + ')';
        list.append(element('li', {}, name + ': ' + bytes(r.bytes.length) + from + ' ', remove));
      }
      if (replacements.size + patches.size === 0 || !facts.pieces) make.setAttribute('disabled', '');
      else make.removeAttribute('disabled');
      if (replacements.size === 0) makePatches.setAttribute('disabled', '');
      else makePatches.removeAttribute('disabled');
    }

    // Takes an edited file for the block `name`, when it is as long as the
    // block; says why not otherwise. Returns what it says.
    async function replace(name, picked) {
      const length = blockLength(image, name);
      if (length !== undefined && picked.size !== length) {
        return name + ' is not replaced: ' + (picked.name === name ? 'the file' : picked.name) + ' is ' +
               bytes(picked.size) + ', but the block ' + name + ' holds ' + bytes(length) + '.';
      }
      replacements.set(name, { bytes: new Uint8Array(await picked.arrayBuffer()), from: picked.name });
      refresh();
      return name + ' will be replaced by ' + picked.name + '.';
    }

    // The folder a command runs in: every file of the cut, the edited ones
    // in their place, as in the folder of a cut on the command line. With
    // patches, NAME.bps stands in for a NAME that was not replaced.
    function folderFiles(withPatches) {
      const files = new Map(image.files.map((f) => [f.name, f.bytes]));
      for (const [name, replacement] of replacements) files.set(name, replacement.bytes);
      if (withPatches) {
        for (const [name, patch] of patches) {
          if (!replacements.has(patchFor(name))) files.delete(patchFor(name));
          files.set(name, patch.bytes);
        }
      }
      return Array.from(files, ([name, data]) => ({ name, bytes: data.slice().buffer }));
    }

    function showLines(printed) {
      const text = lines(printed).map((line) => line.text).join('\n');
      log.textContent = text;
      log.hidden = text === '';
    }

    function keepFocus(button) {
      if (!button.disabled && (document.activeElement === document.body || document.activeElement === button)) {
        button.focus({ preventScroll: true });
      }
    }

    // The put-back: its lines, and the patched image offered (and saved at
    // once when `saveNow`).
    async function makeImage(saveNow) {
      make.setAttribute('disabled', '');
      log.hidden = true;
      bar.hidden = false;
      bar.removeAttribute('value');
      bar.max = Math.max(1, file.size);
      message.textContent = 'Making the patched image\u2026';
      try {
        const result = await call({ op: 'put', file, files: folderFiles(true) }, (lineCount, progress) => {
          bar.value = progress.done;
          message.textContent = 'Making the patched image\u2026 ' +
                                Math.floor((100 * progress.done) / Math.max(1, file.size)) + '%';
        });
        showLines(result.log);
        if (result.status === 0 && result.image) {
          const name = image.folder + '-patched.d88';
          const made = result.image;
          message.replaceChildren('The patched image is made: ' + name + ', ' + bytes(made.size) + '. ');
          const again = element('button', { type: 'button', class: 'download-patched', text: 'Download ' + name });
          again.addEventListener('click', () => save(name, made));
          message.append(again);
          if (saveNow) save(name, made);
        } else {
          message.textContent = 'Nothing was made: d88cut refused, for the reason above.';
        }
      } catch (error) {
        message.textContent = 'Nothing was made: ' + image.name + ' could not be read again: ' + plainReason(error);
      }
      bar.hidden = true;
      refresh();
      keepFocus(make);
    }

    make.addEventListener('click', () => makeImage(true));

    makePatches.addEventListener('click', async () => {
      makePatches.setAttribute('disabled', '');
      log.hidden = true;
      message.textContent = 'Making the patches\u2026';
      try {
        const result = await call({ op: 'patches', file, files: folderFiles(false) });
        showLines(result.log);
        if (result.status !== 0) {
          message.textContent = 'Nothing was made: d88cut refused, for the reason above.';
        } else if (result.patches.length === 0) {
          message.textContent = 'No patch was made: every file matches its block in ' + image.name + '.';
        } else {
          const name = image.folder + '-patches.zip';
          const entries = {};
          for (const patch of result.patches) entries[patch.name] = new Uint8Array(patch.bytes);
          const zip = fflate.zipSync(entries, { level: 6 });
          message.replaceChildren('The patches are made: ' + name + ', with ' +
                                  result.patches.map((patch) => patch.name).join(', ') + '. ');
          const again = element('button', { type: 'button', class: 'download-patches', text: 'Download ' + name });
          again.addEventListener('click', () => save(name, zip, 'application/zip'));
          message.append(again);
          save(name, zip, 'application/zip');
        }
      } catch (error) {
        message.textContent = 'Nothing was made: ' + image.name + ' could not be read again: ' + plainReason(error);
      }
      refresh();
      keepFocus(makePatches);
    });

    // Patches (NAME.bps, or a zip of them) are applied at once, as d88cut
    // --put applies them, and the patched image is offered.
    async function takePatches(found, other, large) {
      const said = [];
      let taken = 0;
      for (const patch of found) {
        if (planNames.includes(patchFor(patch.name))) {
          patches.set(patch.name, patch);
          taken++;
        } else {
          other.push(patch.from === patch.name ? patch.name : patch.from + ': ' + patch.name);
        }
      }
      refresh();
      if (other.length > 0) said.push('Not patches of this image\u2019s plan, left out: ' + other.join(', ') + '.');
      if (large.length > 0) {
        said.push('Far larger than any patch of a block, left out unread: ' + large.join(', ') + '.');
      }
      if (taken > 0 && facts.pieces) await makeImage(false);
      if (said.length > 0) message.prepend(said.join(' ') + ' ');
    }

    // Dropped files named as the plan's files replace those files, patches
    // are applied; images dropped here are cut as if dropped on the drop
    // zone.
    async function takeDropped(fileList) {
      const unknown = [];
      const images = [];
      const replaced = [];
      const packed = [];
      for (const picked of fileList) {
        if (planNames.includes(picked.name)) replaced.push(replace(picked.name, picked));
        else if (/\.d(88|77)$/i.test(picked.name)) images.push(picked);
        else if (patchFor(picked.name) || /\.zip$/i.test(picked.name)) packed.push(picked);
        else unknown.push(picked.name);
      }
      if (images.length > 0) take(images);
      const said = await Promise.all(replaced);
      if (unknown.length > 0) said.push('Not files of this image\u2019s plan, left out: ' + unknown.join(', ') + '.');
      if (said.length > 0) message.textContent = said.join(' ');
      if (packed.length > 0) {
        const { found, other, large } = await readPatches(packed);
        await takePatches(found, other, large);
      }
    }

    async function takeOne(name, picked) {
      message.textContent = await replace(name, picked);
      return message.textContent;
    }

    putBacks.push({ image, planNames, panel, take: takeOne, takeDropped });
    return { panel, replace: takeOne, takeDropped };
  }

  // A file named as a file of the plan and as long as its block is an
  // edited block, not an image, and NAME.bps (or a zip) a patch: chosen or
  // dropped with the images, it goes to the put-back of the image shown
  // whose plan has it, or the status says where to drop it. Returns the
  // images among the files.
  function routePlanFiles(fileList) {
    const images = [];
    const said = [];
    for (const picked of fileList) {
      const planned = facts.plan.get(picked.name);
      const patch = patchFor(picked.name) !== null || /\.zip$/i.test(picked.name);
      if (!patch && (!planned || planned.length !== picked.size)) {
        images.push(picked);
        continue;
      }
      const block = patch ? patchFor(picked.name) : picked.name;
      const shown = putBacks.filter((p) => p.panel.isConnected && (block === null || p.planNames.includes(block)))
        .reverse();
      const what = patch ? (block ? 'a patch of a block' : 'a zip') : 'a file of the plan (' + bytes(picked.size) +
        ', as its block)';
      if (shown.length === 1) {
        const given = patch ? shown[0].takeDropped([picked]) : shown[0].take(picked.name, picked);
        said.push(given.then(() => {
          shown[0].panel.scrollIntoView({ block: 'nearest' });
          return picked.name + ' is ' + what + ', not an image: it went to the put-back of ' +
                 shown[0].image.name + '.';
        }));
      } else {
        said.push(picked.name + ' is ' + what + ', not an image: ' +
          (shown.length === 0
            ? 'cut the image it ' + (patch ? 'is for' : 'comes from') + ', then drop ' + picked.name +
              ' on that image\u2019s results.'
            : 'drop it on the results of the image it belongs to (' +
              shown.map((p) => p.image.name).join(', ') + ')' + (patch ? '.' : ', or use its Replace\u2026 button there.')));
      }
    }
    if (said.length > 0) {
      const notes = Promise.all(said).then((texts) => texts.join(' '));
      const cut = take(images);
      Promise.all([notes, cut]).then(([text]) => {
        status.textContent = (images.length > 0 ? status.textContent + ' ' : '') + text;
      });
      return [];
    }
    return images;
  }

  // ---- One image's results ------------------------------------------------------------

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

  // What became of a block, in words, for its row of the table.
  function blockFate(block, disk, writer) {
    if (block.write === 'written' && writer === disk.number) return { kind: 'written', text: 'Written' };
    if (block.write === 'written') {
      return { kind: 'replaced', text: 'Written, then replaced by the file of disk ' + writer };
    }
    if (block.write === 'failed') return { kind: 'failed', text: 'Read whole, but could not be written (see the log)' };
    if (block.state === 'partial') {
      return { kind: 'partial', text: 'Read in part, not written: its run stops at ' + stopWords(block.stop) +
                                      ' (' + grouped(block.read) + ' of ' +
                                      grouped(block.total) + ' bytes read)' };
    }
    return { kind: 'absent', text: 'Absent: its first sector, ' + stopWords(block.stop) };
  }

  function show(file, result) {
    const folder = folderFor(file.name);
    const section = element('section', { class: 'image', 'aria-label': 'Results for ' + file.name });
    const heading = element('h2', { text: file.name, tabindex: '-1' });
    section.append(heading);
    const report = readReport(result);
    const log = lines(result.log);
    const disks = report && !report.notD88 ? report.disks : [];
    const padding = report && report.padding;
    // Which disk each file comes from: the last one whose cut wrote it.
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
    const fileNamed = new Map(files.map((f) => [f.name, f]));

    // What is wrong, in plain words first; the tool's reason after it.
    let problem = '';
    let reason = '';
    let notice = '';
    if (!report) {
      problem = file.name + ' could not be read as an image.';
    } else if (report.notD88) {
      problem = file.name + ' is not a D88 image. Nothing was cut.';
      reason = sentence(report.notD88.words.replace(/^not a D88 image: /, '')) + '.';
    } else if (files.length === 0 && partial === 0) {
      problem = 'This D88 image holds no block of d88cut\u2019s plan: none of the sectors where its blocks begin is ' +
                'on its ' + (disks.length === 1 ? 'disk' : disks.length + ' disks') + '. Nothing was cut.';
    }
    if (disks.length > 0 && !disks.some((disk) => disk.system) && files.length > 0) {
      notice = 'No disk of this image carries the system disk\u2019s signature, so every disk was cut as a companion ' +
               'disk: the plan is for one set of disks, other images give files with no meaning.';
    }
    if (problem) section.append(element('p', { class: 'problem', role: 'alert', text: problem }));
    if (reason) section.append(element('p', { class: 'reason', text: reason }));
    if (notice) section.append(element('p', { class: 'notice', text: notice }));

    // The summary, with this image's files in one download.
    if (report && !report.notD88) {
      const systems = disks.filter((disk) => disk.system).length;
      const walked = report.total ? report.total.disks : disks.length;
      const kinds = disks.map((disk) => 'disk ' + disk.number + ': ' + (disk.system ? 'system' : 'companion'));
      if (padding) kinds.push('disks ' + padding.first + ' to ' + padding.last + ': padding');
      const summary = element('ul', { class: 'summary' });
      summary.append(element('li', { text: 'Disks walked: ' + walked + (walked === 0 ? ''
        : disks.length <= 8 ? ' (' + kinds.join(', ') + ')'
        : ' (' + systems + ' system, ' + (disks.length - systems) + ' companion' +
          (padding ? ', ' + (padding.last - padding.first + 1) + ' padding' : '') + ')') }));
      summary.append(element('li', { text: 'Files written: ' + files.length }));
      if (absent + partial + failed === 0) {
        summary.append(element('li', { text: 'Every block of the plan was read whole.' }));
      }
      if (absent > 0) summary.append(element('li', { text: 'Blocks skipped because their first sector is absent: ' + absent }));
      if (partial > 0) {
        summary.append(element('li', { text: 'Blocks not written because they could be read only in part: ' + partial }));
      }
      if (failed > 0) summary.append(element('li', { text: 'Files that could not be written: ' + failed }));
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
      const box = element('div', { class: 'summary-box' }, summary);
      if (files.length > 0) {
        const all = element('button', { type: 'button', class: 'download-image',
                                        'aria-label': 'Download all ' + count(files.length, 'file', 'files') +
                                                      ' of ' + file.name + ' as ' + folder + '.zip',
                                        text: 'Download all' });
        all.addEventListener('click', () => {
          const entries = {};
          for (const f of files) entries[folder + '/' + f.name] = f.bytes;
          save(folder + '.zip', fflate.zipSync(entries, { level: 6 }), 'application/zip');
        });
        box.append(element('p', { class: 'folder' }, all,
          ' ' + count(files.length, 'file', 'files') + ' in one .zip, in the folder ' + folder + '/'));
      }
      section.append(box);
    }

    // The table: every block of every disk's plan, cut or not.
    const image = { name: file.name, folder, files };
    const planNames = order;
    let putBack = null;
    if (files.length > 0) putBack = putBackPanel(image, file, planNames);
    if (disks.length > 0 && disks.some((disk) => disk.blocks.length > 0)) {
      const picker = element('input', { type: 'file', class: 'replace-pick', hidden: '' });
      let replacing = null;
      picker.addEventListener('change', () => {
        if (picker.files.length > 0 && replacing && putBack) putBack.replace(replacing, picker.files[0]);
        picker.value = '';
      });
      const table = element('table', { class: 'files' });
      table.append(element('caption', { text: 'The blocks of ' + file.name + ' and their files' }));
      const labels = ['File', 'Bytes', 'Disk', 'What became of it', 'Download', 'Put back'];
      table.append(element('thead', {}, element('tr', {},
        ...labels.map((text) => element('th', { scope: 'col', text })))));
      const body = element('tbody');
      for (const disk of disks) {
        for (const block of disk.blocks) {
          const fate = blockFate(block, disk, writer.get(block.name));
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
            replace.addEventListener('click', () => { replacing = f.name; picker.click(); });
            cells.push(element('td', { class: 'get' }, download), element('td', { class: 'put' }, replace));
          } else {
            cells.push(element('td', { class: 'get' }), element('td', { class: 'put' }));
          }
          labels.forEach((label, i) => cells[i].setAttribute('data-label', label));
          body.append(element('tr', { class: 'fate-' + fate.kind, 'data-block': block.name,
                                      'data-disk': String(disk.number) }, ...cells));
        }
      }
      table.append(body);
      section.append(element('div', { class: 'table-wrap' }, table), picker);
    }
    if (putBack) {
      section.append(putBack.panel);
      section.addEventListener('dragover', (event) => { event.preventDefault(); event.stopPropagation(); });
      section.addEventListener('drop', (event) => {
        event.preventDefault();
        event.stopPropagation();
        putBack.takeDropped(Array.from(event.dataTransfer.files));
      });
      images.push(image);
    }

    // The maps: the first disk's open, the others folded and drawn when
    // they are opened. The first is drawn once the table is in place.
    let drawFirst = () => {};
    if (disks.length > 0) {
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
          details.append(diskMap(disk, index));
        };
        if (index === 0) drawFirst = draw;
        details.addEventListener('toggle', () => { if (details.open) draw(); });
        section.append(details);
      });
    }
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
    return { section, heading, files: files.length, name: file.name, problem: !!problem, drawMaps: drawFirst };
  }

  // What the browser says when it cannot read a file, in plain words.
  function plainReason(error) {
    if (error.name === 'NotReadableError' || error.name === 'NotFoundError') {
      return 'the browser can no longer read it; it may have been changed, moved or deleted since it was chosen.';
    }
    return 'the tool stopped (' + error.message + ').';
  }

  function showUnreadable(file, error) {
    const section = element('section', { class: 'image', 'aria-label': 'Results for ' + file.name });
    const heading = element('h2', { text: file.name, tabindex: '-1' });
    section.append(heading, element('p', { class: 'problem', role: 'alert',
      text: file.name + ' could not be read: ' + plainReason(error) + ' The other images are not affected.' }));
    return { section, heading, files: 0, name: file.name, problem: true };
  }

  // ---- Taking images ---------------------------------------------------------------------

  let busy = Promise.resolve();

  function take(fileList) {
    const chosen = Array.from(fileList);
    if (chosen.length === 0) return busy;
    busy = busy.then(() => cutAll(chosen));
    return busy;
  }

  async function cutAll(chosen) {
    const start = performance.now();
    const group = element('div', { class: 'drop-results' });
    results.prepend(group);
    const shown = [];
    const timings = [];
    for (let i = 0; i < chosen.length; i++) {
      const file = chosen[i];
      const where = (chosen.length > 1 ? 'image ' + (i + 1) + ' of ' + chosen.length + ': ' : '') + file.name;
      status.textContent = 'Cutting ' + where + '\u2026';
      const large = file.size > largeImage;
      progress.hidden = !(large || chosen.length > 1);
      progress.max = chosen.length;
      progress.value = i;
      let outcome;
      try {
        const result = await call({ op: 'cut', file }, (lines) => {
          status.textContent = 'Cutting ' + where + '\u2026 ' + count(lines, 'line', 'lines') + ' so far';
          progress.value = i + Math.min(0.95, lines / 1200);
        });
        outcome = show(file, result);
      } catch (error) {
        outcome = showUnreadable(file, error);
      }
      group.append(outcome.section);
      shown.push(outcome);
      timings.push(performance.now() - start);
      if (i === 0) outcome.section.scrollIntoView({ block: 'start' });
    }
    progress.hidden = true;
    const parts = shown.map((s) => (s.files > 0 ? count(s.files, 'file', 'files') + ' from ' : 'nothing from ') +
                                   s.name);
    status.textContent = sentence((shown.length === 1 ? '' : shown.length + ' images: ') + parts.join(', ') + '.');
    toolbar.hidden = images.length === 0 && results.children.length === 0;
    $('all').hidden = images.length === 0;
    shown[0].section.scrollIntoView({ block: 'start' });
    shown[0].heading.focus({ preventScroll: true });
    // The summary and the table first, the maps after them.
    const table = performance.now() - start;
    await new Promise((resolve) => setTimeout(resolve, 0));
    for (const s of shown) if (s.drawMaps) s.drawMaps();
    window.d88cutTimings = { milliseconds: table, perImage: timings, withMaps: performance.now() - start };
  }

  $('all').addEventListener('click', () => {
    const entries = {};
    for (const image of images) {
      for (const file of image.files) entries[image.folder + '/' + file.name] = file.bytes;
    }
    save('d88cut-files.zip', fflate.zipSync(entries, { level: 6 }), 'application/zip');
  });

  $('clear').addEventListener('click', () => {
    results.replaceChildren();
    images.length = 0;
    toolbar.hidden = true;
    status.textContent = 'Cleared: no results are shown.';
    $('pick').focus();
  });

  const pick = $('pick');
  pick.addEventListener('change', () => { take(routePlanFiles(Array.from(pick.files))); pick.value = ''; });
  const drop = $('drop');
  for (const type of ['dragenter', 'dragover']) {
    drop.addEventListener(type, (event) => { event.preventDefault(); drop.classList.add('over'); });
  }
  drop.addEventListener('dragleave', () => drop.classList.remove('over'));
  drop.addEventListener('drop', (event) => {
    event.preventDefault();
    drop.classList.remove('over');
    take(routePlanFiles(Array.from(event.dataTransfer.files)));
  });
  warmUp();
  // A file dropped anywhere else would make the browser open it.
  window.addEventListener('dragover', (event) => event.preventDefault());
  window.addEventListener('drop', (event) => event.preventDefault());
}());
