// The archive reader, web/archive/zip.js, in Node, which has the browser's Blob,
// DecompressionStream and TextDecoder (its errors as a browser's); and a file
// as the browser hands one over, which keeps account of what is asked of it.

import assert from 'node:assert/strict';
import * as fwtallyZip from '../../archive/zip.js';

export { fwtallyZip };

// Browsers fail a DecompressionStream with a TypeError, as its standard says;
// Node's fails with zlib's own error. The reader tells damaged bytes by the
// browsers' error, so here it meets theirs.
const NodeDecompressionStream = globalThis.DecompressionStream;
class BrowsersDecompressionStream {
  /** @param {CompressionFormat} format */
  constructor(format) {
    const inner = new NodeDecompressionStream(format);
    const reader = inner.readable.getReader();
    /** @type {WritableStream<BufferSource>} */
    this.writable = inner.writable;
    /** @type {ReadableStream<Uint8Array<ArrayBuffer>>} */
    this.readable = new ReadableStream({
      async pull(controller) {
        try {
          const { done, value } = await reader.read();
          if (done) {
            controller.close();
          } else {
            controller.enqueue(value);
          }
        } catch (error) {
          controller.error(new TypeError(/** @type {Error} */ (error).message));
        }
      },
      cancel: (reason) => reader.cancel(reason),
    }, { highWaterMark: 0 });
  }
}
globalThis.DecompressionStream = BrowsersDecompressionStream;

// `asked`: the bytes asked for so far, by slices and streams; `mostAtOnce`:
// the most slices' reads under way at one time. A slice outside the file fails
// at once: a browser would hand over less than was asked, and the reader would
// go on unaware.
/** @param {Uint8Array} bytes */
export function countingFile(bytes) {
  const blob = new Blob([/** @type {Uint8Array<ArrayBuffer>} */ (bytes)]);  // no test's bytes are shared
  let underWay = 0;
  const file = {
    size: blob.size,
    asked: 0,
    mostAtOnce: 0,
    /**
     * @param {number} start
     * @param {number} end
     */
    slice(start, end) {
      assert.ok(Number.isSafeInteger(start) && Number.isSafeInteger(end) && start >= 0 && start <= end &&
        end <= blob.size, `a slice from ${start} to ${end} of a file of ${blob.size} bytes`);
      const part = blob.slice(start, end);
      return { arrayBuffer: () => read(part), stream: () => stream(part) };
    },
    arrayBuffer: () => read(blob),
    stream: () => stream(blob),
  };
  /** @param {Blob} part */
  function read(part) {
    file.asked += part.size;
    file.mostAtOnce = Math.max(file.mostAtOnce, ++underWay);
    return part.arrayBuffer().finally(() => {
      underWay -= 1;
    });
  }
  // In pieces of 64 KiB, as browsers hand a file's stream over: Node's Blob
  // hands it over whole.
  /** @param {Blob} part */
  function stream(part) {
    file.asked += part.size;
    let at = 0;
    return new ReadableStream({
      async pull(controller) {
        const piece = new Uint8Array(await part.slice(at, at + 64 * 1024).arrayBuffer());
        at += piece.length;
        if (piece.length === 0) {
          controller.close();
        } else {
          controller.enqueue(piece);
        }
      },
    }, { highWaterMark: 0 });
  }
  return file;
}
