// The reading side of the page: a worker of its own reads each chosen image, or
// each member of an archive, and scans it, so that the page's thread does
// nothing for each byte and stays as quick to answer as it is idle. The bytes
// go from the browser's slices of a file straight into the scanner's input
// block: one copy, on the thread that scans them. When the page's thread took
// each piece and sent it on in blocks, that work, on two processors, took time
// the browser's own reading needed.
//
// The page sends, in the order chosen:
//
//   { type: 'sources', batch, sources }   each { id, file } or { id, problem }
//   { type: 'cancel', batch }             ends every batch up to this one
//
// and hears, first { type: 'labels', labels }, then for each source, in order:
//
//   { type: 'reading', id, member }
//   { type: 'members', id, paths }        an archive's, read one by one after it
//   { type: 'no-members', id }            an archive of none
//   { type: 'progress', id, member, done, total, bytesRead, versions }
//   { type: 'finished', id, member, status, output, reason, bytesRead, versions }
//   { type: 'cancelled', ids }            sources cancelled before their reading
//   { type: 'members-cancelled', id, fromMember }  an archive's, from this one on
//
// where `member` is the member's index, or null for the file itself; status is
// fwtally's exit status, null for a source cancelled; `versions` are those
// found since the last message, each { bytes, offset }. The scan is fed whatever
// the image's size from one input block, so the bytes in flight are the same
// for every image.
//
// Opened from a file:// URL, WebKit refuses the worker's reads of a chosen
// file, which the page itself can still read: there the page reads for the
// worker, asked with
//
//   { type: 'bytes', request, id, start, end }
//     -> { type: 'bytes', request, value, lastModified } or { type: 'bytes', request, error }
//
// where `lastModified` is the file's time as the page sees it once read.
'use strict';

const fwtallyModule = createFwtally();
// The reading gives the worker's event loop a turn at least this often, so that
// Cancel is heard: an archive's pieces, read on from one slice, may all come
// without a break.
const longestTurn = 50;
// Progress, and the versions found, are told at most once in this many
// milliseconds, and the rest with the end: the table shows them no more often.
const progressInterval = 50;

let scanner = null;
let pageReads = null;  // whether the page reads for the worker, once known
const queue = [];  // sources not yet read, in order
let wakeReader = null;  // the reading loop, waiting for sources
let batchesCancelled = 0;

const turns = new MessageChannel();
const waitingForTurn = [];
turns.port1.onmessage = () => waitingForTurn.shift()();
let lastTurn = performance.now();

function giveTheWorkerItsTurn() {
  if (performance.now() - lastTurn < longestTurn) {
    return null;
  }
  return new Promise((resolve) => {
    waitingForTurn.push(() => {
      lastTurn = performance.now();
      resolve();
    });
    turns.port2.postMessage(null);
  });
}

let versionsTold = 0;  // of the image's versions, those a message has carried

function newVersions() {
  const versions = [];
  for (; versionsTold < scanner._fwtally_version_count(); ++versionsTold) {
    const start = scanner._fwtally_version_bytes(versionsTold);
    versions.push({
      bytes: scanner.HEAPU8.slice(start, start + scanner._fwtally_version_length(versionsTold)),
      offset: scanner._fwtally_version_offset(versionsTold),
    });
  }
  return versions;
}

function output() {
  const start = scanner._fwtally_output();
  return scanner.HEAPU8.slice(start, start + scanner._fwtally_output_length());
}

const cancelled = (source) => source.batch <= batchesCancelled;

function finished(id, member, status, { reason = null, bytesRead = 0 } = {}) {
  postMessage({ type: 'finished', id, member, status, output: status === null ? null : output(), reason,
    bytesRead, versions: newVersions() });
}

function cannotOpen(id, member, reason) {
  finished(id, member, scanner._fwtally_cannot_open(), { reason });
}

// The scanner started on a new image, whose versions no message has carried yet.
function beginImage(checksCrc) {
  scanner._fwtally_begin(checksCrc);
  versionsTold = 0;
}

// A read error before any byte of the image: as fwtally ends an image it cannot
// read at all.
function cannotRead(id, member) {
  beginImage(false);
  finished(id, member, scanner._fwtally_end(true));
}

// The reader, with its first `count` bytes, or as many as it holds, known
// before the scan takes them: an archive is known by its first four, so
// that an image is read once, by one reader, like any other file.
async function readerAfterPeeking(reader, count) {
  const taken = [];
  let length = 0;
  let ended = false;
  let error = null;
  try {
    while (length < count && !ended) {
      const chunk = await reader.read();
      ended = chunk.done;
      if (!ended) {
        taken.push(chunk.value);
        length += chunk.value.length;
      }
    }
  } catch (caught) {
    error = caught;
  }
  const head = new Uint8Array(Math.min(length, count));
  for (let at = 0, index = 0; at < head.length; at += taken[index++].length) {
    head.set(taken[index].subarray(0, head.length - at), at);
  }
  return {
    head,
    read() {
      if (taken.length > 0) {
        return Promise.resolve({ done: false, value: taken.shift() });
      }
      if (error !== null) {
        return Promise.reject(error);
      }
      return ended ? Promise.resolve({ done: true, value: undefined }) : reader.read();
    },
    cancel() {
      return reader.cancel();
    },
  };
}

