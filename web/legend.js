// The legend under the 3D view: the core's listing in figmerg-cli --list's words, each figure
// with its colour. A figure's line is a button that shows it alone in the view. Long listings
// show a page of figures at a time and can be searched, so thousands of figures stay usable.
import { cssColour, figureColour, kPropColour } from './colours.js';
import {
  formatted,
  kListFigureFormat,
  kListPropFormat,
  kListTotalFormat,
  kListUnlistedFiguresFormat,
  kListUnlistedPropsFormat,
  kMoreThan,
  pluralEnding,
} from './messages.js';

const kPageFigures = 100;
// A page also ends after the figure that takes it past this many lines: a figure may list many
// props, and laying out thousands of lines at once held the page for a large fraction of a second.
const kPageLines = 500;

// A count and its plural ending, as the listing's formats take them.
const counted = (n) => [n, pluralEnding(n)];

// A name from a file as figmerg-cli shows it: each control character (C0, DEL, C1) as the \xHH
// of its UTF-8 bytes, so that it is seen.
export function shown(text) {
  return text.replace(/\p{Cc}/gu, (c) =>
    [...new TextEncoder().encode(c)].map((b) => `\\x${b.toString(16).padStart(2, '0')}`).join(''),
  );
}

// A figure's swatch in its colour; without one, a prop's, in the grey the list sets once
// (--prop-colour), so that its hundreds of lines share one style instead of each its own.
function swatch(colour = null) {
  const s = document.createElement('span');
  s.className = 'swatch';
  if (colour !== null) s.style.background = cssColour(colour);
  s.setAttribute('aria-hidden', 'true');
  return s;
}

function line(text, className = '') {
  const li = document.createElement('li');
  if (className) li.className = className;
  li.append(text);
  return li;
}

// Each figure's colour, by its place in the listing (listing.js): figures with a human part get
// their own, the rest (a prop that is a figure of its own in the listing) are grey, in every mode.
export function colourFigures(listing) {
  const colours = new Uint32Array(listing.count);
  let coloured = 0;
  for (let i = 0; i < listing.count; ++i) {
    colours[i] = listing.human(i) !== 0 ? figureColour(coloured++) : kPropColour;
  }
  return colours;
}

// Fills the legend's list with the listing (listing.js's reader); onPick(figureText or null) is
// told which figure the user picked. Returns nothing: the legend keeps its own state until it is
// filled again. A figure's lines, and the words it is searched by, are made when they are first
// needed, so that a listing of thousands of figures costs the page a page of them at a time.
export function showLegend(elements, fileName, listing, colours, onPick) {
  const { list, filter, filterTools, more, moreLine } = elements;
  list.style.setProperty('--prop-colour', cssColour(kPropColour));
  const linesOf = (i) => {
    const f = listing.figure(i);
    const colour = colours[i];
    const items = [];
    const li = document.createElement('li');
    const button = document.createElement('button');
    button.type = 'button';
    button.setAttribute('aria-pressed', 'false');
    button.append(
      swatch(colour),
      formatted(kListFigureFormat, shown(f.text), ...counted(f.groups), ...counted(f.human)),
    );
    button.addEventListener('click', () => {
      const on = button.getAttribute('aria-pressed') !== 'true';
      for (const b of list.querySelectorAll('button[aria-pressed=true]')) {
        b.setAttribute('aria-pressed', 'false');
      }
      button.setAttribute('aria-pressed', String(on));
      onPick(on ? f.text : null);
    });
    li.append(button);
    items.push(li);
    for (const prop of f.props) {
      const p = line(formatted(kListPropFormat, shown(prop)), 'prop');
      p.prepend(swatch());
      items.push(p);
    }
    if (f.unlistedProps > 0) {
      items.push(line(formatted(kListUnlistedPropsFormat, ...counted(f.unlistedProps)), 'note'));
    }
    return items;
  };
  const lines = new Array(listing.count);
  const linesShown = (i) => (lines[i] ??= linesOf(i));
  const everyFigure = [...lines.keys()];
  let words = null;
  const wordsOf = (i) => {
    const f = listing.figure(i);
    return [f.text, ...f.props].join('\n').toLowerCase();
  };
  const moreFigures = listing.unlistedGroups > 0 ? kMoreThan : '';
  const total = line(
    formatted(
      kListTotalFormat,
      shown(fileName),
      moreFigures,
      ...counted(listing.count),
      ...counted(listing.groups),
    ),
    'total',
  );
  const closing =
    listing.unlistedGroups > 0
      ? line(formatted(kListUnlistedFiguresFormat, ...counted(listing.unlistedGroups)), 'note')
      : null;

  let pages = 1;
  const render = () => {
    const wanted = filter.value.trim().toLowerCase();
    if (wanted) words ??= everyFigure.map(wordsOf);
    const matching = wanted ? everyFigure.filter((i) => words[i].includes(wanted)) : everyFigure;
    const page = [];
    let lineCount = 0;
    for (const i of matching) {
      if (page.length >= pages * kPageFigures || lineCount >= pages * kPageLines) break;
      page.push(i);
      lineCount += linesShown(i).length;
    }
    list.replaceChildren(total, ...page.flatMap(linesShown));
    if (closing && page.length === matching.length && !wanted) list.append(closing);
    const left = matching.length - page.length;
    moreLine.hidden = left === 0;
    more.textContent = `show ${Math.min(left, kPageFigures)} more of ${left} figures`;
  };
  filterTools.hidden = listing.count <= kPageFigures;
  filter.value = '';
  filter.oninput = () => {
    pages = 1;
    render();
  };
  more.onclick = () => {
    pages += 1;
    render();
  };
  render();
}
