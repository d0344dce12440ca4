// What becomes of one source in the worker: a file read and scanned as one
// image, or an archive listed and its members read one by one, each told to
// the page as it goes. The bytes go from the browser's slices of a file, or
// its stream's pieces, straight into the scanner's input block: one copy, on
// the thread that scans them.
import { changeUnderRead } from '../logic/file_change.js';
import { fileReader } from './file_reader.js';
import { ArchiveProblem, open as openArchive, startsLikeArchive } from '../archive/zip.js';

/**
 * @typedef {import('../boundary/messages.js').WorkerMessage} WorkerMessage
 * @typedef {import('./file_reader.js').Readable} Readable
 * @typedef {import('./file_reader.js').ByteReader} ByteReader
 * @typedef {import('./source_queue.js').QueuedSource} QueuedSource
 * @typedef {QueuedSource & { file: File }} FileSource
 * @typedef {ByteReader & { head: Uint8Array }} PeekedReader
 * The file a source's reading started on, what it was then, and its reader.
 * @typedef {{
 *   file: Readable & { lastModified: number },
 *   size: number,
 *   lastModified: number,
 *   reader: Promise<PeekedReader>,
 * }} Opened
 * @typedef {{
 *   scanner: import('./scanner.js').Scanner,
 *   tell: (message: WorkerMessage) => void,
 *   isCancelled: (source: QueuedSource) => boolean,
 *   files: Pick<import('./reads_through_page.js').ReadsThroughPage, 'known' | 'learnFrom' | 'fileFor'>,
 *   turn: () => Promise<void> | null,
 * }} Context
 * `turn` gives the worker's event loop a turn, where one is due (a promise of
 * it), so that Cancel is heard while a source is read.
 */

// Progress, and the versions found, are told at most once in this many
// milliseconds, and the rest with the end: the table shows them no more often.
const progressInterval = 100;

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

