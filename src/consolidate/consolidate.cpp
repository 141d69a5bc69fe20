// The group-line filter. One pass through a chunk buffer: the scans find the few places that need
// work (a lone CR or LF, SUB, a line starting with 'g'), and the bytes between them are copied
// unchanged into the output buffer, which leaves in whole page-multiple writes.
#include "consolidate/consolidate.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "consolidate/human_parts.h"
#include "consolidate/scan.h"
#include "consolidate/text_hash.h"
#include "platform/file_io.h"

namespace {

constexpr size_t kChunkBytes = 256 * 1024;  // fits the cache that the scan and the copy share
constexpr size_t kOutBytes = 256 * 1024;
constexpr size_t kPageBytes = 4096;
static_assert(kOutBytes % kPageBytes == 0, "every write but the last ends on a page boundary");
constexpr size_t kHoldBytes = 64 * 1024;  // a longer part name or held line goes to scratch
static_assert(kHoldBytes > kLongestHumanPart, "a human part name always fits the hold");
static_assert(kHoldBytes > kLongestListedPart, "so does the longest name of a part list");
constexpr size_t kCompareBytes = 4096;  // a piece of two long names compared at a time

// The figure hashes live in an open-addressing table that starts small and doubles while it is
// at most half full, up to a size that holds kCountedFigures: 2 MiB at the most.
constexpr size_t kFirstFigureSlots = 1024;
constexpr size_t kMostFigureSlots = 256 * 1024;
static_assert(kCountedFigures * 2 <= static_cast<long long>(kMostFigureSlots),
              "the largest table stays at most half full");
static_assert((kFirstFigureSlots & (kFirstFigureSlots - 1)) == 0, "slots come in powers of two");
constexpr uint64_t kEmptySlot = 0;
constexpr uint64_t kHashSpread = 0x9E3779B97F4A7C15ull;  // 2^64 divided by the golden ratio

constexpr char kCRLF[] = "\r\n\r\n";  // one line end, or two after a rewritten group line
constexpr char kGroupStart[] = "g ";
constexpr char kFigure[] = "Figure_";
constexpr char kObjectStart[] = "o ";

// Where in a line the filter stands.
enum class At {
  LineStart,  // nothing of the line seen yet
  SawG,       // the line began with 'g', held back until the next byte is known
  SawO,       // with objects, the line began with 'o', held back the same way
  Name,       // after "g ": the part name is held until a colon or the line end decides
  Body,       // copying a line unchanged
  Figure,     // copying the figure text of a rewritten group line
  Indent,     // with objects, the blanks and tabs that begin a line, copied as they are
  Indented,   // with objects, a 'g' or 'o' after them, copied: the next byte tells what it begins
};

// With objects, what the line being read is held for until its end.
enum class Held {
  Nothing,
  GroupLine,   // held as it will be written after "g ": its end tells whether it is written,
               // and whether an object line goes in front of it
  ObjectLine,  // an object line of the input, held after its "o" and blank: its name is kept
};

// With objects, the name of the last group line written, as far as it matters: a group line of
// the same name is not written again.
enum class LastGroup {
  Forgotten,   // none yet, or a line since then began another group or object
  Empty,       // it had an empty name
  LastObject,  // the same name as the last object line
};

struct Filter {
  Sink sink;
  bool allParts;
  const PartList* parts;
  size_t longestPart;
  bool objects;
  At at;
  bool skipLF;    // the last byte was a CR, so an LF right after it ends no further line
  char indented;  // the 'g' or 'o' of an indented line
  Held held;
  LastGroup lastGroup;
  ConsolidateResult result;
  FileHandle* spill;      // the start of an over-long held text, in front of what hold has
  uint64_t spillLen;      // bytes in spill: whole holds
  uint64_t spillNameLen;  // bytes of spill up to its last one that is not a blank or tab
  uint64_t heldNameLen;   // the same for the whole held text, once its line has ended
  uint64_t figureHash;    // of the figure text read so far on a rewritten group line
  std::unique_ptr<uint64_t[]> figureSlots;  // hashes of the figure texts counted so far
  size_t figureSlotCount;
  size_t outLen;
  size_t holdLen;
  // The name of the last object line, kept as the hold kept it: the start of a long one in a
  // scratch file, the rest in memory; lastLen counts the bytes of the name only.
  const char* endMark;  // where in `in` a SUB ended the input
  FileHandle* lastSpill;
  uint64_t lastSpillLen;
  uint64_t lastLen;
  char out[kOutBytes];
  char hold[kHoldBytes];
  char last[kHoldBytes];
  char in[kChunkBytes];
};

void FlushOut(Filter& f) {
  if (f.outLen != 0 && !f.result.writeFailed && !f.sink.write(f.sink.ctx, f.out, f.outLen)) {
    f.result.writeFailed = true;
  }
  f.outLen = 0;
}

// Output leaves in whole buffers only: writes of one fixed, page-multiple size cost the kernel
// far less than as many writes of the uneven stretches between group lines.
void Emit(Filter& f, const char* p, size_t n) {
  while (n > 0 && !f.result.writeFailed) {
    const size_t take = n < kOutBytes - f.outLen ? n : kOutBytes - f.outLen;
    std::memcpy(f.out + f.outLen, p, take);
    f.outLen += take;
    p += take;
    n -= take;
    if (f.outLen == kOutBytes) FlushOut(f);
  }
}

void ScratchFailed(Filter& f) {
  f.result.writeFailed = true;
  f.result.scratchFailed = true;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// How many of the first n bytes of p come before its trailing blanks and tabs.
size_t NamedBytes(const char* p, size_t n) {
  while (n > 0 && IsBlank(p[n - 1])) --n;
  return n;
}

void Hold(Filter& f, const char* p, size_t n) {
  while (n > 0 && !f.result.writeFailed) {
    if (f.holdLen == kHoldBytes) {
      if (f.spill == nullptr) f.spill = FileOpenScratch();
      if (f.spill == nullptr || !FileWrite(f.spill, f.hold, f.holdLen)) {
        ScratchFailed(f);
        return;
      }
      // What goes to the scratch file is not looked at again to find where a name ends.
      const size_t named = NamedBytes(f.hold, f.holdLen);
      if (named > 0) f.spillNameLen = f.spillLen + named;
      f.spillLen += f.holdLen;
      f.holdLen = 0;
    }
    const size_t take = n < kHoldBytes - f.holdLen ? n : kHoldBytes - f.holdLen;
    std::memcpy(f.hold + f.holdLen, p, take);
    f.holdLen += take;
    p += take;
    n -= take;
  }
}

// The held line has ended: its name is what is held, less trailing blanks and tabs. Found from
// the end, so that holding a line costs nothing more.
void EndHeldName(Filter& f) {
  const size_t named = NamedBytes(f.hold, f.holdLen);
  f.heldNameLen = named > 0 ? f.spillLen + named : f.spillNameLen;
}

void DropHeld(Filter& f) {
  // The scratch file only ever holds a copy of input bytes, so its close cannot lose anything.
  if (f.spill != nullptr) FileClose(f.spill);
  f.spill = nullptr;
  f.spillLen = 0;
  f.spillNameLen = 0;
  f.holdLen = 0;
  f.heldNameLen = 0;
}

// Writes the first n bytes of what is held, and keeps it.
void EmitHeld(Filter& f, uint64_t n) {
  if (f.spill != nullptr) {
    FlushOut(f);
    if (!FileRewind(f.spill)) ScratchFailed(f);
    uint64_t left = std::min(n, f.spillLen);
    n -= left;
    while (left > 0 && !f.result.writeFailed) {
      const long long got = FileRead(f.spill, f.out, std::min<uint64_t>(left, kOutBytes));
      if (got <= 0) {
        ScratchFailed(f);  // the file holds spillLen bytes: it cannot end before them
        break;
      }
      f.outLen = static_cast<size_t>(got);
      left -= f.outLen;
      FlushOut(f);
    }
  }
  Emit(f, f.hold, static_cast<size_t>(std::min<uint64_t>(n, f.holdLen)));
}

void EmitAllHeld(Filter& f) {
  EmitHeld(f, f.spillLen + f.holdLen);
}

// Writes "g " and the part name as they came: the line is not rewritten.
void EmitHeldUnchanged(Filter& f) {
  Emit(f, kGroupStart, sizeof kGroupStart - 1);
  EmitAllHeld(f);
  DropHeld(f);
}

// The bytes of the line being read: held when the line is held whole, else written.
void Pass(Filter& f, const char* p, size_t n) {
  if (f.held != Held::Nothing) {
    Hold(f, p, n);
  } else {
    Emit(f, p, n);
  }
}

// The group line stays as it came: its part name and the rest of it go out (or are held) as
// they stand.
void KeepGroupLine(Filter& f) {
  if (f.objects) {
    f.held = Held::GroupLine;
  } else {
    EmitHeldUnchanged(f);
  }
}

// Reads up to n bytes, fewer only at the end of the file; -1 on an error.
long long ReadUpTo(FileHandle* file, char* buf, size_t n) {
  size_t got = 0;
  while (got < n) {
    const long long r = FileRead(file, buf + got, n - got);
    if (r < 0) return -1;
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  return static_cast<long long>(got);
}

// A text kept as the hold keeps it: its first spillLen bytes in a scratch file, the rest in
// memory.
struct Kept {
  FileHandle* spill;
  uint64_t spillLen;
  const char* memory;
};

// Copies the n bytes of a kept text that follow the first at, which were copied before: the
// scratch file is read in order. False when it cannot be read.
bool CopyKept(const Kept& k, uint64_t at, char* buf, size_t n) {
  if (at < k.spillLen) {
    const size_t fromSpill = static_cast<size_t>(std::min<uint64_t>(n, k.spillLen - at));
    if (ReadUpTo(k.spill, buf, fromSpill) != static_cast<long long>(fromSpill)) return false;
    buf += fromSpill;
    at += fromSpill;
    n -= fromSpill;
  }
  std::memcpy(buf, k.memory + (at - k.spillLen), n);
  return true;
}

// Whether the first len bytes of two kept texts are the same. Two names may be split at
// different places, since the blanks held after them count too.
bool SameKept(Filter& f, const Kept& a, const Kept& b, uint64_t len) {
  if ((a.spill != nullptr && !FileRewind(a.spill)) ||
      (b.spill != nullptr && !FileRewind(b.spill))) {
    ScratchFailed(f);
    return false;
  }
  char x[kCompareBytes];
  char y[kCompareBytes];
  for (uint64_t at = 0; at < len;) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(len - at, kCompareBytes));
    if (!CopyKept(a, at, x, n) || !CopyKept(b, at, y, n)) {
      ScratchFailed(f);
      return false;
    }
    if (std::memcmp(x, y, n) != 0) return false;
    at += n;
  }
  return true;
}

// Whether the held name is that of the last object line.
bool SameAsLastObject(Filter& f) {
  if (f.heldNameLen != f.lastLen) return false;
  if (f.spill == nullptr && f.lastSpill == nullptr) {
    return std::memcmp(f.hold, f.last, static_cast<size_t>(f.lastLen)) == 0;
  }
  return SameKept(f, Kept{f.spill, f.spillLen, f.hold}, Kept{f.lastSpill, f.lastSpillLen, f.last},
                  f.lastLen);
}

// The held name becomes the last object line's.
void KeepAsLastObject(Filter& f) {
  if (f.lastSpill != nullptr) FileClose(f.lastSpill);
  f.lastSpill = f.spill;
  f.lastSpillLen = f.spillLen;
  if (f.heldNameLen > f.spillLen) {
    std::memcpy(f.last, f.hold, static_cast<size_t>(f.heldNameLen - f.spillLen));
  }
  f.lastLen = f.heldNameLen;
  f.spill = nullptr;
  DropHeld(f);
}

// An object line of the input with no name ("o" alone).
void ClearLastObject(Filter& f) {
  if (f.lastSpill != nullptr) FileClose(f.lastSpill);
  f.lastSpill = nullptr;
  f.lastSpillLen = 0;
  f.lastLen = 0;
}

// Writes the held group line without its line end, after an object line when a new model
// begins; a line that repeats the last group line written is dropped, since its faces belong to
// that group already. Returns whether the line was written.
bool EmitHeldGroupLine(Filter& f) {
  const bool empty = f.heldNameLen == 0;
  const bool sameObject = !empty && SameAsLastObject(f);
  const LastGroup group = empty ? LastGroup::Empty : LastGroup::LastObject;
  if (f.lastGroup == group && (empty || sameObject)) {
    DropHeld(f);
    ++f.result.groupLinesLeftOut;
    return false;
  }
  const bool newObject = !empty && !sameObject;
  if (newObject) {
    ++f.result.objectLinesAdded;
    Emit(f, kObjectStart, sizeof kObjectStart - 1);
    EmitHeld(f, f.heldNameLen);
    Emit(f, kCRLF, 2);
  }
  Emit(f, kGroupStart, sizeof kGroupStart - 1);
  EmitAllHeld(f);
  if (newObject) {
    KeepAsLastObject(f);
  } else {
    DropHeld(f);
  }
  f.lastGroup = group;
  return true;
}

// Writes the rest of an object line of the input, whose name becomes the last object line's: so
// a figure that follows it gets an object line of its own, and a second run adds none.
void EmitHeldObjectLine(Filter& f) {
  EmitAllHeld(f);
  KeepAsLastObject(f);
  f.lastGroup = LastGroup::Forgotten;
}

// The held line is done: written, or dropped. Returns whether it was written.
bool EmitHeldLine(Filter& f) {
  const Held held = f.held;
  f.held = Held::Nothing;
  EndHeldName(f);
  if (held == Held::ObjectLine) {
    EmitHeldObjectLine(f);
    return true;
  }
  return EmitHeldGroupLine(f);
}

// The slot that holds hash in a table of count slots, or the empty slot where it belongs.
uint64_t* FigureSlot(uint64_t* slots, size_t count, uint64_t hash) {
  // The high half of the product mixes every bit of the hash into the index.
  size_t i = static_cast<size_t>((hash * kHashSpread) >> 32) & (count - 1);
  while (slots[i] != kEmptySlot && slots[i] != hash) i = (i + 1) & (count - 1);
  return &slots[i];
}

bool MakeRoomForFigure(Filter& f) {
  const size_t used = static_cast<size_t>(f.result.figures);
  if (f.figureSlots != nullptr && (used + 1) * 2 <= f.figureSlotCount) return true;
  const size_t count = f.figureSlots == nullptr ? kFirstFigureSlots : f.figureSlotCount * 2;
  std::unique_ptr<uint64_t[]> slots(new (std::nothrow) uint64_t[count]());
  if (slots == nullptr) return false;
  for (size_t i = 0; i < f.figureSlotCount; ++i) {
    const uint64_t hash = f.figureSlots[i];
    if (hash != kEmptySlot) *FigureSlot(slots.get(), count, hash) = hash;
  }
  f.figureSlots = std::move(slots);
  f.figureSlotCount = count;
  return true;
}

// Counts the figure text just read, unless it was met before. Past kCountedFigures, or when no
// memory is left for a larger table, the count stops and says there are more.
void CountFigure(Filter& f) {
  if (f.result.moreFigures) return;
  // The empty slot's value is taken by one text in 2^64; it shares the next value's slot.
  const uint64_t hash = f.figureHash == kEmptySlot ? kEmptySlot + 1 : f.figureHash;
  if (f.figureSlots != nullptr &&
      *FigureSlot(f.figureSlots.get(), f.figureSlotCount, hash) == hash) {
    return;
  }
  if (f.result.figures == kCountedFigures || !MakeRoomForFigure(f)) {
    f.result.moreFigures = true;
    return;
  }
  *FigureSlot(f.figureSlots.get(), f.figureSlotCount, hash) = hash;
  ++f.result.figures;
}

void HashFigure(Filter& f, const char* p, const char* end) {
  for (; p < end; ++p) f.figureHash = HashByte(f.figureHash, *p);
}

void EndLine(Filter& f) {
  const bool rewritten = f.at == At::Figure;
  if (rewritten) CountFigure(f);
  const bool written = f.held == Held::Nothing || EmitHeldLine(f);
  if (written) Emit(f, kCRLF, rewritten ? 4 : 2);
  f.at = At::LineStart;
}

// Handles the bytes of one chunk. Returns false when a SUB ended the input.
bool Process(Filter& f, const char* p, const char* end) {
  const char* span = p;  // [span, p) goes out unchanged once something else must be written
  while (p < end && !f.result.writeFailed) {
    if (f.skipLF) {
      f.skipLF = false;
      if (*p == kLF) {
        span = ++p;
        continue;
      }
    }
    const char c = *p;
    switch (f.at) {
      case At::LineStart:
        if (c == 'g' || (c == 'o' && f.objects)) {
          Emit(f, span, p - span);
          span = ++p;
          f.at = c == 'g' ? At::SawG : At::SawO;
        } else if (f.objects && IsBlank(c)) {
          ++p;
          f.at = At::Indent;
        } else {
          f.at = At::Body;
        }
        break;
      case At::Indent:
        // Readers that trim a line before they look at it take an indented "g" or "o" line
        // for a group or object line: it is copied as it stands, but begins another group.
        if (IsBlank(c)) {
          ++p;
        } else if (c == 'g' || c == 'o') {
          f.indented = c;
          ++p;
          f.at = At::Indented;
        } else {
          f.at = At::Body;
        }
        break;
      case At::Indented:
        if (IsBlank(c) || c == kCR || c == kLF) {
          f.lastGroup = LastGroup::Forgotten;
          if (f.indented == 'o') ClearLastObject(f);
        }
        f.at = At::Body;
        break;
      case At::SawG:
        if (c == ' ') {
          span = ++p;
          f.at = At::Name;
        } else {
          // "g" with a tab or alone begins a group for the readers too, and not the last one.
          if (c == '\t' || c == kCR || c == kLF) f.lastGroup = LastGroup::Forgotten;
          Emit(f, "g", 1);
          f.at = At::Body;
        }
        break;
      case At::SawO:
        Emit(f, "o", 1);
        if (IsBlank(c)) {
          Emit(f, p, 1);
          span = ++p;
          f.held = Held::ObjectLine;
        } else if (c == kCR || c == kLF) {
          ClearLastObject(f);
          f.lastGroup = LastGroup::Forgotten;
        }
        f.at = At::Body;
        break;
      case At::Name: {
        if (c == ':') {
          span = ++p;
          if (f.allParts || IsPart(f.parts, {f.hold, f.holdLen})) {
            DropHeld(f);
            if (!f.objects) Emit(f, kGroupStart, sizeof kGroupStart - 1);
            f.held = f.objects ? Held::GroupLine : Held::Nothing;
            Pass(f, kFigure, sizeof kFigure - 1);
            ++f.result.rewritten;
            f.figureHash = kTextHashStart;
            f.at = At::Figure;
          } else {
            KeepGroupLine(f);
            Pass(f, ":", 1);
            f.at = At::Body;
          }
          break;
        }
        const char* stop = FindNameEnd(p, end);
        const size_t n = static_cast<size_t>(stop - p);
        if (n == 0 || (!f.allParts && f.holdLen + n > f.longestPart)) {
          // The line ends without a colon, or its name is too long to be a human part.
          KeepGroupLine(f);
          f.at = At::Body;
          break;
        }
        Hold(f, p, n);
        span = p = stop;
        break;
      }
      case At::Body:
      case At::Figure: {
        if (c == kCR || c == kLF) {
          Pass(f, span, p - span);
          EndLine(f);
          f.skipLF = c == kCR;
          span = ++p;
          break;
        }
        if (c == kSUB) {
          Pass(f, span, p - span);
          f.endMark = p;
          return false;
        }
        if (f.at == At::Figure || f.held != Held::Nothing) {
          const char* q = FindLineEnd(p + 1, end);
          if (f.at == At::Figure) HashFigure(f, p, q);
          p = q;
          break;
        }
        const char* q = ScanBody(p, end, f.objects);
        if (q < end && *q == kLF && q[-1] == kCR) {
          // The CR LF went out as it stands; the next line may start with 'g'.
          p = q + 1;
          f.at = At::LineStart;
        } else {
          p = q;
        }
        break;
      }
    }
  }
  Pass(f, span, p - span);
  return true;
}

// The input ended: a line without a line end is finished as any other.
void Finish(Filter& f) {
  switch (f.at) {
    case At::SawG:
      Emit(f, "g", 1);
      break;
    case At::SawO:
      Emit(f, "o", 1);
      break;
    case At::Name:
      KeepGroupLine(f);
      break;
    case At::Figure:
      CountFigure(f);
      break;
    case At::LineStart:
    case At::Body:
    case At::Indent:
    case At::Indented:
      break;
  }
  const bool written = f.held == Held::Nothing || EmitHeldLine(f);
  if (f.at == At::Figure && written) Emit(f, kCRLF, 2);
}

}  // namespace

