// The table of rows: each image's versions, the offset of each version's
// marker, its status and a download of what fwtally prints for it; the marks
// of versions that differ from the reference row's; and the table as CSV.
// What each row holds and says is in row_state.js, which versions differ in
// comparison.js, the columns in columns.js: here is how the page shows them.
//
// Each row's state is kept apart from the table, which shows it a few times a
// second: in a table of a thousand rows, a browser lays out and paints every row
// each time any cell changes, and doing that for each block read would cost
// more than reading. Only the rows that changed are brought up to date, and
// marked again unless the reference itself changed, so that a version found or
// a status set costs the same in a table of a thousand rows as in one of two.
// Rows' cells are made a few at a time, each few in a task of its own: made
// all at once, a thousand rows' cells kept the page from answering for a tenth
// of a second in Chromium.
import { columnsFor, gridOf, tableColumns } from '../logic/columns.js';
import { differs, referenceRow } from '../logic/comparison.js';
import { tableAsCsv } from '../logic/csv.js';
import { rowShown, shownCountText } from '../logic/filters.js';
import { pageElement } from './page_element.js';
import { newRowState, statusOf } from '../logic/row_state.js';
import { downloadName, folderOf, headingAbove, pathParts } from '../logic/shown.js';
import { updateSchedule } from '../logic/update_schedule.js';

/**
 * @typedef {import('../boundary/messages.js').Tool} Tool
 * @typedef {import('../logic/row_state.js').RowState} RowState
 * @typedef {import('../logic/columns.js').Column} Column
 */

/**
 * A row's state, and the elements that show it: `element` is the row in the
 * table, until its cells are made an empty, hidden one that holds its place;
 * `heading`, the folder named above it, if any.
 * @typedef {RowState & { element: HTMLTableRowElement, view: View | null, heading: string | null }} Row
 * @typedef {{
 *   referenceNote: HTMLElement,
 *   referenceMark: HTMLElement,
 *   versionCells: HTMLElement[],
 *   textCells: { column: Column, index: number, text: HTMLElement }[],
 *   statusText: HTMLElement,
 *   progressBar: HTMLProgressElement | null,
 *   outputCell: HTMLElement,
 *   headingCell: HTMLElement | null,
 *   versions: number,
 * }} View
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

// Rows beyond this many make a long table, whose rows out of view are left
// out of layout.
const longTable = 100;
// Rows' cells are made for at most this many milliseconds in one task.
const longestViewMaking = 20;
// The mark of a changed version, and that of no version where the reference
// has one: a version's column is as wide as the widest of these and its header.
const changedMark = '\u2260\u00a0';
const changedNone = changedMark + 'none';
// The reference row's mark, and every other row's, which makes it the reference.
const referenceMarkText = '\u2605';
const otherMark = '\u2606';

/** @type {Tool} */
let tool = { labels: [], statuses: [] };  // the tool's own, from the scanner
/** @type {Column[]} */
let columns = [];
/** @type {Column[]} */
let shownColumns = [];  // those the table shows, each a cell of every row, in order
/** @type {number[]} */
let versionColumns = [];  // where each version's column is among those shown
/** @type {HTMLTableRowElement | null} */
let template = null;  // of a row, made once the labels are known
/** @type {{ font: string, spareRem: number }[]} */
let cellFonts = [];  // each column's font, and its cells' padding and borders
let remPixels = 16;
/** @type {CanvasRenderingContext2D | null} */
let measuring = null;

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
    imagesPending: 0,  // as the state line shows it with the table
    /** @type {Set<Row>} */
    changedRows: new Set(),  // rows whose state the table does not show yet
    rowsAddedOrRemoved: false,
    /** @type {Row[]} */
    rowsWithoutView: [],  // in the order they were added, which their cells are made in
    viewMaking: false,  // whether a task to make more is due
    // The width each column of the table needs so far, and the texts measured
    // for it; whether a column needs more room than the grid gives it.
    /** @type {number[]} */
    neededRem: [],
    /** @type {Set<string>[]} */
    measured: [],
    gridDue: false,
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
  versionColumns = shownColumns.flatMap((column, index) => (column.name === 'version' ? [index] : []));
  headerRow.replaceChildren(...shownColumns.map((column) => {
    const header = document.createElement('th');
    header.scope = 'col';
    header.setAttribute('role', 'columnheader');
    header.className = column.name;
    header.textContent = column.header;
    return header;
  }));
  startMeasuring();
}

