// The tool's side of the page, run in a Web Worker so that the page stays
// responsive. The page makes this worker from a Blob of d88cut.js followed
// by this file (which also works for a page opened straight from disk).
//
// An image is mounted as it is, a File read in pieces as the tool reads it
// (WORKERFS): no image is ever copied into memory whole, and the patched
// copy of one is a Blob made of slices of it and the few edited pieces.
// Messages:
//   { id, op: 'load' }                    -> done: { plan, pieces } once the tool is ready
//   { id, op: 'cut', file }               -> progress..., then done: { status, log, writes, report, listing, files }
//     (report: the document of d88cut --list --json; writes: what the cut did with each block's file)
//   { id, op: 'put', file, files: [...] } -> progress..., then done: { status, log, image }
//   { id, op: 'patches', file, files }    -> done: { status, log, patches: [{ name, bytes }] }
//   { id, op: 'compare', files }          -> progress..., then done: { status, log, names, report, text }
//     (report: the document of d88cut --compare --json, text: that of d88cut --compare; names: the
//     name each dump has in them, unique)
//   { id, op: 'mend', files, target, donors, name } -> progress..., then done: { status, log, name, image }
//     (d88cut --mend FILE NAME DONORS...: files as compared, target (the image) and donors their indices, so that
//     each dump has the name the comparison gave it; name: the new image's, apart from the dumps' names)
//   { id, op: 'diff', files, name }       -> done: { status, blocks }
//     (blocks: those of d88cut --diff --json FILE FILE NAME, each with the disks and both sides' whole bytes
//     and the sectors of its run; a file given twice is held against itself)
// or error: { name, message, file } when a file could not be read (file: its name). The plan lists
// the plan's files with their blocks' lengths; pieces says whether this
// browser can make a copy of pieces (image is then a Blob).
'use strict';

let tool = null;
let output = [];    // the bytes the run printed: stream, byte, stream, byte, ...
let onLine = null;  // called after each line the run prints

function load() {
  return createD88cut({
    stdin: () => null,
    stdout: (byte) => print(1, byte),
    stderr: (byte) => print(2, byte),
  }).then((module) => {
    tool = module;
    readInChunks();
    tool.d88cutPieces = pieces;
    makeDirs('/reports');
    tool.ccall('d88cut_plan', 'number', ['string'], ['/reports/plan.json']);
    warmUp();
    return { plan: JSON.parse(readText('/reports/plan.json')), pieces: canMakePieces() };
  });
}

