// Which rows are in the page: in a table of up to `allRowsUpTo` rows, every
// row shown; in a longer one, those on screen and a screen's height above and
// below (no less than `leastReach`), and the room the others would take held
// by the table body's padding.
// A row out of view is state alone: it costs no element, layout or paint, so a
// table of ten thousand rows answers a click as fast as one of fifty. A screen
// reader hears the table's whole count and each row's place in it
// (aria-rowcount, aria-rowindex); the keyboard reaches every row, since a row
// taken into focus is scrolled into view and the rows after it come in; the
// browser's find-in-page finds the rows in the page, and "Only the rows whose
// path contains" any row.
//
// A row's height is known once it has been in view; until then it is taken to
// be that of the last row measured, with a folder's heading or without.

/**
 * @typedef {import('./row_view.js').Row} Row
 * @typedef {import('./row_view.js').View} View
 * The rows shown, in order; those in the page, `shown[first]` up to
 * `shown[end]`; the heights taken for a row not yet measured.
 * @typedef {{ shown: Row[], first: number, end: number, rowHeight: number, headingHeight: number }} RowWindow
 */

// A table of this many rows shows every one, as a short list does: the
// browser's find-in-page finds any of them.
const allRowsUpTo = 100;
// Pixels above and below the screen whose rows are in the page however low the
// window: WebKit, loaded, once gave a page a window one pixel high.
const leastReach = 1000;

/** @returns {RowWindow} */
export function newRowWindow() {
  // Until a row is measured: a line of text and its cell's padding, at the
  // browser's usual 16 px to the rem.
  return { shown: [], first: 0, end: 0, rowHeight: 40, headingHeight: 32 };
}

/**
 * @param {RowWindow} rows
 * @param {Row} row
 */
const heightOf = (rows, row) => row.height || rows.rowHeight + (row.heading === null ? 0 : rows.headingHeight);

// The rows to have in the page, from the body's place on screen.
/**
 * @param {RowWindow} rows
 * @param {HTMLElement} body
 */
function rangeInView(rows, body) {
  const { shown } = rows;
  if (shown.length <= allRowsUpTo) {
    return { first: 0, end: shown.length };
  }
  const top = -body.getBoundingClientRect().top;
  const reach = Math.max(innerHeight, leastReach);
  const from = top - reach;
  const to = top + innerHeight + reach;
  let first = shown.length;
  let end = shown.length;
  let at = 0;
  for (let index = 0; index < shown.length; ++index) {
    if (at >= to) {
      end = index;
      break;
    }
    const height = heightOf(rows, shown[index]);
    if (first === shown.length && at + height > from) {
      first = index;
    }
    at += height;
  }
  return { first: Math.min(first, end), end };
}

// Puts the rows in view in the page, in order, each made by `viewOf` where it
// has no view, and takes out those that left, which lose theirs; then
// measures those in the page.
/**
 * @param {RowWindow} rows
 * @param {HTMLElement} body
 * @param {(row: Row) => View} viewOf
 */
export function placeWindow(rows, body, viewOf) {
  const { shown } = rows;
  const { first, end } = rangeInView(rows, body);
  const inView = new Set(shown.slice(first, end));
  // Rows that scrolled out of view, or were left out by a filter, or replaced.
  for (const element of [...body.children]) {
    const row = rowOfElement.get(element);
    if (row === undefined || !inView.has(row)) {
      element.remove();
      if (row !== undefined) {
        row.view = null;
      }
    }
  }
  let next = body.firstElementChild;
  let index = first;
  for (const row of inView) {
    const { element } = row.view ?? viewOf(row);
    rowOfElement.set(element, row);
    const place = String(index + 2);  // the header is the first row
    if (element.getAttribute('aria-rowindex') !== place) {
      element.setAttribute('aria-rowindex', place);
    }
    if (element === next) {
      next = element.nextElementSibling;
    } else {
      body.insertBefore(element, next);
    }
    ++index;
  }
  rows.first = first;
  rows.end = end;
  let before = 0;
  let after = 0;
  shown.forEach((row, place) => {
    if (place < first) {
      before += heightOf(rows, row);
    } else if (place >= end) {
      after += heightOf(rows, row);
    }
  });
  // None where every row is in the page, as in a table just opened.
  body.style.paddingTop = before === 0 ? '' : before + 'px';
  body.style.paddingBottom = after === 0 ? '' : after + 'px';
  measure(rows, [...inView]);
}

// Each row in the page's height, with its margins (a phone's cards are set
// apart by them), and the heights taken for rows not yet measured.
/**
 * @param {RowWindow} rows
 * @param {Row[]} inView
 */
function measure(rows, inView) {
  if (inView.length === 0) {
    return;
  }
  const style = getComputedStyle(/** @type {View} */ (inView[0].view).element);
  const margins = parseFloat(style.marginTop) + parseFloat(style.marginBottom);
  for (const row of inView) {
    const { element, headingCell } = /** @type {View} */ (row.view);
    row.height = element.getBoundingClientRect().height + margins;
    if (headingCell === null) {
      rows.rowHeight = row.height;
    } else {
      rows.headingHeight = headingCell.getBoundingClientRect().height;
    }
  }
}

// Each row element's row, for the clicks on it.
/** @type {WeakMap<Element, Row>} */
export const rowOfElement = new WeakMap();

// Calls `place` at the next frame after the page scrolls or its window is
// resized, once however many times it moved; and `resized` at once on a
// resize, which may change the rows' heights.
/**
 * @param {() => void} place
 * @param {() => void} resized
 */
export function followView(place, resized) {
  let due = false;
  const placeSoon = () => {
    if (!due) {
      due = true;
      requestAnimationFrame(() => {
        due = false;
        place();
      });
    }
  };
  addEventListener('scroll', placeSoon, { passive: true });
  addEventListener('resize', () => {
    resized();
    placeSoon();
  });
}
