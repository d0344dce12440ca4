// Opens ZIP archives member by member, straight from the file as the browser
// hands it over: the table of contents is read, then each member's bytes are
// streamed as they are asked for, inflated by the browser's own
// DecompressionStream and their length checked as they arrive; their CRC-32 is
// compared once a member is read to its end (crcProblem).
// Nothing is unpacked anywhere, and however large an archive or a member, no
// more of it is held at once than four slices of 16 MiB.
//
//   startsLikeArchive(firstBytes)      // worth opening as one
//   const archive = await open(file)   // one that starts like one;
//                                      // null: not an archive after all
//   archive.problem       // why none of it can be read, or null
//   archive.members       // { path, compressedSize, problem }, folders left out
//   archive.read(member, onCompressedBytes)
//                         // a reader of the member's bytes, as a stream's
//                         // reader, read one piece at a time; throws
//                         // ArchiveProblem where the member cannot be opened
//   archive.crcProblem(member, crc)
//                         // an ArchiveProblem where the CRC-32 of the bytes
//                         // read is not the member's, else null
//   archive.close()       // once done with its members
//
// The CRC-32 is left to the reader of the bytes, who has them at hand: worked
// out here, in the browsers' JavaScript, it took longer than reading.
//
// Members are read one at a time. Those that lie one after another, as in
// nearly every archive, are read from one reader of the file, as a bare read
// of it would be: a read started for each member costs as much again.
// A member that ends early, or holds more bytes than its entry says, errors
// with an ArchiveProblem that says which. A hostile archive costs no more than
// an honest one of its size: no count or length read from it decides how much
// is held at once.
import { changeUnderRead } from '../logic/file_change.js';
import { fileReader } from '../worker/file_reader.js';
import {
  ArchiveProblem, findEnd, listFromCentralDirectory, listFromLocalHeaders, localHeader, mostMembers,
  startsLikeArchive,
} from './zip_records.js';

export { ArchiveProblem, startsLikeArchive };

/**
 * @typedef {import('../worker/file_reader.js').Readable} Readable
 * @typedef {import('../worker/file_reader.js').ByteReader} ByteReader
 * @typedef {import('../worker/file_reader.js').Piece} Piece
 * @typedef {import('./zip_records.js').Entry} Entry
 * @typedef {ReturnType<typeof forwardReader>} ForwardReader
 * @typedef {(file: Readable, start: number) => ByteReader} ReaderFrom
 */

/**
 * An archive opened: its members, or why none of it can be read.
 * @typedef {{
 *   members: Entry[],
 *   problem: string | null,
 *   read(entry: Entry, onCompressedBytes: (count: number) => void): Promise<ByteReader>,
 *   crcProblem(entry: Entry, crc: number): ArchiveProblem | null,
 *   close(): Promise<void>,
 * }} Archive
 */

// Browsers inflate each piece handed to them whole, whatever the reader takes:
// pieces of 16 KiB hold what one piece inflates to below 17 MiB.
const inflatedPiece = 16 * 1024;
// Bytes up to this far ahead are read past rather than from a new reader.
const longestSkip = 2 ** 20;

// Reads the archive forward, one file reader's piece at a time: a read at or a
// little ahead of where the last one ended goes on from the same reader, and
// any other starts a new one there. Reads run one at a time, in the order
// asked, whoever asks; the first need not wait for anything.
/**
 * @param {Readable} file
 * @param {ByteReader | null} firstReader  of the file from its start, if one is under way
 * @param {ReaderFrom} readerFrom
 */
