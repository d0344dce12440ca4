// The reading side of the page: a worker of its own reads each chosen image, or
// each member of an archive, and scans it, so that the page's thread does
// nothing for each byte and stays as quick to answer as it is idle. The bytes
// go from the browser's slices of a file, or its stream's pieces, straight into
// the scanner's input block: one copy, on the thread that scans them. When the
// page's thread took each piece and sent it on in blocks, that work, on two
// processors, took time the browser's own reading needed.
//
// What the page and the worker send each other is typed in messages.js. The
// page sends sources in the order chosen, and Cancel; the worker tells the
// scanner's labels, then what becomes of each source and its members, in
// order. The scan is fed whatever the image's size from one input block, so
// the bytes in flight are the same for every image.
//
// Opened from a file:// URL, WebKit refuses the worker's reads of a chosen
// file, which the page itself can still read: there the worker asks the page
// for each slice, and the page answers with its bytes and the file's time as
// it sees it once read.
import createFwtally from 'fwtally-scanner';
import { fileReader, inChromium } from './file_reader.js';
import { ArchiveProblem, open as openArchive, startsLikeArchive } from './zip.js';

/**
 * @typedef {import('fwtally-scanner').Scanner} Scanner
 * @typedef {import('./messages.js').PageMessage} PageMessage
 * @typedef {import('./messages.js').WorkerMessage} WorkerMessage
 * @typedef {import('./messages.js').Version} Version
 * @typedef {import('./file_reader.js').Readable} Readable
 * @typedef {import('./file_reader.js').ByteReader} ByteReader
 */

/**
 * A source as the worker keeps it: its batch, and once its reading starts, the
 * file it reads (the page's reads of it, where the worker cannot read it),
 * what the file was then, and its reader.
 * @typedef {import('./messages.js').Source & { batch: number, opened?: Opened }} QueuedSource
 * @typedef {{
 *   file: Readable & { lastModified: number },
 *   size: number,
 *   lastModified: number,
 *   reader: Promise<PeekedReader>,
 * }} Opened
 * @typedef {ByteReader & { head: Uint8Array }} PeekedReader
 * @typedef {QueuedSource & { file: File }} FileSource
 */

const fwtallyModule = createFwtally();
// The reading gives the worker's event loop a turn at least this often, so that
// Cancel is heard: an archive's pieces, read on from one slice, may all come
// without a break.
const longestTurn = 50;
// Progress, and the versions found, are told at most once in this many
// milliseconds, and the rest with the end: the table shows them no more often.
const progressInterval = 100;
// Blocks scanned before the first image, for the scanner's code to be made fast.
const warmUpBlocks = 16;

/** @type {Scanner} */
let scanner;  // once compiled, before any source is read
// Whether the page reads for the worker, once known. Chromium's worker reads
// every file its page can, so there the first file is read at once rather
// than after a read of one byte that asks: one request less before the first
// bytes come.
/** @type {boolean | null} */
let pageReads = inChromium ? false : null;
/** @type {QueuedSource[]} */
const queue = [];  // sources not yet read, in order
/** @type {(() => void) | null} */
let wakeReader = null;  // the reading loop, waiting for sources
let batchesCancelled = 0;

const turns = new MessageChannel();
/** @type {(() => void)[]} */
const waitingForTurn = [];
turns.port1.onmessage = () => waitingForTurn.shift()?.();
let lastTurn = performance.now();

/** @returns {Promise<void> | null} */
function giveTheWorkerItsTurn() {
  if (performance.now() - lastTurn < longestTurn) {
    return null;
  }
  return /** @type {Promise<void>} */ (new Promise((resolve) => {
    waitingForTurn.push(() => {
      lastTurn = performance.now();
      resolve();
    });
    turns.port2.postMessage(null);
  }));
}

let versionsTold = 0;  // of the image's versions, those a message has carried