// The copy the put-back writes (host_web.cpp's replacement, in the page): a
// list of pieces, each the bytes written or a stretch of a mounted File,
// neighbouring stretches of one File joined. Finishing makes them one
// Blob, which the browser reads from the File where it lies, and mounts it
// for the tool to read back; committing hands a Blob the page asked for to
// it, and writes any other file (the cut's) into the in-memory file system.
const pieces = {
  parts: [],
  written: null,      // the parts of the latest copy, when all are written bytes
  size: 0,
  blob: null,
  layout: null,       // the copy's pieces, each with where it lies in the copy
  readAsParts: false, // whether the copy is read back as its pieces (readCopy)
  mounted: null,
  wanted: new Set(),  // names that the page takes as Blobs
  made: new Map(),    // name -> Blob, once committed
  onProgress: null,

  begin() {
    this.abandon();
    return 1;
  },
  write(bytes) {
    this.parts.push(bytes.slice());
    this.grow(bytes.length);
    return 1;
  },
  copy(source, offset, length) {
    if (length === 0) return 1;
    let node;
    try {
      node = tool.FS.lookupPath(source).node;
    } catch (error) {
      return 0;
    }
    const contents = node.contents;
    const size = contents instanceof Blob ? contents.size : node.usedBytes;
    if (offset + length > size) return 0;
    if (!(contents instanceof Blob)) {
      this.parts.push(contents.slice(offset, offset + length));
    } else {
      const last = this.parts[this.parts.length - 1];
      if (last && last.file === contents && last.end === offset) last.end += length;
      else this.parts.push({ file: contents, start: offset, end: offset + length });
    }
    this.grow(length);
    return 1;
  },
  grow(length) {
    this.size += length;
    if (this.onProgress) this.onProgress(this.size);
  },
  finish(path) {
    this.blob = new Blob(this.parts.map((part) => (part.file ? part.file.slice(part.start, part.end) : part)));
    let at = 0;
    this.layout = this.parts.map((part) => {
      const length = part.file ? part.end - part.start : part.length;
      at += length;
      return { at: at - length, end: at, part };
    });
    // A file made of written bytes alone (each file of a cut) goes into the
    // file system from them, not read back from its Blob.
    this.written = this.parts.every((part) => !part.file) ? this.parts : null;
    this.parts = [];
    const slash = path.lastIndexOf('/');
    const dir = path.slice(0, slash);
    makeDirs(dir);
    tool.FS.mount(tool.FS.filesystems.WORKERFS, { blobs: [{ name: path.slice(slash + 1), data: this.blob }] }, dir);
    this.mounted = dir;
    return 1;
  },
  commit(name) {
    const blob = this.blob;
    const written = this.written;
    this.abandon();
    if (this.wanted.has(name)) {
      this.made.set(name, blob);
    } else if (written) {
      const bytes = new Uint8Array(written.reduce((n, part) => n + part.length, 0));
      let at = 0;
      for (const part of written) {
        bytes.set(part, at);
        at += part.length;
      }
      tool.FS.writeFile(name, bytes);
    } else {
      tool.FS.writeFile(name, new Uint8Array(new FileReaderSync().readAsArrayBuffer(blob)));
    }
    return 1;
  },
  abandon() {
    if (this.mounted) {
      // Only the chunks of the copy go with it: the image's stay for the
      // next block, which a cut would otherwise read again, 1 MiB a file.
      dropChunks(this.blob);
      tool.FS.unmount(this.mounted);
      this.mounted = null;
    }
    this.parts = [];
    this.written = null;
    this.size = 0;
    this.blob = null;
    this.layout = null;
  },
};

// Whether a Blob made of a slice of another and bytes of its own reads
// back as it should: the put-back's copy is such a Blob.
function canMakePieces() {
  try {
    const blob = new Blob([new Blob([new Uint8Array([1, 2, 3, 4])]).slice(1, 3), new Uint8Array([5])]);
    const bytes = new Uint8Array(new FileReaderSync().readAsArrayBuffer(blob));
    return bytes.join() === '2,3,5';
  } catch (error) {
    return false;
  }
}

// Each read of a File costs about half a millisecond however small it is,
// and 2 ms a MiB, and the reader reads a few KiB at a time: the File is read
// in chunks of 1 MiB instead. The comparison and the mend go over every dump
// several times, dump after dump, so a cache of the latest chunks would
// drop each one just before it is wanted again: the chunks read first stay,
// up to `keptBytes` in all, and past that each File keeps only its last
// few. A small image is so read once and a large one never held whole. The
// chunks are dropped after every call.
const chunkSize = 1 << 20;
const keptBytes = 192 << 20;
const recentKept = 4;
let chunks = new Map();  // File -> { kept: Map(start -> bytes), recent: [{ start, bytes }], latest first }
let keptSoFar = 0;
let onChunk = null;      // called with the length of each chunk read from a File
const shownNames = new Map();  // File -> the name the tool's lines give it

function dropChunks(file) {
  if (file === undefined) {
    chunks = new Map();
    keptSoFar = 0;
  } else if (chunks.has(file)) {
    keptSoFar -= chunks.get(file).kept.size * chunkSize;
    chunks.delete(file);
  }
}

// A File the browser can no longer read (changed or removed since it was
// chosen) is named in the error, as the page shows it.
function readChunk(reader, file, start) {
  let bytes;
  try {
    bytes = new Uint8Array(reader.readAsArrayBuffer(file.slice(start, start + chunkSize)));
  } catch (error) {
    error.file = shownNames.get(file) || file.name || '';
    throw error;
  }
  if (onChunk) onChunk(bytes.length);
  return bytes;
}

