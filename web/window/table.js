// The table of rows: each image's versions, the offset of each version's
// marker, its status and a download of what fwtally prints for it; the marks
// of versions that differ from the reference row's; and the table as CSV.
// Here the table's state is kept, in one object, and tied to the page's
// controls. What each row holds and says is in logic/row_state.js, which
// versions differ in logic/comparison.js, which rows are shown in
// logic/filters.js, when the table is brought up to date in
// logic/update_schedule.js; how a row is drawn in row_view.js and its cells
// in cells.js, how wide the columns are in column_fit.js, and which rows are
// in the page in row_window.js.
//
// Each row's state is kept apart from the table, which shows it a few times a
// second: doing that for each block read would cost more than reading. Only
// the rows in view that changed are brought up to date, and marked again
// unless the reference itself changed, so that a version found or a status
// set costs the same in a table of ten thousand rows as in one of two.
import { columnsFor, tableColumns } from '../logic/columns.js';
import { referenceRow } from '../logic/comparison.js';
import { tableAsCsv } from '../logic/csv.js';
import { noFilters, rowShown, shownCountText } from '../logic/filters.js';
import { bytesOf, statusOf } from '../logic/row_state.js';
import { headingAbove } from '../logic/shown.js';
import { updateSchedule } from '../logic/update_schedule.js';
import { columnMeasure, noColumnWidths } from './column_fit.js';
import { pageElement } from './page_element.js';
import { followView, newRowWindow, placeWindow, rowOfElement } from './row_window.js';
import { makeChoices, noChoices, stopChoices } from './reference_choices.js';
import { makeView, markRow, newRow, rowTemplate, showRow } from './row_view.js';

/**
 * @typedef {import('../boundary/messages.js').Tool} Tool
 * @typedef {import('../logic/columns.js').Column} Column
 * @typedef {import('../logic/columns.js').TableColumn} TableColumn
 * @typedef {import('./row_view.js').Row} Row
 */

const state = pageElement('state', HTMLElement);
const headerRow = pageElement('header-row', HTMLTableRowElement);
const resultsTable = pageElement('results', HTMLTableElement);
const tableBody = resultsTable.tBodies[0];
const referenceChoice = pageElement('reference', HTMLSelectElement);
const onlyDiffering = pageElement('only-differing', HTMLInputElement);
const pathFilter = pageElement('path-filter', HTMLInputElement);
const shownCount = pageElement('shown-count', HTMLElement);
const csvLink = pageElement('csv', HTMLAnchorElement);

// What the tool gives the table, once its scanner is there: its statuses, the
// columns (those of the CSV, and those the table shows), a row as it starts,
// and the measure of the columns' texts.
/** @type {Tool} */
let tool = { labels: [], statuses: [] };
/** @type {Column[]} */
let columns = [];
/** @type {TableColumn[]} */
let shownColumns = [];
let template = document.createElement('tr');
/** @type {import('./column_fit.js').ColumnMeasure | null} */
let measure = null;

// All the table holds of what was chosen since the page opened or was last
// cleared, in one place, so that Clear empties it whole.
function newTableState() {
  return {
    /** @type {Row[]} */
    rows: [],  // each image's row, in table order
    /** @type {Row | null} */
    chosenReference: null,  // the row chosen under "Compare with", if any
    /** @type {Row | null} */
    shownReference: null,  // the reference the rows are marked against
    filters: { ...noFilters },
    imagesPending: 0,  // as the state line shows it with the table
    /** @type {Set<Row>} */
    changedRows: new Set(),  // rows whose state the table does not show yet
    rowsAddedOrRemoved: false,  // since "Compare with" was last made
    choices: noChoices(),  // under "Compare with"
    window: newRowWindow(),  // the rows shown, and those in the page
    widths: measure?.start() ?? noColumnWidths(),
    // When the table is brought up to date: logic/update_schedule.js. Rows
    // added within a quiet spell, an archive's members, show at once, but the
    // state line and the choices under "Compare with" wait for its end too:
    // an update for them mid-read is a render that WebKit's reading waits for.
    schedule: updateSchedule(),
    /** @type {ReturnType<typeof setTimeout> | null} */
    tableUpdate: null,  // the timer of the update due, if any
    /** @type {string | null} */
    csvAddress: null,
  };
}

let table = newTableState();

