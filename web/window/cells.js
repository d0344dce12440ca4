// Each kind of the table's columns, drawn and measured in its own way: how its
// cell starts, how it shows a row's state and its comparison with the
// reference, and the texts it shows, which the column must be wide enough
// for. A new kind of column is an entry here and one in logic/columns.js; no
// other code asks a column what kind it is.
import { differs } from '../logic/comparison.js';
import { downloadName, folderOf, pathParts } from '../logic/shown.js';

/**
 * @typedef {import('../logic/columns.js').TableColumn} TableColumn
 * @typedef {import('../logic/columns.js').TableColumnKind} TableColumnKind
 * @typedef {import('../logic/row_state.js').RowState} RowState
 */

/**
 * A kind's cell: `make` the cell as every row's starts, `start` makes it the
 * row's, `show` brings it up to date with the row and `mark` with the
 * reference (each setting only what changed: rows in view are shown again a
 * few times a second), `text` what it shows of the row (null for nothing of
 * the row's own) and `startTexts` what it may show of none, to be measured;
 * `bold` where its text may be bold.
 * @template {TableColumnKind} Kind
 * @typedef {{
 *   make(column: Extract<TableColumn, { kind: Kind }>): HTMLElement,
 *   start(cell: HTMLElement, row: RowState): void,
 *   show(cell: HTMLElement, row: RowState, column: Extract<TableColumn, { kind: Kind }>): void,
 *   mark(cell: HTMLElement, row: RowState, reference: RowState | null, column: Extract<TableColumn, { kind: Kind }>): void,
 *   text(row: RowState, column: Extract<TableColumn, { kind: Kind }>): string | null,
 *   startTexts: string[],
 *   bold: boolean,
 * }} CellKind
 */

// The mark of a changed version, and that of no version where the reference
// has one: a version's column is as wide as the widest of these and its header.
const changedMark = '\u2260\u00a0';
const changedNone = changedMark + 'none';
// The reference row's mark, and every other row's, which makes it the reference.
const referenceMark = '\u2605';
const otherMark = '\u2606';

const nothing = () => {};

// A path, with room to break the line after each slash and nowhere inside a
// folder's or file's own name, so that paths break where they read best.
/**
 * @param {HTMLElement} element
 * @param {string} path
 */