function forwardReader(file, firstReader, readerFrom) {
  /** @type {ByteReader | null} */
  let reader = firstReader;
  let position = 0;  // the archive offset of buffered[0]
  /** @type {Uint8Array} */
  let buffered = new Uint8Array(0);
  let busy = false;
  /** @type {(() => void)[]} */
  const waiting = [];

  // Waits for the reads asked for before, if any; the lock passes on in
  // `releaseLock`, the first read's without waiting at all.
  async function takeLock() {
    if (busy) {
      await /** @type {Promise<void>} */ (new Promise((resolve) => waiting.push(resolve)));
    }
    busy = true;
  }

  function releaseLock() {
    const next = waiting.shift();
    if (next) {
      next();
    } else {
      busy = false;
    }
  }

  // At most `limit` bytes at the archive offset `at`: at least one, or none at
  // the end of the file. Written with `then`, and taken at once where the
  // bytes are at hand: a browser that hands over a file 64 KiB at a time asks
  // for this often, and each step through a promise costs.
  /**
   * @param {number} at
   * @param {number} limit
   * @returns {Promise<Uint8Array>}
   */
  function piece(at, limit) {
    if (busy) {
      return takeLock().then(() => pieceWithLock(at, limit));
    }
    busy = true;
    return pieceWithLock(at, limit);
  }

  /**
   * @param {number} at
   * @param {number} limit
   */
  function pieceWithLock(at, limit) {
    if (reader === null || at < position || at - position > longestSkip) {
      reader?.cancel().catch(() => {});
      reader = readerFrom(file, at);
      position = at;
      buffered = new Uint8Array(0);
    }
    return readTo(reader, at, limit).then((taken) => {
      releaseLock();
      return taken;
    }, (error) => {
      reader = null;  // the next read starts afresh
      releaseLock();
      throw error;
    });
  }

  /**
   * @param {ByteReader} current
   * @param {number} at
   * @param {number} limit
   * @returns {Promise<Uint8Array>}
   */
  function readTo(current, at, limit) {
    const taken = takeBuffered(at, limit);
    return taken !== null ? Promise.resolve(taken) : current.read().then((chunk) => {
      if (chunk.done) {
        // Bytes that end before the file's size: it changed on disk, and what
        // it is now says nothing of the archive.
        const change = changeUnderRead(file, position);
        if (change !== null) {
          throw change;
        }
        return new Uint8Array(0);
      }
      buffered = chunk.value;
      return takeBuffered(at, limit) ?? readTo(current, at, limit);
    });
  }

  // The piece at `at` from the bytes at hand, once those before it are
  // passed over; null where more must be read first.
  /**
   * @param {number} at
   * @param {number} limit
   */
  function takeBuffered(at, limit) {
    const skipped = Math.min(buffered.length, at - position);
    buffered = buffered.subarray(skipped);
    position += skipped;
    if (position < at || buffered.length === 0) {
      return null;
    }
    const taken = buffered.subarray(0, limit);
    buffered = buffered.subarray(taken.length);
    position += taken.length;
    return taken;
  }

  // `length` bytes at `at`, or as many as the file holds, kept as a piece is.
  // Where one piece holds them all, as it nearly always does, they are not
  // copied: a buffer made for each member's header cost more than its scan.
  /**
   * @param {number} at
   * @param {number} length
   */
  async function bytes(at, length) {
    const first = await piece(at, length);
    if (first.length === length || first.length === 0) {
      return new DataView(first.buffer, first.byteOffset, first.length);
    }
    const gathered = new Uint8Array(length);
    gathered.set(first);
    let count = first.length;
    for (let next; count < length && (next = await piece(at + count, length - count)).length > 0;) {
      gathered.set(next, count);
      count += next.length;
    }
    return new DataView(gathered.buffer, 0, count);
  }

  async function close() {
    await takeLock();
    reader?.cancel().catch(() => {});
    reader = null;
    releaseLock();
  }

  return { piece, bytes, close };
}

// The member's bytes: stored, or inflated as they arrive, and each piece
// counted into the CRC-32 and the length before it is handed on. A problem
// found is thrown only when the pieces before it have been taken, so that what
// was read before it is scanned before it, whatever the browser buffers.
/**
 * @param {ForwardReader} archiveReader
 * @param {Readable} file
 * @param {Entry} entry
 * @param {{ dataStart: number }} header
 * @param {(count: number) => void} onCompressedBytes
 * @returns {ByteReader}
 */
