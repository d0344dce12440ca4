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
 * and at most its widest, past which its text wraps or is cut short. A column
 * that `yields` takes no more than the file names leave it, once each name
 * has its one line, and no less than its least.
 * @typedef {{ fills: true, narrowestRem: number }
 *   | { fills: false, widestRem: number, yields: null | { leastRem: number } }} Width
 * @typedef {import('./row_state.js').RowState} RowState
 * @typedef {(row: RowState) => string} Field
 * Each kind of column, which the table draws and measures in its own way:
 * a medium's version and its offset are the `medium`th label's.
 * @typedef {{ kind: 'file', header: string, width: Width, field: Field }
 *   | { kind: 'version', medium: number, header: string, width: Width, field: Field }
 *   | { kind: 'status', header: string, width: Width, field: Field }
 *   | { kind: 'offset', medium: number, header: string, width: null, field: Field }
 *   | { kind: 'output', header: string, width: Width, field: null }} Column
 * @typedef {Exclude<Column, { width: null }>} TableColumn
 * @typedef {TableColumn['kind']} TableColumnKind
 */

// A version is a few characters, and at most 24 (six bytes, each as \xHH).
const versionWidest = 16;
// The file names' least, below which the table scrolls sideways and they stay
// in view: two lines for a name of 40 characters.
const fileNarrowest = 16;
// A status with a reason is cut short rather than take the file names' room;
// where they leave room, it fits the ordinary ones, up to "No version markers".
const statusWidest = 16;
const statusLeast = 5;
// What a file name's cell holds beside its name: its padding, the room for
// the reference's mark and the indent under a folder's heading.
const nameSpareRem = 3;

/**
 * @param {number} widestRem
 * @returns {Width}
 */
const fitsContent = (widestRem) => ({ fills: false, widestRem, yields: null });

// `labels` are the tool's, "CD-R" to "DVD+R9": a version's column each, and
// the CSV has each version's offset after the status.
/**
 * @param {string[]} labels
 * @returns {Column[]}
 */
export function columnsFor(labels) {
  return [
    { kind: 'file', header: 'File', width: { fills: true, narrowestRem: fileNarrowest }, field: (row) => row.name },
    ...labels.map((label, medium) => ({
      kind: /** @type {const} */ ('version'), medium, header: label, width: fitsContent(versionWidest),
      field: (/** @type {RowState} */ row) => row.versions[medium]?.text ?? '',
    })),
    { kind: 'status', header: 'Status', width: { fills: false, widestRem: statusWidest, yields: { leastRem: statusLeast } },
      field: statusText },
    ...labels.map((label, medium) => ({
      kind: /** @type {const} */ ('offset'), medium, header: label + ' offset', width: null,
      field: (/** @type {RowState} */ row) => row.versions[medium]?.offset ?? '',
    })),
    { kind: 'output', header: 'Output', width: fitsContent(8), field: null },
  ];
}

/**
 * @param {Column[]} columns
 * @returns {TableColumn[]}
 */
export function tableColumns(columns) {
  return columns.flatMap((column) => (column.width === null ? [] : [column]));
}

// The table's grid, from the widths its cells need (in rem, one a column of
// the table, the filling one's its longest file name's) and the room the table
// has: each column's width, and the narrowest the table can be, below which it
// scrolls sideways.
/**
 * @param {Column[]} columns
 * @param {number[]} neededRem
 * @param {number} roomRem
 */
export function gridOf(columns, neededRem, roomRem) {
  // In hundredths of a rem, rounded up, so that the sum is exact and no text is cut.
  const rounded = (/** @type {number} */ rem) => Math.ceil(rem * 100) / 100;
  const shown = tableColumns(columns);
  const fitted = shown.map(({ width }, index) => (width.fills ? 0 : rounded(Math.min(neededRem[index], width.widestRem))));
  // The room the yielding columns share: what the names and the others leave.
  const names = shown.reduce((sum, { width }, index) =>
    (width.fills ? sum + Math.max(width.narrowestRem, neededRem[index] + nameSpareRem) : sum), 0);
  const others = shown.reduce((sum, { width }, index) => (width.fills || width.yields ? sum : sum + fitted[index]), 0);
  const yielding = shown.filter(({ width }) => !width.fills && width.yields !== null).length;
  const left = (roomRem - names - others) / Math.max(yielding, 1);
  const widths = shown.map(({ width }, index) => {
    if (width.fills) {
      return { rule: `minmax(${width.narrowestRem}rem, 1fr)`, least: width.narrowestRem };
    }
    const least = width.yields === null ? fitted[index]
      : Math.max(Math.min(fitted[index], width.yields.leastRem), Math.min(fitted[index], Math.floor(left * 100) / 100));
    return { rule: `${least}rem`, least };
  });
  return {
    template: widths.map((width) => width.rule).join(' '),
    narrowest: `${rounded(widths.reduce((sum, width) => sum + width.least, 0))}rem`,
  };
}
