// The reading side of the page: a worker of its own reads each chosen image, or
// each member of an archive, and scans it, so that the page's thread does
// nothing for each byte and stays as quick to answer as it is idle. When the
// page's thread took each piece and sent it on in blocks, that work, on two
// processors, took time the browser's own reading needed.
//
// What the page and the worker send each other is typed in messages.js. The
// page sends sources in the order chosen, and Cancel; the worker tells the
// tool's labels and statuses, then what becomes of each source and its
// members, in order (source_reading.js), in batches of messages. The scan is fed whatever the image's
// size from one input block, so the bytes in flight are the same for every
// image.
import createFwtally from 'fwtally-scanner';
import { messageBatches } from '../logic/message_batches.js';
import { readsThroughPage } from './reads_through_page.js';
import { scannerOf } from './scanner.js';
import { sourceQueue } from './source_queue.js';
import { sourceReading } from './source_reading.js';

/**
 * @typedef {import('../boundary/messages.js').PageMessage} PageMessage
 * @typedef {import('../boundary/messages.js').WorkerMessage} WorkerMessage
 */

// Blocks scanned before the first image, for the scanner's code to be made fast.
const warmUpBlocks = 16;
// The reading gives the worker's event loop a turn at least this often, so that
// Cancel is heard: an archive's pieces, read on from one slice, may all come
// without a break.
const longestTurn = 50;

// Messages go to the page in batches (logic/message_batches.js), but for the
// asks for bytes the worker waits for, and the first row's end after a
// choice, which the page shows at once. Row updates show no more often than
// this anyway.
const batchInterval = 50;
let firstEndDue = false;
const batches = messageBatches({
  post: (/** @type {WorkerMessage[]} */ messages) => postMessage(messages),
  now: () => performance.now(),
  later: (task, milliseconds) => setTimeout(task, milliseconds),
  interval: batchInterval,
});

/** @param {WorkerMessage} message */
function tell(message) {
  const firstEnd = firstEndDue && message.type === 'finished';
  firstEndDue &&= !firstEnd;
  batches.tell(message, firstEnd || message.type === 'bytes' || message.type === 'tool');
}

// A turn through a message to itself, which a browser runs at once, where a
// timer's may wait 4 ms or more.
const turns = new MessageChannel();
/** @type {(() => void)[]} */
const waitingForTurn = [];
turns.port1.onmessage = () => waitingForTurn.shift()?.();
let lastTurn = performance.now();

/** @returns {Promise<void> | null} */
function turn() {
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

const queue = sourceQueue();
const files = readsThroughPage(tell);

onmessage = (/** @type {MessageEvent<PageMessage>} */ event) => {
  const request = event.data;
  switch (request.type) {
    case 'sources':
      firstEndDue = true;
      queue.add(request.batch, request.sources);
      break;
    case 'cancel':
      queue.cancel(request.batch);
      break;
    case 'bytes':
      files.answer(request);
      break;
    default:
      throw new Error(`the scan worker was sent ${event.data.type}`);
  }
};

createFwtally().then((module) => {
  const scanner = scannerOf(module);
  scanner.warmUp(warmUpBlocks);
  tell({ type: 'tool', tool: scanner.tool });
  sourceReading({ scanner, tell, isCancelled: queue.isCancelled, files, turn }).readQueue(queue);
});
