// The records of a ZIP archive: its end record, its table of contents and each
// member's local header, read from the file as the browser hands it over, and
// checked against each other and the file's size before anything is read by
// them. No count or length read from an archive decides how much is held: a
// table of contents larger than 64 MiB is refused.

/** @typedef {import('../worker/file_reader.js').Readable} Readable */

/**
 * A member as the archive lists it: where its bytes lie and how they are
 * packed, and why it cannot be read, or null. Its bytes end by `dataLimit`:
 * from a table of contents, the next member's header or the table itself, and
 * a member whose bytes run past it is refused for `pastLimit`; found from its
 * header, the file's end, which an archive cut short leaves it (null).
 * @typedef {{
 *   path: string, flags: number, method: number, crc: number, compressedSize: number, size: number,
 *   headerOffset: number, dataLimit: number, pastLimit: string | null, problem: string | null,
 * }} Entry
 * @typedef {Omit<Entry, 'dataLimit' | 'pastLimit' | 'problem'>} ListedEntry
 */

/**
 * A member's local header, read whole, or one cut short by the archive's end.
 * @typedef {{ cutShort: false, head: DataView, rest: DataView, nameLength: number, extraLength: number,
 *   dataStart: number } | { cutShort: true }} LocalHeader
 */

/**
 * A field that the Zip64 extra field carries in place of the ordinary one where
 * that holds its largest number.
 * @typedef {{ value: number, wide: boolean, bytes: number }} WideField
 */

export class ArchiveProblem extends Error {}

const signatures = {
  localHeader: 0x04034b50,
  centralHeader: 0x02014b50,
  end: 0x06054b50,
  zip64End: 0x06064b50,
  zip64Locator: 0x07064b50,
};
const endLength = 22;
const zip64EndLength = 56;
const zip64LocatorLength = 20;
const localHeaderLength = 30;
const centralHeaderLength = 46;
const longestComment = 0xffff;
const tailRead = 2 ** 20;
// A larger table of contents, some million members, is refused rather than
// held: its size is the archive's own word. So is an archive of more members
// than a table of rows can show.
const longestCentralDirectory = 64 * 2 ** 20;
export const mostMembers = 10000;
// Deflate makes at most 1032 bytes of one; an entry that claims more cannot
// be a deflated member as it says.
const deflateLimit = 1032;

// The bytes from `start`, taken from those already read at the file's end
// where they lie there: the table of contents and the records before the end
// record mostly do, and each read of a slice costs a browser a while to start.
/**
 * @param {Readable} file
 * @param {number} start
 * @param {number} length
 * @param {Tail | null} [tail]
 * @typedef {{ start: number, view: DataView }} Tail
 */
async function bytesAt(file, start, length, tail = null) {
  const end = Math.min(file.size, start + length);
  // Before the file's start there is nothing, where a slice would count from its end.
  if (start < 0 || start >= end) {
    return new DataView(new ArrayBuffer(0));
  }
  if (tail !== null && start >= tail.start && end <= tail.start + tail.view.byteLength) {
    return new DataView(tail.view.buffer, tail.view.byteOffset + start - tail.start, end - start);
  }
  return new DataView(await file.slice(start, end).arrayBuffer());
}

const u16 = (/** @type {DataView} */ view, /** @type {number} */ at) => view.getUint16(at, true);
const u32 = (/** @type {DataView} */ view, /** @type {number} */ at) => view.getUint32(at, true);
// Exact up to 2^53; larger counts only ever compare as too large.
const u64 = (/** @type {DataView} */ view, /** @type {number} */ at) => Number(view.getBigUint64(at, true));

// A name is taken as UTF-8 where its bytes read as it, whatever the entry's
// flag says (some tools set none for UTF-8 names), and otherwise each byte as
// Latin-1.
const utf8 = new TextDecoder('utf-8', { fatal: true });
const latin1 = new TextDecoder('latin1');
/**
 * @param {DataView} view
 * @param {number} at
 * @param {number} length
 */
function nameOf(view, at, length) {
  const bytes = new Uint8Array(view.buffer, view.byteOffset + at, length);
  // Nearly every name is ASCII, the same in both, and taken here: a decoder's
  // call costs a browser more than the loop.
  if (bytes.every((byte) => byte < 0x80)) {
    return String.fromCharCode.apply(null, /** @type {number[]} */ (/** @type {unknown} */ (bytes)));
  }
  try {
    return utf8.decode(bytes);
  } catch {
    return latin1.decode(bytes);
  }
}

