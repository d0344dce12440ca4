// How the page hands chosen sources to the reading worker, and Cancel. A
// browser takes a while to hand a file to a worker, a long task for many in one
// message (docs/performance.md): they are sent a few at a time, each few in a
// task of its own, so that the page answers meanwhile. The first few go at
// once, for the worker to start on them while the rows are drawn. Each task
// queues the next, not all at once: a browser runs tasks in the order they
// were queued, and the worker's first ends would wait behind every send
// (docs/performance.md has the figures). Cancel ends every batch chosen before
// it: the worker drops what it was sent, and what is not sent yet is dropped
// here.

/**
 * @typedef {import('../boundary/messages.js').PageMessage} PageMessage
 * @typedef {import('../boundary/messages.js').Source} Source
 */

// Sources sent to the reading worker in one message.
const sourcesPerMessage = 10;

/**
 * @param {{
 *   send: (message: PageMessage) => void,
 *   dropped: (ids: number[]) => void,
 *   later: (task: () => void) => void,
 * }} how  `dropped` is told the sources cancelled before they were sent;
 *   `later` runs a task of its own
 */
export function sourceSending({ send, dropped, later }) {
  let batchesChosen = 0;
  let batchesCancelled = 0;
  return {
    /** @param {Source[]} sources */
    sendAll(sources) {
      const batch = ++batchesChosen;
      const sendFrom = (/** @type {number} */ at) => {
        if (batch <= batchesCancelled) {
          dropped(sources.slice(at).map(({ id }) => id));
          return;
        }
        send({ type: 'sources', batch, sources: sources.slice(at, at + sourcesPerMessage) });
        const next = at + sourcesPerMessage;
        if (next < sources.length) {
          later(() => sendFrom(next));
        }
      };
      sendFrom(0);
    },
    cancel() {
      batchesCancelled = batchesChosen;
      send({ type: 'cancel', batch: batchesCancelled });
    },
  };
}