function readInChunks() {
  const reader = new FileReaderSync();
  const chunkOf = (file, start) => {
    let own = chunks.get(file);
    if (!own) chunks.set(file, own = { kept: new Map(), recent: [] });
    const kept = own.kept.get(start);
    if (kept) return kept;
    const recent = own.recent;
    const i = recent.findIndex((c) => c.start === start);
    if (i === 0) return recent[0].bytes;
    const chunk = i > 0 ? recent.splice(i, 1)[0] : { start, bytes: readChunk(reader, file, start) };
    if (i < 0 && keptSoFar + chunkSize <= keptBytes) {
      own.kept.set(start, chunk.bytes);
      keptSoFar += chunkSize;
    } else {
      recent.unshift(chunk);
      recent.length = Math.min(recent.length, recentKept);
    }
    return chunk.bytes;
  };
  const readFile = (file, buffer, offset, from, to) => {
    let done = 0;
    while (from + done < to) {
      const at = from + done;
      const start = at - (at % chunkSize);
      const chunk = chunkOf(file, start);
      const n = Math.min(to - at, chunk.length - (at - start));
      if (n <= 0) break;
      buffer.set(chunk.subarray(at - start, at - start + n), offset + done);
      done += n;
    }
    return done;
  };
  tool.FS.filesystems.WORKERFS.stream_ops.read = (stream, buffer, offset, length, position) => {
    const file = stream.node.contents;
    const to = Math.min(position + length, stream.node.size);
    if (file === pieces.blob && pieces.readAsParts) return readCopy(pieces.layout, readFile, buffer, offset, position, to);
    return readFile(file, buffer, offset, position, to);
  };
}

// The mended copy read back as its pieces say: a stretch of a File from
// that File's own chunks (which the read of the image at the same place
// has just fetched), written bytes as they are. The mend's read-back holds
// every stretch of the copy against the image, byte for byte, so reading
// the Blob instead would fetch each byte of the image twice. The
// put-back's copy, read back only where it was edited, is read as a Blob.
function readCopy(layout, readFile, buffer, offset, from, to) {
  let low = 0;
  let high = layout.length - 1;
  while (low < high) {
    const mid = (low + high + 1) >> 1;
    if (layout[mid].at <= from) low = mid; else high = mid - 1;
  }
  let done = 0;
  for (let i = low; i < layout.length && from + done < to; i++) {
    const { at, end, part } = layout[i];
    const here = from + done - at;
    const n = Math.min(to, end) - (from + done);
    const got = part.file ? readFile(part.file, buffer, offset + done, part.start + here, part.start + here + n)
      : (buffer.set(part.subarray(here, here + n), offset + done), n);
    done += got;
    if (got < n) break;
  }
  return done;
}

function print(stream, byte) {
  output.push(stream, byte & 0xff);
  if ((byte & 0xff) === 0x0a && onLine) onLine();
}

function makeDirs(...dirs) {
  for (const dir of dirs) {
    if (!tool.FS.analyzePath(dir).exists) tool.FS.mkdir(dir);
  }
}

// Mounts the File under a folder of its own; returns its path.
function mount(file, id) {
  const dir = '/in/' + id;
  makeDirs('/in', dir);
  tool.FS.mount(tool.FS.filesystems.WORKERFS, { files: [file] }, dir);
  return dir + '/' + file.name;
}

// Mounts several Files side by side in one folder of their own, each
// under its name (made unique, and without a line break, since the tool is
// given them one a line), and makes that folder the current one, so that
// the tool's lines name each dump as the user knows it. Returns the names.
function mountSideBySide(files, id) {
  const dir = '/in/' + id;
  makeDirs('/in', dir);
  const names = [];
  for (const file of files) {
    names.push(freeName(file.name.replace(/[\r\n]/g, ' ') || 'image', names));
  }
  files.forEach((file, i) => shownNames.set(file, names[i]));
  tool.FS.mount(tool.FS.filesystems.WORKERFS, { blobs: files.map((data, i) => ({ name: names[i], data })) }, dir);
  tool.FS.chdir(dir);
  return names;
}

// `base`, or base-2, base-3 ... before its extension: the first name that
// `names` does not hold.
function freeName(base, names) {
  let name = base;
  for (let n = 2; names.includes(name); n++) name = base.replace(/(\.[^.]*)?$/, '-' + n + '$1');
  return name;
}

// Tells the page how much of the new image is written, every 50 ms at most.
function progressOf(id, total) {
  let last = 0;
  return (done) => {
    const now = Date.now();
    if (now - last > 50) {
      last = now;
      self.postMessage({ id, type: 'progress', done, total });
    }
  };
}

