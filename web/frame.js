// The frame of the page: choosing and dropping files, the worker that runs
// the tool, and which file goes where (an image to be cut, an edited file
// or a patch to the put-back of the image it belongs to). It also holds
// what every other room uses: the small helpers that make elements, words
// and downloads, and window.d88cutPage, through which the rooms reach one
// another. The rooms (the map of a disk, the results of one image, the
// put-back) are classic scripts loaded after this one, not ES modules, so
// that the page also works opened straight from disk. A new room is one
// more such script, listed in index.html and web/CMakeLists.txt, which
// takes what it needs from window.d88cutPage and adds its own entry points. Every verdict (which
// disk is which, what a block holds, whether a file is a D88 image at all)
// is the tool's own, read from its report; the page only draws it.
'use strict';

// The room's own names stay inside this block.
{

  const page = window.d88cutPage = {};
  const $ = (id) => document.getElementById(id);
  const status = $('status');
  const progress = $('progress');
  const results = $('results');
  const toolbar = $('toolbar');
  const shiftJis = new TextDecoder('shift_jis');
  const images = [];  // the images cut: { name, folder, files: [{ name, bytes, disk }] }
  const shownImages = [];  // every image's results, newest first: { section, heading, name, verdict }
  const putBacks = [];  // every put-back made: { image, planNames, panel, take, takeDropped }
  // What the tool says of itself once loaded: the plan's files with their
  // blocks' lengths, and whether this browser can make a patched copy out
  // of pieces of the image (without that the page makes none).
  const facts = { plan: new Map(), pieces: true };
  // Images larger than this get a progress bar of their own.
  const largeImage = 32 * 1024 * 1024;

  // ---- The worker ------------------------------------------------------------

  let worker = null;  // a promise of the worker, once asked for
  let serial = 0;
  const pending = new Map();
  let source = null;

  // The worker's source comes gzipped, as base64 (d88cut-worker.js): the
  // tool's WebAssembly takes half the room so. The browser unpacks it once.
  function workerSource() {
    if (!source) {
      const packed = atob(self.d88cutWorkerPacked);
      const bytes = new Uint8Array(packed.length);
      for (let i = 0; i < packed.length; i++) bytes[i] = packed.charCodeAt(i);
      source = new Response(new Blob([bytes]).stream().pipeThrough(new DecompressionStream('gzip'))).text()
        .then((text) => {
          self.d88cutWorkerSource = text;
          return self.d88cutWorkerSource;
        });
    }
    return source;
  }

  function startWorker() {
    worker = workerSource().then((text) => listen(new Worker(URL.createObjectURL(new Blob([text],
      { type: 'text/javascript' })))));
    return worker;
  }

  function listen(w) {
    w.onmessage = (event) => {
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
        error.file = event.data.file;
        call.reject(error);
      }
    };
    w.onerror = (event) => {
      event.preventDefault();
      for (const call of pending.values()) call.reject(new Error(event.message || 'the tool stopped'));
      pending.clear();
      worker = null;
    };
    return w;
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
    const id = ++serial;
    return new Promise((resolve, reject) => {
      pending.set(id, { resolve, reject, progress: onProgress || (() => {}) });
      (worker || startWorker()).then((w) => w.postMessage(Object.assign({ id }, message)), reject);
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

  function bytes(n) { return n.toLocaleString('en') + (n === 1 ? ' byte' : ' bytes'); }

  // The block a patch is named for: NAME of NAME.bps.
  function patchFor(name) { return /\.bps$/i.test(name) ? name.slice(0, -4) : null; }

  // A name as it was before a browser renamed the file on download:
  // "MA002" of "MA002 (1)" and "MA002(1)".
  function unrenamed(name) {
    const renamed = /^(.+?) ?\(\d+\)$/.exec(name);
    return renamed ? renamed[1] : name;
  }

  // What the browser says when it cannot read a file, in plain words.
  function plainReason(error) {
    if (error.name === 'NotReadableError' || error.name === 'NotFoundError') {
      return 'the browser can no longer read it; it may have been changed, moved or deleted since it was chosen.';
    }
    return 'the tool stopped (' + error.message + ').';
  }

  Object.assign(page, { call, element, svg, save, lines, folderFor, count, sectorName, grouped, sentence, bytes,
                        patchFor, unrenamed, plainReason, shiftJis, images, putBacks, facts, take });

  // ---- Taking images ---------------------------------------------------------------------

  let busy = Promise.resolve();

  function take(fileList) {
    const chosen = Array.from(fileList);
    if (chosen.length === 0) return busy;
    busy = busy.then(() => cutAll(chosen));
    return busy;
  }

  // One image cut and its results made: what the status and the toolbar
  // then say of it.
  async function cutOne(file, where, i, chosen) {
    status.textContent = 'Cutting ' + where + '\u2026';
    const large = file.size > largeImage;
    progress.hidden = !(large || chosen.length > 1);
    progress.max = chosen.length;
    progress.value = i;
    try {
      const result = await call({ op: 'cut', file }, (lines) => {
        status.textContent = 'Cutting ' + where + '\u2026 ' + count(lines, 'line', 'lines') + ' so far';
        progress.value = i + Math.min(0.95, lines / 1200);
      });
      return page.show(file, result);
    } catch (error) {
      return page.showUnreadable(file, error);
    }
  }

  // Two or more images chosen together are compared first, before they
  // are cut: the grid is what such a choice is for, and the cuts of large
  // dumps take longer than their comparison.
  async function cutAll(chosen) {
    const start = performance.now();
    const group = element('div', { class: 'drop-results' });
    results.prepend(group);
    const shown = [];
    const timings = [];
    let grid = null;
    const compared = chosen.length > 1 ? await page.compareFiles(chosen, group) : null;
    if (compared) grid = performance.now() - start;
    for (let i = 0; i < chosen.length; i++) {
      const file = chosen[i];
      const where = (chosen.length > 1 ? 'image ' + (i + 1) + ' of ' + chosen.length + ': ' : '') + file.name;
      const outcome = await cutOne(file, where, i, chosen);
      group.append(outcome.section);
      shown.push(outcome);
      timings.push(performance.now() - start);
      if (i === 0 && grid === null) outcome.section.scrollIntoView({ block: 'start' });
    }
    progress.hidden = true;
    shownImages.unshift(...shown);
    listImages();
    const parts = shown.map((s) => (s.files > 0 ? count(s.files, 'file', 'files') + ' from ' : 'nothing from ') +
                                   s.name);
    status.textContent = sentence((shown.length === 1 ? '' : shown.length + ' images: ') + parts.join(', ') + '.');
    toolbar.hidden = images.length === 0 && results.children.length === 0;
    $('all').hidden = images.length === 0;
    if (grid === null) {
      bringIntoView(shown[0].section);
      shown[0].heading.focus({ preventScroll: true });
    }
    // The summary and the table first, the maps after them.
    const table = performance.now() - start;
    await new Promise((resolve) => setTimeout(resolve, 0));
    for (const s of shown) if (s.drawMaps) s.drawMaps();
    window.d88cutTimings = { milliseconds: table, perImage: timings, withMaps: performance.now() - start, grid };
  }

  // ---- The list of images shown ------------------------------------------------------------

  let serialImage = 0;

  // With more than one image shown, a short list at the top of the
  // results: each image a link to its results, with its verdict.
  function listImages() {
    const nav = $('shown');
    const list = nav.querySelector('ul');
    list.replaceChildren();
    for (const outcome of shownImages) {
      if (!outcome.section.id) outcome.section.id = 'image-' + (++serialImage);
      const link = element('a', { href: '#' + outcome.section.id, text: outcome.name });
      link.addEventListener('click', (event) => {
        event.preventDefault();
        outcome.section.scrollIntoView({ block: 'start' });
        outcome.heading.focus({ preventScroll: true });
      });
      list.append(element('li', {}, link, ': ' + outcome.verdict));
    }
    nav.hidden = shownImages.length < 2;
    // Images chosen one after another are compared on request.
    const dumps = shownImages.filter((s) => s.dump && s.section.isConnected).slice(0, 16).reverse();
    const again = $('compare-shown');
    again.hidden = dumps.length < 2;
    again.textContent = 'Compare the ' + dumps.length + ' images shown';
    again.onclick = () => {
      const group = element('div', { class: 'drop-results' });
      results.prepend(group);
      busy = busy.then(() => page.compareFiles(dumps.map((s) => s.file), group));
    };
  }

  // The newest results at the top of the window, below the list of images
  // when the list leaves them room.
  function bringIntoView(section) {
    const nav = $('shown');
    if (!nav.hidden) {
      nav.scrollIntoView({ block: 'start' });
      if (section.getBoundingClientRect().top < window.innerHeight * 0.5) return;
    }
    section.scrollIntoView({ block: 'start' });
  }

  // ---- Which file goes where ---------------------------------------------------------------

  // Where one edited file or patch chosen with the images goes: the
  // put-back of the image shown whose plan has it, or words that say where
  // to drop it.
  function routeOne(picked, patch, planned) {
    const block = patch ? (patchFor(picked.name) === null ? null : unrenamed(patchFor(picked.name))) : planned;
    const shown = putBacks.filter((p) => p.panel.isConnected && (block === null || p.planNames.includes(block)))
      .reverse();
    const what = patch ? (block ? 'a patch of a block' : 'a zip') : 'a file of the plan (' + bytes(picked.size) +
      ', as its block)';
    if (shown.length === 1) {
      const given = patch ? shown[0].takeDropped([picked]) : shown[0].take(block, picked);
      return given.then(() => {
        shown[0].panel.scrollIntoView({ block: 'nearest' });
        return picked.name + ' is ' + what + ', not an image: it went to the put-back of ' +
               shown[0].image.name + '.';
      });
    }
    return picked.name + ' is ' + what + ', not an image: ' +
      (shown.length === 0
        ? 'cut the image it ' + (patch ? 'is for' : 'comes from') + ', then drop ' + picked.name +
          ' on that image\u2019s results.'
        : 'drop it on the results of the image it belongs to (' +
          shown.map((p) => p.image.name).join(', ') + ')' + (patch ? '.' : ', or use its Replace\u2026 button there.'));
  }

  // A file named as a file of the plan (or so renamed by a browser) and as
  // long as its block is an edited block, not an image, and NAME.bps (or a zip) a patch: chosen or
  // dropped with the images, it goes to the put-back of the image shown
  // whose plan has it, or the status says where to drop it. Returns the
  // images among the files.
  function routePlanFiles(fileList) {
    const images = [];
    const said = [];
    const lengthOf = (name) => facts.plan.get(name).length;
    for (const picked of fileList) {
      const planned = page.planName(picked.name, picked.size, [...facts.plan.keys()], lengthOf);
      const patch = patchFor(picked.name) !== null || /\.zip$/i.test(picked.name);
      if (!patch && (!planned || lengthOf(planned) !== picked.size)) images.push(picked);
      else said.push(routeOne(picked, patch, planned));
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

  // ---- The toolbar, the chooser and the drop zone ---------------------------------------------

  $('all').addEventListener('click', () => {
    const entries = {};
    for (const image of images) {
      for (const file of image.files) entries[image.folder + '/' + file.name] = file.bytes;
    }
    save('d88cut-files.zip', fflate.zipSync(entries, { level: 6 }), 'application/zip');
  });

  $('clear').addEventListener('click', () => {
    results.replaceChildren();
    $('compare-shown').hidden = true;
    images.length = 0;
    shownImages.length = 0;
    listImages();
    document.body.classList.remove('has-pending-bar');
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
    event.stopPropagation();
    drop.classList.remove('over');
    take(routePlanFiles(Array.from(event.dataTransfer.files)));
  });
  warmUp();
  // A file dropped anywhere else on the page is taken as if dropped on the
  // drop zone (rather than opened by the browser); an image's results take
  // their own drops first.
  window.addEventListener('dragover', (event) => event.preventDefault());
  window.addEventListener('drop', (event) => {
    event.preventDefault();
    if (event.dataTransfer && event.dataTransfer.files.length > 0) {
      take(routePlanFiles(Array.from(event.dataTransfer.files)));
    }
  });
}