ConsolidateResult Consolidate(Source input, Sink output, const ConsolidateOptions& options) {
  // The buffers are large, so they live on the heap, once per call.
  std::unique_ptr<Filter> f(new Filter);
  f->sink = output;
  f->allParts = options.allParts;
  f->parts = options.parts;
  f->longestPart = LongestPart(options.parts);
  f->objects = options.objects;
  f->at = At::LineStart;
  f->skipLF = false;
  f->indented = 0;
  f->held = Held::Nothing;
  f->lastGroup = LastGroup::Forgotten;
  f->result = ConsolidateResult{};
  f->spill = nullptr;
  f->spillLen = 0;
  f->spillNameLen = 0;
  f->heldNameLen = 0;
  f->outLen = 0;
  f->holdLen = 0;
  f->lastSpill = nullptr;
  f->lastSpillLen = 0;
  f->lastLen = 0;
  f->figureHash = kTextHashStart;
  f->figureSlotCount = 0;
  f->endMark = nullptr;
  bool more = true;
  long long consumed = 0;  // input bytes of the chunks before this one
  while (more && !f->result.writeFailed) {
    const long long n = input.read(input.ctx, f->in, kChunkBytes);
    if (n < 0) {
      f->result.readFailed = true;
      break;
    }
    if (n == 0) break;
    more = Process(*f, f->in, f->in + n);
    if (!more) {
      f->result.endMarkAt = consumed + (f->endMark - f->in);
      // Only the input's end tells whether anything followed a mark that ended its chunk; a
      // failing look is no failure of the run, whose output ends at the mark either way.
      f->result.bytesAfterEndMark =
          f->endMark + 1 < f->in + n || input.read(input.ctx, f->in, kChunkBytes) > 0;
    }
    consumed += n;
  }
  if (!f->result.readFailed) Finish(*f);
  FlushOut(*f);
  DropHeld(*f);
  if (f->lastSpill != nullptr) FileClose(f->lastSpill);
  return f->result;
}