function unmount(id) {
  dropChunks();
  shownNames.clear();
  onChunk = null;
  tool.FS.unmount('/in/' + id);
  tool.FS.rmdir('/in/' + id);
}

function readText(path) {
  if (!tool.FS.analyzePath(path).exists) return null;
  const text = tool.FS.readFile(path, { encoding: 'utf8' });
  tool.FS.unlink(path);
  return text;
}

// Takes every file out of a folder of the tool's file system, and the folder.
function takeFolder(folder) {
  const files = [];
  for (const name of tool.FS.readdir(folder)) {
    if (name === '.' || name === '..') continue;
    files.push({ name, bytes: tool.FS.readFile(folder + '/' + name).slice().buffer });
    tool.FS.unlink(folder + '/' + name);
  }
  tool.FS.rmdir(folder);
  return files;
}

// One cut of a small system disk made here (every block of the plan on
// it, zeros otherwise) while the page waits for its first image: the
// first real cut then runs on code the browser has compiled fully.
function warmUp() {
  const sectors = 80 * 16;
  const bytes = new Uint8Array(688 + sectors * (16 + 256));
  const view = new DataView(bytes.buffer);
  view.setUint32(0x1c, bytes.length, true);
  for (let t = 0; t < 80; t++) {
    view.setUint32(0x20 + 4 * t, 688 + t * 16 * 272, true);
    for (let r = 1; r <= 16; r++) {
      const at = 688 + (t * 16 + r - 1) * 272;
      bytes.set([t >> 1, t & 1, r, 1], at);
      view.setUint16(at + 4, 16, true);
      view.setUint16(at + 14, 256, true);
    }
  }
  bytes.set(new TextEncoder().encode('Super LaydockSys'), 688 + 16 + 1);
  const printed = output;
  try {
    cut({ id: 'warm', file: new File([bytes], 'warm.d88') });
  } finally {
    output = printed;
  }
}

function cut({ id, file }) {
  const image = mount(file, id);
  const folder = '/cuts/' + id;
  makeDirs('/cuts', folder, '/reports');
  output = [];
  let lines = 0;
  let last = 0;
  onLine = () => {
    lines++;
    const now = Date.now();
    if (now - last > 100) {
      last = now;
      self.postMessage({ id, type: 'progress', lines });
    }
  };
  try {
    const writes = '/reports/' + id + '.writes.json';
    const report = '/reports/' + id + '.json';
    const listing = '/reports/' + id + '.txt';
    const status = tool.ccall('d88cut_cut', 'number', ['string', 'string', 'string', 'string', 'string'],
                              [image, folder, writes, report, listing]);
    tool.FS.chdir('/');
    const writesText = readText(writes);
    const reportText = readText(report);
    return {
      status,
      log: Uint8Array.from(output),
      writes: writesText === null ? [] : JSON.parse(writesText),
      report: reportText === null ? null : JSON.parse(reportText),
      listing: readText(listing),
      files: takeFolder(folder),
    };
  } finally {
    onLine = null;
    unmount(id);
  }
}

// The folder holds the files of the cut as the page has them, edited ones
// in their place, as the folder of a cut would on the command line.
function put({ id, file, files }) {
  const image = mount(file, id);
  const folder = '/put/' + id;
  const newImage = '/out/' + id + '.d88';
  makeDirs('/put', folder, '/out');
  for (const { name, bytes } of files) tool.FS.writeFile(folder + '/' + name, new Uint8Array(bytes));
  output = [];
  pieces.wanted.add(newImage);
  pieces.onProgress = progressOf(id, file.size);
  try {
    const status = tool.ccall('d88cut_put', 'number', ['string', 'string', 'string'], [image, folder, newImage]);
    tool.FS.chdir('/');
    const made = pieces.made.get(newImage) || null;
    return { status, log: Uint8Array.from(output), image: status === 0 ? made : null };
  } finally {
    pieces.abandon();
    pieces.onProgress = null;
    pieces.wanted.delete(newImage);
    pieces.made.delete(newImage);
    takeFolder(folder);
    unmount(id);
  }
}

