// The page: takes the user's choices, hands the run to the worker, and shows what comes back,
// stage by stage; the result, once it exists, is saved where the user says on the Save click. It
// never reads the chosen file itself. The 3D view (three.js) is loaded only when there is a
// preview to show.
import {
  kCantWrite,
  kCreated,
  kEndMark,
  kFailedNone,
  kNotObj,
  kNotPoser,
  kOneAtATime,
} from './messages.js';
import { kPropColour } from './colours.js';
import { colourFigures, showLegend } from './legend.js';
import { unpackListing } from './listing.js';
import { recall, remember } from './kept_options.js';
import {
  broken,
  cantRead,
  countsText,
  failure,
  kExplained,
  partListRefused,
  plural,
  sizeText,
} from './page_words.js';
import { startPreviewWorker } from './preview_page.js';
import { streamDownload } from './stream_download.js';
import {
  askWhere,
  asksWhere,
  clearLeftovers,
  copyInto,
  download,
  dropTarget,
  isInput,
  privateTarget,
  quotaText,
} from './save_target.js';

const $ = (id) => document.getElementById(id);
const input = $('input');
const parts = $('parts');
const report = $('report');
const save = $('save');
const progress = $('progress');
const stage = $('stage');
const notice = $('notice');
const kTitle = document.title;

let worker = null; // started when the page loads, so that a run finds its module compiled
let running = null; // the file being consolidated
let saving = null; // the result being copied into the file the user picked
let runs = 0; // each run's number: answers of a run that was stopped are not shown
let saved = null; // { blob, url, name, counts, source } of the last result
let lastRun = null; // the last run's file and choices, which a streamed download runs again
let inputHandle = null; // the chosen file's handle, where the browser gave one (a drop, a launch)
let choices = 0; // each file chosen's number, to tell whether a handle that came late is its own
let noticeOfRun = false; // whether the notice is about the run in progress
let preview = null; // the run's preview: its worker, then its view (preview_page.js)

function say(lines, failed = false) {
  report.replaceChildren();
  addLines(lines, failed);
}

function addLines(lines, failed = false) {
  for (const line of [].concat(lines)) {
    const p = document.createElement('p');
    p.textContent = line;
    if (failed) p.className = 'failed';
    report.append(p);
  }
}

// A line in the programs' words, then what it means, when the page has words for that.
function addMessage(message, text, failed = false) {
  addLines(text, failed);
  if (kExplained.has(message)) {
    const p = document.createElement('p');
    p.className = 'explain';
    p.textContent = kExplained.get(message);
    report.append(p);
  }
}

function showStage(text, percent = null) {
  stage.textContent = percent === null ? text : `${text} ${percent}%`;
  if (percent === null) progress.removeAttribute('value');
  else progress.value = percent;
}

function setRunning(file) {
  running = file;
  holdControls(Boolean(file));
  $('working').hidden = !file;
  $('cancel').hidden = !file;
  document.body.dataset.state = file ? 'running' : 'done';
}

// The choices wait while a file runs or its result is being saved: either needs them as they are.
function holdControls(held) {
  for (const control of document.querySelectorAll('#job input, #job button:not(#cancel)')) {
    control.disabled = held;
  }
}

// A result belongs to the file and the choices it was made with: the Save offer, the legend
// and the view go before another run, and whenever one of those choices changes, and the private
// file that held it with them. Resolves once that file is deleted: to null, or to why it is not.
function forgetResult() {
  const deleted = dropTarget();
  if (saved?.url) URL.revokeObjectURL(saved.url);
  saved = null;
  save.hidden = true;
  $('view').hidden = true;
  $('main').classList.remove('has-view');
  $('legend').replaceChildren();
  $('legend-tools').hidden = true;
  $('legend-more-line').hidden = true;
  $('about-preview').textContent = '';
  $('keys').hidden = true;
  $('stage3d').hidden = true;
  preview?.stop();
  preview = null;
  return deleted;
}

