// The page's pure logic in Node, case by case: how bytes, offsets and paths are
// shown, what a row's status says, which versions differ from the reference,
// the columns and the CSV, and how sources go to the worker and Cancel drops
// those not sent. The statuses are the tool's own, from the scanner.

import assert from 'node:assert/strict';
import { before, describe, test } from 'node:test';

import { columnsFor, gridOf, tableColumns } from '../../logic/columns.js';
import { differs, readToItsEnd, referenceRow, sameAsReference } from '../../logic/comparison.js';
import { csvField, tableAsCsv } from '../../logic/csv.js';
import { noFilters, rowShown, shownCountText } from '../../logic/filters.js';
import { newRowState, statusOf, statusText, takeVersions } from '../../logic/row_state.js';
import { sourceSending } from '../../logic/source_sending.js';
import { messageBatches } from '../../logic/message_batches.js';
import { updateSchedule } from '../../logic/update_schedule.js';
import {
  comparePaths, downloadName, folderOf, headingAbove, hexOffset, pathParts, visibleText,
} from '../../logic/shown.js';
import { scannerInNode } from './scanner_in_node.mjs';

/** @typedef {import('../../logic/row_state.js').RowState} RowState */

/** @type {import('../../boundary/messages.js').Tool} */
let tool;
before(async () => {
  ({ tool } = await scannerInNode());
});

/** @param {string} name */
const statusNamed = (name) => {
  const status = tool.statuses.find((named) => named.name === name);
  assert.ok(status, `the tool has a status named ${name}`);
  return status;
};

// A row finished with the status of that name and these versions, as the
// scanner would hand them over; null for a version not found.
/**
 * @param {string} statusName
 * @param {string[]} versions
 * @param {string | null} [reason]
 */
function finishedRow(statusName, versions, reason = null) {
  const row = newRowState('image.bin');
  takeVersions(row, versions.map((text, index) => ({ bytes: text, offset: index * 16 })));
  row.phase = { phase: 'finished', status: statusNamed(statusName), output: '', reason };
  return row;
}

describe('how bytes, offsets and paths are shown', () => {
  test('versions: printable ASCII as it is, a backslash doubled, any other byte as \\xHH', () => {
    /** @type {[number[] | string, string][]} */
    const cases = [
      ['1.23', '1.23'],
      ['', ''],
      [' .~', ' .~'],
      ['a\\b', 'a\\\\b'],
      ['\\x00', '\\\\x00'],  // typed out, so unlike a NUL
      [[0x00], '\\x00'],
      [[0x0a, 0x1b, 0x1f], '\\x0A\\x1B\\x1F'],
      [[0x7f, 0x80, 0xff], '\\x7F\\x80\\xFF'],
    ];
    for (const [bytes, shown] of cases) {
      const input = typeof bytes === 'string' ? Buffer.from(bytes, 'latin1') : Uint8Array.from(bytes);
      assert.equal(visibleText(input), shown, `bytes ${JSON.stringify(bytes)}`);
    }
  });

  test('offsets in upper-case hexadecimal, exact up to 2^53', () => {
    /** @type {[number, string][]} */
    const cases = [[0, '0x0'], [255, '0xFF'], [2 ** 32, '0x100000000'], [2 ** 53 - 1, '0x1FFFFFFFFFFFFF']];
    for (const [offset, shown] of cases) {
      assert.equal(hexOffset(offset), shown);
    }
  });

  test('a folder is named above the first row in it, and again wherever the folder changes', () => {
    // Rows in table order; each with the heading named above it, or null.
    /** @type {[string, string | null][][]} */
    const tables = [
      [['one.bin', null], ['two.bin', null]],  // files chosen on their own lie in no folder
      [['a.zip/drive/one.bin', 'a.zip/drive/'], ['a.zip/drive/two.bin', null], ['a.zip/other/three.bin', 'a.zip/other/']],
      [['a.zip/x/one.bin', 'a.zip/x/'], ['a.zip/xy/two.bin', 'a.zip/xy/']],  // folders, not prefixes
      [['a.zip/x/deep/one.bin', 'a.zip/x/deep/'], ['a.zip/x/two.bin', 'a.zip/x/'], ['a.zip/x/deep/three.bin', 'a.zip/x/deep/']],
      [['a.zip/one.bin', 'a.zip/'], ['loose.bin', null], ['a.zip/two.bin', 'a.zip/']],
      [['chosen/a.zip/v/one.bin', 'chosen/a.zip/v/'], ['chosen/b.bin', 'chosen/'], ['chosen/c.bin', null]],
    ];
    for (const table of tables) {
      const headings = table.map(([path], index) => headingAbove(path, index === 0 ? null : table[index - 1][0]));
      assert.deepEqual(headings, table.map(([, heading]) => heading), table.map(([path]) => path).join(' '));
    }
    assert.equal(folderOf('a.zip/drive/one.bin'), 'a.zip/drive/');
    assert.equal(folderOf('one.bin'), '');
  });

  test('path order: folder by folder, each folder and all in it where its name sorts', () => {
    // Each list in the order the page gives its rows.
    const lists = [
      ['drive/a.bin', 'drive/b.bin', 'drive-notes.bin'],  // "-" sorts before "/", "drive" before "drive-notes.bin"
      ['a/b/c.bin', 'a/b.bin', 'a/c.bin'],
      ['B.bin', 'a.bin', 'b.bin'],  // by code unit, as a listing sorted by name bytes
      ['x/1.bin', 'x/10.bin', 'x/2.bin'],
      ['top/deep/er/one.bin', 'top/deep/two.bin', 'top/three.bin'],
    ];
    for (const list of lists) {
      assert.deepEqual([...list].reverse().sort(comparePaths), list);
      assert.deepEqual([...list].sort(comparePaths), list);
    }
    assert.equal(comparePaths('same/one.bin', 'same/one.bin'), 0);
  });

  test('a path breaks after each slash, and a download is named by the whole path', () => {
    assert.deepEqual(pathParts('a.zip/drive/one.bin'), ['a.zip/', 'drive/', 'one.bin']);
    assert.deepEqual(pathParts('one.bin'), ['one.bin']);
    assert.deepEqual(pathParts('folder/'), ['folder/', '']);
    assert.equal(downloadName('a.zip/drive/one.bin'), 'a.zip_drive_one.bin.fwtally.txt');
  });
});

