// How wide each column of the table must be: as wide as the widest text it
// has held, every row's, on screen or not, so that no column changes width as
// the table scrolls. Texts are measured by a canvas in their cell's font, which
// needs no layout of the table, and each text once: ten thousand rows say
// "Done" and hold the same few versions. A text's width is the sum of its
// characters', each measured once: ten thousand names, each measured whole,
// took Chromium 600 ms.
import { gridOf, tableColumns } from '../logic/columns.js';
import { cellKinds, cellText } from './cells.js';

/**
 * @typedef {import('../logic/columns.js').Column} Column
 * @typedef {import('../logic/row_state.js').RowState} RowState
 * The widths the table's columns need so far, in rem, and the texts measured
 * for each; whether the grid is due to be set again.
 * @typedef {{ neededRem: number[], measured: Set<string>[], due: boolean }} ColumnWidths
 */

/** @returns {ColumnWidths} */
export function noColumnWidths() {
  return { neededRem: [], measured: [], due: false };
}

// The fonts the table's cells are measured in, from its header's cells: bold
// as a changed version, the reference's versions and a failed status are,
// but for a kind never bold; and each cell's padding and borders.
/**
 * @param {HTMLTableRowElement} headerRow
 * @param {Column[]} columns
 */
export function columnMeasure(headerRow, columns) {
  const shown = tableColumns(columns);
  const remPixels = parseFloat(getComputedStyle(document.documentElement).fontSize);
  const fonts = [...headerRow.children].map((header, index) => {
    const style = getComputedStyle(header);
    const spare = [style.paddingLeft, style.paddingRight, style.borderLeftWidth, style.borderRightWidth]
      .reduce((sum, length) => sum + parseFloat(length), 0);
    const weight = cellKinds[shown[index].kind].bold ? style.fontWeight : 'normal';
    return { font: `${style.fontStyle} ${weight} ${style.fontSize} ${style.fontFamily}`, spareRem: spare / remPixels };
  });
  const canvas = /** @type {CanvasRenderingContext2D} */ (document.createElement('canvas').getContext('2d'));
  /** @type {Map<string, number>[]} */
  const characterWidths = shown.map(() => new Map());

  /**
   * @param {number} index
   * @param {string} text
   */
  function textWidth(index, text) {
    const widths = characterWidths[index];
    let width = 0;
    for (const character of text) {
      let characterWidth = widths.get(character);
      if (characterWidth === undefined) {
        canvas.font = fonts[index].font;
        characterWidth = canvas.measureText(character).width;
        widths.set(character, characterWidth);
      }
      width += characterWidth;
    }
    return width;
  }

  // Widens the column where `text` needs more room than it has.
  /**
   * @param {ColumnWidths} widths
   * @param {number} index  of the column among those the table shows
   * @param {string} text
   */
  function fit(widths, index, text) {
    if (widths.measured[index].has(text)) {
      return;
    }
    widths.measured[index].add(text);
    const needed = textWidth(index, text) / remPixels + fonts[index].spareRem;
    if (needed > widths.neededRem[index]) {
      widths.neededRem[index] = needed;
      widths.due = true;
    }
  }

  return {
    // The widths of the columns' headers, and of what each kind may show
    // of no row.
    /** @returns {ColumnWidths} */
    start() {
      const widths = { neededRem: shown.map(() => 0), measured: shown.map(() => new Set()), due: true };
      shown.forEach((column, index) => {
        [column.header, ...cellKinds[column.kind].startTexts].forEach((text) => fit(widths, index, text));
      });
      return widths;
    },
    // Widens the columns for what the row shows.
    /**
     * @param {ColumnWidths} widths
     * @param {RowState} row
     */
    fitRow(widths, row) {
      for (let index = 0; index < shown.length; ++index) {
        const text = cellText(row, shown[index]);
        if (text !== null) {
          fit(widths, index, text);
        }
      }
    },
    // Sets the table's grid where a column needs more room than it gives, or
    // the room the table has changed: the room it scrolls within.
    /**
     * @param {ColumnWidths} widths
     * @param {HTMLElement} table
     */
    setGrid(widths, table) {
      if (!widths.due) {
        return;
      }
      const room = /** @type {HTMLElement} */ (table.parentElement).clientWidth / remPixels;
      const grid = gridOf(columns, widths.neededRem, room);
      table.style.setProperty('--columns', grid.template);
      table.style.setProperty('--narrowest', grid.narrowest);
      widths.due = false;
    },
  };
}

/** @typedef {ReturnType<typeof columnMeasure>} ColumnMeasure */
