// The page's elements, as index.html holds them.

/**
 * The element of this id that index.html holds.
 * @template {HTMLElement} T
 * @param {string} id
 * @param {{ new (): T }} type
 * @returns {T}
 */
export function pageElement(id, type) {
  const element = document.getElementById(id);
  if (!(element instanceof type)) {
    throw new Error(`the page has no ${type.name} ${id}`);
  }
  return element;
}
