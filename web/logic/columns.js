// The table's columns, defined once: in order, each one's header, how it takes
// its width in the table's grid (null where it is not a column of the table)
// and its field in the CSV (null where it has none). The table's headers and
// grid and the CSV follow this list. A column the table has no view of its
// own for shows its field's text; a new column is an entry here, and where it
// needs something only the worker knows, a field of the worker's message.
import { statusText } from './row_state.js';

/**
 * The file column takes what the others leave, and no less than its narrowest;
 * each other column the width of the widest it holds (the table measures it),
 * and at most its widest, past which its text wraps.
 * @typedef {{ fills: true, narrowestRem: number } | { fills: false, widestRem: number }} Width
 * @typedef {import('./row_state.js').RowState} RowState
 * @typedef {{
 *   name: string,
 *   header: string,
 *   width: Width | null,
 *   field: ((row: RowState) => string) | null,
 * }} Column
 */

// A version is a few characters, and at most 24 (six bytes, each as \xHH).
const versionWidest = 16;
// The file names' least, below which the table scrolls sideways and they stay
// in view: two lines for a name of 40 characters.
const fileNarrowest = 16;
// A status with a reason wraps rather than take the file names' room.
const statusWidest = 16;

/**
 * @param {number} widestRem
 * @returns {Width}
 */
const fitsContent = (widestRem) => ({ fills: false, widestRem });

// `labels` are the tool's, "CD-R" to "DVD+R9": a version's column each, and
// the CSV has each version's offset after the status.
/**
 * @param {string[]} labels
 * @returns {Column[]}
 */
export function columnsFor(labels) {
  return [
    { name: 'file', header: 'File', width: { fills: true, narrowestRem: fileNarrowest }, field: (row) => row.name },
    ...labels.map((label, index) => ({
      name: 'version', header: label, width: fitsContent(versionWidest),
      field: (/** @type {RowState} */ row) => row.versions[index]?.text ?? '',
    })),
    { name: 'status', header: 'Status', width: fitsContent(statusWidest), field: statusText },
    ...labels.map((label, index) => ({
      name: 'offset', header: label + ' offset', width: null,
      field: (/** @type {RowState} */ row) => row.versions[index]?.offset ?? '',
    })),
    { name: 'output', header: 'Output', width: fitsContent(8), field: null },
  ];
}

/** @param {Column[]} columns */
export function tableColumns(columns) {
  return columns.filter((column) => column.width !== null);
}

// The table's grid, from the widths its cells need (in rem, one a column of
// the table, the filling one's unused): each column's width, and the narrowest
// the table can be, below which it scrolls sideways.
/**
 * @param {Column[]} columns
 * @param {number[]} neededRem
 */
export function gridOf(columns, neededRem) {
  // In hundredths of a rem, rounded up, so that the sum is exact and no text is cut.
  const rounded = (/** @type {number} */ rem) => Math.ceil(rem * 100) / 100;
  const widths = tableColumns(columns).map((column, index) => {
    const width = /** @type {Width} */ (column.width);
    if (width.fills) {
      return { rule: `minmax(${width.narrowestRem}rem, 1fr)`, least: width.narrowestRem };
    }
    const least = rounded(Math.min(neededRem[index], width.widestRem));
    return { rule: `${least}rem`, least };
  });
  return {
    template: widths.map((width) => width.rule).join(' '),
    narrowest: `${rounded(widths.reduce((sum, width) => sum + width.least, 0))}rem`,
  };
}