/** @param {Context} context */
export function sourceReading({ scanner, tell, isCancelled, files, turn }) {
  /**
   * @param {number} id
   * @param {number | null} member
   * @param {number | null} status
   * @param {{ reason?: string | null, bytesRead?: number }} [details]
   */
  function finished(id, member, status, { reason = null, bytesRead = 0 } = {}) {
    tell({ type: 'finished', id, member, status, output: status === null ? null : scanner.output(), reason,
      bytesRead, versions: scanner.newVersions() });
  }

  /**
   * @param {number} id
   * @param {number | null} member
   * @param {string} reason
   */
  function cannotOpen(id, member, reason) {
    finished(id, member, scanner.cannotOpen(), { reason });
  }

  // A read error before any byte of the image: as fwtally ends an image it
  // cannot read at all.
  /**
   * @param {number} id
   * @param {number | null} member
   */
  function cannotRead(id, member) {
    scanner.begin();
    finished(id, member, scanner.end(true));
  }

  // Starts reading the source's file: its first piece is asked for at once.
  // WebKit may hand over a file cut short under the read as though it were
  // whole, the missing part as zeros, but it tells the file's new time, which
  // is kept with its size as they were when the reading started.
  /** @param {FileSource} source */
  function startReading(source) {
    if (source.opened === undefined) {
      const file = files.fileFor(source);
      const { size, lastModified } = file;
      source.opened = { file, size, lastModified, reader: readerAfterPeeking(fileReader(file), 4) };
    }
    return source.opened;
  }

  // Scans the reader's bytes as they arrive. A stream that errors, or that
  // `check` finds wrong once read to its end (given the count of bytes read
  // and, with `checksCrc`, their CRC-32), is a read error, with what was read
  // before it scanned and the versions found kept. An image stopped at its
  // seventh line is never checked: fwtally reads no further, and meets nothing
  // after it. Progress tells how far the read has come, and what `done` gives.
  // Answers with the exit status (null when cancelled), the read's error, if
  // any, and the count of bytes scanned.
  /**
   * @param {ByteReader} reader
   * @param {QueuedSource} source
   * @param {number | null} member
   * @param {{
   *   check?: (bytesRead: number, crc: number) => Error | null,
   *   checksCrc?: boolean,
   *   done: (bytesRead: number) => number,
   *   total: number,
   * }} how
   * @returns {Promise<{ status: null, bytesRead: number } | { status: number, error: unknown, bytesRead: number }>}
   */
  async function scanStream(reader, source, member, { check = () => null, checksCrc = false, done, total }) {
    let toldAt = performance.now();
    /** @type {unknown} */
    let readError = null;
    let seventhLine = false;
    scanner.begin(checksCrc);
    // One read is always under way, so that the browser fetches the next piece
    // while this one is scanned. One that fails while the scan waits for a
    // turn is met when it is awaited, not reported as unhandled before.
    const readAhead = () => {
      const chunk = reader.read();
      chunk.catch(() => {});
      return chunk;
    };
    let nextChunk = readAhead();
    while (!seventhLine) {
      const due = turn();
      if (due !== null) {
        await due;
      }
      if (isCancelled(source)) {
        reader.cancel().catch(() => {});
        return { status: null, bytesRead: scanner.bytesFed };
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
      nextChunk = readAhead();
      seventhLine = scanner.feed(chunk.value);
      const now = performance.now();
      if (now - toldAt >= progressInterval) {
        toldAt = now;
        tell({ type: 'progress', id: source.id, member, done: done(scanner.bytesFed), total,
          bytesRead: scanner.bytesFed, versions: scanner.newVersions() });
      }
    }
    if (seventhLine) {
      reader.cancel().catch(() => {});
    } else {
      readError ??= check(scanner.bytesFed, scanner.crc32());
    }
    return { status: scanner.end(readError !== null), error: readError, bytesRead: scanner.bytesFed };
  }

  // Reads the members one after another.
  /**
   * @param {import('../archive/zip.js').Archive} archive
   * @param {QueuedSource} source
   * @param {Opened} opened
   */
  async function scanMembers(archive, source, opened) {
    const { id } = source;
    if (archive.members.length === 0) {
      tell({ type: 'no-members', id });
      return;
    }
    tell({ type: 'members', id, paths: archive.members.map((member) => member.path) });
    try {
      for (const [index, member] of archive.members.entries()) {
        if (isCancelled(source)) {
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
          // A changed file explains a CRC-32 that no longer matches, not the other way round.
          check: (_, crc) => changeUnderRead(opened, null, opened.file) ?? archive.crcProblem(member, crc),
          checksCrc: true,
          done: () => compressedBytes, total: member.compressedSize,
        });
        // A failed read of the file itself says no more than the plain message does.
        const problem = scanned.status === null ? null : scanned.error;
        finished(id, index, scanned.status, {
          reason: problem instanceof ArchiveProblem ? problem.message : null, bytesRead: scanned.bytesRead,
        });
      }
    } finally {
      archive.close();
    }
  }

  // Reads the source, an image or an archive, and tells what became of it;
  // `following`, the source after it, is opened meanwhile.
  /**
   * @param {QueuedSource} source
   * @param {QueuedSource | undefined} following
   */
  async function scanSource(source, following) {
    const { id } = source;
    tell({ type: 'reading', id, member: null });
    if ('problem' in source) {
      cannotOpen(id, null, source.problem);
      return;
    }
    await files.learnFrom(source);
    const opened = startReading(source);
    const { file, size, reader: peeked } = opened;
    // The next file is opened as this one starts: a browser takes a while to
    // hand over a file's first piece, and meanwhile there is this one to read
    // (docs/performance.md, "The next file opened").
    if (files.known && following !== undefined && 'file' in following && !isCancelled(following)) {
      startReading(following);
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
        await scanMembers(archive, source, opened);
        return;
      }
    }
    const check = (/** @type {number} */ bytesRead) => changeUnderRead(opened, bytesRead, file);
    const { status, bytesRead } = await scanStream(reader, source, null, { check, done: (count) => count, total: size });
    finished(id, null, status, { bytesRead });
  }

  // Drops sources cancelled before their reading started, closing any reader
  // opened for them.
  /** @param {QueuedSource[]} sources */
  function dropCancelled(sources) {
    for (const source of sources) {
      source.opened?.reader.then((reader) => reader.cancel()).catch(() => {});
    }
    tell({ type: 'cancelled', ids: sources.map((source) => source.id) });
  }

  // Reads the queue's sources as they come, one at a time, for as long as the
  // worker lives.
  /** @param {import('./source_queue.js').SourceQueue} queue */
  async function readQueue(queue) {
    for (;;) {
      const next = await queue.next();
      if ('cancelled' in next) {
        dropCancelled(next.cancelled);
      } else {
        await scanSource(next.source, next.following);
      }
    }
  }

  return { readQueue };
}
