// The tool's side of the page, run in a Web Worker so that the page stays
// responsive. The page makes this worker from a Blob of d88cut.js followed
// by this file (which also works for a page opened straight from disk).
//
// An image is mounted as it is, a File read in pieces as the tool reads it
// (WORKERFS): no image is ever copied into memory whole. Messages:
//   { id, op: 'load' }                    -> done: {} once the tool is ready
//   { id, op: 'cut', file }               -> progress..., then done: { status, log, report, listing, files }
//   { id, op: 'put', file, files: [...] } -> done: { status, log, image }
// or error: { message } when the file could not be read.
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
  });
}

// Each read of a File costs about a millisecond however small it is, and
// the reader reads a few KiB at a time: the File is read in chunks of 1 MiB
// instead, the last few kept, so that a small image is read once and a
// large one never held whole. The chunks are dropped after every call.
const chunkSize = 1 << 20;
const chunksKept = 8;
let chunks = [];

function readInChunks() {
  const reader = new FileReaderSync();
  tool.FS.filesystems.WORKERFS.stream_ops.read = (stream, buffer, offset, length, position) => {
    const file = stream.node.contents;
    const size = stream.node.size;
    let done = 0;
    while (done < length && position + done < size) {
      const at = position + done;
      const start = at - (at % chunkSize);
      let chunk = chunks.find((c) => c.file === file && c.start === start);
      if (!chunk) {
        chunk = { file, start, bytes: new Uint8Array(reader.readAsArrayBuffer(file.slice(start, start + chunkSize))) };
        chunks.unshift(chunk);
        chunks.length = Math.min(chunks.length, chunksKept);
      }
      const from = at - start;
      const n = Math.min(length - done, chunk.bytes.length - from);
      if (n <= 0) break;
      buffer.set(chunk.bytes.subarray(from, from + n), offset + done);
      done += n;
    }
    return done;
  };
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

function unmount(id) {
  chunks = [];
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
    const report = '/reports/' + id + '.json';
    const listing = '/reports/' + id + '.txt';
    const status = tool.ccall('d88cut_cut', 'number', ['string', 'string', 'string', 'string'],
                              [image, folder, report, listing]);
    tool.FS.chdir('/');
    const reportText = readText(report);
    return {
      status,
      log: Uint8Array.from(output),
      report: reportText === null ? null : JSON.parse(reportText),
      listing: readText(listing),
      files: takeFolder(folder),
    };
  } finally {
    onLine = null;
    unmount(id);
  }
}

function put({ id, file, files }) {
  const image = mount(file, id);
  const folder = '/put/' + id;
  const newImage = '/out/' + id + '.d88';
  makeDirs('/put', folder, '/out');
  for (const { name, bytes } of files) tool.FS.writeFile(folder + '/' + name, new Uint8Array(bytes));
  output = [];
  try {
    const status = tool.ccall('d88cut_put', 'number', ['string', 'string', 'string'], [image, folder, newImage]);
    tool.FS.chdir('/');
    let bytes = null;
    if (status === 0 && tool.FS.analyzePath(newImage).exists) {
      bytes = tool.FS.readFile(newImage).slice().buffer;
      tool.FS.unlink(newImage);
    }
    return { status, log: Uint8Array.from(output), image: bytes };
  } finally {
    takeFolder(folder);
    unmount(id);
  }
}

self.onmessage = async (event) => {
  const { id, op } = event.data;
  try {
    if (!tool) await load();
    const result = op === 'load' ? {} : op === 'cut' ? cut(event.data) : put(event.data);
    const transfer = (result.files || []).map((file) => file.bytes);
    if (result.image) transfer.push(result.image);
    self.postMessage({ id, type: 'done', result }, transfer);
  } catch (error) {
    // A call cut short by an error may leave the module in any state: the
    // next image gets a new one.
    tool = null;
    self.postMessage({ id, type: 'error', name: (error && error.name) || '', message: String((error && error.message) || error) });
  }
};