// What the page said was about the old choices too.
function choicesChanged() {
  forgetResult();
  report.replaceChildren();
  notice.textContent = '';
}

function offerSave(blob, name, counts) {
  // A streamed result is made again for its download from the run's own choices (worker.js).
  const url = blob.streamed ? null : URL.createObjectURL(blob);
  saved = { blob, url, name, counts, source: blob.streamed ? lastRun : null };
  save.textContent = `Save ${name} (${sizeText(blob.size)})`;
  save.hidden = false;
}

// The report's line about the last Save, replaced by the next.
let saveLine = null;

function sayAboutSave(text, failed = false) {
  saveLine?.remove();
  saveLine = document.createElement('p');
  saveLine.textContent = text;
  if (failed) saveLine.className = 'failed';
  report.append(saveLine);
}

function whyOf(error) {
  return String((error && error.message) || error);
}

// The result is saved where the user says now, on this click: the browser asks for a file where
// it can (the ask must come from the click), else the result goes to its downloads. Nothing is
// written to a user's file but the finished result, and never into the chosen file itself.
save.addEventListener('click', async () => {
  if (!saved || saving) return;
  const result = saved;
  if (result.source) {
    try {
      await streamDownload(result, worker);
    } catch (error) {
      sayAboutSave(
        `I can't hand ${result.name} to your browser's downloads (${whyOf(error)})`,
        true,
      );
      return;
    }
    sayAboutSave(`handed to your browser's downloads: ${result.name}`);
    return;
  }
  if (!asksWhere()) {
    download(result.url, result.name);
    sayAboutSave(`handed to your browser's downloads: ${result.name}`);
    return;
  }
  let picked;
  try {
    picked = await askWhere(result.name);
  } catch (error) {
    sayAboutSave(`I can't ask where to save ${result.name} (${whyOf(error)})`, true);
    return;
  }
  if (!picked || saved !== result) return; // declined, or the result went meanwhile
  if (await isInput(picked, inputHandle)) {
    sayAboutSave(
      `${picked.name} is the file being consolidated: the result was not saved ` +
        'there, choose another name',
      true,
    );
    return;
  }
  startSaving(result);
  try {
    await copyInto(picked, result.blob);
    sayAboutSave(`${kCreated}: ${picked.name} ${countsText(result.counts)}`);
  } catch (error) {
    sayAboutSave(`${kCantWrite}: ${picked.name} (${whyOf(error)})`, true);
  } finally {
    startSaving(null);
  }
});

function startSaving(result) {
  saving = result;
  holdControls(Boolean(result));
  save.disabled = Boolean(result);
}

// What the core said about a run. A file with no part group was not changed: it is said so, as
// the other programs say it, and nothing is offered to save.
function tellResult(file, { proposal, scratchBytes }, { result: r, blob }) {
  const c = r.counts;
  if (r.failed !== kFailedNone) {
    const text = failure(r, file, proposal, scratchBytes);
    addMessage(text, text, true);
    return;
  }
  if (c.rewritten === 0) {
    addMessage(kNotPoser, `${kNotPoser}: ${file.name}`);
    // No result: where it would end means nothing.
    if (r.bytesNotCopied !== 0) addLines(kEndMark);
    return;
  }
  addLines(`ready to save: ${proposal} ${countsText(c)}`);
  offerSave(blob, proposal, c);
  if (r.bytesNotCopied !== 0) addMessage(kEndMark, kEndMark);
}

// The worker, started before it is needed: it fetches and compiles the module once.
function startWorker() {
  worker = new Worker('worker.js', { type: 'module' });
  worker.onmessage = null;
  worker.onerror = (e) => {
    e.preventDefault();
    worker.terminate();
    worker = null;
  };
}

