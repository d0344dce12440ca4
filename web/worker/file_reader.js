// A reader of a file's bytes, as a stream's reader gives them: through the
// file's stream where the engine lets the reader give it buffers, or else a
// few large slices at a time. How the worker reads every plain file, and the
// archive reader every archive.

/**
 * A file as the browser hands one over, or anything read as one: the page's
 * reads for the worker, which have no stream, and the tests' files.
 * @typedef {{ arrayBuffer(): Promise<ArrayBuffer>, stream?(): ReadableStream<Uint8Array> }} Bytes
 * @typedef {Bytes & { size: number, slice(start: number, end: number): Bytes }} Readable
 */

/**
 * The next piece of bytes, or the end.
 * @typedef {{ done: false, value: Uint8Array } | { done: true, value?: Uint8Array }} Piece
 */

/**
 * Bytes read as a stream's reader gives them, one piece at a time. A piece's
 * bytes stay as they are until the read after the next one is asked for, no
 * longer: whoever needs them after that copies them.
 * @typedef {{ read(): Promise<Piece>, cancel(): Promise<void> }} ByteReader
 */

// How much of a file one read takes, and how many reads run ahead of the one
// taken. At most three slices are read at once.
export const sliceLength = 16 * 2 ** 20;
const slicesAhead = 2;
// A file larger than one slice is read in slices that grow from this length
// to a whole slice, each twice the last.
const firstSliceLength = 2 ** 20;

// Where the engine lets a file's stream be read into buffers of the reader's
// own (a BYOB reader), every file is read that way: it hands a worker a file
// faster than slices do, small ones too, and holds little more of the file
// than has been taken. Chromium and Firefox allow it. WebKit refuses it,
// and there slices are read: through its stream as it gives, WebKit reads the
// stream's whole extent into memory, however little is taken. Known by asking
// the engine, not by its name. The figures: docs/performance.md, "The page".
export const streamsIntoBuffers = (() => {
  try {
    new Blob([]).stream().getReader({ mode: 'byob' }).releaseLock();
    return true;
  } catch {
    return false;
  }
})();

// The length of the slice read after `reads` slices of a file larger than one.
// Exported for the tests, which place bytes across the slices' edges.
/** @param {number} reads */
export function sliceLengthAfter(reads) {
  return Math.min(firstSliceLength * 2 ** reads, sliceLength);
}

// A reader of the file's bytes from `start` to its end: through its stream into
// two buffers of the reader's own where `throughStream` and the file has a
// stream, or else one slice of the file at a time, each read whole, and from
// the second read on, the next slices read at the same time. Several large
// slices under way read faster than a stream read as it gives, which Firefox
// hands over 64 KiB at a time. Slices are large because each costs a browser
// a while to start. The first read asks for one slice alone: the next file is
// opened, and its first bytes peeked at, while the last is scanned. A file
// that is one slice is read whole, not as a slice, which Chromium would make
// a new file of. A larger one starts with a small slice, and each after it is
// twice the last, up to a whole one: an archive's first bytes, all that is
// asked for before it is known as one, would otherwise come 16 MiB at a time.
// Bytes cut short (the file shrank) end there. The figures that chose these
// lengths: docs/performance.md, "The page".
/**
 * @param {Readable} file
 * @param {boolean} [throughStream]  whether the file is read through its stream, where it has one
 * @returns {ByteReader}
 */
export function fileReader(file, start = 0, throughStream = streamsIntoBuffers) {
  if (throughStream) {
    const rest = start === 0 ? file : file.slice(start, file.size);
    if (rest.stream !== undefined) {
      return twoBufferReader(rest.stream());
    }
  }
  let position = start;
  let ended = false;
  let reads = 0;
  let slicesRead = 0;
  /** @type {Promise<Piece>[]} */
  const ahead = [];  // the next slices' reads, under way
  /** @returns {Piece} */
  const taken = (/** @type {ArrayBuffer} */ buffer) => {
    if (buffer.byteLength === 0) {
      ended = true;
      return { done: true, value: undefined };
    }
    return { done: false, value: new Uint8Array(buffer) };
  };
  const readSlice = () => {
    const wholeFile = position === 0 && file.size <= sliceLength;
    const end = wholeFile ? file.size : Math.min(position + sliceLengthAfter(slicesRead++), file.size);
    const part = wholeFile ? file : file.slice(position, end);
    position = end;
    const read = part.arrayBuffer().then(taken);
    read.catch(() => {});  // an error is met when the slice is taken
    return read;
  };
  const more = () => !ended && position < file.size;
  return {
    read() {
      const next = ahead.shift() ?? (more() ? readSlice() : Promise.resolve({ done: true, value: undefined }));
      reads += 1;
      while (reads > 1 && ahead.length < slicesAhead && more()) {
        ahead.push(readSlice());
      }
      return next;
    },
    cancel() {
      ended = true;
      ahead.length = 0;
      return Promise.resolve();
    },
  };
}

// A stream read as it gives makes a new buffer for each piece it hands over,
// and that takes longer than the reading itself (docs/performance.md). So the
// stream is read into two buffers in turn, one filling while the other's piece
// is scanned; 1 MiB is the scanner's block. A stream that cannot read into a
// buffer of the reader's is read as it gives.
const streamBufferLength = 2 ** 20;
// Chromium lets a worker's garbage collector take a stream whose read into a
// buffer is under way where nothing else holds it, and that read never ends
// (docs/performance.md says how it was found). Each reader is held here while
// it reads.
/** @type {Set<ReadableStreamBYOBReader>} */
const readersReading = new Set();

/**
 * @param {ReadableStream<Uint8Array>} stream
 * @returns {ByteReader}
 */
function twoBufferReader(stream) {
  /** @type {ReadableStreamBYOBReader} */
  let reader;
  try {
    reader = stream.getReader({ mode: 'byob' });
  } catch {
    return stream.getReader();
  }
  const buffers = [new ArrayBuffer(streamBufferLength), new ArrayBuffer(streamBufferLength)];
  let next = 0;
  return {
    async read() {
      const index = next;
      next = 1 - next;
      // The buffer is the stream's until the read ends, and comes back with it.
      readersReading.add(reader);
      const { done, value } = await reader.read(new Uint8Array(buffers[index])).finally(() => {
        readersReading.delete(reader);
      });
      if (value !== undefined) {
        buffers[index] = value.buffer;
      }
      return done ? { done: true, value: undefined } : { done: false, value };
    },
    cancel: () => reader.cancel(),
  };
}
