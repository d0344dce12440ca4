// The page's one rule for a file that changes while it is read. A browser
// hands the page a file as it was when chosen: its size and time are fixed
// then, and bytes added since cannot be read through it. So where the command
// line reads a file that grows to its new end, the page cannot: any change it
// sees (bytes that end before the size, bytes past it, or a new modification
// time) means the bytes read were neither the file chosen nor the file as it
// is now, and the image ends as a read error, status 4, with what was found
// before kept. Plain files and archives' members alike are judged here.

// The read error a change ends the read with, named as a browser names its own
// for a file changed on disk.
export class FileChanged extends Error {
  constructor() {
    super('the file changed while it was read');
    this.name = 'NotReadableError';
  }
}

// The error that ends the read, or null where nothing changed. `asChosen` is
// the file when its reading started; `endedAt` where its bytes ended, where
// they were read to their end, or null where only part of the file was read
// (an archive's member); `now` the file as the browser gives it now, where the
// reader knows its time (the archive reader, which knows none, gives none).
/**
 * @param {{ size: number, lastModified?: number }} asChosen
 * @param {number | null} endedAt
 * @param {{ lastModified?: number }} now
 * @returns {FileChanged | null}
 */
export function changeUnderRead(asChosen, endedAt, now = asChosen) {
  const changed = now.lastModified !== asChosen.lastModified || (endedAt !== null && endedAt !== asChosen.size);
  return changed ? new FileChanged() : null;
}
