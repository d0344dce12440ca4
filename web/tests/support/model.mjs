// What the page must show, worked out apart from it: a byte-at-a-time model of
// the scan, the page's way of showing bytes, and an RFC 4180 reader.

/**
 * An archive that make_archives.py made, and the row each of its members must
 * give: `bytes` names a file of the member's bytes; `status` and `reason` are
 * those of a member that cannot be read whole; `model`, of a member too large
 * to model whole, the file it ends with and where.
 * @typedef {{ archive: string, group: string, rows: ArchiveRow[] }} MadeArchive
 * @typedef {{ member: string, name: string, bytes: string, status?: number, reason?: string,
 *   model?: { file: string, offset: number } }} ArchiveRow
 */

export const labels = ['CD-R', 'CD-RW', 'DVD-R', 'DVD-RW', 'DVD+R', 'DVD+RW', 'DVD+R9'];

// "Qn.2345__" for n = 1, 2, ... 9, then round again: each is reported as
// "n.2345" when the next marker's Q, or the image's end, ends its run of
// underscores. make_archives.py's numbered_markers makes the same bytes.
/** @param {number} count */
export function numberedMarkers(count) {
  return Array.from({ length: count }, (_, n) => `Q${n % 9 + 1}.2345__`).join('');
}

// The versions an image reports, in order (none where it is shorter than eight
// bytes, fwtally's read error), each with the
// offset of its marker's first byte.
/**
 * @param {Buffer} image
 * @returns {{ text: Buffer, offset: number }[]}
 */
export function referenceVersions(image) {
  /** @type {{ text: Buffer, offset: number }[]} */
  const versions = [];
  /** @type {{ window: Buffer, offset: number } | null} */
  let held = null;
  // The window holds image[start, start + 8), read in place: a view of it made
  // at every byte is slow over the tests' images of a GiB.
  for (let end = 8; end <= image.length; ++end) {
    const start = end - 8;
    if ((image[start + 1] === 0x2e || image[start + 2] === 0x2e) &&
      image[start + 6] === 0x5f && image[start + 7] === 0x5f) {
      held = { window: Buffer.from(image.subarray(start, end)), offset: start };
    }
    const atEnd = end === image.length;
    if (held !== null && (atEnd || image[end] !== 0x5f)) {
      const underscore = held.window.indexOf(0x5f);
      versions.push({ text: held.window.subarray(0, Math.min(underscore, 6)), offset: held.offset });
      held = null;
      if (versions.length === 7) {
        break;
      }
    }
    if (atEnd) {
      break;
    }
  }
  return versions;
}

// The lines fwtally prints for these versions.
/** @param {({ text: Buffer } | Buffer)[]} versions */
export function reportLines(versions) {
  return Buffer.concat(versions.map((version, index) =>
    Buffer.concat([Buffer.from(labels[index] + ' version: '), 'text' in version ? version.text : version,
      Buffer.from('\n')])));
}

// Printable ASCII as it is, a backslash doubled, any other byte as \xHH.
/** @param {Uint8Array} bytes */
export function visible(bytes) {
  return Array.from(bytes, (byte) => {
    if (byte === 0x5c) {
      return '\\\\';
    }
    return byte >= 0x20 && byte <= 0x7e
      ? String.fromCharCode(byte)
      : '\\x' + byte.toString(16).toUpperCase().padStart(2, '0');
  }).join('');
}

/** @param {number} offset */
export function hex(offset) {
  return '0x' + offset.toString(16).toUpperCase();
}

// Reads RFC 4180 text: records end with CR LF, fields with a comma, quote or line
// break are quoted and their quotes doubled. Throws on anything else.
/** @param {string} text */
export function parseCsv(text) {
  /** @type {string[][]} */
  const records = [];
  /** @type {string[]} */
  let record = [];
  let field = '';
  let at = 0;
  while (at < text.length) {
    if (text[at] === '"' && field === '') {
      for (++at; ; ++at) {
        if (at >= text.length) {
          throw new Error('a quoted field does not end');
        }
        if (text[at] === '"') {
          if (text[at + 1] !== '"') {
            break;
          }
          ++at;
        }
        field += text[at];
      }
      ++at;
      if (text[at] !== ',' && text[at] !== '\r') {
        throw new Error(`text after a quoted field at ${at}`);
      }
    } else if (text[at] === ',') {
      record.push(field);
      field = '';
      ++at;
    } else if (text[at] === '\r') {
      if (text[at + 1] !== '\n') {
        throw new Error(`a CR without LF at ${at}`);
      }
      record.push(field);
      records.push(record);
      record = [];
      field = '';
      at += 2;
    } else if (text[at] === '\n' || text[at] === '"') {
      throw new Error(`a bare ${JSON.stringify(text[at])} at ${at}`);
    } else {
      field += text[at++];
    }
  }
  if (field !== '' || record.length > 0) {
    throw new Error('the last record does not end with CR LF');
  }
  return records;
}