async function consolidate(file) {
  if (running || saving) return;
  forgetResult();
  notice.textContent = '';
  const list = parts.files[0] || null;
  const allParts = document.querySelector('input[name=mode]:checked').value === 'all';
  if (list && allParts) {
    say('a part list names human parts: choose "only human parts" to use it', true);
    return;
  }
  report.replaceChildren();
  setRunning(file);
  // The controls are held, so focus would fall to the page's start: it goes to what is happening.
  $('working').focus();
  const run = ++runs;
  // The run writes to a private file; the user's own is asked for on the Save click.
  const privateName = await privateTarget();
  if (run !== runs) {
    dropTarget(); // cancelled meanwhile
    return;
  }
  showStage(`reading ${file.name}…`, 0);
  if (!worker) startWorker();
  let started = {}; // the output's name, and the scratch file's bound
  const reading = `reading ${file.name}…`;
  let listed = null; // the listing as the worker packed it (listing.js), for the view's colours
  worker.onmessage = async (e) => {
    if (run !== runs) return;
    const m = e.data;
    if (m.ready) {
      // the module is compiled: nothing to show
    } else if (m.started) {
      started = m.started;
      if (!m.started.isObj) addMessage(kNotObj, `${kNotObj}: ${file.name}`);
    } else if (m.percent !== undefined) {
      showStage(reading, m.percent);
    } else if (m.ways) {
      // Which ways of reading and writing this browser gave, for whoever looks: tests print them.
      document.body.dataset.read = m.ways.read;
      document.body.dataset.write = m.ways.write;
    } else if (m.stage === 'preview') {
      showStage('building the preview…');
    } else if (m.unreadable) {
      addLines(cantRead(m.unreadable.name, m.unreadable.why), true);
      finish();
    } else if (m.partList) {
      addLines(partListRefused(m.partList), true);
      finish();
    } else if (m.broke) {
      const text = broken(file, m.broke);
      addMessage(text, text, true);
      finish();
    } else if (m.quota || (m.result && m.result.quota)) {
      addLines(quotaText(m.quota || m.result.quota), true);
      finish();
    } else if (m.result) {
      tellResult(file, started, m);
      if (!saved) finish();
    } else if (m.listing) {
      if (m.listed.failed === kFailedNone) {
        listed = m.listing;
        showListing(file, m);
      } else {
        addLines(failure(m.listed, file, started.proposal, started.scratchBytes), true);
      }
      if (!m.previewed) finish();
    } else if (m.preview) {
      try {
        await showPreview(listed);
      } catch (error) {
        // The viewer's script could not be loaded or could not draw (no WebGL): the result and
        // the legend stand without it.
        $('stage3d').hidden = true;
        $('keys').hidden = true;
        $('about-preview').textContent = `no 3D view: ${error.message || error}`;
      }
      if (run === runs) finish();
    }
  };
  worker.onerror = (e) => {
    e.preventDefault();
    if (run !== runs) return;
    addLines(`I can't consolidate ${file.name}: ${e.message}`, true);
    worker.terminate();
    worker = null;
    finish();
  };
  lastRun = { file, allParts, objects: $('objects').checked, parts: list };
  // The preview's worker, fed by the run's through a port of its own, reads the mesh as the run
  // goes and draws it when the run is over.
  preview = startPreviewWorker();
  worker.postMessage(
    {
      id: run,
      ...lastRun,
      privateName,
      // Where there is no private file to keep the result, the download can stream it instead.
      streamable: Boolean(navigator.serviceWorker?.controller),
      previewPort: preview.port,
    },
    [preview.port],
  );
}

// The end of a run: a run that left no result to offer keeps no private file either, and what the
// notice said about the run goes with it.
function finish() {
  setRunning(null);
  // On a phone the result is below the controls, out of sight: it is brought to where it is seen.
  (saved ? save : report).scrollIntoView({ block: saved ? 'center' : 'nearest' });
  if (!saved) tellUndeleted(dropTarget());
  if (noticeOfRun) notice.textContent = '';
  noticeOfRun = false;
}

