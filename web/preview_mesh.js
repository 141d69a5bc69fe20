// The preview's mesh, gathered from the whole file's bytes as they pass through the run, in memory
// that does not grow with the file: at most a budget of triangles, each kept with its three
// corners' positions and its figure and part, an even sample of each figure's faces where the file
// has more; the last vertices in a ring, for the faces that name them; and a bounded table of the
// figure and part names met. A group line costs a look-up, never an object of its own, so a file
// of a million groups costs what one of seven does. It reads the bytes where they are, without
// making a string of each line. Names are read as the core lists them, so that the legend's
// colours find them: lines end at CR, LF or both (old Mac exports end them with CR alone), an
// end-of-file mark (SUB) ends the file, a group line's part is all before its first figure mark
// (the core's, handed in) and its figure all after it, blanks and all, read as UTF-8 with each
// bad sequence replaced as the core replaces it, and a long name cut short where the core's
// listing cuts it.

const kNewline = 10;
const kReturn = 13;
const kEndMark = 0x1a;
const kCharV = 0x76; // v
const kCharF = 0x66; // f
const kCharG = 0x67; // g
const kSpace = 0x20;
const kMinus = 0x2d;
const kPlus = 0x2b;
const kDot = 0x2e;
const kDigit0 = 0x30;
const kCharE = 0x65;
const kCharUpperE = 0x45;
// A line that goes on into the next piece is kept up to this many bytes; past it, only its first
// two, so that it still counts (a vertex as 0 0 0) and the vertices after it keep their numbers.
const kLongestLine = 16 * 1024 * 1024;
const kPowersOfTen = Array.from({ length: 23 }, (_, i) => 10 ** i);
// The most triangles the view keeps and draws (36 bytes of corners and 8 of names each).
export const kPreviewTriangles = 512 * 1024;
// The most vertices kept for the faces after them, the last ones read (12 bytes each): a face
// naming one further back is not drawn, and counted.
export const kVertexWindow = 2 * 1024 * 1024;
// The most figure names and part names kept, and the longest: the faces of others are drawn in
// the props' grey, as no figure's.
export const kMostNames = 65536;
const kFirstVertices = 65536;
const kFirstTriangles = 65536;

function isBlank(c) {
  return c === kSpace || (c >= 9 && c <= 13);
}

function isDigit(c) {
  return c >= kDigit0 && c <= kDigit0 + 9;
}

function grown(array, need, most) {
  if (need <= array.length) return array;
  const bigger = new array.constructor(Math.min(Math.max(need, array.length * 2), most));
  bigger.set(array);
  return bigger;
}

// Finds the line ends in bytes: next(from) gives the first CR or LF at or after from, or -1. Each
// kind is looked for once per stretch, so a piece is scanned once for each.
function lineEnds(bytes) {
  let cr = -2; // -2: not looked for since the last one was passed; -1: none left
  let lf = -2;
  return (from) => {
    if (cr !== -1 && cr < from) cr = bytes.indexOf(kReturn, from);
    if (lf !== -1 && lf < from) lf = bytes.indexOf(kNewline, from);
    if (cr < 0) return lf;
    if (lf < 0) return cr;
    return Math.min(cr, lf);
  };
}

function latin1(bytes, start, end) {
  let s = '';
  const kStep = 8192;
  for (let i = start; i < end; i += kStep) {
    s += String.fromCharCode.apply(null, bytes.subarray(i, Math.min(end, i + kStep)));
  }
  return s;
}

// A name's bytes as the text they spell; a byte order mark is a character of the name.
const utf8 = new TextDecoder('utf-8', { ignoreBOM: true });