// The Zip64 extra field carries, in this order, each of the four values whose
// ordinary field holds its largest number.
/**
 * @param {DataView} view
 * @param {number} extraStart
 * @param {number} extraLength
 * @param {Record<string, WideField>} fields
 */
function applyZip64(view, extraStart, extraLength, fields) {
  const wanted = Object.entries(fields).filter(([, value]) => value.wide);
  const extraEnd = extraStart + extraLength;
  for (let at = extraStart; at + 4 <= extraEnd;) {
    const id = u16(view, at);
    const length = u16(view, at + 2);
    if (id === 0x0001) {
      // Its length, as read, may run past the extra field and the bytes read.
      const fieldsEnd = Math.min(at + 4 + length, extraEnd);
      let field = at + 4;
      for (const [, value] of wanted) {
        const width = value.bytes;
        if (field + width > fieldsEnd) {
          throw new ArchiveProblem('its Zip64 record is cut short');
        }
        value.value = width === 8 ? u64(view, field) : u32(view, field);
        field += width;
      }
      return;
    }
    at += 4 + length;
  }
  if (wanted.length > 0) {
    throw new ArchiveProblem('its Zip64 record is missing');
  }
}

/**
 * @param {number} value
 * @param {number} largest
 * @returns {WideField}
 */
function wideField(value, largest, bytes = 8) {
  return { value, wide: value === largest, bytes };
}

// The end record, found from the file's end back over any comment: the last
// signature whose comment runs exactly to the end of the file or, where none
// does, as when bytes were added after the archive, the last signature. The
// file's last MiB is read for it, not just the records' reach: the table of
// contents of thousands of members lies in it too, and a second read would
// cost a browser as long again to start.
/**
 * @param {Readable} file
 * @returns {Promise<EndRecord | null>}
 * @typedef {{ at: number, view: DataView, tail: Tail }} EndRecord
 */
export async function findEnd(file) {
  const tailLength = Math.min(file.size, tailRead);
  const tailStart = file.size - tailLength;
  const tail = await bytesAt(file, tailStart, tailLength);
  /** @type {number | null} */
  let last = null;
  const reach = Math.max(0, tailLength - endLength - longestComment);
  for (let at = tailLength - endLength; at >= reach; --at) {
    if (u32(tail, at) === signatures.end) {
      if (at + endLength + u16(tail, at + 20) === tailLength) {
        last = at;
        break;
      }
      last ??= at;
    }
  }
  return last === null ? null
    : { at: tailStart + last, view: new DataView(tail.buffer, last, endLength), tail: { start: tailStart, view: tail } };
}

// The Zip64 end record at `at`, if one is there and ends by `limit`.
/**
 * @param {Readable} file
 * @param {number} at
 * @param {number} limit
 * @param {Tail} tail
 */
async function zip64EndRecord(file, at, limit, tail) {
  if (at < 0 || at + zip64EndLength > limit) {
    return null;
  }
  const record = await bytesAt(file, at, zip64EndLength, tail);
  return record.byteLength === zip64EndLength && u32(record, 0) === signatures.zip64End ? { at, record } : null;
}

// Where the table of contents lies and how long it is, from the end record or,
// where that says so, from the Zip64 end record it points to. The table ends
// where those records begin: where its offset says it starts earlier, the
// archive follows other bytes, as a self-extracting one does, and every offset
// in it counts from its own start, `shift` bytes into the file.
/**
 * @param {Readable} file
 * @param {EndRecord} end
 */
async function centralDirectoryPlace(file, end) {
  let size = u32(end.view, 12);
  let start = u32(end.view, 16);
  let limit = end.at;
  const locatorAt = end.at - zip64LocatorLength;
  const locator = await bytesAt(file, locatorAt, zip64LocatorLength, end.tail);
  if (locatorAt >= 0 && u32(locator, 0) === signatures.zip64Locator) {
    // Where the locator's offset, counted from the archive's own start, misses
    // it, the record sits where it must, just before the locator.
    const found = await zip64EndRecord(file, u64(locator, 8), locatorAt, end.tail) ??
      await zip64EndRecord(file, locatorAt - zip64EndLength, locatorAt, end.tail);
    if (found === null) {
      throw new ArchiveProblem('its Zip64 end record is missing');
    }
    size = u64(found.record, 40);
    start = u64(found.record, 48);
    limit = found.at;
  }
  const shift = limit - size - start;
  if (shift < 0) {
    throw new ArchiveProblem('its table of contents runs past the end of the file');
  }
  if (size > longestCentralDirectory) {
    throw new ArchiveProblem('its table of contents is too large');
  }
  return { start: start + shift, size, shift };
}