describe('what a row\'s status says', () => {
  test('where its reading stands, or the tool\'s message with the reason', () => {
    /** @type {[string, RowState, string][]} */
    const cases = [
      ['waiting', newRowState('a'), 'Waiting'],
      ['reading', { ...newRowState('a'), phase: { phase: 'reading', done: 1, total: 2 } }, 'Reading'],
      ['cancelled', { ...newRowState('a'), phase: { phase: 'cancelled' } }, 'Cancelled'],
      ['an archive with no files', { ...newRowState('a'), phase: { phase: 'no-members' } }, 'No files in this archive'],
      ['read whole, versions found', finishedRow('success', ['1.0']), 'Done'],
      ['read whole, none found', finishedRow('success', []), 'No version markers'],
      ['too short', finishedRow('short_image', []), 'Error reading Firmware'],
      ['a read error after a version', finishedRow('read_failure', ['1.0']), 'Error reading Firmware'],
      ['a member that fails its check', finishedRow('read_failure', [], 'the member\'s CRC-32 does not match'),
        'Error reading Firmware: the member\'s CRC-32 does not match'],
      ['not opened', finishedRow('cannot_open', [], 'it is encrypted'), 'Cannot open Firmware file: it is encrypted'],
    ];
    for (const [what, row, shown] of cases) {
      assert.equal(statusText(row), shown, what);
    }
  });

  test('a status the tool does not have is an error, not a guess', () => {
    assert.throws(() => statusOf(tool.statuses, 99), /no status 99/);
    assert.equal(statusOf(tool.statuses, statusNamed('read_failure').code).name, 'read_failure');
  });
});