// The page's reads of a file, as the worker's own would be: a Blob's slice and
// arrayBuffer, and the file's size and time, which each answer brings up to
// date. Each request has a number of its own, which the page's answer carries.
const pageAnswers = new Map();
let pageRequests = 0;

function pageAnswer(number) {
  return new Promise((resolve) => pageAnswers.set(number, resolve));
}

function answerFromPage(answer) {
  const resolve = pageAnswers.get(answer.request);
  pageAnswers.delete(answer.request);
  resolve(answer);
}

const pageError = ({ name, message }) => new DOMException(message, name);

function pageFile(id, { size, lastModified }) {
  const file = {
    size,
    lastModified,
    slice(start, end) {
      return {
        async arrayBuffer() {
          const request = ++pageRequests;
          const answer = pageAnswer(request);
          postMessage({ type: 'bytes', request, id, start, end });
          const { value, error, lastModified: timeNow } = await answer;
          if (error) {
            throw pageError(error);
          }
          file.lastModified = timeNow;
          return value;
        },
      };
    },
    arrayBuffer() {
      return file.slice(0, size).arrayBuffer();
    },
  };
  return file;
}

// Whether the page must read for the worker: only where the worker cannot read
// a file that the page can.
async function pageMustRead(source) {
  try {
    await source.file.slice(0, 1).arrayBuffer();
    return false;
  } catch {
    return pageFile(source.id, source.file).slice(0, 1).arrayBuffer().then(() => true, () => false);
  }
}

// Starts reading the source's file: its first piece is asked for at once.
// WebKit may hand over a file cut short under the read as though it were
// whole, the missing part as zeros, but it tells the file's new time, which
// is kept with its size as they were when the reading started.
function startReading(source) {
  source.readable ??= pageReads ? pageFile(source.id, source.file) : source.file;
  const { size, lastModified } = source.readable;
  source.opened ??= { size, lastModified, reader: readerAfterPeeking(fwtallyZip.fileReader(source.readable), 4) };
  return source.opened;
}

// Scans the reader's bytes as they arrive. A stream that errors, or that
// `check` finds wrong at its end (given the count of bytes read), is a read
// error, with what was read before it scanned and the versions found kept; so
// are bytes whose CRC-32 is not `expectedCrc`, where one is given. Progress
// tells how far the read has come, and what `done` gives. Answers with the
// exit status (null when cancelled), the read's error, if any, the bytes'
// CRC-32 and their count.
async function scanStream(reader, source, member, { check = () => null, expectedCrc = null, done, total }) {
  const input = scanner._fwtally_input_block();
  const capacity = scanner._fwtally_block_capacity();
  let bytesRead = 0;
  let toldAt = performance.now();
  let readError = null;
  let seventhLine = false;
  beginImage(expectedCrc !== null);
  // One read is always under way, so that the browser fetches the next piece
  // while this one is scanned.
  let nextChunk = reader.read();
  while (!seventhLine) {
    const turn = giveTheWorkerItsTurn();
    if (turn !== null) {
      await turn;
    }
    if (cancelled(source)) {
      reader.cancel().catch(() => {});
      nextChunk.catch(() => {});
      return { status: null, bytesRead };
    }
    let chunk;
    try {
      chunk = await nextChunk;
    } catch (error) {
      readError = error;
      break;
    }
    if (chunk.done) {
      break;
    }
    nextChunk = reader.read();
    const bytes = chunk.value;
    for (let at = 0; at < bytes.length && !seventhLine; at += capacity) {
      const piece = bytes.subarray(at, at + capacity);
      scanner.HEAPU8.set(piece, input);
      seventhLine = scanner._fwtally_feed(piece.length);
      bytesRead += piece.length;
    }
    const now = performance.now();
    if (now - toldAt >= progressInterval) {
      toldAt = now;
      postMessage({ type: 'progress', id: source.id, member, done: done(bytesRead), total, bytesRead, versions: newVersions() });
    }
  }
  if (seventhLine) {
    reader.cancel().catch(() => {});
    nextChunk.catch(() => {});
  } else {
    // fwtally reads no further than the seventh line, and meets no error after it.
    readError ??= check(bytesRead);
  }
  const crc = scanner._fwtally_crc32() >>> 0;
  const status = scanner._fwtally_end(readError !== null || (expectedCrc !== null && crc !== expectedCrc));
  return { status, error: readError, crc, bytesRead };
}