function read(archiveReader, file, entry, header, onCompressedBytes) {
  const dataEnd = header.dataStart + entry.compressedSize;
  const readEnd = Math.min(dataEnd, entry.dataLimit);
  const cutShort = dataEnd > Math.min(file.size, entry.dataLimit);
  let at = header.dataStart;
  // The next piece of the member's compressed bytes, of at most `limit`.
  /** @returns {Promise<Piece>} */
  const nextCompressed = (/** @type {number} */ limit) => {
    if (at >= readEnd) {
      return Promise.resolve({ done: true });
    }
    return archiveReader.piece(at, Math.min(limit, readEnd - at)).then((piece) => {
      if (piece.length === 0) {
        return { done: true };
      }
      at += piece.length;
      onCompressedBytes(piece.length);
      return { done: false, value: piece };
    });
  };
  // Stored bytes are the member's own, taken as they come; deflated ones go
  // through the browser's inflater.
  let inflated = null;
  if (entry.method === 8) {
    inflated = new ReadableStream({
      async pull(controller) {
        const next = await nextCompressed(inflatedPiece);
        if (next.done) {
          controller.close();
        } else {
          controller.enqueue(next.value);
        }
      },
    }, { highWaterMark: 0 }).pipeThrough(new DecompressionStream('deflate-raw')).getReader();
  }
  const nextBytes = () => (inflated === null ? nextCompressed(Infinity) : inflated.read());
  const stop = () => inflated?.cancel().catch(() => {});
  let length = 0;
  let tooLong = false;
  const problem = (/** @type {string} */ reason) => {
    stop();
    return new ArchiveProblem(reason);
  };
  // A reader as a stream's gives, without a stream's cost for each piece: it
  // is read one piece at a time.
  return {
    async read() {
      if (tooLong) {
        throw problem('the member holds more bytes than its entry says');
      }
      let chunk;
      try {
        chunk = await nextBytes();
      } catch (error) {
        if (cutShort) {
          throw problem('the archive ends before the member does');
        }
        // The browser's inflater throws a TypeError; a file that cannot be
        // read, a DOMException of its own.
        throw error instanceof TypeError ? problem('the member\'s deflated bytes are damaged') : error;
      }
      if (chunk.done) {
        if (cutShort) {
          throw problem('the archive ends before the member does');
        }
        if (length < entry.size) {
          throw problem('the member ends early');
        }
        return { done: true, value: undefined };
      }
      let bytes = chunk.value;
      if (bytes.length > entry.size - length) {
        // What the entry allows is scanned; the rest is not inflated at all.
        tooLong = true;
        bytes = bytes.subarray(0, entry.size - length);
        stop();
      }
      length += bytes.length;
      return { done: false, value: bytes };
    },
    async cancel() {
      stop();
    },
  };
}

// The caller has read the file's first bytes, and they start like an archive.
// The caller's reader of the file from its start, where given, is where the
// members are read from, as it has begun: the archive takes it, and cancels it
// when closed. Where the file is no archive after all, or none of it can be
// read, the reader is left to the caller. The tests choose how the file is read
// from an offset, through slices or a stream, whatever the engine.
/**
 * @param {Readable} file
 * @param {ByteReader | null} [firstReader]
 * @param {ReaderFrom} [readerFrom]
 * @returns {Promise<Archive | null>}
 */
export async function open(file, firstReader = null, readerFrom = fileReader) {
  let entries = null;
  const end = await findEnd(file);
  if (end !== null) {
    try {
      entries = await listFromCentralDirectory(file, end);
    } catch (problem) {
      if (!(problem instanceof ArchiveProblem)) {
        throw problem;
      }
    }
  }
  entries ??= await listFromLocalHeaders(file);
  if (entries === null) {
    return null;
  }
  const members = entries.filter((entry) => !entry.path.endsWith('/'));
  const tooMany = members.length > mostMembers;
  const archiveReader = forwardReader(file, tooMany ? null : firstReader, readerFrom);
  return {
    members: tooMany ? [] : members,
    problem: tooMany ? `the archive holds more than ${mostMembers} files` : null,
    async read(entry, onCompressedBytes) {
      if (entry.problem !== null) {
        throw new ArchiveProblem(entry.problem);
      }
      const header = await localHeader(archiveReader.bytes, entry.headerOffset, entry.dataLimit);
      if (header === null) {
        throw new ArchiveProblem('the member\'s header is missing');
      }
      if (header.cutShort) {
        throw new ArchiveProblem(entry.pastLimit ?? 'the member lies past the end of the archive');
      }
      if (entry.pastLimit !== null && header.dataStart + entry.compressedSize > entry.dataLimit) {
        throw new ArchiveProblem(entry.pastLimit);
      }
      return read(archiveReader, file, entry, header, onCompressedBytes);
    },
    crcProblem(entry, crc) {
      return crc === entry.crc ? null : new ArchiveProblem('the member\'s CRC-32 does not match');
    },
    close: archiveReader.close,
  };
}
