// The page's words for what the core answers (the fields of src/web/figmerg_web.cpp's answers), in
// the programs' own words where they have them (messages.js, made from messages.h), with the
// page's plain words beside those that need them.
import {
  formatted,
  kCantConsolidateFormat,
  kCantRead,
  kCantUsePartListFormat,
  kCantWrite,
  kCountsFormat,
  kEndMark,
  kFailedInput,
  kFailedMemory,
  kFailedOutput,
  kFailedScratch,
  kMoreThan,
  kNotObj,
  kNotPoser,
  kOutOfMemory,
  kPartListEmptyFormat,
  kPartListLineFormat,
  kPartListTooLargeFormat,
  kRefusedBadLine,
  kRefusedNoNames,
  kRefusedTooLarge,
  kRefusedUnreadable,
  kScratchFullFormat,
  pluralEnding,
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
  return `${n} ${word}${pluralEnding(n)}`;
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
  return formatted(
    kCountsFormat,
    c.rewritten,
    pluralEnding(c.rewritten),
    c.moreFigures ? kMoreThan : '',
    c.figures,
    pluralEnding(c.figures),
  );
}

export function cantRead(name, why) {
  return `${kCantRead}: ${name} (${why})`;
}

// A job's failure (the fields of src/web/figmerg_web.cpp's answers), in the words of the other
// programs.
export function failure(r, file, proposal, scratchBytes) {
  switch (r.failed) {
    case kFailedInput:
      return cantRead(file.name, r.why);
    case kFailedScratch:
      return formatted(kScratchFullFormat, file.name, scratchBytes / kMiB, r.why);
    case kFailedOutput:
      return `${kCantWrite}: ${proposal} (${r.why})`;
    case kFailedMemory:
      return kOutOfMemory;
    default:
      return formatted(kCantConsolidateFormat, file.name, r.failed);
  }
}

// A part list the core refused.
export function partListRefused({ name, failed, line, why, maxBytes }) {
  switch (failed) {
    case kRefusedUnreadable:
      return cantRead(name, why);
    case kRefusedTooLarge:
      return formatted(kPartListTooLargeFormat, name, maxBytes / 1024);
    case kRefusedBadLine:
      return formatted(kPartListLineFormat, name, line, why);
    case kRefusedNoNames:
      return formatted(kPartListEmptyFormat, name);
    default:
      return formatted(kCantUsePartListFormat, name, failed);
  }
}

// What stopped the worker before the core could answer.
export function broken(file, { memory, unreadable, text }) {
  if (memory) return kOutOfMemory;
  if (unreadable) return cantRead(file.name, text);
  return formatted(kCantConsolidateFormat, file.name, text);
}
