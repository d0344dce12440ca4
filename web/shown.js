// How the page shows what it found: a version's bytes, an offset, a path, and
// the name of a row's download.

// Printable ASCII as it is, a backslash doubled, and every other byte as \xHH,
// so that no two versions look alike: "\x00" typed out is shown as \\x00.
/** @param {Uint8Array} bytes */
export function visibleText(bytes) {
  let text = '';
  for (const byte of bytes) {
    if (byte === 0x5c) {
      text += '\\\\';
    } else if (byte >= 0x20 && byte <= 0x7e) {
      text += String.fromCharCode(byte);
    } else {
      text += '\\x' + byte.toString(16).toUpperCase().padStart(2, '0');
    }
  }
  return text;
}

/** @param {number} offset */
export function hexOffset(offset) {
  return '0x' + offset.toString(16).toUpperCase();
}

// The folders that every one of `names` starts with, as one path ending in a
// slash, or '' where they share none or there is one name alone.
/** @param {string[]} names */
export function sharedFolders(names) {
  if (names.length < 2) {
    return '';
  }
  let shared = names[0].slice(0, names[0].lastIndexOf('/') + 1);
  for (const name of names) {
    while (!name.startsWith(shared)) {
      shared = shared.slice(0, shared.lastIndexOf('/', shared.length - 2) + 1);
    }
  }
  return shared;
}

// A path's parts, each folder with its slash: where a line may break.
/** @param {string} path */
export function pathParts(path) {
  return path.split('/').map((part, index, parts) => (index < parts.length - 1 ? part + '/' : part));
}

// A row's download is named by its whole path, which a file name cannot hold
// as folders.
/** @param {string} path */
export function downloadName(path) {
  return path.replaceAll('/', '_') + '.fwtally.txt';
}