describe('which versions differ from the reference', () => {
  // Each row's marks against the reference, one letter a version: 'x' marked,
  // '.' not, for the first `width` versions.
  /**
   * @param {RowState[]} rows
   * @param {RowState | null} reference
   * @param {number} width
   */
  const marks = (rows, reference, width) => rows.map((row) =>
    Array.from({ length: width }, (_, index) => (differs(row, reference, index) ? 'x' : '.')).join(''));

  test('each version against the same medium\'s in the reference, whichever row that is', () => {
    const rows = [
      finishedRow('success', ['1.00', '1.00', '2.00']),
      finishedRow('success', ['1.00', '1.01', '2.00', '3.00']),
      finishedRow('success', ['1.00', '1.00']),
    ];
    assert.deepEqual(marks(rows, rows[0], 4), ['....', '.x.x', '..x.']);
    assert.deepEqual(marks(rows, rows[1], 4), ['.x.x', '....', '.xxx']);
    assert.deepEqual(marks(rows, rows[2], 4), ['..x.', '.xxx', '....']);
  });

  test('an empty version and no version differ', () => {
    const rows = [finishedRow('success', ['']), finishedRow('success', [])];
    assert.deepEqual(marks(rows, rows[0], 2), ['..', 'x.']);
    assert.deepEqual(marks(rows, rows[1], 2), ['x.', '..']);
  });

  test('only what was read is compared', () => {
    const whole = finishedRow('success', ['1.00', '2.00']);
    /** @type {[string, RowState, string, string][]} */
    const cases = [
      // what, the row, its marks against `whole`, whole's marks against it
      ['too short to scan', finishedRow('short_image', []), '...', '...'],
      ['not opened', finishedRow('cannot_open', []), '...', '...'],
      ['stopped by a read error: the versions found', finishedRow('read_failure', ['1.01']), 'x..', 'x..'],
      ['still reading: the versions found', { ...finishedRow('success', ['1.00']), phase: { phase: 'reading', done: 1, total: 2 } }, '...', '...'],
      ['cancelled: the versions found', { ...finishedRow('success', ['1.01']), phase: { phase: 'cancelled' } }, 'x..', 'x..'],
      ['read whole: a version not there differs', finishedRow('success', ['1.00']), '.x.', '.x.'],
    ];
    for (const [what, row, against, whole_against] of cases) {
      assert.equal(marks([row], whole, 3)[0], against, what);
      assert.equal(marks([whole], row, 3)[0], whole_against, `${what}, as the reference`);
    }
  });

  test('a row is the same as the reference only when read to its end with no version that differs', () => {
    const reference = finishedRow('success', ['1.00', '2.00']);
    /** @type {[string, RowState, boolean][]} */
    const cases = [
      ['the same versions', finishedRow('success', ['1.00', '2.00']), true],
      ['one version differs', finishedRow('success', ['1.00', '2.01']), false],
      ['a version past the others', finishedRow('success', ['1.00', '2.00', '3.00']), false],
      ['a version fewer', finishedRow('success', ['1.00']), false],
      ['still reading', { ...finishedRow('success', ['1.00', '2.00']), phase: { phase: 'reading', done: 1, total: 2 } }, false],
      ['stopped by a read error', finishedRow('read_failure', ['1.00', '2.00']), false],
      ['too short to scan', finishedRow('short_image', []), false],
      ['the reference itself', reference, false],
    ];
    for (const [what, row, same] of cases) {
      assert.equal(sameAsReference(row, reference, tool.labels.length), same, what);
    }
    assert.equal(sameAsReference(finishedRow('success', ['1.00']), null, tool.labels.length), false, 'no reference');
  });

  test('the reference: the row chosen, or else the first read to its end, where there are two rows', () => {
    const short = finishedRow('short_image', []);
    const failed = finishedRow('read_failure', ['1.0']);
    const [first, second] = [finishedRow('success', ['1.0']), finishedRow('success', ['1.1'])];
    assert.equal(referenceRow([short, failed, first, second], null), first);
    assert.equal(referenceRow([short, failed, first, second], second), second);
    assert.equal(referenceRow([first, second], null), first, 'two rows are the fewest compared');
    assert.equal(referenceRow([first, second], second), second);
    assert.equal(referenceRow([short, first], null), first);
    assert.equal(referenceRow([first], null), null, 'one row is compared with nothing');
    assert.equal(referenceRow([first], first), null);
    assert.equal(referenceRow([short, failed], null), null);
    assert.equal(readToItsEnd(failed), false);
  });
});

