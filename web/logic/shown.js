// How the page shows what it found: a version's bytes, an offset, a path and
// the folders above it, and the name of a row's download.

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

// The folder a path lies in, with its slash: '' for a file chosen on its own,
// the archive and the folders inside it for a member.
/** @param {string} path */
export function folderOf(path) {
  return path.slice(0, path.lastIndexOf('/') + 1);
}

// The folder a heading names above a row, as a file manager shows one: the
// row's own, where it differs from the folder of the row shown before it (null
// for the first), and none for a file chosen on its own.
/**
 * @param {string} path
 * @param {string | null} pathBefore
 */
export function headingAbove(path, pathBefore) {
  const folder = folderOf(path);
  return folder !== '' && (pathBefore === null || folderOf(pathBefore) !== folder) ? folder : null;
}

// Path order: by each folder's name, then the name within it, as a listing
// sorted folder by folder gives them: a folder "drive" and all in it come
// before a file "drive-notes.bin", though "-" comes before "/".
/**
 * @param {string} one
 * @param {string} other
 */
export function comparePaths(one, other) {
  const [a, b] = [one.split('/'), other.split('/')];
  for (let index = 0; index < Math.min(a.length, b.length); ++index) {
    if (a[index] !== b[index]) {
      return a[index] < b[index] ? -1 : 1;
    }
  }
  return a.length - b.length;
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
