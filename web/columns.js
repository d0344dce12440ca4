// The table's columns, defined once: in order, each one's header, its width
// in the table's grid (null where it is not a column of the table) and its
// field in the CSV (null where it has none). The table's headers and grid and
// the CSV follow this list. A column the table has no view of its own for
// shows its field's text; a new column is an entry here, and where it needs
// something only the worker knows, a field of the worker's message.
import { statusText } from './row_state.js';

/**
 * @typedef {import('./row_state.js').RowState} RowState
 * @typedef {{
 *   name: string,
 *   header: string,
 *   width: { rule: string, narrowestRem: number } | null,
 *   field: ((row: RowState) => string) | null,
 * }} Column
 */

/**
 * @param {string} rule
 * @param {number} narrowestRem  the least the rule gives it
 */
const width = (rule, narrowestRem) => ({ rule, narrowestRem });

// `labels` are the tool's, "CD-R" to "DVD+R9": a version's column each, and
// the CSV has each version's offset after the status.
/**
 * @param {string[]} labels
 * @returns {Column[]}
 */
export function columnsFor(labels) {
  return [
    { name: 'file', header: 'File', width: width('minmax(9rem, 5fr)', 9), field: (row) => row.name },
    ...labels.map((label, index) => ({
      name: 'version', header: label, width: width('5.5rem', 5.5),
      field: (/** @type {RowState} */ row) => row.versions[index]?.text ?? '',
    })),
    { name: 'status', header: 'Status', width: width('minmax(8rem, 2fr)', 8), field: statusText },
    ...labels.map((label, index) => ({
      name: 'offset', header: label + ' offset', width: null,
      field: (/** @type {RowState} */ row) => row.versions[index]?.offset ?? '',
    })),
    { name: 'output', header: 'Output', width: width('6rem', 6), field: null },
  ];
}

/** @param {Column[]} columns */
export function tableColumns(columns) {
  return columns.filter((column) => column.width !== null);
}

// The table's grid: each column's width rule, and the narrowest the table can
// be, below which it scrolls sideways.
/** @param {Column[]} columns */
export function gridOf(columns) {
  const widths = tableColumns(columns).map((column) => /** @type {NonNullable<Column['width']>} */ (column.width));
  return {
    template: widths.map((column) => column.rule).join(' '),
    narrowest: widths.reduce((sum, column) => sum + column.narrowestRem, 0) + 'rem',
  };
}