describe('which rows the filters show', () => {
  test('only the rows that differ, only those whose path contains the text, or both; counted where either is on', () => {
    const reference = { ...finishedRow('success', ['1.00', '2.00']), name: 'a.zip/drive/1.00.bin' };
    const rows = [
      reference,
      { ...finishedRow('success', ['1.00', '2.00']), name: 'a.zip/drive/1.01.bin' },
      { ...finishedRow('success', ['1.00', '2.01']), name: 'a.zip/Drive-Notes/1.02.bin' },
      { ...finishedRow('success', ['1.00']), name: 'b.zip/other/1.00.bin' },
      { ...finishedRow('read_failure', ['1.00', '2.00']), name: 'b.zip/drive/2.00.bin' },
    ];
    /** @type {[string, import('../../logic/filters.js').Filters, string, string][]} */
    const cases = [
      // what, the filters, each row shown (x) or not (.), the count
      ['no filter', noFilters, 'xxxxx', ''],
      ['only the rows that differ: the reference stays, a failed row may yet differ', { onlyDiffering: true, pathContains: '' }, 'x.xxx', '4 of 5 rows shown'],
      ['a path\'s text, whatever its case', { onlyDiffering: false, pathContains: 'drive' }, 'xxx.x', '4 of 5 rows shown'],
      ['a folder and a file name', { onlyDiffering: false, pathContains: 'drive/1.0' }, 'xx...', '2 of 5 rows shown'],
      ['both', { onlyDiffering: true, pathContains: 'DRIVE' }, 'x.x.x', '3 of 5 rows shown'],
      ['a text no path holds', { onlyDiffering: false, pathContains: 'zzz' }, '.....', '0 of 5 rows shown'],
    ];
    for (const [what, filters, shown, count] of cases) {
      assert.equal(rows.map((row) => (rowShown(row, reference, filters, 7) ? 'x' : '.')).join(''), shown, what);
      assert.equal(shownCountText([...shown].filter((mark) => mark === 'x').length, rows.length, filters), count, what);
    }
  });
});

describe('when the table is brought up to date', () => {
  // The clock is the test's: each update is made when it falls due.
  test('a few times a second, less often the more rows, at least twice a second', () => {
    /** @type {[number, number][]} */
    const cases = [[1, 100], [10, 100], [50, 100], [100, 200], [200, 400], [250, 500], [1000, 500], [10000, 500]];
    for (const [rows, interval] of cases) {
      const schedule = updateSchedule();
      assert.equal(schedule.dueAt(rows), -Infinity, `${rows} rows: the first update at once`);
      schedule.updated(1000, false);
      assert.equal(schedule.dueAt(rows), 1000 + interval, `${rows} rows`);
      schedule.updated(5000, false);
      assert.equal(schedule.dueAt(rows), 5000 + interval, `${rows} rows, after a later update`);
    }
  });

  test('quiet for 300 ms after rows are added, but for the first row to end', () => {
    const schedule = updateSchedule();
    schedule.rowsAdded();
    schedule.updated(1000, true);
    assert.equal(schedule.dueAt(10), 1300, 'the quiet outlasts the interval');
    assert.equal(schedule.dueAt(1000), 1500, 'the interval outlasts the quiet');
    assert.equal(schedule.rowEnded(), true, 'the first row to end shows at once');
    assert.equal(schedule.rowEnded(), false, 'the second waits its turn');
    schedule.updated(1100, false);
    assert.equal(schedule.dueAt(10), 1300, 'an update within the quiet does not end it');
    schedule.updated(2000, false);
    assert.equal(schedule.dueAt(10), 2100, 'after the quiet, the interval alone');
    schedule.rowsAdded();
    assert.equal(schedule.rowEnded(), true, 'rows added again: their first end shows at once');
  });
});

