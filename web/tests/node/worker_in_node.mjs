// The scan worker's reading run in Node, as the worker runs it in a browser
// but for the page's reads for WebKit: its queue and its reading of each
// source, with the page's own scanner.

import { sourceQueue } from '../../worker/source_queue.js';
import { sourceReading } from '../../worker/source_reading.js';

/**
 * @typedef {import('../../boundary/messages.js').WorkerMessage} WorkerMessage
 * @typedef {Extract<WorkerMessage, { type: 'finished' }>} Finished
 */

// The worker's reading with `scanner` over `batches`, each of files chosen in
// one go, with every message it tells; `onTell` sees each as it is told, and
// may cancel.
/**
 * @param {import('../../worker/scanner.js').Scanner} scanner
 * @param {File[][]} batches
 * @param {(message: WorkerMessage, queue: import('../../worker/source_queue.js').SourceQueue) => void} [onTell]
 */
export async function readInWorker(scanner, batches, onTell = () => {}) {
  const queue = sourceQueue();
  /** @type {WorkerMessage[]} */
  const told = [];
  const ids = batches.flat().map((_, index) => index + 1);
  /** @type {() => void} */
  let allEnded = () => {};
  const ended = new Set();
  /** @type {Map<number, number>} */
  const memberCounts = new Map();
  const ending = /** @type {Promise<void>} */ (new Promise((resolve) => {
    allEnded = resolve;
  }));
  /** @param {WorkerMessage} message */
  const tell = (message) => {
    told.push(message);
    // A source ends with its own end, or its last member's.
    if (message.type === 'members') {
      memberCounts.set(message.id, message.paths.length);
    } else if (message.type === 'finished' &&
      (message.member === null || message.member === (memberCounts.get(message.id) ?? 0) - 1)) {
      ended.add(message.id);
    } else if (message.type === 'members-cancelled' || message.type === 'no-members') {
      ended.add(message.id);
    } else if (message.type === 'cancelled') {
      message.ids.forEach((id) => ended.add(id));
    }
    onTell(message, queue);
    if (ended.size === ids.length) {
      allEnded();
    }
  };
  const files = { known: true, learnFrom: async () => {}, fileFor: (/** @type {{ file: File }} */ source) => source.file };
  // A turn at every piece, so that a cancel told meanwhile is heard at once.
  const turn = () => /** @type {Promise<void>} */ (new Promise((resolve) => setImmediate(resolve)));
  sourceReading({ scanner, tell, isCancelled: queue.isCancelled, files, turn }).readQueue(queue);
  let id = 0;
  batches.forEach((files, index) => queue.add(index + 1, files.map((file) => ({ id: ++id, file }))));
  await ending;
  return told;
}


/** @param {WorkerMessage[]} told */
export const finishedOf = (told) => /** @type {Finished[]} */ (told.filter((message) => message.type === 'finished'));