// The table's columns, with the tool's labels.
/** @param {Tool} scannersTool */
export function showTool(scannersTool) {
  tool = scannersTool;
  columns = columnsFor(tool.labels);
  shownColumns = tableColumns(columns);
  headerRow.replaceChildren(...shownColumns.map((column) => {
    const header = document.createElement('th');
    header.scope = 'col';
    header.setAttribute('role', 'columnheader');
    header.className = column.kind;
    header.textContent = column.header;
    return header;
  }));
  template = rowTemplate(shownColumns);
  measure = columnMeasure(headerRow, columns);
  table.widths = measure.start();
  measure.setGrid(table.widths, resultsTable);
}

// Empties the table, "Compare with", both filters and the count, and forgets
// the CSV: the table as the page opened with it, its columns as wide as their
// headers alone.
export function clearTable() {
  clearTimeout(table.tableUpdate ?? undefined);
  stopChoices(table.choices, referenceChoice);
  if (table.csvAddress !== null) {
    URL.revokeObjectURL(table.csvAddress);
  }
  table = newTableState();
  tableBody.replaceChildren();
  tableBody.removeAttribute('style');
  resultsTable.removeAttribute('aria-rowcount');
  referenceChoice.replaceChildren();
  referenceChoice.disabled = true;
  onlyDiffering.checked = false;
  pathFilter.value = '';
  shownCount.textContent = '';
  state.textContent = '';
  csvLink.href = '#';
  measure?.setGrid(table.widths, resultsTable);
}

// The count of images still to read, which the state line shows with the table.
/** @param {number} count */
export function setImagesPending(count) {
  table.imagesPending = count;
}

// The columns widened for what the row shows, on screen or not.
/** @param {Row} row */
const fitRow = (row) => measure?.fitRow(table.widths, row);

// A row's view, as it comes into view.
/** @param {Row} row */
const viewOf = (row) => makeView(row, table.shownReference, template, shownColumns);

// The rows the filters leave, each with the folder named above it where it
// differs from the row shown before's, counted; and those in view put in the
// page.
/** @param {Row | null} reference */
function placeRows(reference) {
  /** @type {Row[]} */
  const shown = [];
  /** @type {string | null} */
  let nameBefore = null;
  for (const row of table.rows) {
    if (!rowShown(row, reference, table.filters, tool.labels.length)) {
      continue;
    }
    const heading = headingAbove(row.name, nameBefore);
    if (heading !== row.heading) {
      row.heading = heading;
      row.height = 0;  // measured again, with its heading or without
      showRow(row, shownColumns);
    }
    shown.push(row);
    nameBefore = row.name;
  }
  table.window.shown = shown;
  const rowCount = String(shown.length + 1);  // the header's row too
  if (resultsTable.getAttribute('aria-rowcount') !== rowCount) {
    resultsTable.setAttribute('aria-rowcount', rowCount);
  }
  const count = shownCountText(shown.length, table.rows.length, table.filters);
  // Set only when it changes: a screen reader may say it again each time it is set.
  if (shownCount.textContent !== count) {
    shownCount.textContent = count;
  }
  placeWindow(table.window, tableBody, viewOf);
}

// Rows for `names`, in one piece: at the end of the table, or in place of the
// row `replaced`, which goes.
/**
 * @param {string[]} names
 * @param {Row | null} replaced
 */
export function addRows(names, replaced = null) {
  const added = names.map(newRow);
  if (replaced === null) {
    table.rows.push(...added);
  } else {
    table.rows.splice(table.rows.indexOf(replaced), 1, ...added);
    table.changedRows.delete(replaced);
    if (table.chosenReference === replaced) {
      table.chosenReference = null;
    }
  }
  added.forEach(fitRow);
  table.rowsAddedOrRemoved = true;
  table.schedule.rowsAdded();
  placeRows(table.shownReference);
  measure?.setGrid(table.widths, resultsTable);
  return added;
}

export function scheduleTableUpdate() {
  table.tableUpdate ??= setTimeout(updateTable, Math.max(0, table.schedule.dueAt(table.rows.length) - performance.now()));
}

/** @param {Row} row */
export function rowChanged(row) {
  table.changedRows.add(row);
  scheduleTableUpdate();
}

