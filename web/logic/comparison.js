// Which versions differ from the reference row's. Only what was read is
// compared: a row whose reading stopped part-way, or goes on still, holds the
// versions found so far (none, where the image could not be opened or was too
// short), and only a row read to its end says that a version is not there.

/** @typedef {import('./row_state.js').RowState} RowState */

/** @param {RowState} row */
export function readToItsEnd(row) {
  return row.phase.phase === 'finished' && row.phase.status.name === 'success';
}

/**
 * @param {RowState} row
 * @param {number} index
 */
function versionOf(row, index) {
  return row.versions[index]?.text ?? null;
}

/**
 * @param {RowState} row
 * @param {number} index
 */
function comparable(row, index) {
  return readToItsEnd(row) || versionOf(row, index) !== null;
}

// Whether the row's version at `index` differs from the reference's. A version
// where the reference has none differs, and so does none where it has one.
/**
 * @param {RowState} row
 * @param {RowState | null} reference
 * @param {number} index
 */
export function differs(row, reference, index) {
  return reference !== null && row !== reference && comparable(row, index) && comparable(reference, index) &&
    versionOf(row, index) !== versionOf(reference, index);
}

// The row compared with: the one chosen, or else the first read to its end,
// where there are two rows or more.
/**
 * @template {RowState} Row
 * @param {Row[]} rows
 * @param {Row | null} chosen
 */
export function referenceRow(rows, chosen) {
  return rows.length >= 2 ? chosen ?? rows.find(readToItsEnd) ?? null : null;
}

// Whether the row is known to hold what the reference holds: read to its end,
// with no version that differs. Such rows are what "only the rows that
// differ" leaves out; a row still read, or one that failed, may yet differ.
/**
 * @param {RowState} row
 * @param {RowState | null} reference
 * @param {number} count  the versions compared, one a medium
 */
export function sameAsReference(row, reference, count) {
  if (reference === null || row === reference || !readToItsEnd(row)) {
    return false;
  }
  for (let index = 0; index < count; ++index) {
    if (differs(row, reference, index)) {
      return false;
    }
  }
  return true;
}