// The number a token spells, as Number() reads it, 0 where it reads none. Plain decimals are read
// here; anything else (hex, Infinity, long mantissas) goes to Number() itself.
function tokenNumber(bytes, start, end) {
  let i = start;
  let negative = false;
  if (bytes[i] === kMinus || bytes[i] === kPlus) negative = bytes[i++] === kMinus;
  let mantissa = 0;
  let digits = 0;
  let scale = 0;
  for (; i < end && isDigit(bytes[i]); ++i, ++digits) mantissa = mantissa * 10 + bytes[i] - kDigit0;
  if (i < end && bytes[i] === kDot) {
    for (++i; i < end && isDigit(bytes[i]); ++i, ++digits, ++scale) {
      mantissa = mantissa * 10 + bytes[i] - kDigit0;
    }
  }
  let exponent = 0;
  if (i < end && digits > 0 && (bytes[i] === kCharE || bytes[i] === kCharUpperE)) {
    let j = i + 1;
    let negativeExponent = false;
    if (j < end && (bytes[j] === kMinus || bytes[j] === kPlus))
      negativeExponent = bytes[j++] === kMinus;
    if (j < end && isDigit(bytes[j])) {
      for (; j < end && isDigit(bytes[j]); ++j)
        exponent = Math.min(exponent * 10 + bytes[j] - kDigit0, 1000);
      if (negativeExponent) exponent = -exponent;
      i = j;
    }
  }
  if (i !== end || digits === 0 || digits > 15 || scale > 22) {
    return Number(latin1(bytes, start, end)) || 0;
  }
  let value = mantissa / kPowersOfTen[scale];
  if (exponent !== 0) value *= 10 ** exponent;
  return (negative ? -value : value) || 0;
}

// The vertex a face's corner names (its leading whole number, from 0; negative counts back from
// the last vertex), or NaN where it names none.
function cornerIndex(bytes, start, end, vertexCount) {
  let i = start;
  const negative = bytes[i] === kMinus;
  if (negative || bytes[i] === kPlus) ++i;
  if (i >= end || !isDigit(bytes[i])) return NaN;
  let n = 0;
  for (; i < end && isDigit(bytes[i]); ++i) n = n * 10 + bytes[i] - kDigit0;
  return negative && n > 0 ? vertexCount - n : n - 1;
}

// A table of names, each given a number from 1 in the order met (the empty name too); 0 for none,
// and for every name past the most it keeps. A name longer than shown bytes is its first shown
// bytes and cut after them, as the core's listing shows it, and is one name with every other
// that starts as it does.
function nameTable(most, { shown, cut }) {
  const numbers = new Map();
  const names = [null];
  return {
    names,
    numberOf(bytes, start, end) {
      const long = end - start > shown;
      const shownEnd = long ? start + shown : end;
      // A character no byte reads as tells a cut name from one that is not.
      const raw = latin1(bytes, start, shownEnd) + (long ? '\u0100' : '');
      let n = numbers.get(raw);
      if (n === undefined) {
        if (names.length > most) return 0;
        n = names.length;
        numbers.set(raw, n);
        names.push(utf8.decode(bytes.subarray(start, shownEnd)) + (long ? cut : ''));
      }
      return n;
    },
  };
}