// Reads the members one after another.
async function scanMembers(archive, source) {
  const { id } = source;
  if (archive.members.length === 0) {
    postMessage({ type: 'no-members', id });
    return;
  }
  postMessage({ type: 'members', id, paths: archive.members.map((member) => member.path) });
  try {
    for (const [index, member] of archive.members.entries()) {
      if (cancelled(source)) {
        postMessage({ type: 'members-cancelled', id, fromMember: index });
        break;
      }
      postMessage({ type: 'reading', id, member: index });
      let reader;
      // The bar moves with the bytes taken from the file, which for a deflated
      // member are its compressed ones: the only count an archive cannot lie about.
      let compressedBytes = 0;
      try {
        reader = await archive.read(member, (count) => {
          compressedBytes += count;
        });
      } catch (error) {
        if (error instanceof fwtallyZip.ArchiveProblem) {
          cannotOpen(id, index, error.message);
        } else {
          // The browser refuses to read the member's header where the archive
          // changed on disk after its table was read: a read error, whose row
          // ends with its status as any other's does.
          cannotRead(id, index);
        }
        continue;
      }
      const { status, error, crc, bytesRead } = await scanStream(reader, source, index, {
        expectedCrc: member.crc, done: () => compressedBytes, total: member.compressedSize,
      });
      // A failed read of the file itself says no more than the plain message does.
      const problem = status === null ? null : error ?? archive.crcProblem(member, crc);
      finished(id, index, status, { reason: problem instanceof fwtallyZip.ArchiveProblem ? problem.message : null, bytesRead });
    }
  } finally {
    archive.close();
  }
}

async function scanOne(source, next) {
  const { id } = source;
  postMessage({ type: 'reading', id, member: null });
  if (source.problem) {
    cannotOpen(id, null, source.problem);
    return;
  }
  if (pageReads === null && source.file.size > 0) {
    pageReads = await pageMustRead(source);
  }
  const { size, lastModified } = startReading(source);
  const file = source.readable;
  // The next file is opened as this one starts: a browser takes a while to
  // hand over a file's first piece, as long in Chromium as to read 2 MiB of
  // it, and meanwhile there is this one to read.
  if (pageReads !== null && next?.file && !cancelled(next)) {
    startReading(next);
  }
  let reader = await source.opened.reader;
  if (fwtallyZip.startsLikeArchive(reader.head)) {
    reader.cancel().catch(() => {});
    let archive = null;
    try {
      archive = await fwtallyZip.open(file);
    } catch {
      // Unreadable where an archive's table would be: read it as an image, which
      // meets the same error and says so.
    }
    if (archive?.problem) {
      cannotOpen(id, null, archive.problem);
      return;
    }
    if (archive !== null) {
      await scanMembers(archive, source);
      return;
    }
    reader = fwtallyZip.fileReader(file);
  }
  // A file that has lost or gained bytes since it was chosen was not read as
  // it was: that is a failed read, never a success.
  const check = (bytesRead) => (bytesRead !== size || file.lastModified !== lastModified
    ? new Error('the file changed while it was read') : null);
  const { status, bytesRead } = await scanStream(reader, source, null, { check, done: (count) => count, total: size });
  finished(id, null, status, { bytesRead });
}

async function readSources() {
  for (;;) {
    if (queue.length === 0) {
      await new Promise((resolve) => {
        wakeReader = resolve;
      });
    }
    // The sources cancelled are told in one message: a thousand of them, told
    // one by one, kept the page busy for a while after Cancel.
    const ids = [];
    while (queue.length > 0 && cancelled(queue[0])) {
      const source = queue.shift();
      source.opened?.reader.then((reader) => reader.cancel()).catch(() => {});
      ids.push(source.id);
    }
    if (ids.length > 0) {
      postMessage({ type: 'cancelled', ids });
    } else {
      const source = queue.shift();
      await scanOne(source, queue[0]);
    }
  }
}

onmessage = ({ data: request }) => {
  switch (request.type) {
    case 'sources':
      queue.push(...request.sources.map((source) => ({ ...source, batch: request.batch })));
      wakeReader?.();
      wakeReader = null;
      break;
    case 'cancel':
      batchesCancelled = Math.max(batchesCancelled, request.batch);
      break;
    case 'bytes':
      answerFromPage(request);
      break;
    default:
      throw new Error(`the reader was sent ${request.type}`);
  }
};

fwtallyModule.then((module) => {
  scanner = module;
  const labels = [];
  const decoder = new TextDecoder('ascii');
  for (let index = 0; index < scanner._fwtally_label_count(); ++index) {
    const start = scanner._fwtally_label(index);
    labels.push(decoder.decode(scanner.HEAPU8.subarray(start, start + scanner._fwtally_label_length(index))));
  }
  postMessage({ type: 'labels', labels });
  readSources();
});
