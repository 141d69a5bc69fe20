// The page: takes the user's choices, hands the run to the worker, and shows what comes back.
// It never reads the chosen file itself.
import { figureColour, kPropColour, startPreview } from './preview.js';

const $ = (id) => document.getElementById(id);
const input = $('input');
const parts = $('parts');
const report = $('report');
const save = $('save');
const progress = $('progress');
const percent = $('percent');

let worker = null;
let running = false;
let saved = null; // { url, name } of the last result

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

function setRunning(on) {
  running = on;
  for (const control of document.querySelectorAll('#job input, #job button')) {
    control.disabled = on;
  }
  progress.hidden = !on;
  percent.hidden = !on;
  if (on) showPercent(0);
}

function showPercent(n) {
  progress.value = n;
  percent.textContent = `${n}%`;
}

function plural(n, word) {
  return `${n} ${word}${n === 1 ? '' : 's'}`;
}

// A result belongs to the file and the choices it was made with: the Save offer, the legend
// and the view go before another run, and whenever one of those choices changes.
function forgetResult() {
  if (saved) URL.revokeObjectURL(saved.url);
  saved = null;
  save.hidden = true;
  $('view').hidden = true;
  $('legend').replaceChildren();
  $('about-preview').textContent = '';
  const canvas = $('preview');
  canvas.hidden = true;
  delete canvas.dataset.drawn;
}

// What the page said was about the old choices too.
function choicesChanged() {
  forgetResult();
  report.replaceChildren();
}

function offerSave(blob, name) {
  saved = { url: URL.createObjectURL(blob), name };
  save.textContent = `Save ${name}`;
  save.hidden = false;
}

save.addEventListener('click', () => {
  if (!saved) return;
  const a = document.createElement('a');
  a.href = saved.url;
  a.download = saved.name;
  document.body.append(a);
  a.click();
  a.remove();
});

// What the core said about a run, in the words of the other programs.
function tellResult(file, proposal, { result, blob }) {
  const r = result;
  if (r.openFailed || r.readFailed) {
    addLines(`I can't read this file: ${file.name} (${r.reason})`, true);
  } else if (r.scratchFailed) {
    addLines(`I can't consolidate ${file.name}: one of its group lines is over ` +
             `${r.scratchMiB} MiB long, more than this page holds (${r.reason})`, true);
  } else if (r.writeFailed) {
    addLines(`I can't write this file: ${proposal} (${r.reason})`, true);
  } else if (r.rewritten === 0) {
    addLines(`this file weren't exported by Poser, or it ain't a mesh file: ${file.name}`);
    offerSave(blob, proposal);
  } else {
    const figures = `${r.moreFigures ? 'more than ' : ''}${plural(r.figures, 'figure')}`;
    addLines(`I have created this .OBJ mesh file: ${proposal} ` +
             `(${plural(r.rewritten, 'group')} rewritten, ${figures})`);
    offerSave(blob, proposal);
  }
  if (r.bytesAfterEndMark && !(r.openFailed || r.readFailed || r.writeFailed || r.scratchFailed)) {
    addLines('this file has an end-of-file mark (0x1A): what follows it was not copied');
  }
}

function consolidate(file) {
  if (running) {
    say('one file at a time please', true);
    return;
  }
  forgetResult();
  const list = parts.files[0] || null;
  const allParts = document.querySelector('input[name=mode]:checked').value === 'all';
  if (list && allParts) {
    say('a part list names human parts: choose "only human parts" to use it', true);
    return;
  }
  say(`reading this file: ${file.name}`);
  setRunning(true);
  if (!worker) worker = new Worker('worker.js');
  let proposal = '';
  worker.onmessage = (e) => {
    const m = e.data;
    if (m.started) {
      proposal = m.started.proposal;
      if (!m.started.isObj) addLines(`this is not an .OBJ file: ${file.name}`);
    } else if (m.percent !== undefined) {
      showPercent(m.percent);
    } else if (m.failed !== undefined) {
      addLines(m.failed, true);
      finish();
    } else if (m.result) {
      showPercent(100);
      tellResult(file, proposal, m);
      // For the benchmark: the run's time in the worker, and the share of it the blob store took.
      document.body.dataset.seconds = m.seconds;
      document.body.dataset.outputSeconds = m.outputSeconds;
      const r = m.result;
      if (r.openFailed || r.readFailed || r.writeFailed || r.scratchFailed) finish();
    } else if (m.listing) {
      showListing(m, allParts);
      if (!m.previewed) finish();
    } else if (m.preview) {
      $('preview').hidden = false;
      startPreview($('preview'), m.preview, legendColours);
      finish();
    }
  };
  worker.onerror = (e) => {
    e.preventDefault();
    addLines(`I can't consolidate ${file.name}: ${e.message}`, true);
    worker.terminate();
    worker = null;
    finish();
  };
  worker.postMessage({ file, allParts, objects: $('objects').checked, parts: list });
}

function finish() {
  setRunning(false);
  document.body.dataset.state = 'done';
}

// ---- the legend: figmerg-cli --list's lines, each figure with its colour ----------------------

let legendColours = new Map();

// In "only human parts" a figure with no human part keeps its groups, and props keep theirs: those
// are drawn grey, as the view draws every group that is not a figure's.
function showListing({ listing, previewed, previewBytes }, allParts) {
  const legend = $('legend');
  legend.replaceChildren();
  legendColours = new Map();
  let figures = 0;
  let colour = kPropColour;
  for (const line of listing) {
    const li = document.createElement('li');
    const figure = /^ {2}figure (.*): \d+ groups?, (\d+) human parts?$/.exec(line);
    const prop = /^ {4}prop /.test(line);
    if (figure) {
      colour = allParts || figure[2] !== '0' ? figureColour(figures++) : kPropColour;
      if (colour !== kPropColour) legendColours.set(figure[1], colour);
      li.append(swatch(colour));
    } else if (prop) {
      li.append(swatch(allParts ? colour : kPropColour));
      li.className = 'prop';
    } else if (line.startsWith('  ')) {
      li.className = 'note';
    } else {
      li.className = 'total';
    }
    li.append(line.trim());
    legend.append(li);
  }
  const mib = Math.round(previewBytes / (1024 * 1024));
  $('about-preview').textContent = previewed
    ? 'each figure in its own colour, props in grey: drag to turn, scroll to zoom'
    : `no 3D view: the file is over ${mib} MB, more than this page draws`;
  $('view').hidden = false;
}

function swatch(colour) {
  const s = document.createElement('span');
  s.className = 'swatch';
  s.style.background = `#${colour.toString(16).padStart(6, '0')}`;
  s.setAttribute('aria-hidden', 'true');
  return s;
}

// ---- how a file comes in ------------------------------------------------------------------------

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

const choices = [input, parts, $('objects'), ...document.querySelectorAll('input[name=mode]')];
for (const control of choices) control.addEventListener('change', choicesChanged);

parts.addEventListener('change', () => {
  if (parts.files.length > 0) document.querySelector('input[value=human]').checked = true;
});

document.addEventListener('dragover', (e) => {
  e.preventDefault();
  document.body.classList.add('dropping');
});
document.addEventListener('dragleave', () => document.body.classList.remove('dropping'));
document.addEventListener('drop', (e) => {
  e.preventDefault();
  document.body.classList.remove('dropping');
  const files = e.dataTransfer.files;
  if (files.length !== 1 || running) {
    say('one file at a time please', true);
    return;
  }
  input.files = files; // fires no change event
  choicesChanged();
  say(`${files[0].name}: choose how, then "consolidate"`);
});
