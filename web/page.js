// The page: takes the user's choices, hands the run to the worker, and shows what comes back.
// It never reads the chosen file itself.
import { kCreated, kEndMark, kNotObj, kNotPoser, kOneAtATime, kOutOfMemory } from './messages.js';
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

const kMiB = 1024 * 1024;

function plural(n, word) {
  return `${n} ${word}${n === 1 ? '' : 's'}`;
}

// A name from a file as figmerg-cli shows it: each control character (C0, DEL, C1) as the \xHH
// of its UTF-8 bytes, so that it is seen.
function shown(text) {
  return text.replace(/[\x00-\x1f\x7f-\x9f]/g, (c) =>
    [...new TextEncoder().encode(c)].map((b) => `\\x${b.toString(16).padStart(2, '0')}`).join(''));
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

function cantRead(name, why) {
  return `I can't read this file: ${name} (${why})`;
}

// A job's failure (the fields of src/web/figmerg_web.cpp's answers), in the words of the other
// programs.
function failure(r, file, proposal, scratchBytes) {
  switch (r.failed) {
    case 'input':
      return cantRead(file.name, r.why);
    case 'scratch':
      return `I can't consolidate ${file.name}: one of its group lines is over ` +
             `${scratchBytes / kMiB} MiB long, more than this page holds (${r.why})`;
    case 'output':
      return `I can't write this file: ${proposal} (${r.why})`;
    case 'memory':
      return kOutOfMemory;
    default:
      return `I can't consolidate ${file.name}: ${r.failed}`;
  }
}

// What the core said about a run.
function tellResult(file, { proposal, scratchBytes }, { result: r, blob }) {
  const c = r.counts;
  if (r.failed !== 'none') {
    addLines(failure(r, file, proposal, scratchBytes), true);
    return;
  }
  if (c.rewritten === 0) {
    addLines(`${kNotPoser}: ${file.name}`);
  } else {
    const figures = `${c.moreFigures ? 'more than ' : ''}${plural(c.figures, 'figure')}`;
    addLines(`${kCreated}: ${proposal} (${plural(c.rewritten, 'group')} rewritten, ${figures})`);
  }
  offerSave(blob, proposal);
  if (r.bytesNotCopied !== 0) addLines(kEndMark);
}

// A part list the core refused.
function partListRefused({ name, failed, line, why, maxBytes }) {
  switch (failed) {
    case 'unreadable':
      return cantRead(name, why);
    case 'tooLarge':
      return `${name} is over ${maxBytes / 1024} KiB: not a part list`;
    case 'badLine':
      return `${name} line ${line}: ${why}`;
    case 'noNames':
      return `${name} holds no part names`;
    default:
      return `I can't use this part list: ${name} (${failed})`;
  }
}

// What stopped the worker before the core could answer.
function broken(file, { memory, unreadable, text }) {
  if (memory) return kOutOfMemory;
  if (unreadable) return cantRead(file.name, text);
  return `I can't consolidate ${file.name}: ${text}`;
}

function consolidate(file) {
  if (running) {
    say(kOneAtATime, true);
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
  let started = {}; // the output's name, and the scratch file's bound
  worker.onmessage = (e) => {
    const m = e.data;
    if (m.started) {
      started = m.started;
      if (!m.started.isObj) addLines(`${kNotObj}: ${file.name}`);
    } else if (m.percent !== undefined) {
      showPercent(m.percent);
    } else if (m.unreadable) {
      addLines(cantRead(m.unreadable.name, m.unreadable.why), true);
      finish();
    } else if (m.partList) {
      addLines(partListRefused(m.partList), true);
      finish();
    } else if (m.broke) {
      addLines(broken(file, m.broke), true);
      finish();
    } else if (m.result) {
      showPercent(100);
      tellResult(file, started, m);
      if (m.result.failed !== 'none') finish();
    } else if (m.listing) {
      if (m.listed.failed === 'none') {
        showListing(file, m, allParts);
      } else {
        addLines(failure(m.listed, file, started.proposal, started.scratchBytes), true);
      }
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

// ---- the legend: the core's listing, each figure with its colour --------------------------------

let legendColours = new Map(); // a figure's text to its colour, for the view

// A line of the legend, after its swatch when it has a colour.
function legendLine(text, className, colour = null) {
  const li = document.createElement('li');
  if (colour !== null) li.append(swatch(colour));
  if (className) li.className = className;
  li.append(text);
  $('legend').append(li);
}

// The listing in figmerg-cli --list's words. In "only human parts" a figure with no human part
// keeps its groups, and props keep theirs: those are drawn grey, as the view draws every group
// that is not a figure's.
function showListing(file, { listing: l, previewed, previewBytes }, allParts) {
  $('legend').replaceChildren();
  legendColours = new Map();
  const more = l.unlistedGroups > 0 ? 'more than ' : '';
  legendLine(`${shown(file.name)}: ${more}${plural(l.figures.length, 'figure')}, ` +
             `${plural(l.groups, 'part group')}`, 'total');
  let coloured = 0;
  for (const f of l.figures) {
    const colour = allParts || f.human !== 0 ? figureColour(coloured++) : kPropColour;
    if (colour !== kPropColour) legendColours.set(f.text, colour);
    legendLine(`figure ${shown(f.text)}: ${plural(f.groups, 'group')}, ` +
               `${plural(f.human, 'human part')}`, '', colour);
    for (const prop of f.props) {
      legendLine(`prop ${shown(prop)}`, 'prop', allParts ? colour : kPropColour);
    }
    if (f.unlistedProps > 0) {
      legendLine(`(${plural(f.unlistedProps, 'group')} of further props not listed)`, 'note');
    }
  }
  if (l.unlistedGroups > 0) {
    legendLine(`(${plural(l.unlistedGroups, 'part group')} of further figures not listed)`, 'note');
  }
  const mib = Math.round(previewBytes / kMiB);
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
    say(kOneAtATime, true);
    return;
  }
  input.files = files; // fires no change event
  choicesChanged();
  say(`${files[0].name}: choose how, then "consolidate"`);
});
