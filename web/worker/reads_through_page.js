// Opened from a file:// URL, WebKit refuses the worker's reads of a chosen
// file, which the page itself can still read: there the worker asks the page
// for each slice, and the page answers with its bytes and the file's time as
// it sees it once read. This is the worker's side of those reads.
/**
 * @typedef {import('../boundary/messages.js').PageMessage} PageMessage
 * @typedef {import('../boundary/messages.js').WorkerMessage} WorkerMessage
 * @typedef {import('./file_reader.js').Readable} Readable
 * @typedef {{ id: number, file: File }} FileSource
 */

// Chromium, known by the brand it alone tells.
const chromiumBrands = /** @type {{ userAgentData?: { brands: { brand: string }[] } }} */ (
  globalThis.navigator ?? {}).userAgentData?.brands ?? [];
const inChromium = chromiumBrands.some(({ brand }) => brand === 'Chromium');

const pageError = (/** @type {import('../boundary/messages.js').ReadError} */ { name, message }) => new DOMException(message, name);

/** @param {(message: WorkerMessage) => void} tell */
export function readsThroughPage(tell) {
  // Whether the page reads for the worker, once known. Chromium's worker reads
  // every file its page can, so there the first file is read at once rather
  // than after a read of one byte that asks: one request less before the
  // first bytes come.
  /** @type {boolean | null} */
  let pageMustRead = inChromium ? false : null;
  // Each request has a number of its own, which the page's answer carries.
  /** @type {Map<number, (answer: Extract<PageMessage, { type: 'bytes' }>) => void>} */
  const answers = new Map();
  let requests = 0;

  // The page's reads of a file, as the worker's own would be: a Blob's slice and
  // arrayBuffer, and the file's size and time, which each answer brings up to
  // date.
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
            const request = ++requests;
            const answered = /** @type {Promise<Extract<PageMessage, { type: 'bytes' }>>} */ (
              new Promise((resolve) => answers.set(request, resolve)));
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

  return {
    // The page's answer to a request.
    /** @param {Extract<PageMessage, { type: 'bytes' }>} answer */
    answer(answer) {
      const resolve = answers.get(answer.request);
      answers.delete(answer.request);
      resolve?.(answer);
    },
    get known() {
      return pageMustRead !== null;
    },
    // Finds out, with the source's first byte, whether the page must read for
    // the worker: only where the worker cannot read a file that the page can.
    // A file neither can read, gone or changed since it was chosen, tells
    // nothing: the next file asks again, where taking it for a file the worker
    // could read would leave WebKit's worker, from a file:// URL, failing
    // every file after it.
    /** @param {FileSource} source */
    async learnFrom(source) {
      if (pageMustRead !== null || source.file.size === 0) {
        return;
      }
      try {
        await source.file.slice(0, 1).arrayBuffer();
        pageMustRead = false;
      } catch {
        pageMustRead = await pageFile(source.id, source.file).slice(0, 1).arrayBuffer().then(() => true, () => null);
      }
    },
    // The file the worker reads for the source.
    /** @param {FileSource} source */
    fileFor(source) {
      return pageMustRead ? pageFile(source.id, source.file) : source.file;
    },
  };
}

/** @typedef {ReturnType<typeof readsThroughPage>} ReadsThroughPage */
