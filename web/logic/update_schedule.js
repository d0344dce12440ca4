// When the table is brought up to date while images are read: a few times a
// second, less often the more rows there are, and never within a quiet spell
// after rows are added, but for the first row to end after them, which shows
// at once. The reading's end shows at once too (the caller's). The clock is
// the caller's: times are milliseconds, as performance.now() gives them. Why
// these figures: docs/performance.md, "The table brought up to date".

// At most once in this many milliseconds a row, but not more often than ten
// times a second, and at least once in 500 ms: a few rows show progress ten
// times a second, a thousand twice. Each update also costs the browser a
// render, which its reading of the next file may wait for, WebKit's most.
export const intervalPerRow = 2;
export const shortestInterval = 100;
export const longestInterval = 500;
// Once rows are added, no update for this long: a read that ends sooner shows
// its end alone, and the browser's reading waits for no render of progress
// that would not have looked like progress anyway.
export const quietAfterRowsAdded = 300;

export function updateSchedule() {
  let lastUpdate = -Infinity;
  let quietUntil = -Infinity;
  let firstEndDue = false;
  return {
    // When the next update is due, in a table of `rowCount` rows.
    /** @param {number} rowCount */
    dueAt(rowCount) {
      const interval = Math.min(longestInterval, Math.max(shortestInterval, intervalPerRow * rowCount));
      return Math.max(lastUpdate + interval, quietUntil);
    },
    // An update made at `now`, with the rows added since the last, if any.
    /**
     * @param {number} now
     * @param {boolean} rowsAdded
     */
    updated(now, rowsAdded) {
      lastUpdate = now;
      if (rowsAdded) {
        quietUntil = now + quietAfterRowsAdded;
      }
    },
    // Rows were added: the first of them all to end shows at once.
    rowsAdded() {
      firstEndDue = true;
    },
    // A row ended (not cancelled): whether it is the first since rows were
    // added, to show at once, quiet or not.
    rowEnded() {
      const atOnce = firstEndDue;
      firstEndDue = false;
      return atOnce;
    },
  };
}

/** @typedef {ReturnType<typeof updateSchedule>} UpdateSchedule */