// The patches of the edited files of the folder (d88cut --make-patches).
function makePatches({ id, file, files }) {
  const image = mount(file, id);
  const folder = '/patch/' + id;
  makeDirs('/patch', folder);
  for (const { name, bytes } of files) tool.FS.writeFile(folder + '/' + name, new Uint8Array(bytes));
  output = [];
  try {
    const status = tool.ccall('d88cut_make_patches', 'number', ['string', 'string'], [image, folder]);
    tool.FS.chdir('/');
    const patches = takeFolder(folder).filter((f) => /\.bps$/.test(f.name));
    return { status, log: Uint8Array.from(output), patches: status === 0 ? patches : [] };
  } finally {
    if (tool.FS.analyzePath(folder).exists) takeFolder(folder);
    unmount(id);
  }
}

// The dumps held against each other block by block (d88cut --compare),
// the page told how much of them has been read: the first reading of each
// dump is most of the work, the cache serves the rest.
function compare({ id, files }) {
  makeDirs('/reports');
  const names = mountSideBySide(files, id);
  const told = progressOf(id, files.reduce((n, file) => n + file.size, 0));
  let read = 0;
  onChunk = (length) => told(read += length);
  output = [];
  try {
    const report = '/reports/' + id + '.compare.json';
    const text = '/reports/' + id + '.compare.txt';
    const status = tool.ccall('d88cut_compare', 'number', ['string', 'string', 'string'],
                              [names.join('\n'), report, text]);
    const reportText = readText(report);
    return {
      status,
      log: Uint8Array.from(output),
      names,
      report: status === 0 && reportText !== null ? JSON.parse(reportText) : null,
      text: readText(text),
    };
  } finally {
    tool.FS.chdir('/');
    unmount(id);
  }
}

// A dump mended from the others (d88cut --mend), run where they lie side by
// side, so that its lines name them as the user knows them: every dump
// compared is mounted in the comparison's order, so that two files of one
// name are told apart as the grid tells them. The new image is a Blob of
// slices of the dumps and the few pieces written.
function mend({ id, files, target, donors, name }) {
  const names = mountSideBySide(files, id);
  const file = files[target];
  const newImage = freeName(name, names);
  output = [];
  pieces.wanted.add(newImage);
  pieces.readAsParts = true;
  pieces.onProgress = progressOf(id, file.size);
  try {
    const status = tool.ccall('d88cut_mend', 'number', ['string', 'string', 'string'],
                              [names[target], newImage, donors.map((k) => names[k]).join('\n')]);
    const made = pieces.made.get(newImage) || null;
    return { status, log: Uint8Array.from(output), name: newImage, image: status === 0 ? made : null };
  } finally {
    pieces.abandon();
    pieces.onProgress = null;
    pieces.readAsParts = false;
    pieces.wanted.delete(newImage);
    pieces.made.delete(newImage);
    tool.FS.chdir('/');
    unmount(id);
  }
}

// The blocks NAME of d88cut --diff --json FILE FILE NAME, each with its
// disks, both sides' whole bytes and the sectors of its run.
function diff({ id, files, name }) {
  makeDirs('/reports');
  const names = mountSideBySide(files, id);
  const report = '/reports/' + id + '.diff.json';
  try {
    const status = tool.ccall('d88cut_diff', 'number', ['string', 'string', 'string'], [names.join('\n'), name, report]);
    const text = readText(report);
    return { status, blocks: status < 2 && text ? JSON.parse(text).blocks : null };
  } finally {
    tool.FS.chdir('/');
    unmount(id);
  }
}

const ops = { cut, put, patches: makePatches, compare, mend, diff };

self.onmessage = async (event) => {
  const { id, op } = event.data;
  try {
    const loaded = tool ? null : await load();
    const result = op === 'load' ? loaded || {} : ops[op](event.data);
    const transfer = (result.files || result.patches || []).map((file) => file.bytes);
    self.postMessage({ id, type: 'done', result }, transfer);
  } catch (error) {
    // A call cut short by an error may leave the module in any state: the
    // next image gets a new one.
    tool = null;
    self.postMessage({ id, type: 'error', name: (error && error.name) || '', file: (error && error.file) || '',
                       message: String((error && error.message) || error) });
  }
};