/**
 * @param {ListedEntry} entry
 * @param {number} dataLimit
 */
function memberProblem(entry, dataLimit) {
  if (entry.flags & 0x0001) {
    return 'the member is encrypted';
  }
  if (entry.method !== 0 && entry.method !== 8) {
    return `compression method ${entry.method} is not supported`;
  }
  if (entry.headerOffset + localHeaderLength > dataLimit) {
    return 'the member lies past the end of the archive';
  }
  if (entry.method === 0 && entry.compressedSize !== entry.size) {
    return 'the member\'s stored size and length differ';
  }
  if (entry.method === 8 && entry.size > deflateLimit * entry.compressedSize + 1024) {
    return 'the member claims more bytes than it can hold';
  }
  return null;
}

// Every member from the table of contents, in its order.
/**
 * @param {Readable} file
 * @param {EndRecord} end
 * @returns {Promise<Entry[]>}
 */
export async function listFromCentralDirectory(file, end) {
  const place = await centralDirectoryPlace(file, end);
  const view = await bytesAt(file, place.start, place.size, end.tail);
  /** @type {(Entry & { nameLength: number, overlaps: boolean })[]} */
  const entries = [];
  for (let at = 0; at < place.size;) {
    if (at + centralHeaderLength > place.size || u32(view, at) !== signatures.centralHeader) {
      throw new ArchiveProblem('its table of contents is damaged');
    }
    const nameLength = u16(view, at + 28);
    const extraLength = u16(view, at + 30);
    const next = at + centralHeaderLength + nameLength + extraLength + u16(view, at + 32);
    if (next > place.size) {
      throw new ArchiveProblem('its table of contents is damaged');
    }
    const fields = {
      size: wideField(u32(view, at + 24), 0xffffffff),
      compressedSize: wideField(u32(view, at + 20), 0xffffffff),
      headerOffset: wideField(u32(view, at + 42), 0xffffffff),
      disk: wideField(u16(view, at + 34), 0xffff, 4),
    };
    // Only a field at its largest number asks for the Zip64 record, which
    // nearly no entry has: the extra fields are searched only then.
    if (fields.size.wide || fields.compressedSize.wide || fields.headerOffset.wide || fields.disk.wide) {
      applyZip64(view, at + centralHeaderLength + nameLength, extraLength, fields);
    }
    entries.push({
      path: nameOf(view, at + centralHeaderLength, nameLength),
      flags: u16(view, at + 8),
      method: u16(view, at + 10),
      crc: u32(view, at + 16),
      compressedSize: fields.compressedSize.value,
      size: fields.size.value,
      headerOffset: fields.headerOffset.value + place.shift,
      // Set below, once every entry is known; each entry keeps one shape.
      dataLimit: 0,
      pastLimit: /** @type {string | null} */ (null),
      problem: /** @type {string | null} */ (null),
      nameLength,
      overlaps: false,
    });
    at = next;
  }
  // Members whose bytes overlap, the makings of a zip bomb, are not read. A
  // member reaches at least as far as its header, its name as the table gives
  // it, and its compressed bytes.
  const byPlace = [...entries].sort((one, other) => one.headerOffset - other.headerOffset);
  /** @type {{ entry: typeof entries[number], end: number } | null} */
  let reach = null;
  for (const entry of byPlace) {
    if (reach !== null && entry.headerOffset < reach.end) {
      entry.overlaps = true;
      reach.entry.overlaps = true;
    }
    const end = entry.headerOffset + localHeaderLength + entry.nameLength + entry.compressedSize;
    if (reach === null || end > reach.end) {
      reach = { entry, end };
    }
  }
  // How far its header really runs is known once it is read; its bytes must
  // end by the next member's header, or by the table for the last.
  let limit = { dataLimit: place.start, pastLimit: 'the member lies past the end of the archive' };
  for (let index = byPlace.length - 1; index >= 0; --index) {
    const after = byPlace[index + 1];
    if (after !== undefined && after.headerOffset > byPlace[index].headerOffset) {
      limit = { dataLimit: after.headerOffset, pastLimit: 'the member overlaps another' };
    }
    byPlace[index].dataLimit = limit.dataLimit;
    byPlace[index].pastLimit = limit.pastLimit;
  }
  for (const entry of entries) {
    entry.problem = entry.overlaps ? 'the member overlaps another' : memberProblem(entry, place.start);
  }
  return entries;
}