// Each column's needs from its header, and how its cells' text is measured:
// in its header's font, bold as a changed version, the reference's versions
// and a failed status are (but for the download link, never bold), by a
// canvas, which needs no layout of the table.
function startMeasuring() {
  remPixels = parseFloat(getComputedStyle(document.documentElement).fontSize);
  cellFonts = [...headerRow.children].map((header, index) => {
    const style = getComputedStyle(header);
    const spare = [style.paddingLeft, style.paddingRight, style.borderLeftWidth, style.borderRightWidth]
      .reduce((sum, length) => sum + parseFloat(length), 0);
    const weight = shownColumns[index].name === 'output' ? 'normal' : style.fontWeight;
    return { font: `${style.fontStyle} ${weight} ${style.fontSize} ${style.fontFamily}`, spareRem: spare / remPixels };
  });
  measuring = document.createElement('canvas').getContext('2d');
  table.neededRem = shownColumns.map(() => 0);
  table.measured = shownColumns.map(() => new Set());
  shownColumns.forEach((column, index) => {
    fitText(index, column.header);
    if (column.name === 'version') {
      fitText(index, changedNone);
    } else if (column.name === 'output') {
      fitText(index, 'Download');
    }
  });
  setGrid();
}

// Widens the column where `text` needs more room than it has. Each text is
// measured once: a thousand rows say "Done" and hold the same few versions.
/**
 * @param {number} index  of the column among those the table shows
 * @param {string} text
 */
function fitText(index, text) {
  const column = cellFonts[index];
  if (measuring === null || table.measured[index].has(text)) {
    return;
  }
  table.measured[index].add(text);
  measuring.font = column.font;
  const needed = measuring.measureText(text).width / remPixels + column.spareRem;
  if (needed > table.neededRem[index]) {
    table.neededRem[index] = needed;
    table.gridDue = true;
  }
}

function setGrid() {
  const grid = gridOf(columns, table.neededRem);
  resultsTable.style.setProperty('--columns', grid.template);
  resultsTable.style.setProperty('--narrowest', grid.narrowest);
  table.gridDue = false;
}

// Empties the table, "Compare with", both filters and the count, and forgets
// the CSV: the table as the page opened with it, its columns as wide as their
// headers alone.
export function clearTable() {
  clearTimeout(table.tableUpdate ?? undefined);
  if (table.csvAddress !== null) {
    URL.revokeObjectURL(table.csvAddress);
  }
  table = newTableState();
  tableBody.replaceChildren();
  resultsTable.classList.remove('long');
  referenceChoice.replaceChildren();
  referenceChoice.disabled = true;
  onlyDiffering.checked = false;
  pathFilter.value = '';
  shownCount.textContent = '';
  state.textContent = '';
  csvLink.href = '#';
  startMeasuring();
}

// The count of images still to read, which the state line shows with the table.
/** @param {number} count */
export function setImagesPending(count) {
  table.imagesPending = count;
}

// A path, with room to break the line after each slash and nowhere inside a
// folder's or file's own name, so that paths break where they read best.
/**
 * @param {HTMLElement} element
 * @param {string} path
 */
function appendPath(element, path) {
  pathParts(path).forEach((part, index, parts) => {
    const segment = document.createElement('span');
    segment.className = 'segment';
    segment.textContent = part;
    element.append(segment, index < parts.length - 1 ? document.createElement('wbr') : '');
  });
}

// A row's name: its file's name, under the heading of its folder, which is
// here only for screen readers, which read each row's whole path.
/** @param {string} name */
function nameElement(name) {
  const element = document.createElement('span');
  element.className = 'name';
  const folder = folderOf(name);
  if (folder !== '') {
    const hidden = document.createElement('span');
    hidden.className = 'folder';
    hidden.textContent = folder;
    element.append(hidden);
  }
  appendPath(element, name.slice(folder.length));
  return element;
}

// The line above the row that names its folder, across the table; the row's
// own name holds the folder for screen readers.
/** @param {Row} row */
function showHeading(row) {
  if (row.view === null) {
    return;  // shown once its cells are made
  }
  row.view.headingCell?.remove();
  row.view.headingCell = null;
  if (row.heading !== null) {
    const heading = document.createElement('td');
    heading.className = 'folder-heading';
    heading.setAttribute('aria-hidden', 'true');
    appendPath(heading, row.heading);
    row.element.prepend(heading);
    row.view.headingCell = heading;
  }
}