// Shows the rows that changed, and marks them, or every row in view where the
// reference changed. The reference is the row chosen under "Compare with", or
// else the first row read to its end, where there are two rows or more. The
// choices under "Compare with" are made again where rows were added, but
// `withChoices` false leaves them to the next update: ten thousand of them
// cost more than the first row's end is worth waiting for.
export function updateTable(withChoices = true) {
  clearTimeout(table.tableUpdate ?? undefined);
  table.tableUpdate = null;
  table.schedule.updated(performance.now(), table.rowsAddedOrRemoved && withChoices);
  state.textContent = table.imagesPending === 0 ? '' : 'Reading ' + table.imagesPending + (table.imagesPending === 1 ? ' image' : ' images');
  const reference = referenceRow(table.rows, table.chosenReference);
  if (table.rowsAddedOrRemoved && withChoices) {
    table.rowsAddedOrRemoved = false;
    makeChoices(table.choices, referenceChoice, table.rows, showReferenceChoice);
  }
  if (table.imagesPending === 0) {
    table.choices.goOn();
  }
  for (const row of table.changedRows) {
    fitRow(row);
    showRow(row, shownColumns);
  }
  // A row's path never changes: only its comparison can move it in or out.
  const placing = reference !== table.shownReference || (table.filters.onlyDiffering && table.changedRows.size > 0);
  const everyRow = reference !== table.shownReference || (reference !== null && table.changedRows.has(reference));
  const { window: rows } = table;
  for (const row of everyRow ? rows.shown.slice(rows.first, rows.end) : table.changedRows) {
    markRow(row, reference, shownColumns);
  }
  table.shownReference = reference;
  showReferenceChoice();
  table.changedRows.clear();
  if (placing) {
    placeRows(reference);
  } else {
    // Rows in view may have grown, or shrunk.
    placeWindow(table.window, tableBody, viewOf);
  }
  measure?.setGrid(table.widths, resultsTable);
}

// The reference under "Compare with", where its choice is made and stands
// for the rows as they are.
function showReferenceChoice() {
  const index = table.shownReference === null ? -1 : table.rows.indexOf(table.shownReference);
  if (index >= 0 && index < table.choices.made && !table.rowsAddedOrRemoved) {
    referenceChoice.value = String(index);
  }
}

// Where a row's reading stands.
/**
 * @param {Row} row
 * @param {import('../logic/row_state.js').Phase} phase
 */
export function setPhase(row, phase) {
  row.phase = phase;
  rowChanged(row);
}

// Ends the row with fwtally's status (null where the reading was cancelled),
// what fwtally printed for it and the reason it failed, if any.
/**
 * @param {Row} row
 * @param {number | null} status
 * @param {import('../boundary/messages.js').ByteString | null} output
 * @param {string | null} reason
 */
export function finishRow(row, status, output = null, reason = null) {
  setPhase(row, status === null || output === null ? { phase: 'cancelled' }
    : { phase: 'finished', status: statusOf(tool.statuses, status), output, reason });
  // The first row to end after rows are added shows at once, quiet or not:
  // whoever chose the files sees the first answer as soon as it is there, for
  // the cost of one render.
  if (status !== null && table.schedule.rowEnded()) {
    updateTable(false);
    scheduleTableUpdate();
  }
}

// The filters as the page's controls stand, applied.
function filtersChanged() {
  table.filters = { onlyDiffering: onlyDiffering.checked, pathContains: pathFilter.value };
  placeRows(table.shownReference);
}

// Whoever goes to choose finds every choice there.
for (const type of ['focus', 'pointerdown']) {
  referenceChoice.addEventListener(type, () => table.choices.finish());
}
referenceChoice.addEventListener('change', () => {
  table.chosenReference = table.rows[Number(referenceChoice.value)];
  updateTable();
});
onlyDiffering.addEventListener('change', filtersChanged);
pathFilter.addEventListener('input', filtersChanged);
tableBody.addEventListener('click', (event) => {
  const target = event.target instanceof Element ? event.target : null;
  const row = rowOfElement.get(/** @type {Element} */ (target?.closest('tr')));
  if (target === null || row === undefined) {
    return;
  }
  if (target.closest('.reference-mark') !== null) {
    table.chosenReference = row;
    updateTable();
    return;
  }
  const link = target.closest('.output a');
  if (link instanceof HTMLAnchorElement && row.phase.phase === 'finished') {
    if (link.href.startsWith('blob:')) {
      URL.revokeObjectURL(link.href);
    }
    link.href = URL.createObjectURL(new Blob([bytesOf(row.phase.output)], { type: 'application/octet-stream' }));
  }
});
// The table is made into CSV when it is asked for, as it stands then.
csvLink.addEventListener('click', () => {
  if (table.csvAddress !== null) {
    URL.revokeObjectURL(table.csvAddress);
  }
  table.csvAddress = URL.createObjectURL(new Blob([tableAsCsv(columns, table.rows)], { type: 'text/csv' }));
  csvLink.href = table.csvAddress;
});
followView(() => placeWindow(table.window, tableBody, viewOf), () => {
  for (const row of table.rows) {
    row.height = 0;
  }
  table.widths.due = true;
  measure?.setGrid(table.widths, resultsTable);
});
