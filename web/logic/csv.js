// The table as CSV, as RFC 4180 has it: a field with a comma, a quote or a line
// break is quoted, its quotes doubled; lines end with CR LF.

/**
 * @typedef {import('./columns.js').Column} Column
 * @typedef {import('./row_state.js').RowState} RowState
 */

/** @param {string} text */
export function csvField(text) {
  return /[",\r\n]/.test(text) ? '"' + text.replaceAll('"', '""') + '"' : text;
}

// The header, then a line for each row, of the columns that have a field.
/**
 * @param {Column[]} columns
 * @param {RowState[]} rows
 */
export function tableAsCsv(columns, rows) {
  const fields = columns.filter((column) => column.field !== null);
  const lines = [fields.map((column) => column.header),
    ...rows.map((row) => fields.map((column) => /** @type {NonNullable<Column['field']>} */ (column.field)(row)))];
  return lines.map((line) => line.map(csvField).join(',') + '\r\n').join('');
}
