// The choices under "Compare with": each row by its whole path, which the
// closed list shows alone, in table order. Ten thousand of them, made at once,
// held up the update that ended the reading, so a long table's come a slice
// at a time: the first with the table's update, and once the reading has
// ended, each next one a task later, the list marked busy until the last. Not
// while it reads: each slice is a render, and WebKit's reading, which goes
// through the page, waits for each. Taken into focus or pressed meanwhile, the
// list is made whole at once, for whoever means to choose from it. The
// figures are in docs/performance-log.md.

/**
 * @typedef {import('./row_view.js').Row} Row
 * How many choices are made; the task that makes the next slice, if any; what
 * makes the next slices, a task each, and what makes the rest at once.
 * @typedef {{
 *   made: number,
 *   due: ReturnType<typeof setTimeout> | null,
 *   goOn: () => void,
 *   finish: () => void,
 * }} Choices
 */

// Choices made in one task.
const choicesAtOnce = 1000;

/** @returns {Choices} */
export function noChoices() {
  return { made: 0, due: null, goOn: () => {}, finish: () => {} };
}

// No more slices: the table is emptied, or its choices are made anew.
/**
 * @param {Choices} choices
 * @param {HTMLSelectElement} select
 */
export function stopChoices(choices, select) {
  clearTimeout(choices.due ?? undefined);
  choices.due = null;
  select.removeAttribute('aria-busy');
}

// Makes the choices for `rows` anew, the first slice at once and the next
// ones once `goOn` is called, and calls `showChosen` as each slice is in, to
// show the row chosen among them.
/**
 * @param {Choices} choices
 * @param {HTMLSelectElement} select
 * @param {Row[]} rows
 * @param {() => void} showChosen
 */
export function makeChoices(choices, select, rows, showChosen) {
  stopChoices(choices, select);
  // The choices lie in one group, which goes in one piece: Firefox takes far
  // longer to take them out of the list one by one.
  const group = document.createElement('optgroup');
  group.label = 'Rows in table order';
  select.replaceChildren(group);
  select.disabled = rows.length < 2;
  choices.made = 0;
  const makeSlice = (/** @type {number} */ count) => {
    choices.due = null;
    const start = choices.made;
    const end = Math.min(rows.length, start + count);
    group.append(...rows.slice(start, end).map((row, offset) => {
      const option = document.createElement('option');
      option.value = String(start + offset);
      option.textContent = start + offset + 1 + ': ' + row.name;
      return option;
    }));
    choices.made = end;
    if (end < rows.length) {
      select.setAttribute('aria-busy', 'true');
      if (goingOn) {
        choices.due = setTimeout(() => makeSlice(choicesAtOnce));
      }
    } else {
      select.removeAttribute('aria-busy');
    }
    showChosen();
  };
  let goingOn = false;
  choices.goOn = () => {
    goingOn = true;
    if (choices.due === null && choices.made < rows.length) {
      choices.due = setTimeout(() => makeSlice(choicesAtOnce));
    }
  };
  choices.finish = () => {
    if (choices.made < rows.length) {
      clearTimeout(choices.due ?? undefined);
      makeSlice(Infinity);
    }
  };
  makeSlice(choicesAtOnce);
}
