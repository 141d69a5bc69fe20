// The preview's mesh, gathered from the file's bytes as they pass through the run: vertices in one
// growing Float32Array, every triangle in one growing Uint32Array, with the runs of it each group
// line's faces fill, so that a group costs nothing until it has a face however many groups there
// are. It reads the bytes where they are, without making a string of each line: the preview's
// share of a big file passes while the core filters, and a string per line made that slower than
// the run itself. Lines end at CR, LF or both, as the core reads them (old Mac exports end them
// with CR alone).
'use strict';

const kNewline = 10;
const kReturn = 13;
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
// The view draws at most this many triangles: where the file's share has more, an even sample of
// them all, so every figure is drawn, sparser, and the view's memory and drawing time stay
// bounded.
const kPreviewTriangles = 2 * 1024 * 1024;

// The blanks String.prototype.trim and /\s+/ see among the bytes an OBJ line has.
function isBlank(c) {
  return c === kSpace || (c >= 9 && c <= 13);
}

function isDigit(c) {
  return c >= kDigit0 && c <= kDigit0 + 9;
}

function growFloats(array, need) {
  if (need <= array.length) return array;
  const grown = new Float32Array(Math.max(need, array.length * 2));
  grown.set(array);
  return grown;
}

// Grows array to hold need entries, by doubling, but not past most unless need is more.
function growInts(array, need, most) {
  if (need <= array.length) return array;
  const grown = new Uint32Array(Math.max(need, Math.min(array.length * 2, most)));
  grown.set(array);
  return grown;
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

// A group name's bytes as the text they spell, or as they are (one character a byte) when they are
// not UTF-8.
function groupName(bytes, start, end) {
  const raw = latin1(bytes, start, end);
  try {
    return decodeURIComponent(escape(raw));
  } catch {
    return raw;
  }
}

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

// The vertex a face's corner names (its leading whole number; negative counts back from the last
// vertex), or NaN where it names none.
function cornerIndex(bytes, start, end, vertexCount) {
  let i = start;
  const negative = bytes[i] === kMinus;
  if (negative || bytes[i] === kPlus) ++i;
  if (i >= end || !isDigit(bytes[i])) return NaN;
  let n = 0;
  for (; i < end && isDigit(bytes[i]); ++i) n = n * 10 + bytes[i] - kDigit0;
  return negative && n > 0 ? vertexCount - n : n - 1;
}

// Gathers the preview from the file's bytes as they pass, up to the first group line after
// limit bytes: add(bytes) for each piece, end() for the mesh: its vertices (positions,
// vertexCount), its triangles (indices, count: three entries each), the runs of them each group
// line's faces made in the order they came ({ name, start, count }, a group that comes back
// making another), ended, whether it stopped short of the file's end, and sampled, whether it
// keeps only a sample of the triangles, one in every stride faces' (budget: the most it keeps).
function meshReader(limit, budget = kPreviewTriangles) {
  let seen = 0;
  const mesh = {
    full: false, // past limit bytes
    ended: false, // a group line came after that: nothing more is gathered
    positions: new Float32Array(3 * 65536),
    vertexCount: 0,
    indices: new Uint32Array(3 * 65536),
    count: 0,
    runs: [],
    current: '', // the name of the last group line
    sampled: false,
    stride: 1,
  };
  let faces = 0; // the faces met so far, kept or not

  // Halves the sample: every other triangle kept goes, in the order they came, and each run
  // shrinks to what it keeps; later faces are kept half as often.
  const thin = () => {
    const indices = mesh.indices;
    let to = 0;
    let keep = true;
    const runs = [];
    for (const run of mesh.runs) {
      const start = to;
      for (let at = run.start; at < run.start + run.count; at += 3, keep = !keep) {
        if (!keep) continue;
        indices[to++] = indices[at];
        indices[to++] = indices[at + 1];
        indices[to++] = indices[at + 2];
      }
      if (to > start) runs.push({ name: run.name, start, count: to - start });
    }
    mesh.runs = runs;
    mesh.count = to;
    mesh.stride *= 2;
    mesh.sampled = true;
  };
  const corners = [];
  // The start of a line that went on into the next piece.
  let carried = new Uint8Array(0);
  let carriedLength = 0;
  let overlong = false;

  const vertex = (bytes, i, end) => {
    mesh.positions = growFloats(mesh.positions, mesh.vertexCount * 3 + 3);
    const at = mesh.vertexCount * 3;
    for (let k = 0; k < 3; ++k) {
      while (i < end && isBlank(bytes[i])) ++i;
      const from = i;
      while (i < end && !isBlank(bytes[i])) ++i;
      mesh.positions[at + k] = from < i ? tokenNumber(bytes, from, i) : 0;
    }
    ++mesh.vertexCount;
  };

  const face = (bytes, i, end) => {
    corners.length = 0;
    while (i < end) {
      while (i < end && isBlank(bytes[i])) ++i;
      const from = i;
      while (i < end && !isBlank(bytes[i])) ++i;
      if (from < i) {
        const corner = cornerIndex(bytes, from, i, mesh.vertexCount);
        if (!Number.isNaN(corner)) corners.push(corner);
      }
    }
    const triangles = Math.max(0, corners.length - 2);
    if (triangles === 0) return;
    if (faces++ % mesh.stride !== 0) return;
    while (mesh.count / 3 + triangles > budget && mesh.count > 0) thin();
    let run = mesh.runs.at(-1);
    if (!run || run.name !== mesh.current || run.start + run.count !== mesh.count) {
      run = { name: mesh.current, start: mesh.count, count: 0 };
      mesh.runs.push(run);
    }
    mesh.indices = growInts(mesh.indices, mesh.count + 3 * triangles, 3 * budget);
    const indices = mesh.indices;
    for (let k = 1; k + 1 < corners.length; ++k) {
      indices[mesh.count++] = corners[0];
      indices[mesh.count++] = corners[k];
      indices[mesh.count++] = corners[k + 1];
    }
    run.count += 3 * triangles;
  };

  // One line, bytes[start, end) without its line end.
  const line = (bytes, start, end) => {
    if (end - start < 2 || bytes[start + 1] !== kSpace) return;
    const c = bytes[start];
    if (c === kCharG) {
      // Past the preview's share of the file, the view ends before the next group.
      if (mesh.full) {
        mesh.ended = true;
        return;
      }
      let from = start + 2;
      let to = end;
      while (from < to && isBlank(bytes[from])) ++from;
      while (to > from && isBlank(bytes[to - 1])) --to;
      mesh.current = groupName(bytes, from, to);
    } else if (c === kCharV) {
      vertex(bytes, start + 2, end);
    } else if (c === kCharF) {
      face(bytes, start + 2, end);
    }
  };

  const carry = (bytes, start, end) => {
    if (overlong) return;
    const need = carriedLength + end - start;
    if (need > kLongestLine) {
      overlong = true;
      carriedLength = Math.min(carriedLength, 2);
      return;
    }
    if (need > carried.length) {
      const grown = new Uint8Array(Math.max(need, carried.length * 2, 4096));
      grown.set(carried.subarray(0, carriedLength));
      carried = grown;
    }
    carried.set(bytes.subarray(start, end), carriedLength);
    carriedLength = need;
  };

  return {
    add(bytes) {
      if (mesh.ended) return;
      seen += bytes.length;
      mesh.full = seen > limit;
      const next = lineEnds(bytes);
      let start = 0;
      let newline = next(0);
      if (carriedLength > 0 && newline >= 0) {
        carry(bytes, 0, newline);
        line(carried, 0, carriedLength);
        carriedLength = 0;
        overlong = false;
        start = newline + 1;
        newline = next(start);
      }
      for (; newline >= 0 && !mesh.ended; newline = next(start)) {
        line(bytes, start, newline);
        start = newline + 1;
      }
      if (!mesh.ended) carry(bytes, start, bytes.length);
    },
    end() {
      if (!mesh.ended && carriedLength > 0) line(carried, 0, carriedLength);
      carriedLength = 0;
      return mesh;
    },
  };
}

/* global module */
if (typeof module !== 'undefined') module.exports = { meshReader };