// A private file the browser would not delete stays until the page next starts: said so.
async function tellUndeleted(deleted) {
  const why = await deleted;
  if (why) {
    addLines(
      `I can't delete the unfinished result from this browser's storage (${why}): ` +
        'it goes when this page is next opened',
      true,
    );
  }
}

// The worker stops the run after the chunk at hand and abandons its private file; the page lets go
// of that file at once, deleting it as soon as the worker has closed it.
$('cancel').addEventListener('click', () => {
  if (!running) return;
  const file = running;
  worker?.postMessage({ stop: runs });
  ++runs;
  const deleted = forgetResult();
  say(`stopped: ${file.name} was not consolidated, and nothing was saved`);
  finish();
  tellUndeleted(deleted);
  $('run').focus();
});

// ---- the legend and the view --------------------------------------------------------------------

let figureColours = new Uint32Array(0); // each listed figure's colour

function showListing(file, { listing: packed, previewed }) {
  const listing = unpackListing(packed);
  figureColours = colourFigures(listing);
  showLegend(
    {
      list: $('legend'),
      filter: $('legend-filter'),
      filterTools: $('legend-tools'),
      more: $('legend-more'),
      moreLine: $('legend-more-line'),
    },
    file.name,
    listing,
    figureColours,
    (figure) => preview?.pick(figure),
  );
  $('about-preview').textContent = previewed
    ? 'each figure in its own colour, props in grey; pick a figure below to see it alone'
    : 'no 3D view';
  $('view').hidden = false;
  $('main').classList.add('has-view');
}

// The view, drawn by the preview's worker (or the page, where a worker cannot draw), each figure
// in its legend's colour and its props grey; what it left out is said. The preview's worker has
// the listing's names from the run's worker: the page tells it only each figure's colour.
async function showPreview(listing) {
  const look = { colours: listing ? figureColours : [], propColour: kPropColour };
  $('stage3d').hidden = false;
  $('keys').hidden = false;
  const read = await preview.show($('preview'), look, { onReset: resetView });
  const about = $('about-preview');
  const notes = [];
  if (read.sampled) {
    notes.push("it draws an even share of each figure's faces, as many as the view holds");
  }
  if (read.skimmed > 0) {
    notes.push(
      `the faces in ${sizeText(read.skimmed)} of the file came faster than the view could ` +
        'read them, and are not drawn',
    );
  }
  if (read.cut) notes.push('it stopped reading the file partway, and draws what came before');
  if (read.unreachable > 0) {
    notes.push(
      `${plural(read.unreachable, 'face')} name vertices the view did not keep, and are not drawn`,
    );
  }
  if (notes.length > 0) about.textContent = [about.textContent, ...notes].join('; ');
}

function resetView() {
  preview?.reset();
  unpressLegend();
}

// The view was reset, by its button or its key: no figure is picked any more.
function unpressLegend() {
  for (const b of document.querySelectorAll('#legend button[aria-pressed=true]')) {
    b.setAttribute('aria-pressed', 'false');
  }
}

$('fit').addEventListener('click', () => preview?.fit());
$('reset').addEventListener('click', resetView);

// ---- how a file comes in ------------------------------------------------------------------------

// The chosen file is the file input's, however it came: picked, dropped or opened with the
// installed app.
function choose(file) {
  const data = new DataTransfer();
  data.items.add(file);
  input.files = data.files; // fires no change event
  chosen();
}

function chosen() {
  ++choices;
  inputHandle = null;
  choicesChanged();
  const file = input.files[0];
  const line = $('chosen');
  if (!file) {
    line.textContent = 'no file chosen yet';
    document.title = kTitle;
    return;
  }
  const name = document.createElement('strong');
  name.textContent = file.name;
  line.replaceChildren(name, ` (${sizeText(file.size)}): choose how, then "consolidate"`);
  document.title = `${file.name} · ${kTitle}`;
}