describe('the worker\'s messages, in batches', () => {
  // The clock and the timer are the test's: a task set for later runs when
  // the test moves the clock to it.
  function batching() {
    let now = 0;
    /** @type {{ at: number, task: () => void }[]} */
    const timers = [];
    /** @type {string[][]} */
    const posted = [];
    const batches = messageBatches({
      post: (/** @type {string[]} */ messages) => posted.push(messages),
      now: () => now,
      later: (task, milliseconds) => timers.push({ at: now + milliseconds, task }),
      interval: 50,
    });
    /** @param {number} time */
    const moveTo = (time) => {
      now = time;
      for (const timer of timers.filter(({ at }) => at <= time)) {
        timers.splice(timers.indexOf(timer), 1);
        timer.task();
      }
    };
    return { batches, posted, moveTo, timers };
  }

  test('the first after a quiet spell at once, those within the interval after it together at its end', () => {
    const { batches, posted, moveTo, timers } = batching();
    batches.tell('reading 1');
    assert.deepEqual(posted, [['reading 1']], 'the first message waits for nothing');
    moveTo(10);
    batches.tell('finished 1');
    moveTo(20);
    batches.tell('reading 2');
    assert.equal(timers.length, 1, 'one timer for the batch, however many messages');
    moveTo(49);
    assert.deepEqual(posted, [['reading 1']], 'the batch waits for the interval\'s end');
    moveTo(50);
    assert.deepEqual(posted, [['reading 1'], ['finished 1', 'reading 2']]);
    // A quiet spell since the last batch: the next goes at once again.
    moveTo(200);
    batches.tell('finished 2');
    assert.deepEqual(posted.at(-1), ['finished 2']);
    moveTo(1000);
    assert.equal(posted.length, 3, 'nothing more is posted, empty or not');
  });

  test('an urgent message goes at once, after those told before it', () => {
    const { batches, posted, moveTo } = batching();
    batches.tell('reading 1');
    moveTo(5);
    batches.tell('progress 1');
    batches.tell('bytes, asked for', true);
    assert.deepEqual(posted, [['reading 1'], ['progress 1', 'bytes, asked for']]);
    moveTo(50);
    assert.equal(posted.length, 2, 'the timer set before finds nothing to post');
    batches.tell('finished 1');
    moveTo(54);
    batches.tell('reading 2');
    moveTo(100);
    assert.deepEqual(posted.at(-1), ['finished 1', 'reading 2'], 'the interval counts from the urgent message');
  });
});

describe('the columns and the CSV', () => {
  test('the table\'s columns and the CSV\'s, in order, from one list', () => {
    const columns = columnsFor(tool.labels);
    assert.deepEqual(tableColumns(columns).map((column) => column.header), ['File', ...tool.labels, 'Status', 'Output']);
    assert.deepEqual(tableAsCsv(columns, []).split(','),
      ['File', ...tool.labels, 'Status', ...tool.labels.map((label) => label + ' offset')].map(
        (header, index, all) => (index === all.length - 1 ? header + '\r\n' : header)));
  });

  test('the file column takes what the others leave; each other the width its cells need, up to its widest', () => {
    const columns = columnsFor(tool.labels);
    const count = tool.labels.length;
    // What the table measured, in rem: the longest file name, versions, status,
    // output; and the room the table has.
    /** @type {[string, number[], number, string, string][]} */
    const cases = [
      ['as measured, to a hundredth rounded up', [0, ...Array(count).fill(4.123), 5, 6], Infinity,
        `minmax(16rem, 1fr) ${'4.13rem '.repeat(count)}5rem 6rem`, `${Math.ceil((16 + 4.13 * count + 11) * 100) / 100}rem`],
      ['no wider than the widest', [0, 40, ...Array(count - 1).fill(4), 30, 20], Infinity,
        `minmax(16rem, 1fr) 16rem ${'4rem '.repeat(count - 1)}16rem 8rem`, `${16 + 16 + 4 * (count - 1) + 16 + 8}rem`],
      // The names need 20 rem and 3 beside them, the versions 4 each and the
      // output 6: a status of 12 takes what is left of the room, down to 5.
      ...[[Infinity, 12], [23 + 4 * count + 6 + 12, 12], [23 + 4 * count + 6 + 8.5, 8.5], [23 + 4 * count + 6 + 2, 5]].map(
        ([room, status]) => /** @type {[string, number[], number, string, string]} */ ([`a long status in ${room} rem`,
          [20, ...Array(count).fill(4), 12, 6], room, `minmax(16rem, 1fr) ${'4rem '.repeat(count)}${status}rem 6rem`,
          `${16 + 4 * count + status + 6}rem`])),
      ['a status narrower than its least keeps its width', [20, ...Array(count).fill(4), 4, 6], 10,
        `minmax(16rem, 1fr) ${'4rem '.repeat(count)}4rem 6rem`, `${16 + 4 * count + 4 + 6}rem`],
    ];
    for (const [what, needed, room, template, narrowest] of cases) {
      assert.deepEqual(gridOf(columns, needed, room), { template, narrowest }, what);
    }
  });

  test('a field with a comma, a quote, a CR or an LF is quoted, its quotes doubled', () => {
    /** @type {[string, string][]} */
    const cases = [
      ['plain', 'plain'], ['', ''], ['a,b', '"a,b"'], ['say "x"', '"say ""x"""'], ['line\nfeed', '"line\nfeed"'],
      ['carriage\rreturn', '"carriage\rreturn"'], ['\\x2C', '\\x2C'],
    ];
    for (const [text, field] of cases) {
      assert.equal(csvField(text), field, JSON.stringify(text));
    }
  });

  test('each row as fwtally gives it: versions, status, then offsets; lines end with CR LF', () => {
    const columns = columnsFor(tool.labels);
    const row = finishedRow('read_failure', ['1.0', 'a,b'], 'it, "changed"');
    row.name = 'x.zip/one,two.bin';
    const lines = tableAsCsv(columns, [row]).split('\r\n');
    const empty = (/** @type {number} */ count) => Array(count).fill('');
    assert.deepEqual(lines.slice(1), [
      ['"x.zip/one,two.bin"', '1.0', '"a,b"', ...empty(tool.labels.length - 2),
        '"Error reading Firmware: it, ""changed"""', '0x0', '0x10', ...empty(tool.labels.length - 2)].join(','),
      '',
    ]);
  });
});

