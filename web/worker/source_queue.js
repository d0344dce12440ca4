// The worker's sources not yet read, in the order sent, and Cancel: a cancel
// ends every batch up to its own, those queued and the one being read.

/**
 * A source as the worker keeps it: its batch, and once its reading starts, the
 * file it reads and its reader (source_reading.js).
 * @typedef {import('../boundary/messages.js').Source & { batch: number, opened?: import('./source_reading.js').Opened }} QueuedSource
 */

export function sourceQueue() {
  /** @type {QueuedSource[]} */
  const queue = [];
  /** @type {(() => void) | null} */
  let wake = null;  // the reading loop, waiting for sources
  let batchesCancelled = 0;

  /** @param {QueuedSource} source */
  const isCancelled = (source) => source.batch <= batchesCancelled;

  return {
    isCancelled,
    /**
     * @param {number} batch
     * @param {import('../boundary/messages.js').Source[]} sources
     */
    add(batch, sources) {
      queue.push(...sources.map((source) => ({ ...source, batch })));
      wake?.();
      wake = null;
    },
    /** @param {number} batch */
    cancel(batch) {
      batchesCancelled = Math.max(batchesCancelled, batch);
    },
    // Waits for a source. Answers the sources cancelled at the queue's head, all
    // of them, to be told in one message (a thousand told one by one kept the
    // page busy for a while after Cancel); or else the next source to read, and
    // the one after it, which may be opened meanwhile.
    /** @returns {Promise<{ cancelled: QueuedSource[] } | { source: QueuedSource, following: QueuedSource | undefined }>} */
    async next() {
      if (queue.length === 0) {
        await /** @type {Promise<void>} */ (new Promise((resolve) => {
          wake = resolve;
        }));
      }
      /** @type {QueuedSource[]} */
      const cancelled = [];
      while (queue.length > 0 && isCancelled(queue[0])) {
        cancelled.push(/** @type {QueuedSource} */ (queue.shift()));
      }
      if (cancelled.length > 0) {
        return { cancelled };
      }
      return { source: /** @type {QueuedSource} */ (queue.shift()), following: queue[0] };
    },
  };
}

/** @typedef {ReturnType<typeof sourceQueue>} SourceQueue */