// The local header at `at`, read with `bytes(at, length)`: its fields, or
// null where there is none; one cut short by `limit` is only `cutShort`.
/**
 * @param {(at: number, length: number) => Promise<DataView>} bytes
 * @param {number} at
 * @param {number} limit
 * @returns {Promise<LocalHeader | null>}
 */
export async function localHeader(bytes, at, limit) {
  const head = await bytes(at, localHeaderLength);
  if (head.byteLength < localHeaderLength || u32(head, 0) !== signatures.localHeader) {
    return at + localHeaderLength > limit ? { cutShort: true } : null;
  }
  const nameLength = u16(head, 26);
  const extraLength = u16(head, 28);
  const dataStart = at + localHeaderLength + nameLength + extraLength;
  const rest = await bytes(at + localHeaderLength, nameLength + extraLength);
  if (rest.byteLength < nameLength + extraLength || dataStart > limit) {
    return { cutShort: true };
  }
  return { cutShort: false, head, rest, nameLength, extraLength, dataStart };
}

/** @param {string} path */
function plausibleName(path) {
  // A control character in a name is the mark of bytes that are no header.
  // eslint-disable-next-line no-control-regex
  return path.length > 0 && !/[\u0000-\u001f\u007f\ufffd]/.test(path);
}

// Where the table of contents is lost, as in an archive cut short, the members
// are found one after another from the start, as far as their headers tell
// their lengths. The first header must look like one, or the file is no
// archive at all.
/**
 * @param {Readable} file
 * @returns {Promise<Entry[] | null>}
 */
export async function listFromLocalHeaders(file) {
  /** @type {Entry[]} */
  const entries = [];
  const bytes = (/** @type {number} */ at, /** @type {number} */ length) => bytesAt(file, at, length);
  for (let at = 0; at < file.size && entries.length <= mostMembers;) {
    const header = await localHeader(bytes, at, file.size);
    if (header === null || header.cutShort) {
      break;
    }
    const { head, rest, nameLength, extraLength } = header;
    const path = nameOf(rest, 0, nameLength);
    if (entries.length === 0 && (!plausibleName(path) || (u16(head, 4) & 0xff) > 63)) {
      return null;
    }
    const fields = {
      size: wideField(u32(head, 22), 0xffffffff),
      compressedSize: wideField(u32(head, 18), 0xffffffff),
    };
    const entry = {
      path,
      flags: u16(head, 6),
      method: u16(head, 8),
      crc: u32(head, 14),
      headerOffset: at,
      dataLimit: file.size,
      pastLimit: null,
    };
    try {
      applyZip64(rest, nameLength, extraLength, fields);
    } catch (problem) {
      // Only an ArchiveProblem: the extra field lies within the bytes read.
      entries.push({ ...entry, compressedSize: 0, size: 0, problem: /** @type {ArchiveProblem} */ (problem).message });
      break;
    }
    const sized = { ...entry, compressedSize: fields.compressedSize.value, size: fields.size.value };
    if (sized.flags & 0x0008) {
      // Its lengths follow its bytes, and only the lost table says where.
      entries.push({ ...sized, problem: 'the archive\'s table of contents is missing' });
      break;
    }
    entries.push({ ...sized, problem: memberProblem(sized, file.size) });
    at = header.dataStart + sized.compressedSize;
  }
  return entries.length > 0 ? entries : null;
}

// An archive starts with its first member's header, or, empty, with its end.
/** @param {Uint8Array} firstBytes */
export function startsLikeArchive(firstBytes) {
  if (firstBytes.length < 4) {
    return false;
  }
  const start = u32(new DataView(firstBytes.buffer, firstBytes.byteOffset, 4), 0);
  return start === signatures.localHeader || start === signatures.end;
}
