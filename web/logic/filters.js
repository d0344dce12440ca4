// Which rows the table shows: with "Only the rows that differ", those that are
// not the same as the reference; with "Only the rows whose path contains",
// those whose whole path holds the text, whatever its letters' case, as a file
// manager's filter finds files. Both together, the rows that pass both. The
// CSV and the downloads stay whole: they are made from every row.
import { sameAsReference } from './comparison.js';

/**
 * @typedef {import('./row_state.js').RowState} RowState
 * @typedef {{ onlyDiffering: boolean, pathContains: string }} Filters
 */

/** @type {Filters} */
export const noFilters = { onlyDiffering: false, pathContains: '' };

/** @param {Filters} filters */
function filtering(filters) {
  return filters.onlyDiffering || filters.pathContains !== '';
}

// Whether the row is shown under `filters`, against `reference`, comparing
// `count` versions, one a medium.
/**
 * @param {RowState} row
 * @param {RowState | null} reference
 * @param {Filters} filters
 * @param {number} count
 */
export function rowShown(row, reference, filters, count) {
  if (filters.pathContains !== '' &&
    !row.name.toLowerCase().includes(filters.pathContains.toLowerCase())) {
    return false;
  }
  return !(filters.onlyDiffering && sameAsReference(row, reference, count));
}

// What the table says of the rows it shows: nothing where it shows them all.
/**
 * @param {number} shown
 * @param {number} total
 * @param {Filters} filters
 */
export function shownCountText(shown, total, filters) {
  return filtering(filters) ? `${shown} of ${total} rows shown` : '';
}
