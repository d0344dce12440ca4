// A row's state, apart from the table that shows it: the image's name, the
// versions found, and where its reading stands.
import { hexOffset, visibleText } from './shown.js';

/**
 * @typedef {import('../boundary/messages.js').Version} Version
 * @typedef {import('../boundary/messages.js').NamedStatus} NamedStatus
 * @typedef {import('../boundary/messages.js').ByteString} ByteString
 * Where a row's reading stands. A finished row has fwtally's status, named as
 * the tool names it, what fwtally printed for it, and why it failed, where
 * more can be said than the status's message.
 * @typedef {{ phase: 'waiting' }
 *   | { phase: 'reading', done: number, total: number }
 *   | { phase: 'cancelled' }
 *   | { phase: 'no-members' }
 *   | { phase: 'finished', status: NamedStatus, output: ByteString, reason: string | null }} Phase
 * @typedef {{
 *   name: string,
 *   versions: { text: string, offset: string }[],
 *   phase: Phase,
 *   bytesRead: number,
 * }} RowState
 */

/**
 * @param {string} name  the image's path, an archive's member's after the archive's
 * @returns {RowState}
 */
export function newRowState(name) {
  return { name, versions: [], phase: { phase: 'waiting' }, bytesRead: 0 };
}

// The bytes a message carried.
/** @param {ByteString} bytes */
export function bytesOf(bytes) {
  const array = new Uint8Array(bytes.length);
  for (let index = 0; index < bytes.length; ++index) {
    array[index] = bytes.charCodeAt(index);
  }
  return array;
}

// Takes the versions the scanner has found since its last answer, as the
// table shows them.
/**
 * @param {RowState} row
 * @param {Version[]} versions
 */
export function takeVersions(row, versions) {
  for (const { bytes, offset } of versions) {
    row.versions.push({ text: visibleText(bytesOf(bytes)), offset: hexOffset(offset) });
  }
}

// What the status column says: where the reading stands, or fwtally's message
// with the reason, if any.
/** @param {RowState} row */
export function statusText(row) {
  const { phase } = row;
  switch (phase.phase) {
    case 'waiting':
      return 'Waiting';
    case 'reading':
      return 'Reading';
    case 'cancelled':
      return 'Cancelled';
    case 'no-members':
      return 'No files in this archive';
    case 'finished':
      if (phase.status.name === 'success') {
        return row.versions.length === 0 ? 'No version markers' : 'Done';
      }
      return phase.status.message.trimEnd() + (phase.reason === null ? '' : ': ' + phase.reason);
  }
}

// The status fwtally gave, as the tool names it.
/**
 * @param {NamedStatus[]} statuses
 * @param {number} code
 */
export function statusOf(statuses, code) {
  const status = statuses.find((named) => named.code === code);
  if (status === undefined) {
    throw new Error(`fwtally has no status ${code}`);
  }
  return status;
}
