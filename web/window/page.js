// Streams each chosen image, or each member of a chosen ZIP archive, through the
// scanner compiled to WebAssembly, and shows each one's versions in a row of the
// table, with the offset of each version's marker. The reading and the scan run
// in a worker of their own, and this thread only shows what they find. An image
// is never held whole: the bytes go through as the browser hands them over, so a many-GiB image needs
// no more memory than a small one, and reading stops once the seventh line is
// out. Folders are read file by file, in path order. With two or more rows, each
// version that differs from the row compared with is marked, and the whole table
// can be kept as CSV.
import scanWorkerSource from 'fwtally-scan-worker';

import { pageElement } from './page_element.js';
import { takeVersions } from '../logic/row_state.js';
import { comparePaths } from '../logic/shown.js';
import { sourceSending } from '../logic/source_sending.js';
import {
  addRows, clearTable, finishRow, scheduleTableUpdate, setImagesPending, setPhase, showTool, updateTable,
} from './table.js';

/**
 * @typedef {import('../boundary/messages.js').PageMessage} PageMessage
 * @typedef {import('../boundary/messages.js').WorkerMessage} WorkerMessage
 * @typedef {import('./row_view.js').Row} Row
 */

/**
 * What was chosen, named by its path, or what could not be opened and why.
 * @typedef {{ name: string, file: File } | { name: string, problem: string }} Chosen
 */

const input = pageElement('images', HTMLInputElement);
const folderInput = pageElement('folder', HTMLInputElement);
const dropZone = pageElement('drop-zone', HTMLElement);
const cancelButton = pageElement('cancel', HTMLButtonElement);
const clearButton = pageElement('clear', HTMLButtonElement);

/** @type {Worker} */
let scanWorker;  // reads and scans, made before anything can be chosen
/** @type {Map<number, { row: Row, members: Row[] | null, file: File | undefined }>} */
const sourceRows = new Map();  // each source's row, and its members' once known
let pending = 0;
let sourcesChosen = 0;

// The rows of a source's events: its own, or its member's.
/**
 * @param {number} id
 * @param {number | null} member
 */
function rowOf(id, member) {
  const source = sourceOf(id);
  return member === null ? source.row : membersOf(source)[member];
}

// A source the worker tells of is one this thread sent it, whose rows it has
// not yet finished.
const sourceOf = (/** @type {number} */ id) => /** @type {{ row: Row, members: Row[] | null, file: File | undefined }} */ (
  sourceRows.get(id));
// The worker tells of an archive's members only once it has listed them.
const membersOf = (/** @type {{ members: Row[] | null }} */ source) => /** @type {Row[]} */ (source.members);

/** @param {Row[]} cancelled */
function cancelRows(cancelled) {
  cancelled.forEach((row) => finishRow(row, null));
  pending -= cancelled.length;
  updateState();
}

// Sources cancelled before their reading started, by the worker or before
// they were sent to it; but those cleared away, whose rows are gone.
/** @param {number[]} ids */
function cancelSources(ids) {
  const known = ids.filter((id) => sourceRows.has(id));
  cancelRows(known.map((id) => sourceOf(id).row));
  known.forEach((id) => sourceRows.delete(id));
}

// Where the worker cannot read a chosen file (WebKit's, from a file:// URL),
// this thread reads it for the worker: the slices it asks for, each with the
// file's time once read, by which WebKit tells a file changed under the read.
const errorForWorker = (/** @type {DOMException} */ { name, message }) => ({ name, message });

/** @param {PageMessage} message */
function send(message) {
  scanWorker.postMessage(message, message.type === 'bytes' && 'value' in message ? [message.value] : []);
}