// A file that comes while another runs, or something that is no file, is turned away at once,
// where the files come in, and what the page shows stays as it was.
// A refusal because of a run goes when that run ends.
function refused(text, ofRun = false) {
  notice.textContent = text;
  noticeOfRun = ofRun;
}

// Files that came in: how ('dropped' or 'opened'), and their handles where the browser gave them
// (a promise of each, or null).
function cameIn(files, how, handles = []) {
  if (files.length === 0) {
    refused('that is not a file');
  } else if (running || saving) {
    const busy = running ? `${running.name} is still running` : 'a result is being saved';
    refused(`${kOneAtATime}: ${files.map((f) => f.name).join(', ')} was not taken, ${busy}`, true);
  } else if (files.length > 1) {
    refused(`${kOneAtATime}: ${files.length} files were ${how}`);
  } else {
    choose(files[0]);
    // The handle comes a moment later; it is kept only if the file is still the chosen one.
    const choice = choices;
    Promise.resolve(handles[0]).then(
      (handle) => {
        if (handle && handle.kind === 'file' && choices === choice) inputHandle = handle;
      },
      () => {},
    );
  }
}

$('job').addEventListener('submit', (e) => {
  e.preventDefault();
  const file = input.files[0];
  if (!file) {
    say('choose an .OBJ file first', true);
    input.focus();
    return;
  }
  consolidate(file);
});

input.addEventListener('change', chosen);
for (const control of [$('objects'), ...document.querySelectorAll('input[name=mode]')]) {
  control.addEventListener('change', () => {
    choicesChanged();
    remember();
  });
}

function partsChosen() {
  choicesChanged();
  const list = parts.files[0];
  $('remove-parts').hidden = !list;
  $('parts-chosen').textContent = list
    ? `${list.name}: its names are the human parts`
    : 'one human part name a line, for "only human parts"';
  if (list) document.querySelector('input[value=human]').checked = true;
}
parts.addEventListener('change', partsChosen);
$('remove-parts').addEventListener('click', () => {
  parts.value = '';
  partsChosen();
  parts.focus();
});

// A dropped item's file system handle (a promise), or null where the browser gives none.
function handleOf(item) {
  try {
    return item.getAsFileSystemHandle?.() ?? null;
  } catch {
    return null; // a drop that did not come from the file system
  }
}

// The drop outline covers the window from the first dragenter to the last dragleave.
let dragDepth = 0;
const overlay = $('drop-overlay');
window.addEventListener('dragenter', (e) => {
  e.preventDefault();
  if (++dragDepth === 1) overlay.hidden = false;
});
window.addEventListener('dragleave', () => {
  if (--dragDepth > 0) return;
  dragDepth = 0;
  overlay.hidden = true;
});
window.addEventListener('dragover', (e) => e.preventDefault());
window.addEventListener('drop', (e) => {
  e.preventDefault();
  dragDepth = 0;
  overlay.hidden = true;
  // A dropped item gives its handle only while the drop is handled; only one file is taken.
  const items = [...e.dataTransfer.items].filter((item) => item.kind === 'file');
  cameIn([...e.dataTransfer.files], 'dropped', items.length === 1 ? [handleOf(items[0])] : []);
});

// The installed app opens .obj files into the page (the manifest's file handler).
if ('launchQueue' in window) {
  window.launchQueue.setConsumer(async ({ files }) => {
    if (!files || files.length === 0) return;
    const opened = await Promise.all(files.map((handle) => handle.getFile()));
    cameIn(opened, 'opened', files);
  });
}

recall();
if (input.files.length > 0) chosen(); // a file the browser kept across a reload
clearLeftovers();
// The worker (which fetches and compiles the module) and the offline copy start once the page has
// loaded, so that they take nothing from its first paint.
window.addEventListener(
  'load',
  () => {
    if (!worker) startWorker();
    if ('serviceWorker' in navigator) {
      navigator.serviceWorker.register('sw.js').catch(() => {
        // no offline copy (a page from file:// or a browser that refuses): the page works online
      });
    }
  },
  { once: true },
);
