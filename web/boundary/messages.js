// The messages between the page and its scan worker, as types that both
// sides are checked against: a field misspelt on either side is an error
// before anything runs. `member` is the index of an archive's member, or null
// for the file itself; `status` is fwtally's exit status, null for a source
// cancelled.

/**
 * A chosen file, or one that cannot be opened at all and why.
 * @typedef {{ id: number, file: File } | { id: number, problem: string }} Source
 */

/**
 * Bytes as a message carries them: a string of one character a byte, each
 * below 256, which a message clones several times faster than a typed array.
 * @typedef {string} ByteString
 */

/**
 * A version found, and the offset of its marker in the image.
 * @typedef {{ bytes: ByteString, offset: number }} Version
 */

/**
 * The error of a read the page made for the worker, as the worker rethrows it.
 * @typedef {{ name: string, message: string }} ReadError
 */

/**
 * What the page sends the worker: sources in the order chosen; a cancel, which
 * ends every batch up to this one; and the page's answers to `bytes`, where
 * the worker cannot read a file itself.
 * @typedef {{ type: 'sources', batch: number, sources: Source[] }
 *   | { type: 'cancel', batch: number }
 *   | { type: 'bytes', request: number, value: ArrayBuffer, lastModified: number }
 *   | { type: 'bytes', request: number, error: ReadError }} PageMessage
 */

/**
 * What the tool calls things, as the scanner tells them: its labels, in order,
 * and its exit statuses, each with its name and its message ('' for none).
 * @typedef {{ labels: string[], statuses: NamedStatus[] }} Tool
 * @typedef {{ code: number, name: string, message: string }} NamedStatus
 */

/**
 * What the worker tells the page, in batches, each an array of these in order:
 * first the tool's labels and statuses, then for each
 * source, in order, what became of it (an archive's members, listed, read one
 * by one after it; `versions`, those found since the last message); and what
 * it asks the page to read for it.
 * @typedef {{ type: 'tool', tool: Tool }
 *   | { type: 'reading', id: number, member: number | null }
 *   | { type: 'members', id: number, paths: string[] }
 *   | { type: 'no-members', id: number }
 *   | { type: 'progress', id: number, member: number | null, done: number, total: number, bytesRead: number,
 *       versions: Version[] }
 *   | { type: 'finished', id: number, member: number | null, status: number | null, output: ByteString | null,
 *       reason: string | null, bytesRead: number, versions: Version[] }
 *   | { type: 'cancelled', ids: number[] }
 *   | { type: 'members-cancelled', id: number, fromMember: number }
 *   | { type: 'bytes', request: number, id: number, start: number, end: number }} WorkerMessage
 */

export {};