// The filters as the page's controls stand.
function filters() {
  return { onlyDiffering: onlyDiffering.checked, pathContains: pathFilter.value };
}

// Whether the row is left out of the table as it stands (logic/filters.js).
/**
 * @param {Row} row
 * @param {Row | null} reference
 */
function leftOut(row, reference) {
  return !rowShown(row, reference, filters(), tool.labels.length);
}

// The folders named above the rows shown, each where it differs from the row
// shown before's, and how many rows are shown.
/** @param {Row | null} reference */
function placeRows(reference) {
  /** @type {string | null} */
  let nameBefore = null;
  let shown = 0;
  for (const row of table.rows) {
    const hidden = leftOut(row, reference);
    if (row.view !== null && row.element.hidden !== hidden) {
      row.element.hidden = hidden;
    }
    if (hidden) {
      continue;
    }
    ++shown;
    const heading = headingAbove(row.name, nameBefore);
    if (heading !== row.heading) {
      row.heading = heading;
      showHeading(row);
    }
    nameBefore = row.name;
  }
  const count = shownCountText(shown, table.rows.length, filters());
  // Set only when it changes: a screen reader may say it again each time it is set.
  if (shownCount.textContent !== count) {
    shownCount.textContent = count;
  }
}

// A row as it starts, but for its name: rows are copies of it, which a
// browser makes far faster than the same elements one by one.
function rowTemplate() {
  const element = document.createElement('tr');
  element.setAttribute('role', 'row');
  for (const column of shownColumns) {
    if (column.name === 'file') {
      const nameCell = document.createElement('th');
      nameCell.scope = 'row';
      nameCell.setAttribute('role', 'rowheader');
      nameCell.className = 'file-name';
      // The reference row is told by a mark in its name's cell, which a
      // screen reader hears as the note after the name. Every other row's
      // mark, hollow, makes it the reference when clicked; the keyboard and
      // screen readers have "Compare with" for that, one list, not a control
      // a row.
      const referenceNote = document.createElement('span');
      referenceNote.className = 'reference-note';
      const referenceMark = document.createElement('span');
      referenceMark.className = 'reference-mark';
      referenceMark.setAttribute('aria-hidden', 'true');
      referenceMark.title = 'Compare with this row';
      referenceMark.textContent = otherMark;
      nameCell.append(referenceNote, referenceMark);
      element.append(nameCell);
      continue;
    }
    const cell = document.createElement('td');
    cell.setAttribute('role', 'cell');
    cell.className = column.name;
    if (column.name === 'version') {
      cell.dataset.label = column.header;
    } else if (column.name !== 'output') {
      const text = document.createElement('span');
      text.className = column.name + '-text';
      cell.append(text);
    }
    element.append(cell);
  }
  return element;
}

// A row's state, its place in the table held until its cells are made.
/**
 * @param {string} name
 * @returns {Row}
 */
function newRow(name) {
  const element = document.createElement('tr');
  element.hidden = true;
  return { ...newRowState(name), element, view: null, heading: null };
}

// Makes the row's cells, in place of the one that held its place, and shows
// its state in them.
/** @param {Row} row */
function makeView(row) {
  template ??= rowTemplate();
  const element = /** @type {HTMLTableRowElement} */ (template.cloneNode(true));
  const cells = /** @type {HTMLElement[]} */ ([...element.children]);
  const cellsOf = (/** @type {string} */ name) => cells.filter((_, index) => shownColumns[index].name === name);
  const [nameCell] = cellsOf('file');
  const referenceNote = /** @type {HTMLElement} */ (nameCell.firstElementChild);
  const referenceMark = /** @type {HTMLElement} */ (referenceNote.nextElementSibling);
  nameCell.prepend(nameElement(row.name));
  element.classList.toggle('in-folder', folderOf(row.name) !== '');
  element.hidden = leftOut(row, table.shownReference);
  row.element.replaceWith(element);
  row.element = element;
  const textCells = shownColumns.flatMap((column, index) => (column.field !== null &&
    !['file', 'version'].includes(column.name) ? [{ column, index, text: /** @type {HTMLElement} */ (cells[index].firstElementChild) }] : []));
  row.view = {
    referenceNote,
    referenceMark,
    versionCells: cellsOf('version'),
    textCells,
    statusText: /** @type {HTMLElement} */ (cellsOf('status')[0].firstElementChild),
    // The progress bar is made when the row's reading starts: a bar is slow to
    // make, and a thousand rows waiting need none.
    progressBar: null,
    outputCell: cellsOf('output')[0],
    headingCell: null,
    versions: 0,
  };
  showHeading(row);
  rowChanged(row);
}