describe('sources handed to the worker, and Cancel', () => {
  // The sending, its tasks run when `runTasks` is called, and what it did.
  function sendingLog() {
    /** @type {(() => void)[]} */
    const tasks = [];
    /** @type {string[]} */
    const log = [];
    const sending = sourceSending({
      send: (message) => log.push(message.type === 'sources'
        ? `batch ${message.batch}: ${message.sources.map((source) => source.id).join(' ')}`
        : message.type === 'cancel' ? `cancel ${message.batch}` : message.type),
      dropped: (ids) => log.push(`dropped ${ids.join(' ')}`),
      later: (task) => tasks.push(task),
    });
    // Runs the tasks queued, and those they queue, noting how many were queued
    // at most.
    let mostQueued = 0;
    const runTasks = () => {
      for (let task; (task = tasks.shift()) !== undefined;) {
        task();
        mostQueued = Math.max(mostQueued, tasks.length);
      }
    };
    return { sending, log, runTasks, tasksQueued: () => Math.max(mostQueued, tasks.length) };
  }
  const sources = (/** @type {number} */ from, /** @type {number} */ count) =>
    Array.from({ length: count }, (_, index) => ({ id: from + index, problem: 'none' }));
  const ids = (/** @type {number} */ from, /** @type {number} */ to) =>
    Array.from({ length: to - from + 1 }, (_, index) => from + index).join(' ');

  test('ten at a time, the first ten at once and the rest each in a task of its own, one queued at a time', () => {
    const { sending, log, runTasks, tasksQueued } = sendingLog();
    sending.sendAll(sources(1, 35));
    assert.deepEqual(log, [`batch 1: ${ids(1, 10)}`]);
    runTasks();
    assert.deepEqual(log, [`batch 1: ${ids(1, 10)}`, `batch 1: ${ids(11, 20)}`, `batch 1: ${ids(21, 30)}`,
      `batch 1: ${ids(31, 35)}`]);
    // Tasks queued at once would run before the worker's messages queued after them.
    assert.equal(tasksQueued(), 1);
  });

  test('Cancel drops what is not sent yet, of every batch before it, and a batch chosen after it is sent', () => {
    const { sending, log, runTasks } = sendingLog();
    sending.sendAll(sources(1, 25));
    sending.sendAll(sources(26, 12));
    sending.cancel();
    sending.sendAll(sources(38, 3));
    runTasks();
    assert.deepEqual(log, [
      `batch 1: ${ids(1, 10)}`, `batch 2: ${ids(26, 35)}`, 'cancel 2', `batch 3: ${ids(38, 40)}`,
      `dropped ${ids(11, 25)}`, `dropped ${ids(36, 37)}`,
    ]);
  });
});
