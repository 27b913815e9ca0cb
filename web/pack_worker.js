// Writes OUT, the classic script that hands the page the worker's source
// (SOURCE: the tool and the worker's own code, as bundle_worker.cmake
// joins them) gzipped, as base64: the page unpacks it with the browser's
// own DecompressionStream. The WebAssembly in the tool's base64 takes half
// its room so, and the script stays one that works from a server and from
// a page opened straight from disk alike.
//
//   node pack_worker.js SOURCE OUT
'use strict';
const fs = require('fs');
const zlib = require('zlib');

const [source, out] = process.argv.slice(2);
const packed = zlib.gzipSync(fs.readFileSync(source), { level: 9 }).toString('base64');
fs.writeFileSync(out, '// d88cut compiled to WebAssembly, and the worker that runs it, gzipped: made by the build.\n' +
                      'self.d88cutWorkerPacked = "' + packed + '";\n');