// What the scan worker tells, each in the order of the rows it is about, and what
// it asks this thread to read for it.
/** @type {{ [Type in Exclude<WorkerMessage['type'], 'tool'>]: (message: Extract<WorkerMessage, { type: Type }>) => void }} */
const scanWorkerEvents = {
  bytes({ request, id, start, end }) {
    const file = /** @type {File} */ (sourceOf(id).file);  // only a file's bytes are asked for
    file.slice(start, end).arrayBuffer().then(
      (value) => send({ type: 'bytes', request, value, lastModified: file.lastModified }),
      (error) => send({ type: 'bytes', request, error: errorForWorker(error) }));
  },
  reading({ id, member }) {
    setPhase(rowOf(id, member), { phase: 'reading', done: 0, total: 1 });
  },
  // The archive's row goes, in place of its members': it is counted as one of
  // them.
  members({ id, paths }) {
    const source = sourceOf(id);
    source.members = addRows(paths.map((path) => source.row.name + '/' + path), source.row);
    pending += paths.length - 1;
    updateState();
  },
  'no-members'({ id }) {
    setPhase(sourceOf(id).row, { phase: 'no-members' });
    --pending;
    updateState();
  },
  progress({ id, member, done, total, bytesRead, versions }) {
    const row = rowOf(id, member);
    takeVersions(row, versions);
    row.bytesRead = bytesRead;
    setPhase(row, { phase: 'reading', done, total: Math.max(total, 1) });
  },
  cancelled({ ids }) {
    cancelSources(ids);
  },
  'members-cancelled'({ id, fromMember }) {
    cancelRows(membersOf(sourceOf(id)).slice(fromMember));
    sourceRows.delete(id);
  },
  finished({ id, member, status, output, reason, bytesRead, versions }) {
    const row = rowOf(id, member);
    takeVersions(row, versions);
    row.bytesRead = bytesRead;
    finishRow(row, status, output, reason);
    if (member === null || member === membersOf(sourceOf(id)).length - 1) {
      sourceRows.delete(id);
    }
    --pending;
    updateState();
  },
};

// Sources not yet sent when Cancel comes are dropped here, as the worker drops
// those it was sent.
const sending = sourceSending({
  send,
  dropped: cancelSources,
  later: (task) => setTimeout(task),
});

// The scan worker is made from its bundled source, held in this script: a
// worker from a script of its own would not start from a file:// URL. Its first
// word is the tool's labels and statuses.
function startReader() {
  const worker = new Worker(URL.createObjectURL(new Blob([scanWorkerSource], { type: 'text/javascript' })));
  scanWorker = worker;
  return /** @type {Promise<void>} */ (new Promise((resolve) => {
    worker.onmessage = (/** @type {MessageEvent<WorkerMessage[]>} */ { data }) => {
      if (worker !== scanWorker) {
        return;  // a worker cleared away: what it still tells is of no row
      }
      for (const message of data) {
        if (message.type === 'tool') {
          showTool(message.tool);
          resolve();
        } else {
          // The one event for the message's type: a union the checker cannot pair.
          /** @type {(message: WorkerMessage) => void} */ (scanWorkerEvents[message.type])(message);
        }
      }
    };
  }));
}

// The count of images still to read shows with the table; the end of the
// reading shows at once, the table with it, for whoever waits for it.
function updateState() {
  const busy = pending === 0 ? 'no' : 'yes';
  setImagesPending(pending);
  if (pending === 0) {
    updateTable();
  } else {
    scheduleTableUpdate();
  }
  if (document.body.dataset.busy !== busy) {
    cancelButton.disabled = pending === 0;
    document.body.dataset.busy = busy;
  }
}

// `sources` are { name, file }, or { name, problem } for what could not be
// opened, in the order their rows take. Each is counted as pending until its
// row, or its members' rows, are finished.
/** @param {Chosen[]} sources */
function scanSources(sources) {
  if (sources.length === 0) {
    return;
  }
  const added = addRows(sources.map((source) => source.name));
  clearButton.disabled = false;
  pending += sources.length;
  updateState();
  const sent = sources.map((source, index) => {
    const id = ++sourcesChosen;
    const file = 'file' in source ? source.file : undefined;
    sourceRows.set(id, { row: added[index], members: null, file });
    return 'file' in source ? { id, file: source.file } : { id, problem: source.problem };
  });
  sending.sendAll(sent);
}