function newVersions() {
  /** @type {Version[]} */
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

/** @param {WorkerMessage} message */
function tell(message) {
  postMessage(message);
}

const cancelled = (/** @type {QueuedSource} */ source) => source.batch <= batchesCancelled;

/**
 * @param {number} id
 * @param {number | null} member
 * @param {number | null} status
 * @param {{ reason?: string | null, bytesRead?: number }} [details]
 */
function finished(id, member, status, { reason = null, bytesRead = 0 } = {}) {
  tell({ type: 'finished', id, member, status, output: status === null ? null : output(), reason,
    bytesRead, versions: newVersions() });
}

/**
 * @param {number} id
 * @param {number | null} member
 * @param {string} reason
 */
function cannotOpen(id, member, reason) {
  finished(id, member, scanner._fwtally_cannot_open(), { reason });
}

// The scanner started on a new image, whose versions no message has carried yet.
/** @param {boolean} checksCrc */
function beginImage(checksCrc) {
  scanner._fwtally_begin(checksCrc);
  versionsTold = 0;
}

// A read error before any byte of the image: as fwtally ends an image it cannot
// read at all.
/**
 * @param {number} id
 * @param {number | null} member
 */
function cannotRead(id, member) {
  beginImage(false);
  finished(id, member, scanner._fwtally_end(true));
}

// The reader, with its first `count` bytes, or as many as it holds, known
// before the scan takes them: an archive is known by its first four, so
// that an image is read once, by one reader, like any other file.
/**
 * @param {ByteReader} reader
 * @param {number} count
 * @returns {Promise<PeekedReader>}
 */
async function readerAfterPeeking(reader, count) {
  /** @type {Uint8Array[]} */
  const taken = [];
  let length = 0;
  let ended = false;
  let error = null;
  try {
    while (length < count && !ended) {
      const chunk = await reader.read();
      ended = chunk.done;
      if (!chunk.done) {
        // A piece with more to read after it is copied (a few bytes at most):
        // the reader may write over it at the read after next.
        taken.push(length + chunk.value.length < count ? chunk.value.slice() : chunk.value);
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
      const value = taken.shift();
      if (value !== undefined) {
        return Promise.resolve({ done: false, value });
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
/** @type {Map<number, (answer: Extract<PageMessage, { type: 'bytes' }>) => void>} */
const pageAnswers = new Map();
let pageRequests = 0;

/**
 * @param {number} number
 * @returns {Promise<Extract<PageMessage, { type: 'bytes' }>>}
 */
function pageAnswer(number) {
  return new Promise((resolve) => pageAnswers.set(number, resolve));
}

/** @param {Extract<PageMessage, { type: 'bytes' }>} answer */
function answerFromPage(answer) {
  const resolve = pageAnswers.get(answer.request);
  pageAnswers.delete(answer.request);
  resolve?.(answer);
}

const pageError = (/** @type {import('./messages.js').ReadError} */ { name, message }) => new DOMException(message, name);

/**
 * @param {number} id
 * @param {{ size: number, lastModified: number }} file
 * @returns {Readable & { lastModified: number }}
 */
function pageFile(id, { size, lastModified }) {
  const file = {
    size,
    lastModified,
    /**
     * @param {number} start
     * @param {number} end
     */
    slice(start, end) {
      return {
        async arrayBuffer() {
          const request = ++pageRequests;
          const answered = pageAnswer(request);
          tell({ type: 'bytes', request, id, start, end });
          const answer = await answered;
          if ('error' in answer) {
            throw pageError(answer.error);
          }
          file.lastModified = answer.lastModified;
          return answer.value;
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
// a file that the page can. A file neither can read, gone or changed since it
// was chosen, tells nothing (null): the next file asks again, where taking it
// for a file the worker could read would leave WebKit's worker, from a file://
// URL, failing every file after it.
/**
 * @param {FileSource} source
 * @returns {Promise<boolean | null>}
 */
async function pageMustRead(source) {
  try {
    await source.file.slice(0, 1).arrayBuffer();
    return false;
  } catch {
    return pageFile(source.id, source.file).slice(0, 1).arrayBuffer().then(() => true, () => null);
  }
}

// Starts reading the source's file: its first piece is asked for at once.
// WebKit may hand over a file cut short under the read as though it were
// whole, the missing part as zeros, but it tells the file's new time, which
// is kept with its size as they were when the reading started.
/** @param {FileSource} source */
function startReading(source) {
  if (source.opened === undefined) {
    const file = pageReads ? pageFile(source.id, source.file) : source.file;
    const { size, lastModified } = file;
    source.opened = { file, size, lastModified, reader: readerAfterPeeking(fileReader(file), 4) };
  }
  return source.opened;
}

// Scans the reader's bytes as they arrive. A stream that errors, or that
// `check` finds wrong at its end (given the count of bytes read), is a read
// error, with what was read before it scanned and the versions found kept; so
// are bytes whose CRC-32 is not `expectedCrc`, where one is given. Progress
// tells how far the read has come, and what `done` gives. Answers with the
// exit status (null when cancelled), the read's error, if any, the bytes'
// CRC-32 and their count.
/**
 * @param {ByteReader} reader
 * @param {QueuedSource} source
 * @param {number | null} member
 * @param {{
 *   check?: (bytesRead: number) => Error | null,
 *   expectedCrc?: number | null,
 *   done: (bytesRead: number) => number,
 *   total: number,
 * }} how
 * @returns {Promise<{ status: null, bytesRead: number }
 *   | { status: number, error: unknown, crc: number, bytesRead: number }>}
 */
async function scanStream(reader, source, member, { check = () => null, expectedCrc = null, done, total }) {
  const input = scanner._fwtally_input_block();
  const capacity = scanner._fwtally_block_capacity();
  let bytesRead = 0;
  let toldAt = performance.now();
  /** @type {unknown} */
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
      seventhLine = scanner._fwtally_feed(piece.length) !== 0;
      bytesRead += piece.length;
    }
    const now = performance.now();
    if (now - toldAt >= progressInterval) {
      toldAt = now;
      tell({ type: 'progress', id: source.id, member, done: done(bytesRead), total, bytesRead, versions: newVersions() });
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
/**
 * @param {import('./zip.js').Archive} archive
 * @param {QueuedSource} source
 */
async function scanMembers(archive, source) {
  const { id } = source;
  if (archive.members.length === 0) {
    tell({ type: 'no-members', id });
    return;
  }
  tell({ type: 'members', id, paths: archive.members.map((member) => member.path) });
  try {
    for (const [index, member] of archive.members.entries()) {
      if (cancelled(source)) {
        tell({ type: 'members-cancelled', id, fromMember: index });
        break;
      }
      tell({ type: 'reading', id, member: index });
      let reader;
      // The bar moves with the bytes taken from the file, which for a deflated
      // member are its compressed ones: the only count an archive cannot lie about.
      let compressedBytes = 0;
      try {
        reader = await archive.read(member, (count) => {
          compressedBytes += count;
        });
      } catch (error) {
        if (error instanceof ArchiveProblem) {
          cannotOpen(id, index, error.message);
        } else {
          // The browser refuses to read the member's header where the archive
          // changed on disk after its table was read: a read error, whose row
          // ends with its status as any other's does.
          cannotRead(id, index);
        }
        continue;
      }
      const scanned = await scanStream(reader, source, index, {
        expectedCrc: member.crc, done: () => compressedBytes, total: member.compressedSize,
      });
      // A failed read of the file itself says no more than the plain message does.
      const problem = scanned.status === null ? null : scanned.error ?? archive.crcProblem(member, scanned.crc);
      finished(id, index, scanned.status, {
        reason: problem instanceof ArchiveProblem ? problem.message : null, bytesRead: scanned.bytesRead,
      });
    }
  } finally {
    archive.close();
  }
}

/**
 * @param {QueuedSource} source
 * @param {QueuedSource | undefined} next
 */
async function scanOne(source, next) {
  const { id } = source;
  tell({ type: 'reading', id, member: null });
  if ('problem' in source) {
    cannotOpen(id, null, source.problem);
    return;
  }
  if (pageReads === null && source.file.size > 0) {
    pageReads = await pageMustRead(source);
  }
  const { file, size, lastModified, reader: peeked } = startReading(source);
  // The next file is opened as this one starts: a browser takes a while to
  // hand over a file's first piece, as long in Chromium as to read 2 MiB of
  // it, and meanwhile there is this one to read.
  if (pageReads !== null && next !== undefined && 'file' in next && !cancelled(next)) {
    startReading(next);
  }
  const reader = await peeked;
  if (startsLikeArchive(reader.head)) {
    let archive = null;
    try {
      // The members are read on from the bytes peeked at.
      archive = await openArchive(file, reader);
    } catch {
      // Unreadable where an archive's table would be: read it as an image, which
      // meets the same error and says so.
    }
    if (archive?.problem) {
      reader.cancel().catch(() => {});
      cannotOpen(id, null, archive.problem);
      return;
    }
    if (archive !== null) {
      await scanMembers(archive, source);
      return;
    }
  }
  // A file that has lost or gained bytes since it was chosen was not read as
  // it was: that is a failed read, never a success.
  const check = (/** @type {number} */ bytesRead) => (bytesRead !== size || file.lastModified !== lastModified
    ? new Error('the file changed while it was read') : null);
  const { status, bytesRead } = await scanStream(reader, source, null, { check, done: (count) => count, total: size });
  finished(id, null, status, { bytesRead });
}

async function readSources() {
  for (;;) {
    if (queue.length === 0) {
      await /** @type {Promise<void>} */ (new Promise((resolve) => {
        wakeReader = resolve;
      }));
    }
    // The sources cancelled are told in one message: a thousand of them, told
    // one by one, kept the page busy for a while after Cancel.
    /** @type {number[]} */
    const ids = [];
    while (queue.length > 0 && cancelled(queue[0])) {
      const source = /** @type {QueuedSource} */ (queue.shift());
      source.opened?.reader.then((reader) => reader.cancel()).catch(() => {});
      ids.push(source.id);
    }
    if (ids.length > 0) {
      tell({ type: 'cancelled', ids });
    } else {
      await scanOne(/** @type {QueuedSource} */ (queue.shift()), queue[0]);
    }
  }
}

onmessage = (/** @type {MessageEvent<PageMessage>} */ event) => {
  const request = event.data;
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
      throw new Error(`the reader was sent ${event.data.type}`);
  }
};

// A browser first runs WebAssembly as a quick compiler makes it, and makes
// code that has run a while again, fast: the scan and the CRC-32 run over a
// few blocks of zeros while the page loads, so that the first image chosen is
// scanned at full speed.
function warmUp() {
  beginImage(true);
  for (let block = 0; block < warmUpBlocks; ++block) {
    scanner._fwtally_feed(scanner._fwtally_block_capacity());
  }
  scanner._fwtally_end(false);
}

fwtallyModule.then((module) => {
  scanner = module;
  warmUp();
  /** @type {string[]} */
  const labels = [];
  const decoder = new TextDecoder('ascii');
  for (let index = 0; index < scanner._fwtally_label_count(); ++index) {
    const start = scanner._fwtally_label(index);
    labels.push(decoder.decode(scanner.HEAPU8.subarray(start, start + scanner._fwtally_label_length(index))));
  }
  tell({ type: 'labels', labels });
  readSources();
});
