// The page's words for what the core answers (the fields of src/web/figmerg_web.cpp's answers), in
// the programs' own words where they have them (messages.js, made from messages.h), with the
// page's plain words beside those that need them.
import {
  formatted,
  kCantRead,
  kCantWrite,
  kCountsFormat,
  kEndMark,
  kNotObj,
  kNotPoser,
  kOutOfMemory,
  kPartListEmptyFormat,
  kPartListLineFormat,
  kPartListTooLargeFormat,
} from './messages.js';

// The programs' own words say what happened; beside them the page says what that means here.
export const kExplained = new Map([
  [
    kNotPoser,
    'No group line in it names a figure\'s part (such as "g hip:1"), so nothing was ' +
      'changed and there is nothing to save.',
  ],
  [kNotObj, 'Its name does not end in .obj; it was read all the same.'],
  [kEndMark, 'The result ends where that byte stood, as with the other figmerg programs.'],
  [kOutOfMemory, 'The browser gave this page no more memory. figmerg-cli has no such limit.'],
]);

export const kMiB = 1024 * 1024;

export function plural(n, word) {
  return `${n} ${word}${n === 1 ? '' : 's'}`;
}

export function sizeText(bytes) {
  if (bytes < 1000) return plural(bytes, 'byte');
  const units = ['kB', 'MB', 'GB', 'TB'];
  let n = bytes / 1000;
  let unit = 0;
  for (; n >= 1000 && unit < units.length - 1; ++unit) n /= 1000;
  return `${n.toFixed(n < 10 ? 1 : 0)} ${units[unit]}`;
}

// What was rewritten, as the other programs say it after the output's name.
export function countsText(c) {
  const ending = (n) => (n === 1 ? '' : 's');
  return formatted(
    kCountsFormat,
    c.rewritten,
    ending(c.rewritten),
    c.moreFigures ? 'more than ' : '',
    c.figures,
    ending(c.figures),
  );
}

export function cantRead(name, why) {
  return `${kCantRead}: ${name} (${why})`;
}

// A job's failure (the fields of src/web/figmerg_web.cpp's answers), in the words of the other
// programs.
export function failure(r, file, proposal, scratchBytes) {
  switch (r.failed) {
    case 'input':
      return cantRead(file.name, r.why);
    case 'scratch':
      return (
        `I can't consolidate ${file.name}: one of its group lines is over ` +
        `${scratchBytes / kMiB} MiB long, more than this page holds (${r.why})`
      );
    case 'output':
      return `${kCantWrite}: ${proposal} (${r.why})`;
    case 'memory':
      return kOutOfMemory;
    default:
      return `I can't consolidate ${file.name}: ${r.failed}`;
  }
}

// A part list the core refused.
export function partListRefused({ name, failed, line, why, maxBytes }) {
  switch (failed) {
    case 'unreadable':
      return cantRead(name, why);
    case 'tooLarge':
      return formatted(kPartListTooLargeFormat, name, maxBytes / 1024);
    case 'badLine':
      return formatted(kPartListLineFormat, name, line, why);
    case 'noNames':
      return formatted(kPartListEmptyFormat, name);
    default:
      return `I can't use this part list: ${name} (${failed})`;
  }
}

// What stopped the worker before the core could answer.
export function broken(file, { memory, unreadable, text }) {
  if (memory) return kOutOfMemory;
  if (unreadable) return cantRead(file.name, text);
  return `I can't consolidate ${file.name}: ${text}`;
}
