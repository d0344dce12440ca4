// The worker's messages to the page, in batches: a message costs both threads
// a good deal more than the little it carries, and an archive of ten thousand
// small members would otherwise send two a member. The first message after a
// quiet spell goes at once, so that the first row shows without waiting; those
// that follow within `interval` milliseconds go together at its end, and an
// urgent one (a read the worker waits for) at once, after those before it.
// The clock and the timer are the caller's, as performance.now() and
// setTimeout give them.

/**
 * @template Message
 * @param {{
 *   post: (messages: Message[]) => void,
 *   now: () => number,
 *   later: (task: () => void, milliseconds: number) => void,
 *   interval: number,
 * }} how
 */
export function messageBatches({ post, now, later, interval }) {
  /** @type {Message[]} */
  let waiting = [];
  let lastPosted = -Infinity;
  let due = false;

  function flush() {
    due = false;
    if (waiting.length > 0) {
      const messages = waiting;
      waiting = [];
      lastPosted = now();
      post(messages);
    }
  }

  return {
    /**
     * @param {Message} message
     * @param {boolean} [urgent]
     */
    tell(message, urgent = false) {
      waiting.push(message);
      const sinceLast = now() - lastPosted;
      if (urgent || (sinceLast >= interval && !due)) {
        flush();
      } else if (!due) {
        due = true;
        later(flush, interval - sinceLast);
      }
    },
  };
}