// The sources in path order (comparePaths).
/** @param {Chosen[]} sources */
function inPathOrder(sources) {
  return sources.sort((one, other) => comparePaths(one.name, other.name));
}

// Every file under a dropped entry, named by its path from the dropped folder,
// the folder's own name first, in the order the listings give them.
/**
 * @param {FileSystemEntry} entry
 * @returns {Promise<Chosen[]>}
 */
async function filesUnder(entry) {
  const name = entry.fullPath.replace(/^\//, '');
  if (entry.isFile) {
    return new Promise((resolve) => {
      /** @type {FileSystemFileEntry} */ (entry).file((file) => resolve([{ name, file }]), () => resolve([{ name, problem: 'it cannot be read' }]));
    });
  }
  /** @type {FileSystemEntry[]} */
  const children = [];
  const reader = /** @type {FileSystemDirectoryEntry} */ (entry).createReader();
  // Each call gives the next part of the listing, and an empty one at its end.
  for (;;) {
    /** @type {FileSystemEntry[] | null} */
    const part = await new Promise((resolve) => reader.readEntries(resolve, () => resolve(null)));
    if (part === null) {
      return [{ name: name + '/', problem: 'the folder cannot be listed' }];
    }
    if (part.length === 0) {
      break;
    }
    children.push(...part);
  }
  /** @type {Chosen[]} */
  const files = [];
  for (const child of children) {
    files.push(...await filesUnder(child));
  }
  return files;
}

input.addEventListener('change', () => {
  scanSources(Array.from(input.files ?? [], (file) => ({ name: file.name, file })));
  input.value = '';  // so that choosing the same file again scans it again
});
folderInput.addEventListener('change', () => {
  scanSources(inPathOrder(Array.from(folderInput.files ?? [],
    (file) => ({ name: file.webkitRelativePath || file.name, file }))));
  folderInput.value = '';
});
cancelButton.addEventListener('click', () => sending.cancel());
// Clear: every source not yet sent dropped, the reading under way ended with
// the worker that reads it, and the page as it was when opened, with a worker
// of its own for what is chosen next, so that nothing the old one still has
// to tell reaches the new table.
clearButton.addEventListener('click', () => {
  sending.cancel();
  scanWorker.terminate();
  sourceRows.clear();
  pending = 0;
  clearTable();
  updateState();
  clearButton.disabled = true;
  openWhenReady();
});
dropZone.addEventListener('dragover', (event) => {
  event.preventDefault();
  dropZone.classList.add('dragging');
});
dropZone.addEventListener('dragleave', () => dropZone.classList.remove('dragging'));
dropZone.addEventListener('drop', (event) => {
  event.preventDefault();
  dropZone.classList.remove('dragging');
  // Entries must be taken while the drop is handled; a dropped folder comes as
  // an entry only. Files and folders keep the order they were dropped in.
  const dropped = Array.from(event.dataTransfer?.items ?? []).filter((item) => item.kind === 'file').map((item) => {
    const entry = item.webkitGetAsEntry?.() ?? null;
    return entry?.isDirectory ? entry : /** @type {File} */ (item.getAsFile());  // a file's item has one
  });
  Promise.all(dropped.map((item) => (item instanceof File ? [{ name: item.name, file: item }] : filesUnder(item).then(inPathOrder))))
    .then((lists) => scanSources(lists.flat()));
});

// Nothing is chosen until the worker is there to read it.
function openWhenReady() {
  input.disabled = true;
  folderInput.disabled = true;
  document.body.dataset.ready = 'no';
  startReader().then(() => {
    input.disabled = false;
    folderInput.disabled = false;
    document.body.dataset.ready = 'yes';
  });
}
openWhenReady();