export function appendPath(element, path) {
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

/** @param {string} className */
function dataCell(className) {
  const cell = document.createElement('td');
  cell.setAttribute('role', 'cell');
  cell.className = className;
  return cell;
}

/**
 * @param {HTMLElement} element
 * @param {string} text
 */
function setText(element, text) {
  if (element.textContent !== text) {
    element.textContent = text;
  }
}

/** @type {{ [Kind in TableColumnKind]: CellKind<Kind> }} */
export const cellKinds = {
  // The row's name, the row header. The reference row is told by a mark in
  // its name's cell, which a screen reader hears as the note after the name.
  // Every other row's mark, hollow, makes it the reference when clicked; the
  // keyboard and screen readers have "Compare with" for that, one list, not a
  // control a row.
  file: {
    make() {
      const cell = document.createElement('th');
      cell.scope = 'row';
      cell.setAttribute('role', 'rowheader');
      cell.className = 'file-name';
      const referenceNote = document.createElement('span');
      referenceNote.className = 'reference-note';
      const referenceMark = document.createElement('span');
      referenceMark.className = 'reference-mark';
      referenceMark.setAttribute('aria-hidden', 'true');
      referenceMark.title = 'Compare with this row';
      cell.append(referenceNote, referenceMark);
      return cell;
    },
    start(cell, row) {
      cell.prepend(nameElement(row.name));
    },
    show: nothing,
    mark(cell, row, reference) {
      const [note, mark] = /** @type {HTMLElement[]} */ ([...cell.querySelectorAll('.reference-note, .reference-mark')]);
      setText(note, row === reference ? ' (reference)' : '');
      setText(mark, row === reference ? referenceMark : otherMark);
    },
    // The file's name alone, which its row shows on one line where it can.
    text: (row) => row.name.slice(folderOf(row.name).length),
    startTexts: [],
    bold: false,
  },
  // A version and, below it on hover and on keyboard focus, its offset.
  version: {
    make(column) {
      const cell = dataCell('version');
      cell.dataset.label = column.header;
      return cell;
    },
    start: nothing,
    show(cell, row, { medium }) {
      const version = row.versions[medium];
      if (version === undefined || cell.dataset.offset === version.offset) {
        return;
      }
      const text = document.createElement('span');
      text.className = 'version-text';
      text.textContent = version.text;
      const where = document.createElement('span');
      where.className = 'offset';
      where.textContent = 'at ' + version.offset;
      cell.replaceChildren(text, where);
      cell.dataset.offset = version.offset;
      cell.tabIndex = 0;  // so that the offset shows on keyboard focus too
    },
    // A version where the reference has none differs, and so does none where
    // it has one.
    mark(cell, row, reference, { medium }) {
      const changed = differs(row, reference, medium);
      if (changed !== cell.hasAttribute('data-changed')) {
        cell.toggleAttribute('data-changed', changed);
        if (changed) {
          cell.setAttribute('aria-describedby', 'changed-description');
        } else {
          cell.removeAttribute('aria-describedby');
        }
      }
    },
    text: (row, { medium }) => (row.versions[medium] === undefined ? null : changedMark + row.versions[medium].text),
    startTexts: [changedNone],
    bold: true,
  },
  // Where the reading stands, with a bar while it is read, or fwtally's
  // message. The bar is made when the reading starts: a bar is slow to make.
  status: {
    make() {
      const cell = dataCell('status');
      const text = document.createElement('span');
      text.className = 'status-text';
      cell.append(text);
      return cell;
    },
    start: nothing,
    show(cell, row, column) {
      const text = /** @type {HTMLElement} */ (cell.lastElementChild);
      setText(text, column.field(row));
      if (cell.title !== text.textContent) {
        cell.title = text.textContent;
      }
      const { phase } = row;
      let bar = cell.querySelector('progress');
      if (phase.phase === 'reading') {
        if (bar === null) {
          bar = document.createElement('progress');
          bar.setAttribute('aria-label', 'Reading ' + row.name);
          text.before(bar);
        }
        bar.max = phase.total;
        bar.value = phase.done;
      } else {
        bar?.remove();
      }
    },
    mark: nothing,
    text: (row, column) => column.field(row),
    startTexts: [],
    bold: true,
  },
  // A download of what fwtally printed, once it is done; its bytes are made
  // into a file when it is clicked.
  output: {
    make: () => dataCell('output'),
    start: nothing,
    show(cell, row) {
      if (row.phase.phase !== 'finished' || cell.firstChild !== null) {
        return;
      }
      const link = document.createElement('a');
      link.href = '#';
      link.download = downloadName(row.name);
      link.textContent = 'Download';
      link.setAttribute('aria-label', 'Download the fwtally output for ' + row.name);
      cell.append(link);
    },
    mark: nothing,
    text: () => null,
    startTexts: ['Download'],
    bold: false,
  },
};

// A column's kind, as each of its uses takes it: the checker cannot pair a
// column with its kind's entry.
/** @param {TableColumn} column */
const kindOf = (column) => /** @type {CellKind<TableColumnKind>} */ (cellKinds[column.kind]);

// The cell of `column` as every row's starts.
/** @param {TableColumn} column */
export const makeCell = (column) => kindOf(column).make(column);

// The cells of a row's view made the row's, and brought up to date with it.
/**
 * @param {HTMLElement[]} cells
 * @param {RowState} row
 * @param {TableColumn[]} columns
 */
export function startCells(cells, row, columns) {
  columns.forEach((column, index) => kindOf(column).start(cells[index], row));
}

/**
 * @param {HTMLElement[]} cells
 * @param {RowState} row
 * @param {TableColumn[]} columns
 */
export function showCells(cells, row, columns) {
  columns.forEach((column, index) => kindOf(column).show(cells[index], row, column));
}

/**
 * @param {HTMLElement[]} cells
 * @param {RowState} row
 * @param {RowState | null} reference
 * @param {TableColumn[]} columns
 */
export function markCells(cells, row, reference, columns) {
  columns.forEach((column, index) => kindOf(column).mark(cells[index], row, reference, column));
}

// What the cell of `column` shows of the row, to be measured.
/**
 * @param {RowState} row
 * @param {TableColumn} column
 */
export const cellText = (row, column) => kindOf(column).text(row, column);