// Makes rows' cells for as long as one task should take, or all of them, and
// leaves the rest to a task of their own.
function makeViews(all = false) {
  const started = performance.now();
  while (table.rowsWithoutView.length > 0 && (all || performance.now() - started < longestViewMaking)) {
    const row = /** @type {Row} */ (table.rowsWithoutView.shift());
    // A row replaced before its cells were made has left the table.
    if (row.element.isConnected) {
      makeView(row);
    }
  }
  if (table.rowsWithoutView.length > 0 && !table.viewMaking) {
    table.viewMaking = true;
    setTimeout(() => {
      table.viewMaking = false;
      makeViews();
    });
  }
}

// Rows for `names`, in one piece: at the end of the table, or in place of the
// row `replaced`, which goes.
/**
 * @param {string[]} names
 * @param {Row | null} replaced
 */
export function addRows(names, replaced = null) {
  const added = names.map(newRow);
  const elements = added.map((row) => row.element);
  // Before the rows go in, so that the browser never lays out all of them.
  resultsTable.classList.toggle('long', table.rows.length + added.length > longTable);
  if (replaced === null) {
    tableBody.append(...elements);
    table.rows.push(...added);
  } else {
    replaced.element.replaceWith(...elements);
    table.rows.splice(table.rows.indexOf(replaced), 1, ...added);
    table.changedRows.delete(replaced);
    if (table.chosenReference === replaced) {
      table.chosenReference = null;
    }
  }
  table.rowsAddedOrRemoved = true;
  table.schedule.rowsAdded();
  placeRows(table.shownReference);
  table.rowsWithoutView.push(...added);
  makeViews();
  return added;
}

// Marks each version of the row that differs from the same medium's in the
// reference. A version where the reference has none differs, and so does none
// where it has one.
/**
 * @param {Row} row
 * @param {Row | null} reference
 */
function markRow(row, reference) {
  if (row.view === null) {
    return;  // marked once its cells are made
  }
  const { element, view: { referenceNote, referenceMark, versionCells } } = row;
  element.classList.toggle('reference', row === reference);
  referenceNote.textContent = row === reference ? ' (reference)' : '';
  referenceMark.textContent = row === reference ? referenceMarkText : otherMark;
  versionCells.forEach((cell, index) => {
    const changed = differs(row, reference, index);
    if (changed !== cell.hasAttribute('data-changed')) {
      cell.toggleAttribute('data-changed', changed);
      if (changed) {
        cell.setAttribute('aria-describedby', 'changed-description');
      } else {
        cell.removeAttribute('aria-describedby');
      }
    }
  });
}

// Shows what the table does not show yet of the row's state.
/** @param {Row} row */
function showRow(row) {
  const { element, view } = row;
  if (view === null) {
    return;  // shown once its cells are made
  }
  for (let index = view.versions; index < row.versions.length; ++index) {
    const { text, offset } = row.versions[index];
    const cell = view.versionCells[index];
    const shownText = document.createElement('span');
    shownText.className = 'version-text';
    shownText.textContent = text;
    const where = document.createElement('span');
    where.className = 'offset';
    where.textContent = 'at ' + offset;
    cell.replaceChildren(shownText, where);
    cell.dataset.offset = offset;
    cell.tabIndex = 0;  // so that the offset shows on keyboard focus too
    fitText(versionColumns[index], changedMark + text);
  }
  view.versions = row.versions.length;
  for (const { column, index, text } of view.textCells) {
    const shown = /** @type {NonNullable<Column['field']>} */ (column.field)(row);
    if (text.textContent !== shown) {
      text.textContent = shown;
      fitText(index, shown);
    }
  }
  element.dataset.bytesRead = String(row.bytesRead);
  const { phase } = row;
  if (phase.phase === 'reading') {
    if (view.progressBar === null) {
      view.progressBar = document.createElement('progress');
      view.progressBar.setAttribute('aria-label', 'Reading ' + row.name);
      view.statusText.before(view.progressBar);
    }
    view.progressBar.max = phase.total;
    view.progressBar.value = phase.done;
  } else if (phase.phase !== 'waiting') {
    view.progressBar?.remove();
  }
  element.classList.toggle('cancelled', phase.phase === 'cancelled');
  if (phase.phase === 'finished' && element.dataset.exitStatus === undefined) {
    element.dataset.exitStatus = String(phase.status.code);
    element.classList.toggle('failed', phase.status.name !== 'success');
    const link = document.createElement('a');
    link.href = '#';
    link.download = downloadName(row.name);
    link.textContent = 'Download';
    link.setAttribute('aria-label', 'Download the fwtally output for ' + row.name);
    linkRows.set(link, row);
    view.outputCell.append(link);
  }
}