// Gathers the preview from the file's bytes as they pass: add(bytes) for each piece (skim: read
// only what later pieces need, the vertices' count and the group, and the faces of figures with
// none yet, when the pieces come faster than they are read), end() for the mesh: count triangles, their corners in positions (nine
// numbers each), and each one's figure and part (numbers into figures and parts, names from the
// group lines as the core lists them (names: { mark, shown, cut }, the core's figure mark, and
// how many bytes of a name it shows, and what after them); 0 for none); sampled,
// whether some figure keeps only a sample of its faces; unreachable, the faces not drawn because
// they name a vertex not given or no longer kept; skimmed, the bytes read without their faces.
export function meshReader({
  names,
  budget = kPreviewTriangles,
  vertexWindow = kVertexWindow,
  mostNames = kMostNames,
} = {}) {
  // The mark is looked for as a byte.
  const mark = String(names.mark).charCodeAt(0);
  if (String(names.mark).length !== 1 || mark > 0x7f || !(names.shown > 0)) {
    throw new TypeError(`meshReader: no figure mark and name length in ${JSON.stringify(names)}`);
  }
  const figures = nameTable(mostNames, names);
  const parts = nameTable(mostNames, names);
  // The last vertices, vertex n at n modulo the ring's length once it is vertexWindow long.
  let ring = new Float32Array(3 * Math.min(kFirstVertices, vertexWindow));
  let vertexCount = 0;
  let positions = new Float32Array(9 * Math.min(kFirstTriangles, budget));
  let figureOf = new Uint32Array(positions.length / 9);
  let partOf = new Uint32Array(positions.length / 9);
  let count = 0;
  // For each figure number: the faces met, one in every stride of them kept, and the triangles
  // kept.
  let met = new Float64Array(64);
  let stride = new Float64Array(64).fill(1);
  let kept = new Float64Array(64);
  let figure = 0; // the last group line's
  let part = 0;
  let sampled = false;
  let unreachable = 0;
  let skimmed = 0;

  // Makes room: each figure that keeps more than half its share of the budget keeps every other of
  // its triangles, and later one in twice as many of its faces. Those figures hold more than half
  // the budget, so at least a quarter of it is freed; a figure with few faces keeps them all.
  const thin = () => {
    const figureCount = figures.names.length;
    let holding = 0;
    for (let f = 0; f < figureCount; ++f) if (kept[f] > 0) ++holding;
    const least = Math.max(1, budget / holding / 2);
    const halved = new Uint8Array(figureCount); // 1: halved, dropping its next; 2: keeping it
    for (let f = 0; f < figureCount; ++f) {
      if (kept[f] >= least) {
        halved[f] = 2;
        stride[f] *= 2;
        kept[f] = 0;
      }
    }
    let to = 0;
    for (let t = 0; t < count; ++t) {
      const f = figureOf[t];
      if (halved[f] !== 0) {
        halved[f] = 3 - halved[f];
        if (halved[f] === 2) continue;
        ++kept[f];
      }
      if (to !== t) {
        positions.copyWithin(9 * to, 9 * t, 9 * t + 9);
        figureOf[to] = f;
        partOf[to] = partOf[t];
      }
      ++to;
    }
    count = to;
    sampled = true;
  };

  const vertex = (bytes, i, end, skim) => {
    if (vertexCount * 3 >= ring.length && ring.length < 3 * vertexWindow) {
      ring = grown(ring, vertexCount * 3 + 3, 3 * vertexWindow);
    }
    const at = (vertexCount % vertexWindow) * 3;
    ++vertexCount;
    if (skim) {
      ring[at] = NaN; // not read: a face naming it is not drawn
      return;
    }
    for (let k = 0; k < 3; ++k) {
      while (i < end && isBlank(bytes[i])) ++i;
      const from = i;
      while (i < end && !isBlank(bytes[i])) ++i;
      ring[at + k] = from < i ? tokenNumber(bytes, from, i) : 0;
    }
  };

  // Whether vertex n is given and still kept (and was read).
  const reachable = (n) =>
    n >= 0 &&
    n < vertexCount &&
    n >= vertexCount - vertexWindow &&
    !Number.isNaN(ring[(n % vertexWindow) * 3]);

  const corners = [];
  const face = (bytes, i, end) => {
    if (met[figure]++ % stride[figure] !== 0) return;
    corners.length = 0;
    while (i < end) {
      while (i < end && isBlank(bytes[i])) ++i;
      const from = i;
      while (i < end && !isBlank(bytes[i])) ++i;
      if (from < i) {
        const corner = cornerIndex(bytes, from, i, vertexCount);
        if (!Number.isNaN(corner)) corners.push(corner);
      }
    }
    if (corners.length < 3) return;
    if (!corners.every(reachable)) {
      ++unreachable;
      return;
    }
    for (let k = 1; k + 1 < corners.length; ++k) {
      if (count === budget) thin();
      if (count === positions.length / 9) {
        positions = grown(positions, 9 * count + 9, 9 * budget);
        figureOf = grown(figureOf, count + 1, budget);
        partOf = grown(partOf, count + 1, budget);
      }
      let to = 9 * count;
      for (const c of [corners[0], corners[k], corners[k + 1]]) {
        const from = (c % vertexWindow) * 3;
        positions[to++] = ring[from];
        positions[to++] = ring[from + 1];
        positions[to++] = ring[from + 2];
      }
      figureOf[count] = figure;
      partOf[count] = part;
      ++kept[figure];
      ++count;
    }
  };

  // A group line without the mark names no figure, and its part does not matter.
  const group = (bytes, from, to) => {
    const at = bytes.subarray(from, to).indexOf(mark);
    part = at < 0 ? 0 : parts.numberOf(bytes, from, from + at);
    figure = at < 0 ? 0 : figures.numberOf(bytes, from + at + 1, to);
    if (figure >= met.length) {
      const length = Math.min(met.length * 2, mostNames + 1);
      met = grown(met, length, length);
      kept = grown(kept, length, length);
      const strides = new Float64Array(length).fill(1);
      strides.set(stride);
      stride = strides;
    }
  };

  // One line, bytes[start, end) without its line end. Skimming, the vertices and faces after a
  // group line of a figure that has no triangle yet are still read, so that every figure is drawn
  // where its groups give their own vertices, as Poser's do.
  const line = (bytes, start, end, skim) => {
    if (end - start < 2 || bytes[start + 1] !== kSpace) return;
    const c = bytes[start];
    const skimmed = skim && kept[figure] > 0;
    if (c === kCharV) vertex(bytes, start + 2, end, skimmed);
    else if (c === kCharF && !skimmed) face(bytes, start + 2, end);
    else if (c === kCharG) group(bytes, start + 2, end);
  };

  // The start of a line that went on into the next piece.
  let carried = new Uint8Array(0);
  let carriedLength = 0;
  let overlong = false;
  let ended = false; // an end-of-file mark was met
  const carry = (bytes, start, end) => {
    if (overlong) return;
    const need = carriedLength + end - start;
    if (need > kLongestLine) {
      overlong = true;
      carriedLength = Math.min(carriedLength, 2);
      return;
    }
    if (need > carried.length) {
      const bigger = new Uint8Array(Math.max(need, carried.length * 2, 4096));
      bigger.set(carried.subarray(0, carriedLength));
      carried = bigger;
    }
    carried.set(bytes.subarray(start, end), carriedLength);
    carriedLength = need;
  };

  return {
    add(bytes, skim = false) {
      if (ended) return;
      const endMark = bytes.indexOf(kEndMark);
      if (endMark >= 0) {
        bytes = bytes.subarray(0, endMark);
        ended = true;
      }
      if (skim) skimmed += bytes.length;
      const next = lineEnds(bytes);
      let start = 0;
      let newline = next(0);
      if (carriedLength > 0 && newline >= 0) {
        carry(bytes, 0, newline);
        line(carried, 0, carriedLength, skim);
        carriedLength = 0;
        overlong = false;
        start = newline + 1;
        newline = next(start);
      }
      for (; newline >= 0; newline = next(start)) {
        line(bytes, start, newline, skim);
        start = newline + 1;
      }
      carry(bytes, start, bytes.length);
    },
    end() {
      if (carriedLength > 0) line(carried, 0, carriedLength, false);
      carriedLength = 0;
      return {
        positions: positions.subarray(0, 9 * count),
        figureOf: figureOf.subarray(0, count),
        partOf: partOf.subarray(0, count),
        count,
        figures: figures.names,
        parts: parts.names,
        sampled,
        unreachable,
        skimmed,
      };
    },
    // What the reader holds, to show it is bounded: its arrays' lengths and its tables' entries.
    held() {
      return {
        ring: ring.length,
        triangles: positions.length / 9,
        figures: figures.names.length,
        parts: parts.names.length,
        perFigure: met.length,
        carried: carried.length,
      };
    },
  };
}
