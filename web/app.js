// The page: hands each chosen image to the tool compiled to WebAssembly,
// shows its lines, the files it wrote and a summary, and offers the files
// for download, one by one or all in one zip. A classic script, not an ES
// module, so that the page also works opened straight from disk.
(function () {
  'use strict';

  const $ = (id) => document.getElementById(id);
  const status = $('status');
  const results = $('results');
  const allWrap = $('all-wrap');
  const shiftJis = new TextDecoder('shift_jis');
  const images = [];  // { name, folder, files: [{ name, bytes, disk }] }
  let tool = null;
  let serial = 0;
  let output = [];  // the bytes of the run in progress: [stream, byte]

  const ready = createD88cut({
    // Every byte the tool writes, in the order it writes them: lines of both
    // streams stay in order, and the open-error message keeps its Shift_JIS.
    stdin: () => null,
    stdout: (byte) => output.push(1, byte & 0xff),
    stderr: (byte) => output.push(2, byte & 0xff),
  }).then((module) => { tool = module; });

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

  function element(tag, attributes, ...children) {
    const node = document.createElement(tag);
    for (const [key, value] of Object.entries(attributes || {})) {
      if (key === 'text') node.textContent = value; else node.setAttribute(key, value);
    }
    for (const child of children) node.append(child);
    return node;
  }

  function save(name, blob) {
    const url = URL.createObjectURL(blob);
    const link = element('a', { href: url, download: name });
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 1000);
  }

  // A folder name for an image: its name less the extension, made unique.
  function folderFor(name) {
    const base = name.replace(/\.[^.]*$/, '').replace(/[\\/:*?"<>|]/g, '_') || 'image';
    let folder = base;
    for (let n = 2; images.some((image) => image.folder === folder); n++) folder = base + '-' + n;
    return folder;
  }

  // Runs the tool on one image; returns what the page shows of it.
  function cut(name, bytes) {
    const FS = tool.FS;
    const id = ++serial;
    const imagePath = '/images/' + id + '.d88';
    const folder = '/work/' + id;
    for (const dir of ['/images', '/work', folder]) {
      if (!FS.analyzePath(dir).exists) FS.mkdir(dir);
    }
    FS.writeFile(imagePath, bytes);
    output = [];
    tool.ccall('d88cut_run', 'number', ['string', 'string'], [imagePath, folder]);
    const log = lines(output);
    const description = tool.UTF8ToString(tool.ccall('d88cut_describe', 'number', [], []));
    FS.chdir('/');

    const disks = [];
    const blocks = [];
    for (const line of description.split('\n')) {
      const words = line.split(' ');
      if (words[0] === 'disk') disks.push(words[2]);
      if (words[0] === 'block') blocks.push({ disk: Number(words[1]), name: words[2], present: words[3] === 'present' });
    }
    // The tool's lines follow its plan: each block whose first sector is
    // present gives a progress line or a partial-block line, in plan order.
    const written = new Map();  // name -> disk, the later disk winning
    let next = 0;
    for (const block of blocks) {
      if (!block.present) continue;
      const line = log[next];
      if (!line) break;
      if (line.stream === 1 && line.text === 'cutting ... ' + block.name) {
        // A file that could not be written leaves an earlier disk's in place.
        const failed = log[next + 1] !== undefined && log[next + 1].text.startsWith(block.name + ': cannot write');
        if (!failed) written.set(block.name, block.disk);
        next += failed ? 2 : 1;
      } else if (line.text.startsWith(block.name + ': only ')) {
        next++;
      } else {
        break;  // not the tool's lines for this plan: leave the rest unattributed
      }
    }
    const files = [];
    for (const entry of FS.readdir(folder)) {
      if (entry === '.' || entry === '..') continue;
      const path = folder + '/' + entry;
      files.push({ name: entry, bytes: FS.readFile(path), disk: written.has(entry) ? written.get(entry) : null });
      FS.unlink(path);
    }
    FS.rmdir(folder);
    FS.unlink(imagePath);
    const order = blocks.map((block) => block.name);
    files.sort((a, b) => order.indexOf(a.name) - order.indexOf(b.name) || (a.name < b.name ? -1 : 1));
    return {
      name, log, disks, files,
      skipped: blocks.filter((block) => !block.present).length,
      partial: log.filter((line) => / bytes could be read \(.*\); not written$/.test(line.text)).length,
    };
  }

  function show(result) {
    const image = { name: result.name, folder: folderFor(result.name), files: result.files };
    const section = element('section', { class: 'image', 'aria-label': 'Results for ' + result.name });
    section.append(element('h2', { text: result.name }));

    let problem = '';
    if (result.disks.length === 0) {
      problem = result.log.length > 0
        ? 'This file could not be read as an image.'
        : 'This is not a D88 image: it does not even hold one disk header (688 bytes). Nothing was cut.';
    } else if (result.files.length === 0 && result.partial === 0) {
      problem = 'This D88 image holds no block of d88cut\'s plan: none of the sectors where its blocks begin is ' +
                'on its ' + (result.disks.length === 1 ? 'disk' : result.disks.length + ' disks') + '. Nothing was cut.';
    }
    if (problem) section.append(element('p', { class: 'problem', role: 'alert', text: problem }));

    const systems = result.disks.filter((kind) => kind === 'system').length;
    const summary = element('ul', { class: 'summary' });
    summary.append(
      element('li', { text: 'Disks walked: ' + result.disks.length + (result.disks.length === 0 ? ''
        : result.disks.length <= 8 ? ' (' + result.disks.map((kind, i) => 'disk ' + (i + 1) + ': ' + kind).join(', ') + ')'
        : ' (' + systems + ' system, ' + (result.disks.length - systems) + ' companion)') }),
      element('li', { text: 'System disks: ' + systems + ', companion disks: ' + (result.disks.length - systems) }),
      element('li', { text: 'Files written: ' + result.files.length }),
      element('li', { text: 'Blocks skipped because their first sector is absent: ' + result.skipped }),
      element('li', { text: 'Blocks not written because they could be read only in part: ' + result.partial }));
    section.append(summary);

    if (result.log.length > 0) {
      const log = element('pre', { class: 'log', 'aria-label': 'The tool\'s lines for ' + result.name });
      log.textContent = result.log.map((line) => line.text).join('\n');
      section.append(element('h3', { text: 'Log' }), log);
    }

    if (result.files.length > 0) {
      const table = element('table', { class: 'files' });
      table.append(element('caption', { text: 'Files written from ' + result.name }));
      table.append(element('thead', {}, element('tr', {},
        element('th', { scope: 'col', text: 'File' }), element('th', { scope: 'col', text: 'Bytes' }),
        element('th', { scope: 'col', text: 'Disk' }), element('th', { scope: 'col', text: 'Download' }))));
      const body = element('tbody');
      for (const file of result.files) {
        const button = element('button', { type: 'button', class: 'download', 'aria-label': 'Download ' + file.name,
                                           text: 'Download' });
        button.addEventListener('click', () => save(file.name, new Blob([file.bytes])));
        const disk = file.disk === null ? '' : (file.disk + 1) + ' (' + result.disks[file.disk] + ')';
        body.append(element('tr', {}, element('td', { text: file.name }),
          element('td', { class: 'number', text: file.bytes.length.toLocaleString('en') }),
          element('td', { text: disk }), element('td', {}, button)));
      }
      table.append(body);
      section.append(element('div', { class: 'table-wrap' }, table));
      images.push(image);
    }
    results.append(section);
    allWrap.hidden = images.length === 0;
  }

  async function take(fileList) {
    const start = performance.now();
    const chosen = Array.from(fileList);
    if (chosen.length === 0) return;
    status.textContent = 'Cutting ' + chosen.length + (chosen.length === 1 ? ' image' : ' images') + '…';
    await ready;
    const contents = await Promise.all(chosen.map((file) => file.arrayBuffer()));
    const timings = [];
    chosen.forEach((file, i) => {
      show(cut(file.name, new Uint8Array(contents[i])));
      timings.push(performance.now() - start);
    });
    status.textContent = 'Done: ' + chosen.length + (chosen.length === 1 ? ' image' : ' images') + ' cut.';
    window.d88cutTimings = { milliseconds: performance.now() - start, perImage: timings };
  }

  $('all').addEventListener('click', () => {
    const entries = {};
    for (const image of images) {
      for (const file of image.files) entries[image.folder + '/' + file.name] = file.bytes;
    }
    save('d88cut-files.zip', new Blob([fflate.zipSync(entries, { level: 6 })], { type: 'application/zip' }));
  });

  const pick = $('pick');
  pick.addEventListener('change', () => { take(pick.files); pick.value = ''; });
  const drop = $('drop');
  for (const type of ['dragenter', 'dragover']) {
    drop.addEventListener(type, (event) => { event.preventDefault(); drop.classList.add('over'); });
  }
  drop.addEventListener('dragleave', () => drop.classList.remove('over'));
  drop.addEventListener('drop', (event) => {
    event.preventDefault();
    drop.classList.remove('over');
    take(event.dataTransfer.files);
  });
  // A file dropped anywhere else would make the browser open it.
  window.addEventListener('dragover', (event) => event.preventDefault());
  window.addEventListener('drop', (event) => event.preventDefault());
}());