export function scheduleTableUpdate() {
  table.tableUpdate ??= setTimeout(updateTable, Math.max(0, table.schedule.dueAt(table.rows.length) - performance.now()));
}

/** @param {Row} row */
export function rowChanged(row) {
  table.changedRows.add(row);
  scheduleTableUpdate();
}

// Shows the rows that changed, and marks them, or every row where the
// reference changed. The reference is the row chosen under "Compare with", or
// else the first row read to its end, where there are two rows or more.
export function updateTable() {
  // Once the reading ends, every row shows, for whoever waits for that.
  if (table.imagesPending === 0) {
    makeViews(true);
  }
  clearTimeout(table.tableUpdate ?? undefined);
  table.tableUpdate = null;
  table.schedule.updated(performance.now(), table.rowsAddedOrRemoved);
  state.textContent = table.imagesPending === 0 ? '' : 'Reading ' + table.imagesPending + (table.imagesPending === 1 ? ' image' : ' images');
  const reference = referenceRow(table.rows, table.chosenReference);
  // Rows added were placed as they went in (addRows).
  // A row's path never changes: only its comparison can move it in or out.
  const placing = reference !== table.shownReference || (onlyDiffering.checked && table.changedRows.size > 0);
  if (table.rowsAddedOrRemoved) {
    // Each row by its whole path, which the closed list shows alone.
    referenceChoice.replaceChildren(...table.rows.map((row, index) => {
      const option = document.createElement('option');
      option.value = String(index);
      option.textContent = index + 1 + ': ' + row.name;
      return option;
    }));
    referenceChoice.disabled = table.rows.length < 2;
    table.rowsAddedOrRemoved = false;
  }
  if (reference !== null) {
    referenceChoice.value = String(table.rows.indexOf(reference));
  }
  table.changedRows.forEach(showRow);
  const everyRow = reference !== table.shownReference || (reference !== null && table.changedRows.has(reference));
  for (const row of everyRow ? table.rows : table.changedRows) {
    markRow(row, reference);
  }
  table.shownReference = reference;
  table.changedRows.clear();
  if (placing) {
    placeRows(reference);
  }
  if (table.gridDue) {
    setGrid();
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

// Each download link's row: its bytes are made into a file when it is clicked.
/** @type {WeakMap<Element, Row>} */
const linkRows = new WeakMap();

// Ends the row with fwtally's status (null where the reading was cancelled),
// what fwtally printed for it and the reason it failed, if any.
/**
 * @param {Row} row
 * @param {number | null} status
 * @param {Uint8Array<ArrayBuffer> | null} output
 * @param {string | null} reason
 */
export function finishRow(row, status, output = null, reason = null) {
  setPhase(row, status === null || output === null ? { phase: 'cancelled' }
    : { phase: 'finished', status: statusOf(tool.statuses, status), output, reason });
  // The first row to end after rows are added shows at once, quiet or not:
  // whoever chose the files sees the first answer as soon as it is there, for
  // the cost of one render.
  if (status !== null && table.schedule.rowEnded()) {
    updateTable();
  }
}

referenceChoice.addEventListener('change', () => {
  table.chosenReference = table.rows[Number(referenceChoice.value)];
  updateTable();
});
onlyDiffering.addEventListener('change', () => placeRows(table.shownReference));
pathFilter.addEventListener('input', () => placeRows(table.shownReference));
tableBody.addEventListener('click', (event) => {
  const mark = event.target instanceof Element ? event.target.closest('.reference-mark') : null;
  const marked = mark === null ? undefined : table.rows.find((row) => row.element.contains(mark));
  if (marked !== undefined) {
    table.chosenReference = marked;
    updateTable();
    return;
  }
  const link = event.target instanceof Element ? event.target.closest('.output a') : null;
  const phase = link === null ? undefined : linkRows.get(link)?.phase;
  if (link instanceof HTMLAnchorElement && phase?.phase === 'finished') {
    if (link.href.startsWith('blob:')) {
      URL.revokeObjectURL(link.href);
    }
    link.href = URL.createObjectURL(new Blob([phase.output], { type: 'application/octet-stream' }));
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
