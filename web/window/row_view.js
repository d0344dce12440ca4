// A row of the table as the page shows it: made from the row's state when the
// row comes into view, brought up to date while it is in view, and dropped
// when it leaves. Its cells are drawn by their columns' kinds (cells.js).
import { newRowState } from '../logic/row_state.js';
import { folderOf } from '../logic/shown.js';
import { appendPath, makeCell, markCells, showCells, startCells } from './cells.js';

/**
 * @typedef {import('../logic/columns.js').TableColumn} TableColumn
 * @typedef {import('../logic/row_state.js').RowState} RowState
 * A row's state; the elements that show it while it is in view, if it is;
 * `heading`, the folder named above it, if any, and `height`, the pixels it
 * took when last in view (0 for none yet).
 * @typedef {RowState & { view: View | null, heading: string | null, height: number }} Row
 * @typedef {{
 *   element: HTMLTableRowElement,
 *   cells: HTMLElement[],
 *   headingCell: HTMLElement | null,
 *   heading: string | null,
 * }} View
 * `heading` is the folder the view names above the row.
 */

// A row's state, out of view.
/**
 * @param {string} name
 * @returns {Row}
 */
export function newRow(name) {
  return { ...newRowState(name), view: null, heading: null, height: 0 };
}

// A row as it starts, but for its name: rows are copies of it, which a browser
// makes far faster than the same elements one by one.
/** @param {TableColumn[]} columns */
export function rowTemplate(columns) {
  const element = document.createElement('tr');
  element.setAttribute('role', 'row');
  element.append(...columns.map(makeCell));
  return element;
}

// The row's view, made from the template and showing the row's state, marked
// against `reference`.
/**
 * @param {Row} row
 * @param {Row | null} reference
 * @param {HTMLTableRowElement} template
 * @param {TableColumn[]} columns
 */
export function makeView(row, reference, template, columns) {
  const element = /** @type {HTMLTableRowElement} */ (template.cloneNode(true));
  const cells = /** @type {HTMLElement[]} */ ([...element.children]);
  startCells(cells, row, columns);
  element.classList.toggle('in-folder', folderOf(row.name) !== '');
  row.view = { element, cells, headingCell: null, heading: null };
  showRow(row, columns);
  markRow(row, reference, columns);
  return row.view;
}

// Brings the row's view, if it has one, up to date with its state.
/**
 * @param {Row} row
 * @param {TableColumn[]} columns
 */
export function showRow(row, columns) {
  const { view } = row;
  if (view === null) {
    return;  // shown once it comes into view
  }
  const { element, cells } = view;
  showCells(cells, row, columns);
  element.dataset.bytesRead = String(row.bytesRead);
  const { phase } = row;
  element.classList.toggle('cancelled', phase.phase === 'cancelled');
  if (phase.phase === 'finished' && element.dataset.exitStatus === undefined) {
    element.dataset.exitStatus = String(phase.status.code);
    element.classList.toggle('failed', phase.status.name !== 'success');
  }
  showHeading(view, row.heading);
}

// The line above the row that names its folder, across the table; the row's
// own name holds the folder for screen readers.
/**
 * @param {View} view
 * @param {string | null} folder
 */
function showHeading(view, folder) {
  if (view.heading === folder) {
    return;
  }
  view.headingCell?.remove();
  view.headingCell = null;
  view.heading = folder;
  if (folder !== null) {
    const heading = document.createElement('td');
    heading.className = 'folder-heading';
    heading.setAttribute('aria-hidden', 'true');
    appendPath(heading, folder);
    view.element.prepend(heading);
    view.headingCell = heading;
  }
}

// Marks the row's view, if it has one, against the reference: the reference
// row itself, and each version that differs from the reference's.
/**
 * @param {Row} row
 * @param {Row | null} reference
 * @param {TableColumn[]} columns
 */
export function markRow(row, reference, columns) {
  const { view } = row;
  if (view === null) {
    return;  // marked once it comes into view
  }
  if (view.element.classList.contains('reference') !== (row === reference)) {
    view.element.classList.toggle('reference', row === reference);
  }
  markCells(view.cells, row, reference, columns);
}
